// End-to-end tests with the simulated camera host: repeated sessions, what the host receives and in which order, teardown under live streaming.
#include "KyvEngine.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvBGAnalysisThread.h"
#include "KyvEngineTestSupport.h"
#include "KyvEventHandlerThread.h"
#include "KyvFGAnalysisThread.h"
#include "KyvLTAnalysisThread.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvRingBufferThread.h"
#include "KyvScopedManualClock.h"
#include "KyvStatus.h"
#include "KyvVideoHandlerThread.h"

namespace kyv {
namespace {

// Drives an engine against a simulated camera host and checks statuses, host calls, ring contents
// and thread shutdown. The fixture tests follow the order init, start, open session, frames, stop,
// deinit, and runSession wraps the part between start and stop. Frames enter through the host,
// which records its calls and frame results, so tests can read them after the engine has stopped.
// Two further tests build their own engine with a host that calls setEvents from inside a
// callback, and the last one stops the engine while a camera thread is still streaming.
class KyvEngineEndToEndTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    // streamOpen, preview start, frames, preview stop, streamClose; the
    // threads of the session stopped afterwards are returned for checks.
    std::vector<sp<KyvProcessThread>> runSession(int frames) {
        // The strong pointers are taken while the engine is started and keep the thread objects
        // alive, so the caller can still query them after stop. They can't be fetched later: once
        // stopped, the engine hands out null for the event thread, for example.
        std::vector<sp<KyvProcessThread>> threads = {
                mEngine->getRingBufferThread(), mEngine->getPreviewHandlerThread(),
                mEngine->getVideoHandlerThread(), mEngine->getFGAnalysisThread(),
                mEngine->getLTAnalysisThread(),   mEngine->getBGAnalysisThread(),
                mEngine->getEventHandlerThread()};
        const auto [open, previewInit] = mHost->openSession(mEngine.get());
        EXPECT_EQ(open, KYV_OK);
        EXPECT_EQ(previewInit, KYV_OK);  // the key channel goes straight to the ring
        for (int i = 0; i < frames; ++i) {
            const KyvSimulatedHost::FrameResult r = frame();
            EXPECT_EQ(r.previewStatus, KYV_OK);
            // Each instant's preview reaches the ring before its full frame,
            // so the full-frame gate is open from the first one on.
            EXPECT_EQ(r.fullFrameStatus, KYV_OK);
            EXPECT_EQ(r.resultStatus, KYV_OK);
        }
        // Frames are handed to the ring thread, so its entries are read only after it has worked
        // through them; reading earlier could find an entry still without its result or full
        // frame.
        mEngine->getRingBufferThread()->waitForIdle();
        std::vector<KyvRingBufferThread::Kyv_ringEntryInfo_t> entries;
        EXPECT_EQ(mEngine->getRingBufferThread()->getStreamEntries("0", entries), 0);
        // This check is needed beside the next one, because all_of returns true for an empty range
        // and would pass with no entries at all.
        EXPECT_FALSE(entries.empty());
        EXPECT_TRUE(std::all_of(entries.begin(), entries.end(),
                                [](const auto& e) { return e.hasResult && e.hasFullFrame; }));
        const auto [previewDeinit, close] = mHost->closeSession(mEngine.get());
        EXPECT_EQ(previewDeinit, KYV_OK);
        EXPECT_EQ(close, KYV_OK);
        return threads;
    }
};

TEST_F(KyvEngineEndToEndTest, Session_WhenRepeated_RunsEveryStepAndStopsEveryThread) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Two start and stop cycles run inside each of the three init and deinit cycles, six
        // sessions in total, so state left behind by a stop or by a deinit shows up in a later
        // pass.
        ASSERT_EQ(init(), KYV_OK);
        for (int session = 0; session < 2; ++session) {
            ASSERT_EQ(start(), KYV_OK);
            ASSERT_TRUE(mEngine->isReadyState());
            const std::vector<sp<KyvProcessThread>> threads = runSession(6);
            ASSERT_EQ(mEngine->stop(), KYV_OK);
            for (const sp<KyvProcessThread>& t : threads) {
                EXPECT_FALSE(t->isRunning()) << t->getName();
                // An empty queue is required as well as a stopped thread: work posted during the
                // session must have been run or dropped by the time stop returns.
                EXPECT_EQ(t->pendingCount(), 0u) << t->getName();
            }
        }
        ASSERT_EQ(mEngine->deinit(), KYV_OK);
    }
}

TEST_F(KyvEngineEndToEndTest, Session_WhenRun_HostReceivesRegionThenCacheDirThenFullFrameConfig) {
    ASSERT_EQ(init(), KYV_OK);
    ASSERT_EQ(start(), KYV_OK);
    runSession(3);
    ASSERT_EQ(mEngine->stop(), KYV_OK);
    ASSERT_EQ(mEngine->deinit(), KYV_OK);

    std::vector<std::string> order;
    for (const auto& call : mHost->calls()) {
        // Consecutive repeats collapse into one entry, so getRegion, getRegion, getCacheDir
        // becomes getRegion, getCacheDir. An operation that comes back later is added again and
        // breaks the comparison.
        if (order.empty() || order.back() != call.operation) order.push_back(call.operation);
    }
    // The scene classifier made by start posts NORMAL before the session opens.
    const std::vector<std::string> expected = {"getRegion", "getCacheDir", "onSceneMode", "onFullFrameConfig"};
    EXPECT_EQ(order, expected);
    // The collapsed list would hide two configurations sent in a row, so the exact number is
    // checked on the uncollapsed calls.
    EXPECT_EQ(mHost->countCalls("onFullFrameConfig"), 1u);
    for (const auto& call : mHost->calls()) {
        if (call.operation == "onFullFrameConfig") {
            EXPECT_EQ(call.slot, 2);
        }
    }
}

TEST_F(KyvEngineEndToEndTest, EntryPoints_WhenCalledAfterStop_RefuseAndNothingRuns) {
    ASSERT_EQ(init(), KYV_OK);
    ASSERT_EQ(start(), KYV_OK);
    mHost->openSession(mEngine.get());
    frame();
    ASSERT_EQ(mEngine->stop(), KYV_OK);
    // The number is taken after stop has returned, so calls made during the shutdown don't count;
    // the late frame and the late event batch must leave it unchanged.
    const size_t callsAtStop = mHost->calls().size();
    const KyvSimulatedHost::FrameResult late = frame();
    EXPECT_EQ(late.previewStatus, KYV_ERR_NOT_STARTED);
    EXPECT_EQ(late.fullFrameStatus, KYV_OBJECT_MISSING);
    EXPECT_EQ(late.resultStatus, KYV_ERR_NOT_STARTED);
    EXPECT_EQ(mEngine->setEvents("{}"), KYV_ERR_NOT_STARTED);  // dropped while not ready
    EXPECT_EQ(mHost->calls().size(), callsAtStop);
}

// A host that calls back into the engine from every JSON callback.
class ReenteringHost : public KyvSimulatedHost {
public:
    explicit ReenteringHost(Options options) : KyvSimulatedHost(std::move(options)) {}
    void onCallback(std::string json) override {
        // The base class handles the callback first, so the test can find the JSON in callbacks().
        // The string is moved away here and must not be used below.
        KyvSimulatedHost::onCallback(std::move(json));
        // The pointer stays null until the test sets it, since the host has to exist before the
        // engine that takes its address. Callbacks arriving before that are recorded but don't
        // re-enter.
        if (mEngine != nullptr) mReentered.push_back(mEngine->setEvents(R"({"params":[]})"));
    }
    KyvEngine* mEngine = nullptr;
    std::vector<int> mReentered;  // preview thread only
};

TEST(KyvEngineCallbackReentryTest, Callback_WhenHostCallsBackIntoTheEngine_DoesNotDeadlock) {
    test::ScopedManualClock clock;
    {
        // The host is declared before the engine and so is destroyed after it, which keeps the
        // pointer held by the engine valid. The inner scope ends both before the manual clock goes
        // away.
        ReenteringHost host(KyvSimulatedHost::Options{});
        KyvEngine engine(&host);
        host.mEngine = &engine;
        const std::string config = test::productConfig();
        ASSERT_EQ(engine.init("kestrel", reinterpret_cast<const uint8_t*>(config.data()), config.size(),
                              test::tuningText().c_str(), test::tuningText().size()),
                  KYV_OK);
        ASSERT_EQ(engine.start("0", host.makeCharacteristics(), "0", true, KyvSimulatedHost::sensorInfoJson()), 0);
        sp<KyvPreviewHandlerThread> preview = engine.getPreviewHandlerThread();
        ASSERT_EQ(preview->postCallbackRTDepth(1), 0);
        // If setEvents waited for something held during the callback, this wait would not return,
        // so a deadlock shows as a hang. Once idle, the results written on the preview thread can
        // be read here.
        preview->waitForIdle();
        ASSERT_EQ(host.callbacks().size(), 1u);
        EXPECT_EQ(host.callbacks()[0], R"({"type":"REAL_TIME_DEPTH_STATUS","data":{"real-time-depth-status":{"status":1}}})");
        ASSERT_EQ(host.mReentered.size(), 1u);
        EXPECT_EQ(host.mReentered[0], KYV_OK);  // posted to the event thread
        EXPECT_EQ(engine.stop(), 0);
        // Cleared only after stop has ended the preview thread, because the pointer is a plain
        // field which that thread reads in onCallback.
        host.mEngine = nullptr;
        EXPECT_EQ(engine.deinit(), 0);
    }
}

TEST(KyvEngineCallbackReentryTest, Stop_WhenACallbackReentersTheEngineMeanwhile_DoesNotDeadlock) {
    test::ScopedManualClock clock;
    {
        ReenteringHost host(KyvSimulatedHost::Options{});
        KyvEngine engine(&host);
        host.mEngine = &engine;
        const std::string config = test::productConfig();
        ASSERT_EQ(engine.init("kestrel", reinterpret_cast<const uint8_t*>(config.data()), config.size(),
                              test::tuningText().c_str(), test::tuningText().size()),
                  KYV_OK);
        for (int round = 0; round < 5; ++round) {
            ASSERT_EQ(engine.start("0", host.makeCharacteristics(), "0", true, KyvSimulatedHost::sensorInfoJson()),
                      0);
            // Fetched again after each start, and held so that the thread object can still be
            // asked whether it runs once stop has returned.
            sp<KyvPreviewHandlerThread> preview = engine.getPreviewHandlerThread();
            for (int i = 0; i < 50; ++i) preview->postCallbackRTDepth(i % 8);
            // stop joins the preview thread while its callbacks call setEvents.
            EXPECT_EQ(engine.stop(), 0);
            EXPECT_FALSE(preview->isRunning());
        }
        // Posted, or refused while stop runs.
        for (int status : host.mReentered) {
            EXPECT_TRUE(status == KYV_OBJECT_MISSING || status == KYV_OK || status == KYV_ERR_NOT_STARTED) << status;
        }
        host.mEngine = nullptr;
        EXPECT_EQ(engine.deinit(), 0);
    }
}

TEST_F(KyvEngineEndToEndTest, Stop_WhenTheCameraThreadKeepsStreaming_NeitherCrashesNorRaces) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(init(), KYV_OK);
        ASSERT_EQ(start(), KYV_OK);
        mHost->openSession(mEngine.get());
        const size_t before = mHost->frameResults().size();
        mHost->startStreaming(mEngine.get());
        // The camera thread delivers its first instant right away; stop races the ones after it.
        while (mHost->frameResults().size() == before) std::this_thread::yield();
        EXPECT_EQ(mEngine->stop(), KYV_OK);
        // The camera thread uses the engine pointer until it is stopped here, so this must come
        // before deinit.
        mHost->stopStreaming();
        EXPECT_EQ(mEngine->deinit(), KYV_OK);
    }
    const auto results = mHost->frameResults();
    // Each of the three rounds waited for at least one new result, which gives the lower bound;
    // how many more arrive depends on timing.
    EXPECT_GE(results.size(), 3u);
    for (const auto& r : results) {
        EXPECT_TRUE(r.resultStatus == KYV_OK || r.resultStatus == KYV_ERR_NOT_STARTED || r.resultStatus == -19)
                << r.resultStatus;
    }
}

}  // namespace
}  // namespace kyv
