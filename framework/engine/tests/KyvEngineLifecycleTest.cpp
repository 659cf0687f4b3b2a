// Tests of the engine's lifecycle: statuses of entry points in each state, thread start-up and teardown, VFB engine.
#include "KyvEngine.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "KyvBGAnalysisThread.h"
#include "KyvEngineTestSupport.h"
#include "KyvEventHandlerThread.h"
#include "KyvFGAnalysisThread.h"
#include "KyvFrameHist.h"
#include "KyvLTAnalysisThread.h"
#include "KyvLogCollector.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvReprocess.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvStatus.h"
#include "KyvVideoHandlerThread.h"

namespace kyv {
namespace {

// The base supplies mHost, mEngine, init() and start(), and googletest builds a new fixture object
// for each TEST_F, so no test inherits engine state from another. The two table tests below use
// plain TEST and make their own EngineFixtureBase for each case, because one test body there needs
// many engines.
class KyvEngineLifecycleTest : public ::testing::Test, public test::EngineFixtureBase {};

// Steps of a lifecycle walk, not the engine's own state values. After a stop the engine reports
// INITIALISED again and after a deinit CREATED, yet the history can matter: newSensorEvent answers
// KYV_OBJECT_MISSING before the first init but KYV_OK after a deinit.
enum class Stage { Created, Initialised, Started, Stopped, Deinitialised };

// One row of the state table: bring a new engine to stage, run call on it, compare the status. The
// call gets the engine itself, so a row can do its own preparation, such as opening a stream,
// before the step whose status it returns.
struct StateCase {
    const char* name;
    Stage stage;
    std::function<int(KyvEngine&)> call;
    int expected;
    const char* logged;  // a line the call must log, or null
};

// Walks through the earlier stages on the way: Stage::Stopped runs init, start and stop, then
// returns before deinit. The function is void because ASSERT_EQ returns from the enclosing
// function on failure. Such a failure ends reach alone, and the caller goes on with its case.
void reach(test::EngineFixtureBase& f, Stage stage) {
    if (stage == Stage::Created) return;
    ASSERT_EQ(f.init(), 0);
    if (stage == Stage::Initialised) return;
    ASSERT_EQ(f.start(), 0);
    if (stage == Stage::Started) return;
    ASSERT_EQ(f.mEngine->stop(), 0);
    if (stage == Stage::Stopped) return;
    ASSERT_EQ(f.mEngine->deinit(), 0);
}

// Mixes calls made in the wrong state with calls made in the right state but with bad arguments.
// The expected status alone is often shared by several causes, so most rows also name a log line
// that tells which check answered.
TEST(KyvEngineStateTest, EntryPoints_WhenCalledInAnyState_ReturnTheirStatusWithoutCrashing) {
    const float values[3] = {0.1f, 0.2f, 0.3f};
    const std::string tuning = test::tuningText();
    // Used just as a source of camera characteristics. It is separate from the host inside each
    // case's fixture.
    KyvSimulatedHost cameraMaker(KyvSimulatedHost::Options{});
    // A copy is changed, so the characteristics held by cameraMaker keep their own sensor name.
    // The lambda below captures the pointer by reference, so it has to outlive the table.
    auto unknownImager = std::make_shared<KyvCameraMetadata>(*cameraMaker.makeCharacteristics());
    unknownImager->update<uint8_t>(KYV_VENDOR_TAG_SENSOR_NAME, {'i', 'm', 'x', '\0'});
    const StateCase cases[] = {
            {"start on a camera without imager creates no thread", Stage::Initialised,
             [&](KyvEngine& e) {
                 // The refusal has to leave nothing half built. The status of start goes through
                 // when both thread pointers are null, the engine is not ready and the session
                 // base time is still 0; otherwise the row returns -1 in its place.
                 const int rc = e.start("0", unknownImager, "0", true, KyvSimulatedHost::sensorInfoJson());
                 const bool nothingMade = e.getRingBufferThread() == nullptr && e.getEventHandlerThread() == nullptr &&
                                          !e.isReadyState() && e.getSessionBaseTime() == 0;
                 return nothingMade ? rc : -1;
             },
             KYV_FAILED, nullptr},
            {"stop before init", Stage::Created, [](KyvEngine& e) { return e.stop(); }, KYV_FAILED,
             "stop: engine not initialised"},
            {"stop after deinit", Stage::Deinitialised, [](KyvEngine& e) { return e.stop(); }, KYV_FAILED,
             "stop: engine not initialised"},
            {"newSensorEvent before init", Stage::Created,
             [&](KyvEngine& e) { return e.newSensorEvent(4, 1, 3, values); }, KYV_OBJECT_MISSING,
             "newSensorEvent: sensor queue missing"},
            {"newSensorEvent with null values", Stage::Started,
             [](KyvEngine& e) { return e.newSensorEvent(4, 1, 3, nullptr); }, KYV_OK, "enqueue: no values"},
            {"newSensorEvent after deinit", Stage::Deinitialised,
             [&](KyvEngine& e) { return e.newSensorEvent(4, 1, 3, values); }, KYV_OK, nullptr},
            {"init with null tuning text", Stage::Created,
             [](KyvEngine& e) { return e.init("kestrel", nullptr, 0, nullptr, 0); }, KYV_INVALID_OPERATION,
             "init: null tuning text"},
            {"init with null platform", Stage::Created,
             [&](KyvEngine& e) { return e.init(nullptr, nullptr, 0, tuning.c_str(), tuning.size()); },
             KYV_INVALID_OPERATION, "init: null platform name"},
            {"init while started", Stage::Started,
             [&](KyvEngine& e) { return e.init("kestrel", nullptr, 0, tuning.c_str(), tuning.size()); }, KYV_FAILED,
             "init: refused while started"},
            {"deinit while started", Stage::Started, [](KyvEngine& e) { return e.deinit(); }, KYV_FAILED,
             "deinit: refused while started"},
            {"start before init does nothing", Stage::Created,
             [](KyvEngine& e) {
                 // Its enter and exit lines alone: not initialised is no refusal.
                 test::LogCollector engineLog(ANDROID_LOG_VERBOSE, "KyvEngine");
                 // KYV_OK cannot show that start did nothing, so the log has to. The collector
                 // takes the KyvEngine tag from VERBOSE up and must exist before the call. The
                 // whole message list is compared, so one additional line from that tag turns the
                 // result into -1.
                 const int rc = e.start("0", nullptr, "0", true, "{}");
                 const std::vector<std::string> expected = {"start enter", "start exit"};
                 return engineLog.messages() == expected ? rc : -1;
             },
             KYV_OK, nullptr},
            {"start twice", Stage::Started, [](KyvEngine& e) { return e.start("0", nullptr, "0", true, "{}"); },
             KYV_FAILED, "start: already started"},
            {"setEvents before start", Stage::Initialised, [](KyvEngine& e) { return e.setEvents("{}"); },
             KYV_ERR_NOT_STARTED, "setEvents: Event handler , threads are not ready"},
            {"setEvents after stop", Stage::Stopped, [](KyvEngine& e) { return e.setEvents("{}"); },
             KYV_ERR_NOT_STARTED, "setEvents: Event handler , threads are not ready"},
            {"setEvents with a null text", Stage::Started, [](KyvEngine& e) { return e.setEvents(nullptr); },
             KYV_INVALID_OPERATION, "postJsonEvents: null event text"},
            {"capture result before start", Stage::Initialised,
             [](KyvEngine& e) { return e.ringBufferPostOnCaptureCompleted("0", nullptr, nullptr); },
             KYV_ERR_NOT_STARTED, "mKyvRingBufferThread is null"},
            {"capture result after stop", Stage::Stopped,
             [](KyvEngine& e) { return e.ringBufferPostOnCaptureCompleted("0", nullptr, nullptr); },
             KYV_ERR_NOT_STARTED, "mKyvRingBufferThread is null"},
            {"reprocessOpen after stop", Stage::Stopped, [](KyvEngine& e) { return e.reprocessOpen("0"); },
             KYV_ERR_NOT_STARTED, "reprocessOpen: error: mKyvReprocessThread is null"},
            {"reprocessClose with a null camera id", Stage::Started,
             [](KyvEngine& e) { return e.reprocessClose(nullptr); }, KYV_INVALID_OPERATION, "null camera id"},
            {"streamOpen of type 0", Stage::Started,
             [](KyvEngine& e) {
                 // The engine is started here, so the refusal comes from the lookup of a handler
                 // by stream type and not from the lifecycle.
                 return e.streamOpen(0, "0", 64, 48, 4, 3, KYV_STREAM_TYPE_NONE, 35, KYV_STREAM_MODE_ZSL);
             },
             KYV_OBJECT_MISSING, "streamOpen : [0] missing handler in LUT"},
            {"streamOpen of type 4", Stage::Started,
             [](KyvEngine& e) {
                 return e.streamOpen(0, "0", 64, 48, 4, 3, static_cast<Kyv_streamType_e>(4), 35, KYV_STREAM_MODE_ZSL);
             },
             KYV_OBJECT_MISSING, "missing handler in LUT"},
            {"streamOpen before start", Stage::Initialised,
             [](KyvEngine& e) {
                 // A colour stream does have a handler, so this call gets past the lookup and
                 // fails one step later, at the ring buffer thread. Both failures return
                 // KYV_OBJECT_MISSING; the logged line is what separates them.
                 return e.streamOpen(0, "0", 64, 48, 4, 3, KYV_STREAM_TYPE_COLOR, 35, KYV_STREAM_MODE_ZSL);
             },
             KYV_OBJECT_MISSING, "openFullFrame: missing ringbuffer thread"},
            {"streamProcessImage after stop", Stage::Stopped,
             [](KyvEngine& e) { return e.streamProcessImage(0, "0", 64, 48, KYV_STREAM_TYPE_AUX, 35, 1, nullptr); },
             KYV_OBJECT_MISSING, "processFullFrame: missing ringbuffer thread"},
            {"streamClose of type 1", Stage::Started,
             [](KyvEngine& e) { return e.streamClose(0, "0", static_cast<Kyv_streamType_e>(1)); },
             KYV_OBJECT_MISSING, "streamClose : [0] missing handler in LUT"},
            {"streamProcessImage before the first preview", Stage::Started,
             [](KyvEngine& e) {
                 // Preparation for the image call; its status is not part of the row.
                 e.streamOpen(0, "0", 64, 48, 4, 3, KYV_STREAM_TYPE_COLOR, 35, KYV_STREAM_MODE_ZSL);
                 auto frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 1, 64,
                                                                48, 64);
                 // Matches the timestamp argument of 1000 passed with the frame below, so the two
                 // do not disagree about which image this is.
                 frame->setTimestamp(1000);
                 // No preview frame has been sent by now. The engine reports this with a status of
                 // its own, KYV_FULL_FRAME_NOT_TAKEN, which a caller can tell from the KYV_FAILED
                 // of the null frame row below.
                 return e.streamProcessImage(0, "0", 64, 48, KYV_STREAM_TYPE_COLOR, 35, 1000, frame);
             },
             KYV_FULL_FRAME_NOT_TAKEN, nullptr},
            {"streamProcessImage of a null frame", Stage::Started,
             [](KyvEngine& e) {
                 e.streamOpen(0, "0", 64, 48, 4, 3, KYV_STREAM_TYPE_COLOR, 35, KYV_STREAM_MODE_ZSL);
                 return e.streamProcessImage(0, "0", 64, 48, KYV_STREAM_TYPE_COLOR, 35, 1000, nullptr);
             },
             KYV_FAILED, "postOnFullFrameAvailable: [0] null pixel frame"},
    };
    for (const StateCase& c : cases) {
        // A new engine for each row, so what one call leaves behind cannot change the answer of
        // the next.
        test::EngineFixtureBase f;
        reach(f, c.stage);
        // Created after reach, so lines logged on the way to the stage are not counted for the
        // call.
        test::LogCollector log;
        EXPECT_EQ(c.call(*f.mEngine), c.expected) << c.name;
        if (c.logged != nullptr) {
            // At least one match is enough here; the refusal table further down demands exactly
            // one.
            EXPECT_GE(log.countContaining(c.logged), 1u) << c.name << ": " << c.logged;
        }
        // Cleanup for whatever stage the row ended in, so the statuses are ignored: after a
        // Created row, for instance, stop itself answers KYV_FAILED. Stop has to come first
        // because deinit is refused while the engine is started.
        f.mEngine->stop();
        f.mEngine->deinit();
    }
}

// What a beauty engine saw of the engine when it was destroyed.
struct VfbSeen {
    // The starting values are the opposite of what the test expects: CREATED instead of STOPPING,
    // and ready instead of not ready. If destroy were never called, the checks would fail rather
    // than pass on untouched defaults.
    Kyv_engineState_e state = KYV_ENGINE_STATE_CREATED;
    bool ready = true;
    int result = -1;
};

// A beauty engine whose destruction, in the middle of stop, runs a call on
// the stopping engine.
class CallingVfbEngine : public KyvVfbEngineIntf {
public:
    // The engine under test will own this object, while this object refers back to that engine and
    // to a VfbSeen owned by the test. Both have to live until stop has called destroy.
    CallingVfbEngine(KyvEngine& engine, std::function<int(KyvEngine&)> call, VfbSeen& seen)
        : mEngine(engine), mCall(std::move(call)), mSeen(seen) {}
    // State and readiness are read before the call, so they describe the engine as stop left it
    // and not as the call may have changed it. Since stop is still waiting for destroy to return,
    // an entry point that waited for stop to finish would hang here.
    void destroy() override {
        mSeen.state = mEngine.getState();
        mSeen.ready = mEngine.isReadyState();
        mSeen.result = mCall(mEngine);
    }
    KyvEngine& mEngine;
    std::function<int(KyvEngine&)> mCall;
    VfbSeen& mSeen;
};

// How a call answers in one state: accepted (not called here), or refused
// with a status and one log line.
struct Answer {
    bool refused;
    int status;
    const char* line;
};
// The null line is never searched for, because the loop skips a cell that is not refused before it
// looks at status or line.
constexpr Answer kAccepted = {false, 0, nullptr};

// The four answers are filled by position, so a row must list them in this order. A row that left
// out the last one would still compile: the missing Answer would have refused set to false, and
// its cell would be skipped without a word.
struct RefusalRow {
    const char* name;
    std::function<int(KyvEngine&)> call;
    Answer created, initialised, started, stopping;
};

// Runs each refused cell of an entry point by state table on its own engine and checks the status,
// a single log line and the state afterwards. The 12 rows by 4 states make 48 cells, of which 31
// are refusals and are run.
TEST(KyvEngineStateTest, EntryPoints_WhenRefusedInAnyState_ReturnTheirStatusAndLogOneLine) {
    const std::string tuning = test::tuningText();
    const float values[3] = {0.1f, 0.2f, 0.3f};
    const auto frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 1, 64, 48, 64);
    // These shared answers serve the created, initialised and stopping columns alike: the worker
    // threads can be reached only while the engine is started, so the same check answers in all
    // three.
    const Answer eventsNotReady = {true, KYV_ERR_NOT_STARTED, "setEvents: Event handler , threads are not ready"};
    const Answer openNoRing = {true, KYV_OBJECT_MISSING, "openFullFrame: missing ringbuffer thread"};
    const Answer processNoRing = {true, KYV_OBJECT_MISSING, "processFullFrame: missing ringbuffer thread"};
    const Answer closeNoRing = {true, KYV_OBJECT_MISSING, "closeFullFrame: missing ringbuffer thread"};
    // The same missing ring buffer thread gives KYV_ERR_NOT_STARTED here but KYV_OBJECT_MISSING
    // for the stream calls above. Callers see the difference, so the two must not be merged into
    // one answer.
    const Answer resultNoRing = {true, KYV_ERR_NOT_STARTED,
                                 "ringBufferPostOnCaptureCompleted: error: mKyvRingBufferThread is null"};
    const Answer openNoReprocess = {true, KYV_ERR_NOT_STARTED, "reprocessOpen: error: mKyvReprocessThread is null"};
    const Answer closeNoReprocess = {true, KYV_ERR_NOT_STARTED, "reprocessClose: error: mKyvReprocessThread is null"};
    // Used for the created column alone. The queue comes from init and not from start, so samples
    // are accepted from the initialised state on, even in the middle of a stop.
    const Answer noSensorQueue = {true, KYV_OBJECT_MISSING, "newSensorEvent: sensor queue missing, sample dropped"};
    // A cell marked refused means that the call is run and must change nothing, not that it must
    // return an error. Start before init is such a cell: it returns KYV_OK, and its single "start
    // exit" line is what gets counted.
    const RefusalRow rows[] = {
            {"init", [&](KyvEngine& e) { return e.init("kestrel", nullptr, 0, tuning.c_str(), tuning.size()); },
             kAccepted, kAccepted, {true, KYV_FAILED, "init: refused while started"},
             {true, KYV_FAILED, "init: refused while stopping"}},
            {"start", [](KyvEngine& e) { return e.start("0", nullptr, "0", true, "{}"); },
             {true, KYV_OK, "start exit"}, kAccepted,
             {true, KYV_FAILED, "start: already started"}, {true, KYV_FAILED, "start: refused while stopping"}},
            {"stop", [](KyvEngine& e) { return e.stop(); }, {true, KYV_FAILED, "stop: engine not initialised"},
             kAccepted, kAccepted, {true, KYV_FAILED, "stop: refused while stopping"}},
            {"deinit", [](KyvEngine& e) { return e.deinit(); }, kAccepted, kAccepted,
             {true, KYV_FAILED, "deinit: refused while started"}, {true, KYV_FAILED, "deinit: refused while stopping"}},
            {"setEvents", [](KyvEngine& e) { return e.setEvents("{}"); }, eventsNotReady, eventsNotReady, kAccepted,
             eventsNotReady},
            {"streamOpen",
             [](KyvEngine& e) {
                 return e.streamOpen(0, "0", 64, 48, 4, 3, KYV_STREAM_TYPE_COLOR, 35, KYV_STREAM_MODE_ZSL);
             },
             openNoRing, openNoRing, kAccepted, openNoRing},
            {"streamProcessImage",
             [&](KyvEngine& e) { return e.streamProcessImage(0, "0", 64, 48, KYV_STREAM_TYPE_COLOR, 35, 1, frame); },
             processNoRing, processNoRing, kAccepted, processNoRing},
            {"streamClose", [](KyvEngine& e) { return e.streamClose(0, "0", KYV_STREAM_TYPE_AUX); }, closeNoRing,
             closeNoRing, kAccepted, closeNoRing},
            {"ringBufferPostOnCaptureCompleted",
             [](KyvEngine& e) { return e.ringBufferPostOnCaptureCompleted("0", nullptr, nullptr); }, resultNoRing,
             resultNoRing, kAccepted, resultNoRing},
            {"reprocessOpen", [](KyvEngine& e) { return e.reprocessOpen("0"); }, openNoReprocess, openNoReprocess,
             kAccepted, openNoReprocess},
            {"reprocessClose", [](KyvEngine& e) { return e.reprocessClose("0"); }, closeNoReprocess,
             closeNoReprocess, kAccepted, closeNoReprocess},
            {"newSensorEvent", [&](KyvEngine& e) { return e.newSensorEvent(4, 1, 3, values); }, noSensorQueue,
             kAccepted, kAccepted, kAccepted},
    };
    for (const RefusalRow& row : rows) {
        // Pairs each column with its name for failure messages and for choosing the path below.
        // The pointers refer into row, which outlives the inner loop.
        const std::pair<const char*, const Answer*> cells[] = {{"created", &row.created},
                                                               {"initialised", &row.initialised},
                                                               {"started", &row.started},
                                                               {"stopping", &row.stopping}};
        for (const auto& [stateName, answer] : cells) {
            if (!answer->refused) continue;
            const std::string where = std::string(row.name) + " while " + stateName;
            test::EngineFixtureBase f;
            int result = -1;
            size_t lines = 0;
            // Compared as std::string because == on two char pointers would compare addresses. The
            // stopping state exists only while stop is running, so this path cannot simply call
            // the entry point from outside.
            if (std::string(stateName) == "stopping") {
                ASSERT_EQ(f.init(), 0) << where;
                ASSERT_EQ(f.start(), 0) << where;
                VfbSeen seen;
                // Stop will destroy this engine and thereby run row.call in the middle of its own
                // work. The null second argument says that no beauty engine is expected to be held
                // yet, which is true right after the first start.
                f.mEngine->setVfbEngine(std::make_unique<CallingVfbEngine>(*f.mEngine, row.call, seen), nullptr);
                test::LogCollector log;
                // The outer stop must still succeed, even when the inner call was itself a stop,
                // init or deinit that got refused.
                ASSERT_EQ(f.mEngine->stop(), 0) << where;
                EXPECT_EQ(seen.state, KYV_ENGINE_STATE_STOPPING) << where;
                EXPECT_FALSE(seen.ready) << where;
                // Can be read without waiting, as destroy has run by the time stop returns.
                result = seen.result;
                lines = log.countContaining(answer->line);
                EXPECT_EQ(f.mEngine->getState(), KYV_ENGINE_STATE_INITIALISED) << where << ": stop completes";
            } else {
                if (std::string(stateName) != "created") {
                    ASSERT_EQ(f.init(), 0) << where;
                }
                if (std::string(stateName) == "started") {
                    ASSERT_EQ(f.start(), 0) << where;
                }
                // Taken after the preparation, so the comparison below covers the refused call
                // alone.
                const Kyv_engineState_e before = f.mEngine->getState();
                test::LogCollector log;
                result = row.call(*f.mEngine);
                lines = log.countContaining(answer->line);
                EXPECT_EQ(f.mEngine->getState(), before) << where << ": a refused call changes no state";
            }
            EXPECT_EQ(result, answer->status) << where;
            // Exactly one: none would hide the refusal from a log reader, and two would mean that
            // it was reported at two levels.
            EXPECT_EQ(lines, 1u) << where << ": " << answer->line;
            f.mEngine->stop();
            f.mEngine->deinit();
        }
    }
}

// An init that fails on an initialised engine leaves it as the last good
// init made it: the same configuration, face utilities and sensor queue, and
// a session starts on them.
TEST_F(KyvEngineLifecycleTest, Init_WhenAgainWithADocumentThatFailsToLoad_KeepsWhatTheLastInitMade) {
    ASSERT_EQ(init(), 0);
    // Holding these references keeps the old objects alive, so a replacement could not land at the
    // same address and pass the pointer comparisons below by accident.
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    const std::shared_ptr<KyvFaceUtils> faceUtils = mEngine->getFaceUtils();
    const std::shared_ptr<KyvSensorQueue> sensorQueue = mEngine->getSensorQueue();
    ASSERT_NE(config, nullptr);

    // The document ends right after the colon, so it is not valid JSON and the load has to fail.
    const std::string broken = R"({"kestrel": )";
    EXPECT_NE(mEngine->init("kestrel", reinterpret_cast<const uint8_t*>(broken.data()), broken.size(),
                            test::tuningText().c_str(), test::tuningText().size()),
              KYV_OK);

    EXPECT_EQ(mEngine->getState(), KYV_ENGINE_STATE_INITIALISED);
    EXPECT_EQ(mEngine->getConfig(), config);
    EXPECT_EQ(mEngine->getFaceUtils(), faceUtils);
    EXPECT_EQ(mEngine->getSensorQueue(), sensorQueue);
    // Equal pointers alone would not show that the kept objects still work, so a session is
    // started on them.
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(mEngine->isReadyState());
}

TEST_F(KyvEngineLifecycleTest, Start_WhenInitialised_StartsEveryWorkerThreadWithItsNameAndPriority) {
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(mEngine->getState(), KYV_ENGINE_STATE_INITIALISED);
    EXPECT_FALSE(mEngine->isReadyState());
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(mEngine->isReadyState());
    EXPECT_GT(mEngine->getSessionBaseTime(), 0);

    // Holds a strong reference, because the engine's getters return null after stop while the test
    // still has to ask each thread whether it ended.
    struct ThreadCase {
        sp<KyvProcessThread> thread;
        const char* name;
    };
    const ThreadCase threads[] = {
            {mEngine->getRingBufferThread(), "KyvRingBufferThread"},
            {mEngine->getPreviewHandlerThread(), "KyvPreviewHandlerThread"},
            {mEngine->getVideoHandlerThread(), "KyvVideoHandlerThread"},
            {mEngine->getFGAnalysisThread(), "KyvFGAnalysisThread"},
            {mEngine->getLTAnalysisThread(), "KyvLTAnalysisThread"},
            {mEngine->getBGAnalysisThread(), "KyvBGAnalysisThread"},
            {mEngine->getEventHandlerThread(), "KyvEventHandlerThread"},
            {mEngine->getReprocessThread(), "KyvReprocessThread"},
    };
    for (const ThreadCase& t : threads) {
        ASSERT_NE(t.thread, nullptr) << t.name;
        EXPECT_EQ(t.thread->getName(), t.name);
        EXPECT_EQ(t.thread->getPriority(), 0) << t.name;
        EXPECT_TRUE(t.thread->isRunning()) << t.name;
    }
    EXPECT_NE(mEngine->getFrameHist(), nullptr);
    EXPECT_NE(mEngine->getCollectionConfig(), nullptr);

    ASSERT_EQ(mEngine->stop(), 0);
    EXPECT_FALSE(mEngine->isReadyState());
    EXPECT_EQ(mEngine->getState(), KYV_ENGINE_STATE_INITIALISED);
    EXPECT_EQ(mEngine->getSessionBaseTime(), 0);
    // Asks the threads through the references taken before stop. Not running and nothing pending
    // together mean that stop neither left a thread alive nor left messages in its queue.
    for (const ThreadCase& t : threads) {
        EXPECT_FALSE(t.thread->isRunning()) << t.name;
        EXPECT_EQ(t.thread->pendingCount(), 0u) << t.name;
    }
    // What start made is gone, while the configuration made by init stays for the next start and
    // goes with deinit.
    EXPECT_EQ(mEngine->getRingBufferThread(), nullptr);
    EXPECT_EQ(mEngine->getEventHandlerThread(), nullptr);
    EXPECT_EQ(mEngine->getReprocessThread(), nullptr);
    EXPECT_EQ(mEngine->getFrameHist(), nullptr);
    EXPECT_EQ(mEngine->getCollectionConfig(), nullptr);
    EXPECT_NE(mEngine->getConfig(), nullptr);  // kept until deinit
    ASSERT_EQ(mEngine->deinit(), 0);
    EXPECT_EQ(mEngine->getConfig(), nullptr);
    EXPECT_EQ(mEngine->getState(), KYV_ENGINE_STATE_CREATED);
}

TEST_F(KyvEngineLifecycleTest, ReprocessOpenAndClose_WhenStarted_OpenAndCloseTheReprocessThread) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);
    // Open and closed are read from the thread's own reprocess object, so the test sees the effect
    // of the engine's calls and not just their statuses.
    const sp<KyvReprocessThread> reprocess = mEngine->getReprocessThread();
    ASSERT_NE(reprocess, nullptr);
    EXPECT_TRUE(reprocess->isReprocessAllowed());  // as start was told
    EXPECT_FALSE(reprocess->getReprocess()->isOpen());
    EXPECT_EQ(mEngine->reprocessOpen("0"), 0);
    EXPECT_TRUE(reprocess->getReprocess()->isOpen());
    EXPECT_EQ(mEngine->reprocessClose("0"), 0);
    EXPECT_FALSE(reprocess->getReprocess()->isOpen());
}

TEST_F(KyvEngineLifecycleTest, Stop_WhenAReaderStillHoldsTheFrameHistory_LeavesItUsable) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);
    // Both references are taken while started; after stop the engine would hand out null.
    std::shared_ptr<KyvFrameHist> held = mEngine->getFrameHist();
    sp<KyvRingBufferThread> ring = mEngine->getRingBufferThread();
    ASSERT_EQ(mEngine->stop(), 0);
    EXPECT_EQ(mEngine->getFrameHist(), nullptr);
    EXPECT_EQ(held->size(), 0u);
    std::vector<KyvRingBufferThread::Kyv_ringEntryInfo_t> entries;
    EXPECT_NE(ring->getStreamEntries("0", entries), 0);  // stopped, but still a valid object
}

TEST_F(KyvEngineLifecycleTest, Destroy_WhenStillStarted_StopsTheThreadsFirst) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);
    // The engine is gone after the reset, so the threads have to be held beforehand to be asked
    // afterwards.
    sp<KyvRingBufferThread> ring = mEngine->getRingBufferThread();
    sp<KyvFGAnalysisThread> fg = mEngine->getFGAnalysisThread();
    test::LogCollector log;
    // Runs the destructor with no stop before it; the log line below shows that it took the path
    // which stops first.
    mEngine.reset();
    EXPECT_FALSE(ring->isRunning());
    EXPECT_FALSE(fg->isRunning());
    EXPECT_EQ(log.countContaining("~KyvEngine: destroyed while started, stopping first"), 1u);
}

// Counts its destructions into a counter that outlives it.
class CountingVfbEngine : public KyvVfbEngineIntf {
public:
    // Counts calls of destroy, not runs of the C++ destructor. The counter is usually a local of
    // the test body, while mEngine belongs to the fixture and lives longer, so a test has to stop
    // or reset the engine before its body ends.
    explicit CountingVfbEngine(int& destroyed) : mDestroyed(destroyed) {}
    void destroy() override { ++mDestroyed; }
    int& mDestroyed;
};

TEST_F(KyvEngineLifecycleTest, Stop_WhenAVfbEngineIsSet_DestroysItOnceAndForgetsIt) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);
    int destroyed = 0;
    auto owned = std::make_unique<CountingVfbEngine>(destroyed);
    // Taken before the move empties owned, and used for comparing addresses only. The engine is
    // the owner from then on.
    KyvVfbEngineIntf* const vfb = owned.get();
    EXPECT_TRUE(mEngine->setVfbEngine(std::move(owned), nullptr));
    EXPECT_EQ(mEngine->getVfbEngine(), vfb);
    test::LogCollector log;
    ASSERT_EQ(mEngine->stop(), 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(mEngine->getVfbEngine(), nullptr);
    EXPECT_EQ(log.countContaining("stop mVfbEngine Destroy"), 1u);
    // A second session with no beauty engine set. If stop had kept the old pointer, this round
    // would raise the count to 2 and log a second line.
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(mEngine->stop(), 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(log.countContaining("mVfbEngine Destroy"), 1u);
}

TEST_F(KyvEngineLifecycleTest, Destroy_WhenAVfbEngineIsKeptWithoutAStop_DestroysIt) {
    ASSERT_EQ(init(), 0);
    int destroyed = 0;
    // Set on an engine that was initialised but never started, so there is no stop to do the
    // cleanup and the destructor has to.
    EXPECT_TRUE(mEngine->setVfbEngine(std::make_unique<CountingVfbEngine>(destroyed), nullptr));
    mEngine.reset();
    EXPECT_EQ(destroyed, 1);
}

// Two captures may each find no beauty engine, make one and hand it over:
// the engine keeps the first and destroys the other, and destroys a kept
// one that a capture replaces, so no beauty engine is ever dropped.
TEST_F(KyvEngineLifecycleTest, SetVfbEngine_WhenTheHeldEngineIsNotTheExpectedOne_DestroysTheNewOne) {
    // In the second row the engine holds one but the caller expects none, so the new one is
    // destroyed at once (count 1) and stop destroys the held one (count 2). In the third row the
    // caller names the held one, so that is destroyed instead and the new one stays until stop.
    struct Row {
        const char* name;
        bool holdFirst;       // the engine holds one beforehand
        bool expectHeld;      // the caller found that one (else none)
        bool kept;
        int destroyedAtOnce;  // by setVfbEngine
    };
    const Row rows[] = {
            {"first of all", false, false, true, 0},
            {"another capture kept its own first", true, false, false, 1},
            {"the caller replaces the one it found", true, true, true, 1},
    };
    ASSERT_EQ(init(), 0);
    for (const Row& row : rows) {
        // Each row ends with a stop that empties the slot, so the next row begins a new session
        // with no beauty engine held.
        ASSERT_EQ(start(), 0) << row.name;
        int destroyed = 0;
        const KyvVfbEngineIntf* held = nullptr;
        if (row.holdFirst) {
            auto first = std::make_unique<CountingVfbEngine>(destroyed);
            held = first.get();
            ASSERT_TRUE(mEngine->setVfbEngine(std::move(first), nullptr)) << row.name;
        }
        auto next = std::make_unique<CountingVfbEngine>(destroyed);
        // Kept for the address comparison after the move. When the new engine is turned away, the
        // object behind this pointer has already been destroyed, so it must not be dereferenced.
        const KyvVfbEngineIntf* const made = next.get();
        EXPECT_EQ(mEngine->setVfbEngine(std::move(next), row.expectHeld ? held : nullptr), row.kept) << row.name;
        EXPECT_EQ(destroyed, row.destroyedAtOnce) << row.name;
        EXPECT_EQ(mEngine->getVfbEngine(), row.kept ? made : held) << row.name;
        ASSERT_EQ(mEngine->stop(), 0) << row.name;
        EXPECT_EQ(destroyed, row.holdFirst ? 2 : 1) << row.name << ": every engine made is destroyed once";
    }
}

TEST_F(KyvEngineLifecycleTest, Init_WhenArgumentsAreOdd_KeepsTuningAndReportsTheLoaderStatus) {
    test::LogCollector log;
    // A null document is not refused outright, unlike a null tuning text or platform name:
    // decoding falls back to a default, and the failure comes later, from loading it.
    const int nullConfig = mEngine->init("kestrel", nullptr, 0, test::tuningText().c_str(), 7);
    EXPECT_EQ(log.countContaining("decodeConfig: Static config file pointer is null. Using default config."), 1u);
    EXPECT_NE(nullConfig, KYV_OK);  // an empty document has no product block
    EXPECT_EQ(mEngine->getState(), KYV_ENGINE_STATE_CREATED);
    EXPECT_EQ(log.countContaining("init: Failed to load JSON configuration"), 1u);

    // The same engine is used again, which shows that the failed attempt does not block a good
    // one. The tuning now has its full size and not the 7 bytes passed before.
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(mEngine->getVfbTuningStr(), test::tuningText());
    EXPECT_EQ(mEngine->getVfbTuningSize(), test::tuningText().size());
    EXPECT_EQ(mEngine->getCacheDir(), mHost->getWorkDir() + "/cache");
    // With no host there is no work directory to build the cache path from, so the engine answers
    // with a fixed path.
    KyvEngine withoutHost(nullptr);
    EXPECT_EQ(withoutHost.getCacheDir(), "/sdcard");
}

}  // namespace
}  // namespace kyv
