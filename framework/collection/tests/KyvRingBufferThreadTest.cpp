// Tests of the ring buffer: the full-frame gate, the stream table, the release policy, held reprocess frames, messages, self-check and close.
#include "KyvRingBufferThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvClock.h"
#include "KyvCollectingStateMachine.h"
#include "KyvCollectionTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvStatus.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::FakeEngine;
using test::LogCollector;
using test::makeFrame;
using test::makeRequest;
using test::makeResult;

constexpr int64_t kOneMs = 1000000;
// One second, the start of the manual clock. Helpers use the timestamp in milliseconds as frame
// number, so kBase gives 1000.
constexpr int64_t kBase = 1000 * kOneMs;

class KyvRingBufferThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The ring's timed work, such as the self-check, follows this clock. It moves just when a
        // test advances it, which makes the timing repeatable.
        mClock = std::make_shared<KyvManualClock>(kBase);
        setClockForTesting(mClock);
        mEngine = std::make_unique<FakeEngine>();
        mEngine->config().addStream("0", KYV_STREAM_TYPE_COLOR);
        mRing = sp<KyvRingBufferThread>::make(mEngine.get(), 0);
        mEngine->setRing(mRing);
        ASSERT_EQ(mRing->init(), 0);
    }

    void TearDown() override {
        // The ring holds a plain pointer to the engine, so it is stopped and released before the
        // engine is destroyed. The test clock is taken away last, when neither can ask for the
        // time any more.
        mRing->deinit();
        mEngine->setRing(nullptr);
        mRing.clear();
        mEngine.reset();
        setClockForTesting(nullptr);
    }

    // The default of 100 host buffers is far above the ring's size, so the size limits decide
    // about releases. Opening an open stream again leaves it with an empty ring.
    void open(int32_t maxBuffers = 100, const std::string& id = "0",
              Kyv_streamType_e type = KYV_STREAM_TYPE_COLOR) {
        ASSERT_EQ(mRing->open(id, type, 4000, 3000, 35, maxBuffers, 3, KYV_STREAM_MODE_ZSL), 0);
    }
    // The first key-stream preview opens the full-frame gate.
    void openGate() { ASSERT_EQ(preview(kBase - 500 * kOneMs), 0); }

    int32_t preview(int64_t ts) {
        int64_t exposure = 0;
        return mRing->postOnPreviewFrameAvailable(makeFrame("", ts, ts / kOneMs, KYV_STREAM_TYPE_COLOR), exposure);
    }
    // Returns true when the frame was refused, not when it was taken. The frame counts as one of
    // the host's buffers when trackedAs names the camera; by default it does not.
    bool full(int64_t ts, const std::string& id = "0", const std::string& trackedAs = "") {
        bool notTaken = false;
        EXPECT_EQ(mRing->postOnFullFrameAvailable(
                          id, makeFrame(trackedAs, ts, ts / kOneMs, KYV_STREAM_TYPE_COLOR, elapsedRealtimeNano()),
                          notTaken),
                  0);
        return notTaken;
    }
    int32_t result(int64_t ts, std::shared_ptr<KyvCameraMetadata> request = makeRequest(),
                   const std::string& id = "0") {
        return mRing->postOnCaptureCompleted(id, request, makeResult(ts, 10 * kOneMs, ts / kOneMs));
    }
    std::vector<KyvRingBufferThread::Kyv_ringEntryInfo_t> entries(const std::string& id = "0") {
        std::vector<KyvRingBufferThread::Kyv_ringEntryInfo_t> out;
        EXPECT_EQ(mRing->getStreamEntries(id, out), 0);
        return out;
    }
    // Sorted and without duplicates, so it shows which instants are held but not how many entries
    // there are; use entries() for that.
    std::set<int64_t> timestamps(const std::string& id = "0") {
        std::set<int64_t> out;
        for (const auto& e : entries(id)) out.insert(e.timestamp);
        return out;
    }

    std::shared_ptr<KyvManualClock> mClock;
    std::unique_ptr<FakeEngine> mEngine;
    sp<KyvRingBufferThread> mRing;
};

TEST_F(KyvRingBufferThreadTest, PostOnFullFrameAvailable_WhenNoKeyPreviewArrivedYet_DropsFrameAsNotTaken) {
    open();
    EXPECT_TRUE(full(kBase));
    EXPECT_TRUE(entries().empty());
    EXPECT_FALSE(mRing->isFullFrameGateOpen());

    openGate();
    EXPECT_FALSE(full(kBase + 33 * kOneMs));
    EXPECT_EQ(timestamps().count(kBase + 33 * kOneMs), 1u);

    // Closing the last stream closes the gate again.
    EXPECT_EQ(mRing->close("0"), 0);
    // Opening the stream again is not enough to open the gate: a new preview is needed, and until
    // then full frames are refused.
    open();
    EXPECT_TRUE(full(kBase + 66 * kOneMs));
}

TEST_F(KyvRingBufferThreadTest, Arrivals_WhenCameraWasNeverOpened_AreRefusedWithoutGrowingTheStreamTable) {
    open();
    openGate();
    bool notTaken = false;
    EXPECT_EQ(mRing->postOnFullFrameAvailable("7", makeFrame("", kBase, 1, KYV_STREAM_TYPE_COLOR), notTaken),
              KYV_ERR_NOT_OPEN);
    // The flag is set along with the error code, so the caller learns from either one that it
    // still has the frame to deal with.
    EXPECT_TRUE(notTaken);
    EXPECT_EQ(result(kBase, makeRequest(), "7"), KYV_ERR_NOT_OPEN);
    int64_t exposure = 0;
    EXPECT_EQ(mRing->getCachedExposureTime("7", exposure), KYV_ERR_NOT_OPEN);
    // Checked after all three calls: a lookup that created a record for camera "7" would make this
    // 2.
    EXPECT_EQ(mRing->getStreamCount(), 1u);
}

// A camera id that was never opened leaves no record behind: closing the one
// open stream still closes the full-frame gate.
TEST_F(KyvRingBufferThreadTest, Close_WhenAnUnopenedCameraIdArrivedBefore_StillClosesTheGate) {
    open();
    openGate();
    bool notTaken = false;
    EXPECT_EQ(mRing->postOnFullFrameAvailable("7", makeFrame("", kBase, 1, KYV_STREAM_TYPE_COLOR), notTaken),
              KYV_ERR_NOT_OPEN);
    EXPECT_EQ(mRing->close("0"), 0);
    EXPECT_EQ(mRing->getStreamCount(), 0u);
    EXPECT_FALSE(mRing->isFullFrameGateOpen());
    open();
    EXPECT_TRUE(full(kBase + 33 * kOneMs));
}

// One call on a stream that is not open. The call returns the ring's answer, and logged is a part
// of the line that must appear exactly once.
struct ClosedStreamCase {
    const char* name;
    std::function<int32_t(KyvRingBufferThread&)> call;
    const char* logged;
};

int32_t fullFrameNotTaken(KyvRingBufferThread& ring, const std::string& cameraId) {
    bool notTaken = false;
    const int32_t rc = ring.postOnFullFrameAvailable(cameraId, makeFrame("", kBase, 1, KYV_STREAM_TYPE_COLOR), notTaken);
    // Folds two checks into one value: if the frame was not flagged as refused, the answer is 0,
    // and the caller's comparison with KYV_ERR_NOT_OPEN fails.
    return notTaken ? rc : 0;
}

TEST_F(KyvRingBufferThreadTest, ArrivalsAndQueries_WhenTheStreamIsNotOpen_AnswerNotOpenAndLogOneLine) {
    // "0" (the key stream) stays open with the full-frame gate open, "1" was
    // opened and closed, "7" never opened.
    const ClosedStreamCase cases[] = {
            {"full frame, never opened", [](KyvRingBufferThread& ring) { return fullFrameNotTaken(ring, "7"); },
             "postOnFullFrameAvailable: [7] ringbuffer is not opened"},
            {"full frame, closed", [](KyvRingBufferThread& ring) { return fullFrameNotTaken(ring, "1"); },
             "postOnFullFrameAvailable: [1] ringbuffer is not opened"},
            {"capture result, closed",
             [](KyvRingBufferThread& ring) {
                 return ring.postOnCaptureCompleted("1", makeRequest(), makeResult(kBase, 10 * kOneMs, 1));
             },
             "postOnCaptureCompleted: ringbuffer is not opened"},
            {"key-stream preview, key stream closed",
             [](KyvRingBufferThread& ring) {
                 // A preview names no camera and goes to the key stream, so this case has to close
                 // "0" itself.
                 EXPECT_EQ(ring.close("0"), 0);
                 int64_t exposure = 0;
                 return ring.postOnPreviewFrameAvailable(makeFrame("", kBase, 1, KYV_STREAM_TYPE_COLOR), exposure);
             },
             "postOnPreviewFrameAvailable: [0] ringbuffer is not opened"},
            {"cached exposure, never opened",
             [](KyvRingBufferThread& ring) {
                 int64_t exposure = 0;
                 return ring.getCachedExposureTime("7", exposure);
             },
             "getCachedExposureTime: [7] ringbuffer is not opened"},
            {"entries, closed",
             [](KyvRingBufferThread& ring) {
                 std::vector<KyvRingBufferThread::Kyv_ringEntryInfo_t> out;
                 return ring.getStreamEntries("1", out);
             },
             "getStreamEntries: [1] ringbuffer is not opened"},
    };
    for (const ClosedStreamCase& c : cases) {
        // Each case sets up its streams anew, because the one before may have closed them.
        open();
        open(100, "1");
        openGate();
        // Closed before the collector starts, so lines from closing do not mix with those of the
        // call under test.
        ASSERT_EQ(mRing->close("1"), 0) << c.name;
        LogCollector log;
        EXPECT_EQ(c.call(*mRing), KYV_ERR_NOT_OPEN) << c.name;
        EXPECT_EQ(log.countContaining(c.logged), 1u) << c.name << ": " << c.logged;
        // The result is ignored, since the preview case has closed this stream already.
        mRing->close("0");
    }
}

TEST_F(KyvRingBufferThreadTest, Arrivals_WhenAllPartsOfOneTimestampCome_MakeOneEntryAndDropThePreviewOnceRecorded) {
    open();
    openGate();
    const int64_t ts = kBase + 33 * kOneMs;
    ASSERT_EQ(preview(ts), 0);
    ASSERT_EQ(result(ts), 0);
    EXPECT_FALSE(full(ts));
    const auto list = entries();
    ASSERT_EQ(list.size(), 2u);  // the gate's preview and this instant
    EXPECT_TRUE(list[1].hasFullFrame && list[1].hasRequest && list[1].hasResult);
    EXPECT_FALSE(list[1].hasPreview);  // the record holds it now
    // The frame record is completed on the ring thread, so its events can be read only once that
    // thread is idle.
    mRing->waitForIdle();
    sp<KyvFrameData> record;
    ASSERT_TRUE(mEngine->hist()->getItemWithTimestamp(ts, record));
    EXPECT_EQ(record->getProcessedEvents(), 0xFu);
}

// The sizes of a ring filled to just at or just below a limit, and the entry that the next arrival
// should push out.
struct ReleaseCase {
    const char* name;
    int fullEntries;
    int resultEntries;  // entries without full frame besides the first, preview-only one
    int released;       // index (in arrival order) of the entry expected to go, -1 for none
};

// Ring size 10, 8 entries without full frame beyond it, the host's buffers not exhausted.
TEST_F(KyvRingBufferThreadTest, ReleaseOldestBuffer_WhenRingReachesItsLimits_ReleasesOneEntryPerArrival) {
    // Case one holds 1 + 10 = 11 entries and drops index 1, the first full one, passing over the
    // older preview. Case two holds 1 + 9 + 8 = 18, the limit of 10 + 8, and drops index 0. Case
    // three holds 17 and may grow to 18.
    const ReleaseCase cases[] = {
            {"10 full of 11 entries: the oldest full goes", 10, 0, 1},
            {"18 entries, 9 full: the oldest without full frame goes", 9, 8, 0},
            {"17 entries, 9 full: nothing goes", 9, 7, -1},
    };
    open();
    // Opened once for all cases. Reopening the stream without a close in between empties the ring
    // but leaves the gate open.
    openGate();
    for (const ReleaseCase& c : cases) {
        open();  // an empty ring
        // Records the order of arrival, so that the released index of a case can be turned into a
        // timestamp. Index 0 is the entry with just a preview.
        std::vector<int64_t> order = {kBase};
        ASSERT_EQ(preview(order.back()), 0);
        for (int i = 0; i < c.fullEntries; ++i) {
            order.push_back(kBase + (i + 1) * kOneMs);
            full(order.back());
        }
        for (int i = 0; i < c.resultEntries; ++i) {
            // Starts at 100 ms, clear of the full frames at 1 to 10 ms, so that each result makes
            // an entry of its own and does not complete an existing one.
            order.push_back(kBase + (100 + i) * kOneMs);
            ASSERT_EQ(result(order.back()), 0);
        }
        // Makes sure that filling the ring released nothing yet; otherwise the indexes in the case
        // would point at the wrong entries.
        ASSERT_EQ(entries().size(), order.size()) << c.name;
        ASSERT_EQ(result(kBase + 500 * kOneMs), 0);
        const std::set<int64_t> left = timestamps();
        if (c.released >= 0) {
            // One entry went and one came, so the size is unchanged.
            EXPECT_EQ(left.size(), order.size()) << c.name;
            EXPECT_EQ(left.count(order[static_cast<size_t>(c.released)]), 0u) << c.name;
        } else {
            EXPECT_EQ(left.size(), order.size() + 1) << c.name;
        }
    }
}

TEST_F(KyvRingBufferThreadTest, ReleaseOldestBuffer_WhenHostBuffersAreAllInUse_ReleasesAFullEntryEarly) {
    // The count of live frames per camera id outlasts a single test, and leftovers would bring the
    // release forward.
    KyvPixelFrameData::resetRingBufTrackCnt("0");
    open(4);
    openGate();
    // Tracked as "0", so each frame counts against the four host buffers. With so few entries the
    // size limits are far away, and the buffer count alone can cause a release.
    for (int i = 1; i <= 4; ++i) full(kBase + i * kOneMs, "0", "0");
    EXPECT_EQ(entries().size(), 4u);
    full(kBase + 5 * kOneMs, "0", "0");  // five live frames of four host buffers
    EXPECT_EQ(timestamps().count(kBase + 1 * kOneMs), 0u);
    EXPECT_EQ(entries().size(), 5u - 1u);
}

// A waiting item with a fixed set of expected timestamps. It keeps the entries it is offered, so a
// test can see how often and with what the ring called it.
class ExpectingItem : public KyvRingBufferThread::SmReprocessItem {
public:
    explicit ExpectingItem(std::set<int64_t> expected) : mExpected(std::move(expected)) {}
    bool isReprocessExpectedTimeStamp(int64_t ts) override { return mExpected.count(ts) != 0; }
    int32_t offerReprocessEntry(const std::string&, const KyvRingBufferThread::EntryPtr& entry, bool& done) override {
        // Keeps a shared reference, so the entry can still be examined after the ring has dropped
        // it.
        mOffered.push_back(entry);
        done = true;
        return 0;
    }
    std::set<int64_t> mExpected;
    std::vector<KyvRingBufferThread::EntryPtr> mOffered;
};

// Any mode size of the configuration is sound: a ring of 0 or fewer full
// entries is refused when the stream opens, with the ring's line, and a
// negative count of entries without a full frame keeps no such entry beyond
// the ring, as 0 does.
TEST_F(KyvRingBufferThreadTest, Open_WhenAModeSizeIsNegative_RefusesTheRingOrKeepsNoExtraEntry) {
    for (const int32_t ring : {INT32_MIN, -1, 0}) {
        SCOPED_TRACE("ring " + std::to_string(ring));
        Kyv_Mode_config_t sizing;
        sizing.ringBufferMaxSize = ring;
        // Set before open(), which is where the ring checks its size against the host's buffers.
        mEngine->config().setModeConfig(sizing);
        LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_EQ(mRing->open("0", KYV_STREAM_TYPE_COLOR, 4000, 3000, 35, 100, 3, KYV_STREAM_MODE_ZSL),
                  KYV_ERR_INVALID);
        // The line contains the tested size, so a message with a wrapped or adjusted value would
        // not match.
        EXPECT_EQ(errors.countContaining("insufficient buffers (100) to run ringbuffer (" + std::to_string(ring) + ")"),
                  1u);
    }
    std::vector<std::set<int64_t>> kept;
    for (const int32_t nonFull : {0, -1, INT32_MIN}) {
        Kyv_Mode_config_t sizing;
        sizing.ringBufferMaxSize = 2;
        sizing.rbNonFullframeEntrySize = nonFull;
        mEngine->config().setModeConfig(sizing);
        open();
        // Five results without a full frame, against a ring of 2 with no room for extra entries.
        // No gate is needed, as results are taken without a preview.
        for (int i = 1; i <= 5; ++i) ASSERT_EQ(result(kBase + i * kOneMs), 0);
        kept.push_back(timestamps());
        ASSERT_EQ(mRing->close("0"), 0);
    }
    EXPECT_LE(kept[0].size(), 3u);
    // Compares the kept timestamps and not just their number: the negative sizes must behave
    // exactly like 0.
    EXPECT_EQ(kept[1], kept[0]);
    EXPECT_EQ(kept[2], kept[0]);
}

TEST_F(KyvRingBufferThreadTest, ReleaseOldestBuffer_WhenEntriesAreHeldForReprocessing_NeverReleasesThem) {
    Kyv_Mode_config_t small;
    // Room for one full entry and none without, so the second arrival already needs a release.
    small.ringBufferMaxSize = 1;
    small.rbNonFullframeEntrySize = 0;
    mEngine->config().setModeConfig(small);
    open();
    openGate();  // its preview-only entry goes with the next arrival
    const int64_t expected = kBase + 1 * kOneMs;
    const int64_t expectedLater = kBase + 3 * kOneMs;
    auto item = std::make_shared<ExpectingItem>(std::set<int64_t>{expected, expectedLater});
    // Registered before the frames arrive, because the ring asks the item whether a timestamp is
    // expected.
    mRing->addPendingReprocessItem(item);

    // At 1001 ms the frame is expected and held. The one at 1002 ms finds the ring full with
    // nothing to release and is refused, while the one at 1003 ms is expected too and is kept as a
    // second entry.
    EXPECT_FALSE(full(expected));
    LogCollector log;
    EXPECT_TRUE(full(kBase + 2 * kOneMs));  // nothing releasable: dropped
    EXPECT_FALSE(full(expectedLater));   // expected: kept beyond the limit
    // Exactly one line for both arrivals: the expected frame goes in beyond the limit without this
    // complaint.
    EXPECT_EQ(log.countContaining("RINGBUFFER CANNOT SHRINK!!! INCREASE INPUT BUFFERS!!!"), 1u);
    EXPECT_EQ(timestamps(), (std::set<int64_t>{expected, expectedLater}));

    // The reprocessed capture completes: offered once, then out of ring and history.
    ASSERT_EQ(result(expected, makeRequest(-1, true)), 0);
    ASSERT_EQ(item->mOffered.size(), 1u);
    EXPECT_EQ(item->mOffered[0]->timestamp, expected);
    EXPECT_TRUE(item->mOffered[0]->fullFrame);  // the request keeps the entry alive
    EXPECT_EQ(timestamps(), (std::set<int64_t>{expectedLater}));
}

TEST_F(KyvRingBufferThreadTest, PostOnCaptureCompleted_WhenMetadataRepeatsForATimestamp_FlushesEntryAndHistoryFrame) {
    open();
    openGate();
    const int64_t ts = kBase + 33 * kOneMs;
    full(ts);
    ASSERT_EQ(result(ts), 0);
    sp<KyvFrameData> record;
    // This reference stays on the same record, so the check after the repeated result sees what
    // happened to that very object.
    ASSERT_TRUE(mEngine->hist()->getItemWithTimestamp(ts, record));
    ASSERT_TRUE(record->getData()->getFullFrame("0"));

    ASSERT_EQ(result(ts), 0);
    const auto list = entries();
    // The gate's preview and one entry for ts: the repeated result does not add a second entry for
    // the same time.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[1].hasFullFrame);
    EXPECT_TRUE(list[1].hasResult);
    // The history must let go of the frame as well, or the two would disagree about the instant.
    EXPECT_FALSE(record->getData()->getFullFrame("0"));
}

// 'ffcf' used to carry a pointer into the caller's record: the record may be
// gone before the ring thread reads it.
TEST_F(KyvRingBufferThreadTest, UpdateFullFrameConfig_WhenCallersRequestIsGoneBeforeHandling_HostGetsTheValues) {
    open();
    mRing->waitForIdle();
    // The ring sends configurations by itself when a stream opens, so the later checks count from
    // here.
    const size_t before = mEngine->hostConfigs().size();
    ASSERT_GE(before, 1u);  // open sends the stream's configuration
    EXPECT_EQ(mEngine->hostConfigs()[0].skipPattern, KYV_SKIP_PATTERN_NO_SKIP);

    auto request = std::make_unique<Kyv_CaptureRequest_t>();
    request->noiseReductionModeSet = 1;
    request->noiseReductionMode = 4;
    // The values have to be copied during this call, because the request is destroyed right after
    // it.
    EXPECT_EQ(mRing->updateFullFrameConfig("0", KYV_SKIP_PATTERN_SKIP_2, *request), 0);
    request.reset();
    mRing->waitForIdle();
    const auto configs = mEngine->hostConfigs();
    ASSERT_EQ(configs.size(), before + 1);
    EXPECT_EQ(configs.back().cameraId, "0");
    EXPECT_EQ(configs.back().skipPattern, KYV_SKIP_PATTERN_SKIP_2);
    EXPECT_EQ(configs.back().request.noiseReductionMode, 4);

    // A configuration change re-sends the key stream's configuration.
    const auto listeners = mEngine->config().listeners();
    ASSERT_EQ(listeners.size(), 1u);
    // Plays a change of the configuration through the one listener found there. Together with the
    // explicit update that makes two more than at the start.
    listeners[0]->post();
    mRing->waitForIdle();
    EXPECT_EQ(mEngine->hostConfigs().size(), before + 2);
}

// Entry counts after the first and the second self-check, starting from six: the gate's preview
// and five full frames.
struct SelfCheckCase {
    const char* name;
    Kyv_streamMode_e mode;
    size_t leftAfterFirstCheck;
    size_t leftAfterSecondCheck;
};

TEST_F(KyvRingBufferThreadTest, SelfCheck_WhenStreamIsOpenedThreeTimes_RunsOneChainThatDropsOneOldFramePerCheck) {
    for (const SelfCheckCase& c : {SelfCheckCase{"non-ZSL", KYV_STREAM_MODE_NON_ZSL, 6 - 1, 6 - 2},
                                   SelfCheckCase{"ZSL", KYV_STREAM_MODE_ZSL, 6, 6}}) {
        // Starts the ring thread anew, so no check left from the previous mode can run into this
        // case.
        mRing->deinit();
        ASSERT_EQ(mRing->init(), 0);
        // The helper open() passes the ZSL mode in both cases, so the difference between them
        // comes from this configuration alone.
        mEngine->config().addStream("0", KYV_STREAM_TYPE_COLOR, c.mode);
        // If each open started a chain of its own, one round would drop three frames instead of
        // one.
        for (int i = 0; i < 3; ++i) open();
        openGate();  // a preview-only entry, never dropped by the self-check
        for (int i = 1; i <= 5; ++i) full(mClock->now(SYSTEM_TIME_MONOTONIC) + i * kOneMs);
        ASSERT_EQ(entries().size(), 6u) << c.name;
        // The first round takes a non-ZSL stream from 6 to 5 entries, and the one 50 ms later from
        // 5 to 4. A ZSL stream keeps all 6.
        mClock->advanceMs(350);
        mRing->waitForIdle();
        EXPECT_EQ(entries().size(), c.leftAfterFirstCheck) << c.name;
        mClock->advanceMs(50);
        mRing->waitForIdle();
        EXPECT_EQ(entries().size(), c.leftAfterSecondCheck) << c.name;
        mRing->close("0");
    }
}

TEST_F(KyvRingBufferThreadTest, Close_WhenAbortedSequencesNeverFinish_ReturnsAfterTwoSecondsElseAtTheSignal) {
    for (const bool signal : {false, true}) {
        open();
        // One sequence that does not finish after the abort, so close() has to wait.
        mEngine->setSequences(1, true);
        const int callsBefore = mEngine->abortCalls();
        LogCollector log;
        // Starts at 1, so the 0 checked later can only come from close().
        std::atomic<int32_t> rc{1};
        std::thread closer([&] { rc.store(mRing->close("0")); });
        while (mEngine->abortCalls() == callsBefore) std::this_thread::yield();
        mRing->getStreamCount();  // returns once close waits with the stream mutex released
        if (signal) {
            mRing->postAbortSequenceCompleted();
        } else {
            // The timeout runs on the manual clock. Advancing it before close() has begun to wait
            // would not count towards the two seconds, and the join below could hang.
            mClock->advanceMs(2000);
        }
        // The thread writes to a local variable, so it has to end before the checks and before the
        // loop leaves this scope.
        closer.join();
        EXPECT_EQ(rc.load(), 0);
        EXPECT_EQ(log.countContaining("timeout waiting for full frame close to complete"), signal ? 0u : 1u);
        EXPECT_EQ(mRing->getStreamCount(), 0u);
        mEngine->setSequences(0, false);
    }
}

TEST_F(KyvRingBufferThreadTest, ReleaseOldestBuffer_WhenBlockedWithoutFullFrames_RemovesFiltersOfCollectingStateMachines) {
    // With no buffers at all the ring is blocked from the first arrival, and since no full frame
    // was delivered there is no full entry to release either.
    open(0);  // no host buffer left
    openGate();
    test::CollectingJob job(0x70000);
    sp<test::CollectingStateMachine> collecting = job.makeStateMachine(1);
    sp<test::CollectingStateMachine> notRemovable = job.makeStateMachine(2);
    sp<test::CollectingStateMachine> elsewhere = job.makeStateMachine(3);
    // Just the first state machine meets both conditions: it allows the removal and is still
    // collecting. The second does not allow it, and the third allows it but is moved on to frame
    // processing below.
    collecting->removeFiltersWhenBlocked.store(true);
    elsewhere->removeFiltersWhenBlocked.store(true);
    for (const auto& sm : {collecting, notRemovable, elsewhere}) {
        sp<test::WindowFilter> filter = sp<test::WindowFilter>::make(sm.get());
        // The window runs from 1100 to 1200 ms. The preview sent later has 1033 ms, so no filter
        // can be completed by a matching frame.
        filter->addRequest(test::windowRequest(0, 1, kBase + 100 * kOneMs, kBase + 200 * kOneMs));
        sm->addFilter(filter);
        ASSERT_EQ(mRing->addSmFilters(sm, 0), 0);
    }
    mRing->waitForIdle();
    // Done after the filters have been registered, so all three are pending before the states
    // differ.
    elsewhere->setFrameProcessState();
    ASSERT_EQ(mRing->getPendingFilterCount(), 3u);
    ASSERT_EQ(preview(kBase + 33 * kOneMs), 0);
    mRing->waitForIdle();
    const auto completions = mEngine->completions();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].sm, collecting);
    // The completion is forced, which tells it apart from a filter that got its frames.
    EXPECT_TRUE(completions[0].forceComplete);
    // The two others stay registered: 3 - 1 = 2.
    EXPECT_EQ(mRing->getPendingFilterCount(), 2u);
    mEngine->clearCompletions();
}

TEST_F(KyvRingBufferThreadTest, PostOnCaptureCompleted_WhenCdsStartsUp_SkipsTheConfiguredNumberOfResults) {
    mEngine->config().setCds(true, 2);
    open();
    auto table = std::make_shared<KyvVendorTagTable>();
    (*table)[KYV_VENDOR_TAG_CDS_MODE] = 0x80000010u;
    // With a skip of 2 the results at 1001 and 1002 ms leave no entry, and the third at 1003 ms is
    // the first one kept.
    for (int i = 1; i <= 3; ++i) {
        auto res = makeResult(kBase + i * kOneMs);
        res->setVendorTagTable(table);
        res->update<int32_t>(KYV_VENDOR_TAG_CDS_MODE, std::vector<int32_t>{1});
        ASSERT_EQ(mRing->postOnCaptureCompleted("0", makeRequest(), res), 0);
    }
    EXPECT_EQ(timestamps(), (std::set<int64_t>{kBase + 3 * kOneMs}));
}

// Any skip count of the configuration is sound: 0 or less skips no result,
// and a count beyond the results skips each of them (the count of skipped
// results stays below the configured one, so it never wraps).
TEST_F(KyvRingBufferThreadTest, PostOnCaptureCompleted_WhenTheCdsSkipIsExtreme_SkipsNoneOrEveryResult) {
    // Three results are sent per case: a skip of 0 or less keeps all 3, while 65 and INT32_MAX
    // both exceed 3 and keep none.
    const struct {
        int32_t skip;
        size_t kept;
    } cases[] = {{INT32_MIN, 3}, {-1, 3}, {0, 3}, {65, 0}, {INT32_MAX, 0}};
    auto table = std::make_shared<KyvVendorTagTable>();
    (*table)[KYV_VENDOR_TAG_CDS_MODE] = 0x80000010u;
    // Runs on across the cases, so no timestamp is used twice; a repeated result would be treated
    // as a flush.
    int64_t ts = kBase;
    for (const auto& c : cases) {
        SCOPED_TRACE("skip-frames " + std::to_string(c.skip));
        mEngine->config().setCds(true, c.skip);
        // Opened after the skip count is set, and closed at the end of the case, so each count is
        // tried on a newly opened stream.
        open();
        for (int i = 0; i < 3; ++i) {
            ts += kOneMs;
            auto res = makeResult(ts);
            res->setVendorTagTable(table);
            res->update<int32_t>(KYV_VENDOR_TAG_CDS_MODE, std::vector<int32_t>{1});
            ASSERT_EQ(mRing->postOnCaptureCompleted("0", makeRequest(), res), 0);
        }
        EXPECT_EQ(timestamps().size(), c.kept);
        ASSERT_EQ(mRing->close("0"), 0);
    }
}

// Without a data collector every new record is reported, whether or not its
// foreground analysis has finished.
struct NullInputCase {
    const char* name;
    std::function<int32_t(KyvRingBufferThread&)> call;
    int32_t expected;
    const char* line;  // the error line, or null for none
};

// A state machine or frame record that is not there is refused on the
// caller's thread (nothing is posted for it) instead of being used.
TEST_F(KyvRingBufferThreadTest, CollectionEntries_WhenHandedNothing_RefuseItWithoutPostingAnything) {
    // The answers differ on purpose of the entry: addSmFilters() logs but returns 0,
    // newFrameData() logs and returns an error, and handleNewFrameData() passes over missing data
    // without a line.
    const NullInputCase cases[] = {
        {"no state machine", [](KyvRingBufferThread& r) { return r.addSmFilters(nullptr, 0); }, 0,
         "addSmFilters: missing state machine"},
        {"no frame record", [](KyvRingBufferThread& r) { return r.newFrameData(nullptr); }, KYV_ERR_INVALID,
         "newFrameData: missing frame data"},
        {"a frame record without its data",
         [](KyvRingBufferThread& r) { return r.newFrameData(sp<KyvFrameData>::make(sp<KyvFrameData_t>())); },
         KYV_ERR_INVALID, "newFrameData: missing frame data"},
        {"no frame record handled", [](KyvRingBufferThread& r) { return r.handleNewFrameData(nullptr); }, 0, nullptr},
        {"a frame record without its data handled",
         [](KyvRingBufferThread& r) { return r.handleNewFrameData(sp<KyvFrameData>::make(sp<KyvFrameData_t>())); },
         0, nullptr},
    };
    // With this mode on, a valid record can reach the data collector, so the empty analysis list
    // below says something about the refusal.
    mEngine->config().setBestShotVideoMode(KYV_MODE_ON);
    for (const NullInputCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCollector log(ANDROID_LOG_ERROR, "KyvRingBufferThread");
        EXPECT_EQ(c.call(*mRing), c.expected);
        mRing->waitForIdle();
        if (c.line != nullptr) {
            // Compares the full list, so a second line, for instance from the ring thread, would
            // fail the case too.
            EXPECT_EQ(log.messages(), std::vector<std::string>{c.line});
        } else {
            EXPECT_TRUE(log.messages().empty());
        }
        EXPECT_TRUE(mEngine->analysisData().empty());
    }
}

TEST_F(KyvRingBufferThreadTest, NewFrameData_WhenBestShotVideoIsOnWithoutDataCollector_ReportsEveryRecord) {
    mEngine->config().setBestShotVideoMode(KYV_MODE_ON);
    mEngine->setDataCollector(false);
    LogCollector log(ANDROID_LOG_ERROR, "KyvRingBufferThread");
    // The two masks differ in bit 0x40000. The line appears twice, so the missing collector is
    // noticed before that bit is looked at.
    for (const uint32_t events : {0x4000Fu, 0xFu}) {
        sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
        frame->getData()->mTimestamp.store(kBase + events);
        frame->setProcessedEvents(events);
        EXPECT_EQ(mRing->newFrameData(frame), 0);
    }
    mRing->waitForIdle();
    EXPECT_TRUE(mEngine->analysisData().empty());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"handleNewFrameData: Data Collector is NULL",
                                                        "handleNewFrameData: Data Collector is NULL"}));
}

TEST_F(KyvRingBufferThreadTest, NewFrameData_WhenBestShotVideoIsOn_GivesAnalysedRecordsToTheDataCollector) {
    mEngine->config().setBestShotVideoMode(KYV_MODE_ON);
    // Only the record with bit 0x40000 is to reach the collector; the one with 0xF is left out.
    for (const uint32_t events : {0x4000Fu, 0xFu}) {
        sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
        frame->getData()->mTimestamp.store(kBase + events);
        frame->getData()->mAnalysisData = sp<Kyv_Analysis_t>::make();
        Kyv_camMotionType_t motion;
        // Built from the event mask, so the values received at the end show which of the two
        // records they came from.
        motion.timeStampNs = kBase + events;
        motion.camMotionMode = 2;
        motion.unintentMotionCount = 4;
        frame->getData()->mAnalysisData->setCamMotion(motion);
        Kyv_motionScores_t scores;
        scores.valid = 1;
        scores.score = 0.25f;
        scores.filtered.valid = 1;
        scores.filtered.vectors = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, 64);
        frame->getData()->mAnalysisData->setMotionScores(scores);
        auto res = makeResult(kBase);
        // Just the AF state is put into the result, so the AE state stays absent and must arrive
        // as -1.
        res->update<uint8_t>(ANDROID_CONTROL_AF_STATE, std::vector<uint8_t>{2});
        frame->getData()->mCaptureResults.set("0", res);
        frame->setProcessedEvents(events);
        EXPECT_EQ(mRing->newFrameData(frame), 0);
    }
    // The hand-over to the collector happens on the ring thread, so the list is read after it has
    // gone idle.
    mRing->waitForIdle();
    const auto data = mEngine->analysisData();
    ASSERT_EQ(data.size(), 1u);
    // 0x4000F is 262159, which makes the expected time 1000262159 ns. The other record would show
    // 1000000015.
    EXPECT_EQ(data[0].timestamp, kBase + 0x4000F);
    EXPECT_EQ(data[0].afState, 2);
    EXPECT_EQ(data[0].aeState, -1);
    // The camera motion and the motion scores of the frame's analysis travel with it.
    EXPECT_EQ(data[0].camMotion.timeStampNs, kBase + 0x4000F);
    EXPECT_EQ(data[0].camMotion.camMotionMode, 2);
    EXPECT_EQ(data[0].camMotion.unintentMotionCount, 4);
    EXPECT_EQ(data[0].motionScores.valid, 1);
    EXPECT_FLOAT_EQ(data[0].motionScores.score, 0.25f);
    // A fatal check, because the next line on the vectors goes through this pointer.
    ASSERT_TRUE(data[0].motionScores.filtered.vectors);
    EXPECT_EQ(data[0].motionScores.filtered.vectors->getSize(), 64u);
}

}  // namespace
}  // namespace kyv
