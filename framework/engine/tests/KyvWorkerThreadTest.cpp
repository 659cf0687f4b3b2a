// Tests of the worker threads' messages: each malformed or untimely message is logged and dropped, the thread keeps running.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "android/log.h"

#include "KyvAnalysisEngineIntf.h"
#include "KyvBGAnalysisThread.h"
#include "KyvEngineTestSupport.h"
#include "KyvFGAnalysisThread.h"
#include "KyvFrameHist.h"
#include "KyvLTAnalysisThread.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvPreviewBufferPool.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvRingBufferThread.h"
#include "KyvScopedDebugMask.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

// Posts messages that are malformed or come too early to the engine's worker threads, waits until
// the receiving thread is idle, then judges the outcome from captured log lines, thread state and
// host callbacks. Most tests run against a real engine that the fixture starts afresh for each
// test; the foreground analysis cases run that thread alone on a small fake engine. Later tests
// drive preview frames through the handler into the ring and read them back. Throughout, the log
// collector must exist before the first call whose lines are counted, and results of posted
// messages may be read only after waitForIdle().
class KyvWorkerThreadTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use mEngine
        // and its threads without checking again that the engine started.
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
    }
    // GoogleTest calls this even after a fatal failure in SetUp, so stop() and deinit() can also
    // run on an engine whose start() did not succeed.
    void TearDown() override {
        mEngine->stop();
        mEngine->deinit();
    }
};

struct MessageCase {
    const char* name;
    // The returned strong pointer keeps the thread alive while the test waits on it; each lambda's
    // own thread type converts to the common base here.
    std::function<sp<KyvProcessThread>(KyvEngine&)> post;  // posts, returns the thread to wait for
    const char* logged;  // null: dropped without a line
};

TEST_F(KyvWorkerThreadTest, Messages_WhenMalformedOrUntimely_AreLoggedAndDropped) {
    const MessageCase cases[] = {
            {"preview frame while the preview is stopped",
             [](KyvEngine& e) {
                 // The fixture starts the engine but nobody calls PreviewInit, so the preview is
                 // still stopped and the frame is turned away whatever its timestamp.
                 sp<KyvFGAnalysisThread> fg = e.getFGAnalysisThread();
                 fg->PostFrameToAnalysis(1234);
                 return fg;
             },
             "handlePreviewFrame preview state stopped, skip handle preview frame"},
            {"preview processing without the render frame",
             [](KyvEngine& e) {
                 sp<KyvPreviewHandlerThread> preview = e.getPreviewHandlerThread();
                 // Built by hand to control exactly which entries the message carries: both frame
                 // objects are present but null and no filter is set, and the expected line
                 // complains about the filter.
                 auto msg = sp<KyvMessage>::make(KyvPreviewHandlerThread::kWhatProcessPreviewFrame, preview);
                 msg->setObject("frameData", nullptr);
                 msg->setObject("monoFrameData", nullptr);
                 msg->post();
                 return preview;
             },
             "recvProcessPreviewFrame: Cannot find filter!"},
            {"depth notice without its status",
             [](KyvEngine& e) {
                 sp<KyvPreviewHandlerThread> preview = e.getPreviewHandlerThread();
                 sp<KyvMessage>::make(KyvPreviewHandlerThread::kWhatCallbackRTDepth, preview)->post();
                 return preview;
             },
             "not found callbackRTDepth"},
            {"schedule without an algorithm",
             [](KyvEngine& e) {
                 sp<KyvBGAnalysisThread> bg = e.getBGAnalysisThread();
                 bg->postkWhatScheduleAlg(nullptr, 0);
                 return bg;
             },
             "handleScheduleAlgorithm: algorithm NULL"},
            {"snapshot message without its event",
             [](KyvEngine& e) {
                 sp<KyvLTAnalysisThread> lt = e.getLTAnalysisThread();
                 sp<KyvMessage>::make(KyvLTAnalysisThread::kWhatDoSnapshot, lt)->post();
                 return lt;
             },
             nullptr},
    };
    for (const MessageCase& c : cases) {
        // One collector per case, made before the post, so a line written at once by the worker is
        // still caught and counts do not carry over from the case before.
        test::LogCollector log;
        sp<KyvProcessThread> thread = c.post(*mEngine);
        thread->waitForIdle();
        if (c.logged != nullptr) {
            // Exactly one line is required, so a message that is reported twice fails just like
            // one that is dropped silently.
            EXPECT_EQ(log.countContaining(c.logged), 1u) << c.name;
        } else {
            size_t errors = 0;  // dropped without a line
            // Only lines of error priority or higher count, so informational output during the
            // case does not fail it.
            for (const auto& e : log.entries()) errors += e.priority >= ANDROID_LOG_ERROR ? 1 : 0;
            EXPECT_EQ(errors, 0u) << c.name;
        }
        // A dropped message must not end the thread's loop; the preview handler is used by two
        // cases in a row and has to survive the first to log the second.
        EXPECT_TRUE(thread->isRunning()) << c.name;
    }
    // Checked once after the loop, so it covers all the cases together: none of the bad messages
    // may have reached the host as a callback.
    EXPECT_TRUE(mHost->callbacks().empty());
}

// The analysis threads need only their narrow view of the engine.
class FakeAnalysisEngine : public KyvAnalysisEngineIntf {
public:
    KyvAbstractServicesIntf* getHost() const override { return nullptr; }
    int32_t getPreviewHandlerState() override { return mPreviewState; }
    std::shared_ptr<KyvFrameHist> getFrameHist() override { return mHist; }

    int32_t mPreviewState = KyvPreviewHandlerThread::kStateRunning;
    // Stays null unless a case fills it, which is how the "no frame history" case is made.
    std::shared_ptr<KyvFrameHist> mHist;
};

struct PreviewFrameCase {
    const char* name;
    int32_t previewState;
    bool withHistory;
    // Has no effect when withHistory is false, as no record is created then.
    bool recordHasPreview;
    int64_t timestamp;  // the record is at 5000
    const char* logged;  // null: the frame is handled
};

TEST(KyvFGAnalysisThreadTest, PreviewFrame_WhenSomethingItNeedsIsMissing_IsSkippedWithOneLineElseHandled) {
    const PreviewFrameCase cases[] = {
            {"preview initialised, not running", KyvPreviewHandlerThread::kStateInitialised, true, true, 5000,
             "handlePreviewFrame preview state stopped, skip handle preview frame"},
            {"no frame history", KyvPreviewHandlerThread::kStateRunning, false, true, 5000,
             "handlePreviewFrame Error, can not find frameData in frameHist"},
            {"timestamp not in the history", KyvPreviewHandlerThread::kStateRunning, true, true, 6000,
             "handlePreviewFrame Error, can not find frameData in frameHist"},
            {"record without its preview", KyvPreviewHandlerThread::kStateRunning, true, false, 5000,
             "handlePreviewFrame Cannot find frame with this timestamp"},
            {"everything there", KyvPreviewHandlerThread::kStateRunning, true, true, 5000, nullptr},
    };
    for (const PreviewFrameCase& c : cases) {
        // Declared before the thread, which is given its raw address, so that the engine is
        // destroyed after the local thread pointer. A fresh pair per case also lets the
        // handled-frame count start from zero.
        FakeAnalysisEngine engine;
        engine.mPreviewState = c.previewState;
        if (c.withHistory) {
            engine.mHist = std::make_shared<KyvFrameHist>(nullptr);
            engine.mHist->setFrameHistMaxSize(4);
            sp<KyvFrameData> record = sp<KyvFrameData>::make("0");
            // The record is complete before it joins the history. A post for 5000 then finds it,
            // while one for 6000 finds nothing and gives the frameHist error.
            record->getData()->mTimestamp.store(5000);
            if (c.recordHasPreview) {
                // Left out for one case, so the lookup by timestamp succeeds but the record has no
                // preview to analyse, which gives a different line from a failed lookup.
                record->getData()->setPreviewFrameIfAbsent(KyvPixelFrameData::createInternal(
                        KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 1, 64, 48, 64));
            }
            engine.mHist->addFrameData(record);
        }
        auto fg = sp<KyvFGAnalysisThread>::make(&engine, 0);
        ASSERT_EQ(fg->init(), 0) << c.name;
        test::LogCollector log;
        // Zero is expected even for frames that will be skipped: the result covers only the
        // posting, and the skip shows later in the log and in the counter.
        ASSERT_EQ(fg->PostFrameToAnalysis(c.timestamp), 0) << c.name;
        fg->waitForIdle();
        if (c.logged != nullptr) {
            EXPECT_EQ(log.countContaining(c.logged), 1u) << c.name;
        }
        EXPECT_EQ(fg->getHandledFrames(), c.logged == nullptr ? 1u : 0u) << c.name;
        fg->deinit();
    }
}

TEST_F(KyvWorkerThreadTest, LastAutoCapture_WhenPosted_IsStoredOnTheForegroundThread) {
    sp<KyvFGAnalysisThread> fg = mEngine->getFGAnalysisThread();
    EXPECT_EQ(fg->getLastAutoCaptureTimestampNs(), -1);
    ASSERT_EQ(fg->PostLastAutoCaptureTimestampNs(424242), 0);
    // The value is stored by the thread when it handles the message, so reading it without this
    // wait could still give -1.
    fg->waitForIdle();
    EXPECT_EQ(fg->getLastAutoCaptureTimestampNs(), 424242);
}

TEST_F(KyvWorkerThreadTest, PreviewFrameAvailable_WhenPreviewIsNotInitialised_IgnoresTheFrame) {
    sp<KyvPreviewHandlerThread> preview = mEngine->getPreviewHandlerThread();
    KyvPreviewBufferPool pool(64, 48);
    bool out = false;
    test::LogCollector log;
    // An ignored frame is not an error to the caller, so the unchanged state below has to show
    // that nothing was started.
    EXPECT_EQ(preview->PreviewFrameAvailable(KYV_PREVIEW_CHANNEL_1, pool.acquire(), out, 1.0f), 0);
    EXPECT_EQ(preview->getState(), KyvPreviewHandlerThread::kStateStopped);
    // A channel the pipeline does not know leaves the preview stopped.
    EXPECT_EQ(preview->PreviewInit(64, 48, 0, static_cast<Kyv_previewChannelType_e>(3), true),
              KyvPreview::kChannelError);
    EXPECT_EQ(log.countContaining("initPreviewChannel: Invalid type 0x3"), 1u);
    EXPECT_EQ(preview->getState(), KyvPreviewHandlerThread::kStateStopped);
    EXPECT_EQ(log.countContaining("First frame Rcvd"), 0u);
}

struct ChannelCase {
    Kyv_previewChannelType_e channel;
    int32_t stateAfterInit;
    int32_t stateAfterFrame;
};

// Channel 1, or channel 2 when it alone is set up, gives its frames to the ring.
TEST_F(KyvWorkerThreadTest, PreviewFrameAvailable_WhenOneChannelIsInitialised_HandsEachFrameToTheRing) {
    const ChannelCase cases[] = {
            {KYV_PREVIEW_CHANNEL_1, KyvPreviewHandlerThread::kStateInitialised, KyvPreviewHandlerThread::kStateRunning},
            {KYV_PREVIEW_CHANNEL_2, KyvPreviewHandlerThread::kStateInitialised, KyvPreviewHandlerThread::kStateRunning},
    };
    KyvPreviewBufferPool pool(64, 48);
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.channel);
        sp<KyvPreviewHandlerThread> preview = mEngine->getPreviewHandlerThread();
        sp<KyvRingBufferThread> ring = mEngine->getRingBufferThread();
        ASSERT_EQ(mEngine->streamOpen(0, "0", 640, 480, 8, 3, KYV_STREAM_TYPE_COLOR, 35, KYV_STREAM_MODE_ZSL), 0);
        EXPECT_EQ(preview->PreviewInit(64, 48, 0, c.channel, true), 0);
        EXPECT_EQ(preview->getState(), c.stateAfterInit);
        // On the second pass this also shows that the gate opened by the first channel was closed
        // again before the new preview began.
        EXPECT_FALSE(ring->isFullFrameGateOpen());
        std::vector<int64_t> sent;
        // Two different, rising timestamps, 33333333 apart, let the comparison below detect a
        // lost, repeated or reordered frame.
        for (int64_t ts : {5000000, 38333333}) {
            sp<Kyv_preview_bufferinfo_t> buffer = pool.acquire();
            buffer->timestamp = ts;
            bool out = false;
            EXPECT_EQ(preview->PreviewFrameAvailable(c.channel, buffer, out, 1.0f), 0);
            sent.push_back(ts);
        }
        EXPECT_EQ(preview->getState(), c.stateAfterFrame);
        // The first key-stream preview opens the ring's full-frame gate.
        EXPECT_TRUE(ring->isFullFrameGateOpen());
        // Nothing waits for the ring before this read, so the test relies on both frames being
        // visible here once PreviewFrameAvailable has returned.
        std::vector<KyvRingBufferThread::Kyv_ringEntryInfo_t> entries;
        ASSERT_EQ(ring->getStreamEntries("0", entries), 0);
        std::vector<int64_t> received;
        for (const auto& entry : entries) received.push_back(entry.timestamp);
        // Compares length, values and order: the ring must hold 5000000 and then 38333333, with no
        // entry left from the previous channel.
        EXPECT_EQ(received, sent);
        // Undone in reverse order of setup, preview first and then its stream, so the next pass
        // can open stream "0" again.
        EXPECT_EQ(preview->PreviewDeinit(c.channel), 0);
        EXPECT_EQ(mEngine->streamClose(0, "0", KYV_STREAM_TYPE_COLOR), 0);
    }
}

// The preview handler's own debug lines are written only with its bit of the
// detail-log mask.
TEST_F(KyvWorkerThreadTest, PreviewLines_WhenPreviewBitIsSetOrNot_AreWrittenOnlyWithIt) {
    struct Case {
        uint32_t mask;
        // Expected count of the first-frame line; the other line checked below appears twice as
        // often.
        size_t lines;
    } cases[] = {{0, 0}, {KYV_LOGDD_PREVIEW, 1}};
    KyvPreviewBufferPool pool(64, 48);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // Set before the preview calls, so the mask governs all the lines counted in this pass.
        // Both passes make the same calls, so a difference in the counts comes from the mask
        // alone.
        test::ScopedDebugMask mask(c.mask);
        // Lowered to debug priority and limited to the handler's tag, since the lines under test
        // are debug lines.
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvPreviewHandlerThread");
        sp<KyvPreviewHandlerThread> preview = mEngine->getPreviewHandlerThread();
        ASSERT_EQ(mEngine->streamOpen(0, "0", 640, 480, 8, 3, KYV_STREAM_TYPE_COLOR, 35, KYV_STREAM_MODE_ZSL), 0);
        ASSERT_EQ(preview->PreviewInit(64, 48, 0, KYV_PREVIEW_CHANNEL_1, true), 0);
        for (int64_t ts : {5000000, 38333333}) {
            sp<Kyv_preview_bufferinfo_t> buffer = pool.acquire();
            buffer->timestamp = ts;
            bool out = false;
            EXPECT_EQ(preview->PreviewFrameAvailable(KYV_PREVIEW_CHANNEL_1, buffer, out, 1.0f), 0);
        }
        EXPECT_EQ(preview->PreviewDeinit(KYV_PREVIEW_CHANNEL_1), 0);
        EXPECT_EQ(mEngine->streamClose(0, "0", KYV_STREAM_TYPE_COLOR), 0);
        // Two frames are sent but only the first, with timestamp 5000000, may produce this line:
        // one match with the bit set, none without.
        EXPECT_EQ(log.countContaining("PreviewFrameAvailable: Preview First frame Rcvd type(1) WxH(64x48) ts(5000000)"),
                  c.lines);
        // With the bit set this gives 2 * 1 = 2 matches per pass, and with mask 0 it gives 2 * 0 =
        // 0.
        EXPECT_EQ(log.countContaining("preview type = 0x1[64x48]"), 2 * c.lines);
    }
}

}  // namespace
}  // namespace kyv
