// Tests of KyvReprocessThread and its builder KyvReprocess: the state machine's pass, the host and software-JPEG paths, lost requests and buffers.
#include "KyvReprocessThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KyvCameraTags.h"
#include "KyvConfigTestSupport.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvMakernoteTags.h"
#include "KyvMetablock.h"
#include "KyvReprocess.h"
#include "KyvReprocessRequestBase.h"
#include "KyvReprocessTestSupport.h"
#include "KyvScopedDebugMask.h"
#include "KyvSequence.h"
#include "KyvTestBytesBlock.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"
#include "Kyv_Jpeg_config_t.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::BytesBlock;
using test::CaptureReport;
using test::FeatureStateMachine;

// Shared by the capture result and the pixel frame built below, so that both describe the same
// shot.
constexpr int64_t kTimestamp = 1000000;

// Builds the metadata a frame arrives with. With processed false, noise reduction and edge modes
// are 0, so the final request still has that work to do; with true both are 2 and the final
// request should not repeat it. The orientation of 90 is what the JPEG settings are later expected
// to carry.
std::shared_ptr<KyvCameraMetadata> captureResult(bool processed = false) {
    auto result = std::make_shared<KyvCameraMetadata>();
    result->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {kTimestamp});
    const uint8_t mode = processed ? 2 : 0;  // high quality: already applied
    result->update<uint8_t>(ANDROID_NOISE_REDUCTION_MODE, {mode});
    result->update<uint8_t>(ANDROID_EDGE_MODE, {mode});
    result->setOrientation(90);
    return result;
}

// A 64x48 NV12 output frame of camera "0" with a picture in it.
sp<KyvReprocessFrameData> outputFrame(std::shared_ptr<KyvCameraMetadata> result = captureResult(),
                                      bool hostBuffer = false) {
    auto frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, 64, 48, 64);
    // The luma plane takes 64 * 48 = 3072 bytes and the interleaved chroma plane, at half the
    // height, 64 * 24 = 1536. Chroma filled with 128 is neutral, so the picture is grey.
    std::vector<uint8_t> luma(64 * 48), chroma(64 * 24, 128);
    // Gives a horizontal ramp: column 0 is 0, column 1 is 4 and column 63 is 252, so the value
    // fits a byte without wrapping and every row is the same.
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i % 64 * 4);
    frame->copyBuffers(luma.data(), chroma.data());
    frame->setCameraId("0");
    frame->setTimestamp(kTimestamp);
    // The default argument is evaluated at each call, so frames made without a result of their own
    // do not share one metadata object. Passing nullptr makes a frame without a capture result,
    // which the AddFrame test relies on.
    return sp<KyvReprocessFrameData>::make(frame, std::move(result), "0", hostBuffer);
}

// Sets up one configuration, one recording host, one fake engine and one capture manager per test.
// The threads and state machines a test makes all record into these, so the records grow over the
// rounds of a loop; such tests give each round its own instance number or keep a running total.
class KyvReprocessThreadTest : public ::testing::Test {
protected:
    KyvReprocessThreadTest() {
        // Googletest's fatal ASSERT macros cannot be used in a constructor, so a failed load or
        // open is recorded here and the test body still runs.
        EXPECT_EQ(mLoaded.loadResult, 0);
        EXPECT_EQ(mLoaded.open("0"), 0);
        mLoaded.config->addStream("0", KYV_STREAM_TYPE_COLOR);
        Kyv_sequenceParams_t params;
        params.jobId = 0x10000;
        mSequence = sp<KyvSequence>::make(&mManager, params, 0);
    }
    // Stops the threads in the destructor's body, which runs before the members are destroyed, so
    // the engine and host they point to still exist. A thread that a test makes without makeThread
    // is not in this list and has to be stopped by that test if it was started.
    ~KyvReprocessThreadTest() override {
        for (const auto& thread : mThreads) thread->deinit();
    }

    // A running reprocess thread with camera "0" open.
    sp<KyvReprocessThread> makeThread(bool reprocessAllowed = true, bool start = true) {
        // With start false the thread is opened but not running: tests then call its handle
        // methods directly and see the result on return, without waiting. With start true, work is
        // posted and the test must call waitForIdle before it looks at any record.
        auto thread = sp<KyvReprocessThread>::make(&mEngine, 0, reprocessAllowed);
        thread->open("0");
        if (start) {
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
            // method has to return the thread.
            EXPECT_EQ(thread->init(), 0);
        }
        mThreads.push_back(thread);
        return thread;
    }
    // The instance number is how a test finds its state machine again in the manager's reports and
    // in the engine's completions, so state machines that share those records need different
    // numbers. The sequence is passed as a raw pointer and stays owned by the fixture.
    sp<FeatureStateMachine> makeStateMachine(uint32_t type, int32_t instance = 1) {
        return sp<FeatureStateMachine>::make(type, instance, mSequence.get());
    }
    // A final request of the state machine for one output frame; counted.
    sp<KyvReprocessRequestBase> finalRequest(const sp<KyvStateMachineBase>& sm,
                                             const sp<KyvReprocessFrameData>& frame) {
        // The request gets its own copy of the identifier, so it does not share the state
        // machine's object.
        auto identifier = std::make_shared<KyvInstanceIdentifierBase>(*sm->getInstanceIdentifier());
        auto request = sp<KyvReprocessRequestBase>::make("0", identifier, sm, 0);
        request->setTarget(KYV_REPROCESS_TARGET_APP);
        request->setFinalRequest(true);
        // A null frame leaves the request without frame data, which is how the lost-request test
        // gets its "no frame data" case.
        if (frame) request->addFrame(frame);
        // These requests go round the builder, so the count is raised by hand. Each handled final
        // request lowers it, and the final completion is posted when it reaches 0: with two
        // requests it goes 2, 1, 0 and completes after the second. Without this line the expected
        // counts and completions would not hold.
        sm->core().incReprocessCnt();
        return request;
    }
    // Returns the event bits reported for one instance, in the order they were reported. The
    // manager's list is shared by all state machines of a test, hence the filter.
    std::vector<uint32_t> events(int32_t instance = 1) {
        std::vector<uint32_t> out;
        for (const CaptureReport& report : mManager.reports()) {
            if (report.instance == instance) out.push_back(report.event);
        }
        return out;
    }

    // The declaration order matters: the engine is built from the host and the configuration, the
    // manager from the configuration, and the sequence points to the manager. Members are
    // destroyed in reverse, so each goes before what it depends on.
    test::LoadedConfig mLoaded;
    test::RecordingReprocessHost mHost;
    test::FakeReprocessEngine mEngine{&mHost, mLoaded.config};
    test::ConfigCaptureManager mManager{mLoaded.config};
    sp<KyvSequence> mSequence;
    std::vector<sp<KyvReprocessThread>> mThreads;
};

TEST_F(KyvReprocessThreadTest, PostToSnapshotMgr_ForAStateMachine_ReachesTheEnginesCompletionOfThatKind) {
    const sp<KyvReprocessThread> thread = makeThread(true, false);
    // Two different instance numbers, so that a mix-up of the two kinds of completion would show
    // in the lists checked below.
    const sp<FeatureStateMachine> first = makeStateMachine(KYV_CAPTURE_NORMAL, 3);
    const sp<FeatureStateMachine> second = makeStateMachine(KYV_CAPTURE_NORMAL, 4);

    EXPECT_EQ(thread->postToSnapshotMgr_ReprocessCollectionCompleted(first), KYV_OK);
    EXPECT_EQ(thread->postToSnapshotMgr_ReprocessFinalCompleted(second), KYV_OK);
    // A null state machine is accepted and leaves no entry: the collected list still holds just
    // instance 3.
    EXPECT_EQ(thread->postToSnapshotMgr_ReprocessCollectionCompleted(nullptr), KYV_OK);

    EXPECT_EQ(mEngine.collected(), std::vector<int32_t>{3});
    EXPECT_EQ(mEngine.completed(), std::vector<int32_t>{4});
}

// Handing on a state machine and its completions writes no line of the
// thread's own, even with reprocess debugging on and no engine to reach.
TEST_F(KyvReprocessThreadTest, PostingAndCompletions_WithReprocessDebugging_WriteNoLine) {
    test::ScopedDebugMask mask(KYV_LOGDD_REPROCESS);
    // With a null engine both posts have nowhere to go, yet they are expected to report success.
    const sp<KyvReprocessThread> unattached = sp<KyvReprocessThread>::make(nullptr, 0, true);
    const sp<FeatureStateMachine> sm = makeStateMachine(KYV_CAPTURE_NORMAL, 5);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvReprocessThread");
    EXPECT_EQ(unattached->postToSnapshotMgr_ReprocessCollectionCompleted(sm), KYV_OK);
    EXPECT_EQ(unattached->postToSnapshotMgr_ReprocessFinalCompleted(sm), KYV_OK);
    // Checked before a second thread is made, because opening and starting that one may write
    // lines. After that, just lines with the method's name are counted.
    EXPECT_TRUE(log.messages().empty());
    makeThread()->postkWhatProcessStateMachine(sm);
    EXPECT_EQ(log.countContaining("postkWhatProcessStateMachine"), 0u);
}

TEST_F(KyvReprocessThreadTest, ProcessStateMachine_FinalNormalCapture_SendsTheJpegRequestAndCompletes) {
    auto thread = makeThread();
    // Quality 93 and thumbnail quality 80 differ, so settings that were swapped or left at a
    // default would be noticed in the request.
    Kyv_Jpeg_config_t jpeg;
    jpeg.enable = true;
    jpeg.quality = 93;
    jpeg.thumbnailQuality = 80;
    mLoaded.config->setJpegConfig(jpeg);
    auto sm = makeStateMachine(KYV_CAPTURE_NORMAL);
    ASSERT_EQ(sm->prepareStateMachine(), 0);
    sm->core().setShotSlot(KYV_SHOT_SLOT_TOP_1);
    sm->core().addOutputFrame("0", outputFrame());
    // The state set here selects the pass: handling a state machine in the final state builds
    // final requests for the application, while the reprocess state builds requests for the
    // framework's own algorithms.
    sm->setReprocessFinalState();

    thread->postkWhatProcessStateMachine(sm);
    // The pass runs on the reprocess thread and posts further messages to it, so the records are
    // read once its queue has drained.
    thread->waitForIdle();

    const auto sent = mHost.reprocess();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, KYV_REPROCESS_TARGET_APP);
    EXPECT_EQ(sent[0].slot, KYV_SHOT_SLOT_TOP_1);
    ASSERT_TRUE(sent[0].hasSettings);
    EXPECT_EQ(sent[0].settings.jpegQuality, 93);
    EXPECT_EQ(sent[0].settings.jpegThumbnailQuality, 80);
    EXPECT_EQ(sent[0].settings.jpegOrientation, 90);
    // The capture result said 0, not yet applied, so the final request asks for mode 2. For a
    // capture already marked 2 the table test further down expects 0.
    EXPECT_EQ(sent[0].settings.noiseReductionMode, 2);
    ASSERT_NE(sent[0].vendorData, nullptr);
    std::vector<KyvVendorDataReader::Kyv_tiffTag_t> tags;
    const auto notes = sent[0].vendorData->renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    // The rendered maker notes are read back with the TIFF parser, so the test checks their
    // structure as well as the one tag, and does not depend on byte offsets.
    ASSERT_EQ(KyvVendorDataReader::parseTiff(notes.data(), notes.size(), tags), 0);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].id, 0x6420);
    // The internal frame was copied into a host buffer, which the host has back.
    EXPECT_EQ(mHost.queued(), 1);
    EXPECT_EQ(mHost.lent(), 0u);
    // The builder raised the count for its one request and handling brought it back to 0, which is
    // what let the single completion through.
    EXPECT_EQ(sm->core().getReprocessCnt(), 0);
    EXPECT_EQ(mEngine.completed(), (std::vector<int32_t>{1}));
}

// A depth capture's two pictures (the frame as captured and the rendered
// one) are final requests alike: each carries the capture's own vendor data,
// whose status note is the capture's status.
TEST_F(KyvReprocessThreadTest, ProcessStateMachine_WhenACaptureHandsARenderedPicture_EachRequestCarriesItsVendorData) {
    auto thread = makeThread();
    auto sm = makeStateMachine(KYV_CAPTURE_SF_DEPTH);
    ASSERT_EQ(sm->prepareStateMachine(), 0);
    sm->core().addOutputFrame("0", outputFrame());
    sm->core().addOutputFrame("0", outputFrame());
    // Marks the second frame's picture as the rendered one, leaving the first as captured. The
    // call has to succeed, or the pass would not have the two kinds of picture this test is about.
    ASSERT_TRUE(sm->setRenderedOutputFrame(sm->getOutputFrames("0")[1]->getFrame()));
    sm->setReprocessFinalState();

    thread->postkWhatProcessStateMachine(sm);
    thread->waitForIdle();

    const auto sent = mHost.reprocess();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& request : sent) {
        // Compares pointers: both requests must refer to the state machine's own vendor data
        // object, not to copies of it.
        EXPECT_EQ(request.vendorData, sm->getVendorData());
        ASSERT_NE(request.vendorData, nullptr);
        std::vector<KyvVendorDataReader::Kyv_tiffTag_t> tags;
        const auto notes = request.vendorData->renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
        ASSERT_EQ(KyvVendorDataReader::parseTiff(notes.data(), notes.size(), tags), 0);
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(tags[0].id, 0x6420);
        // The payload is text padded with NUL bytes, which the loop below removes before the
        // comparison: "abc" followed by two NULs becomes "abc". The emptiness test keeps back()
        // from being called on an empty string.
        std::string status(tags[0].payload.begin(), tags[0].payload.end());
        while (!status.empty() && status.back() == '\0') status.pop_back();
        EXPECT_EQ(status, sm->core().getStatusMeta());
    }
    EXPECT_EQ(mEngine.completed(), (std::vector<int32_t>{1}));
}

TEST_F(KyvReprocessThreadTest, HandleReprocessRequest_ForACancelledStateMachine_LowersTheCountWithoutHostCall) {
    auto thread = makeThread(true, false);
    auto sm = makeStateMachine(KYV_CAPTURE_NORMAL);
    // Two requests bring the count to 2. The cancel must not skip the counting: each dropped
    // request still lowers it, or the state machine would never be completed.
    auto first = finalRequest(sm, outputFrame());
    auto second = finalRequest(sm, outputFrame());
    sm->setCancelState();

    EXPECT_EQ(thread->handleReprocessRequest(first), 0);
    EXPECT_EQ(sm->core().getReprocessCnt(), 1);
    // One request is still outstanding, so the engine must not hear of the completion yet.
    EXPECT_TRUE(mEngine.completed().empty());
    EXPECT_EQ(thread->handleReprocessRequest(second), 0);
    EXPECT_EQ(sm->core().getReprocessCnt(), 0);
    EXPECT_EQ(mEngine.completed(), (std::vector<int32_t>{1}));
    EXPECT_TRUE(mHost.reprocess().empty());
}

// An output frame of the engine's own is copied into a buffer the host lent:
// the host gets that frame's image, whatever the frame itself is marked
// for (here: chroma down-sampling, as a CDS capture's chain marks it).
TEST_F(KyvReprocessThreadTest, HandleReprocessRequest_WhenTheFrameIsCopiedIntoAHostBuffer_TheHostGetsTheFramesImage) {
    auto thread = makeThread(true, false);
    auto sm = makeStateMachine(KYV_CAPTURE_NORMAL);
    const sp<KyvReprocessFrameData> output = outputFrame();
    const sp<KyvPixelFrameData> frame = output->getFrame();
    frame->setChromaDownsampleRequired(true);
    auto request = finalRequest(sm, output);

    EXPECT_EQ(thread->handleReprocessRequest(request), 0);

    const std::vector<sp<KyvPixelFrameData>> queued = mHost.queuedFrames();
    ASSERT_EQ(queued.size(), 1u);
    // The queued frame has to be another object than the engine's frame. Otherwise the comparisons
    // below would compare the picture with itself and prove nothing about the copy.
    ASSERT_NE(queued[0], frame);
    EXPECT_FALSE(queued[0]->isChromaDownsampled());
    const sp<KyvAdvBuffer> sentLuma = queued[0]->getLumaBuffer();
    const sp<KyvAdvBuffer> sentChroma = queued[0]->getChromaBuffer();
    ASSERT_NE(sentLuma, nullptr);
    ASSERT_NE(sentChroma, nullptr);
    // Compares whole planes, 3072 bytes of luma and then 1536 of chroma, so a copy that was
    // reduced in size or cut short would fail.
    EXPECT_EQ(std::vector<uint8_t>(sentLuma->getData(), sentLuma->getData() + 64 * 48),
              std::vector<uint8_t>(frame->getLumaBuffer()->getData(), frame->getLumaBuffer()->getData() + 64 * 48));
    EXPECT_EQ(std::vector<uint8_t>(sentChroma->getData(), sentChroma->getData() + 64 * 24),
              std::vector<uint8_t>(frame->getChromaBuffer()->getData(),
                                   frame->getChromaBuffer()->getData() + 64 * 24));
    EXPECT_EQ(mHost.reprocess().size(), 1u);
}

TEST_F(KyvReprocessThreadTest, HandleRequest_ForAStateMachineThatEndedCancelled_NeverReachesTheHost) {
    // The capture manager may clean a cancelled state machine up (done, 0x800
    // sent) before its request is handled here.
    for (const bool hostPath : {true, false}) {
        SCOPED_TRACE(hostPath ? "host reprocessing" : "software JPEG");
        // Each path gets its own host and engine, so the lists start empty and the completion list
        // can be compared with exactly one entry. Both are declared before the thread and
        // therefore outlive it.
        test::RecordingReprocessHost host;
        test::FakeReprocessEngine engine(&host, mLoaded.config);
        auto thread = sp<KyvReprocessThread>::make(&engine, 0, hostPath);
        auto sm = makeStateMachine(KYV_CAPTURE_NORMAL);
        auto request = finalRequest(sm, outputFrame());
        sm->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT);
        sm->cancelStateMachine();
        // Confirms the starting point: the state is now done and no longer cancelled, so a handler
        // that looked for the cancelled state alone would send the picture.
        ASSERT_EQ(sm->core().getState(), KYV_SM_STATE_DONE);

        // Both paths return 0, since dropping a request of an ended state machine is not an error.
        // The completion is still expected, because this request was counted.
        EXPECT_EQ(hostPath ? thread->handleReprocessRequest(request) : thread->handleSWJpegRequest(request), 0);

        EXPECT_TRUE(host.reprocess().empty());
        EXPECT_TRUE(host.outputs().empty());
        EXPECT_EQ(host.lent(), 0u);
        EXPECT_EQ(engine.completed(), (std::vector<int32_t>{1}));
    }
}

TEST_F(KyvReprocessThreadTest, HandleReprocessRequest_WhenTheRequestIsLost_FailsLowersTheCountAndCompletes) {
    struct Case {
        const char* what;
        bool refuseDequeue;
        bool refuseQueue;
        bool withFrame;
        // The handler's own return value, which differs with the step that failed. The unsigned
        // code 0x80000002 is cast because the handler returns a signed int, where it reads as
        // -2147483646.
        int expected;
    };
    const Case cases[] = {
            {"no host buffer", true, false, true, static_cast<int>(0x80000002u)},
            {"queue refused", false, true, true, -1},
            {"no frame data", false, false, false, KYV_ERR_DATA_MISSING},
    };
    int32_t instance = 1;
    for (const Case& c : cases) {
        auto thread = makeThread(true, false);
        auto sm = makeStateMachine(KYV_CAPTURE_NORMAL, instance);
        auto request = finalRequest(sm, c.withFrame ? outputFrame() : nullptr);
        // Both switches are set in every round because the host is shared: a refusal left over
        // from the round before would make the next case fail for the wrong reason.
        mHost.refuseDequeue = c.refuseDequeue;
        mHost.refuseQueue = c.refuseQueue;

        EXPECT_EQ(thread->handleReprocessRequest(request), c.expected) << c.what;
        EXPECT_EQ(events(instance), (std::vector<uint32_t>{0x100})) << c.what;
        EXPECT_EQ(sm->core().getReprocessCnt(), 0) << c.what;
        // Completions of earlier rounds stay in the list, so the newest entry is the one that
        // belongs to this round.
        EXPECT_EQ(mEngine.completed().back(), instance) << c.what;
        EXPECT_TRUE(mHost.reprocess().empty()) << c.what;
        ++instance;
    }
}

// One lost request fails the state machine, and its failure is its last
// report: its other requests never reach the host (no picture follows the
// failure), and its final step completes once, after the last of them.
TEST_F(KyvReprocessThreadTest, HandleReprocessRequest_AfterALostRequest_SendsNoOtherRequestOfThatStateMachine) {
    auto thread = makeThread(true, false);
    auto sm = makeStateMachine(KYV_CAPTURE_NORMAL);
    auto first = finalRequest(sm, outputFrame());
    auto second = finalRequest(sm, outputFrame());
    mHost.refuseQueue = true;
    EXPECT_EQ(thread->handleReprocessRequest(first), -1);
    // The host accepts buffers again before the second request is handled. If that request were
    // still tried it would succeed and show up, so an empty host list proves it was held back.
    mHost.refuseQueue = false;
    // The count went from 2 to 1, so the failure has been reported but the completion still waits
    // for the second request.
    EXPECT_TRUE(mEngine.completed().empty());

    EXPECT_EQ(thread->handleReprocessRequest(second), 0);

    EXPECT_EQ(events(), (std::vector<uint32_t>{0x100}));
    EXPECT_EQ(sm->core().getReprocessCnt(), 0);
    EXPECT_EQ(mEngine.completed(), (std::vector<int32_t>{1}));
    EXPECT_TRUE(mHost.reprocess().empty());
}

TEST_F(KyvReprocessThreadTest, SendNextReprocessRequest_WhenTheMessageCannotBePosted_FailsAndCompletes) {
    auto thread = makeThread(true, false);  // not started: posts fail
    auto sm = makeStateMachine(KYV_CAPTURE_NORMAL);
    sm->core().addOutputFrame("0", outputFrame());
    sm->setReprocessFinalState();

    // Returns 0 although the request could not be posted: the pass itself built its request, and
    // the lost message shows as the 0x100 report and the lowered count.
    EXPECT_EQ(thread->handleProcessStateMachine(sm), 0);

    EXPECT_EQ(events(), (std::vector<uint32_t>{0x100}));
    EXPECT_EQ(sm->core().getReprocessCnt(), 0);
    EXPECT_EQ(mEngine.completed(), (std::vector<int32_t>{1}));
}

// The blur test feature and the ids without a final picture: no request
// reaches the host, the state machine fails and is completed.
TEST_F(KyvReprocessThreadTest, ProcessStateMachine_WhenTheFeatureHasNoFinalPicture_FailsWithoutARequest) {
    struct Case {
        uint32_t feature;
        // The expected log line prints the feature id in hexadecimal: the blur feature is 0x1c,
        // which is 28, and the plain id 7 is 0x7.
        const char* line;
    } cases[] = {
            {KYV_CAPTURE_BLUR, "KyvReprocess: constructJpegRequest: Unsupported state machine: 0x1c"},
            {7, "KyvReprocess: constructJpegRequest: Unsupported state machine: 0x7"},
    };
    int32_t instance = 1;
    for (const Case& c : cases) {
        const uint32_t feature = c.feature;
        SCOPED_TRACE(feature);
        auto thread = makeThread(true, false);
        auto sm = makeStateMachine(feature, instance);
        sm->core().addOutputFrame("0", outputFrame());
        sm->setReprocessFinalState();
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvReprocess");

        EXPECT_EQ(thread->handleProcessStateMachine(sm), KYV_FAILED);

        EXPECT_TRUE(log.contains(c.line)) << ::testing::PrintToString(log.lines());
        EXPECT_TRUE(log.contains("KyvReprocess: addFrame: unable to construct JPEG reprocess request"));
        EXPECT_EQ(events(instance), (std::vector<uint32_t>{0x100}));
        // No request was built, so nothing may stay counted. The completion has to come from the
        // failed pass itself, as there is no request whose handling could bring it.
        EXPECT_EQ(sm->core().getReprocessCnt(), 0);
        EXPECT_EQ(mEngine.completed().back(), instance);
        ++instance;
    }
    EXPECT_TRUE(mHost.reprocess().empty());
}

TEST_F(KyvReprocessThreadTest, ProcessStateMachine_WithoutConfiguration_FailsAndCompletesInBothStates) {
    auto thread = makeThread(true, false);
    // Taken away after the thread has opened its camera, so it is the pass that finds the
    // configuration missing, not the opening.
    mEngine.setConfig(nullptr);
    auto reprocess = makeStateMachine(KYV_CAPTURE_DEPTH_RENDER, 1);
    reprocess->setReprocessState();
    auto final = makeStateMachine(KYV_CAPTURE_NORMAL, 2);
    final->setReprocessFinalState();

    // This one is in the earlier, non-final pass. A failure there also ends the state machine, so
    // it is reported and completed just like the final one.
    EXPECT_EQ(thread->handleProcessStateMachine(reprocess), KYV_OBJECT_MISSING);
    EXPECT_EQ(thread->handleProcessStateMachine(final), KYV_OBJECT_MISSING);

    EXPECT_EQ(events(1), (std::vector<uint32_t>{0x100}));
    EXPECT_EQ(events(2), (std::vector<uint32_t>{0x100}));
    EXPECT_EQ(mEngine.completed(), (std::vector<int32_t>{1, 2}));
}

TEST_F(KyvReprocessThreadTest, AddFrame_WhenALaterFrameFails_DropsTheRequestsQueuedBefore) {
    auto thread = makeThread(true, false);
    auto sm = makeStateMachine(KYV_CAPTURE_NORMAL);
    sm->core().addOutputFrame("0", outputFrame());
    // The first frame is good and has its request queued before this one fails. The whole pass
    // must then be undone, or half of a capture would be sent.
    sm->core().addOutputFrame("0", outputFrame(nullptr));  // no capture result
    sm->setReprocessFinalState();
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvReprocess");

    EXPECT_EQ(thread->handleProcessStateMachine(sm), KYV_OBJECT_MISSING);

    // The queued request of the good frame is gone, and with it its share of the count. The output
    // frames are released as well.
    EXPECT_EQ(thread->getReprocess()->getReadyCount("0"), 0u);
    EXPECT_EQ(sm->core().getReprocessCnt(), 0);
    EXPECT_TRUE(sm->getOutputFrames("0").empty());
    EXPECT_EQ(events(), (std::vector<uint32_t>{0x100}));
    EXPECT_EQ(mEngine.completed(), (std::vector<int32_t>{1}));
    EXPECT_TRUE(log.contains("KyvReprocess: addFrame: missing reprocess meta"));
    // A later capture sends only its own request.
    auto next = makeStateMachine(KYV_CAPTURE_NORMAL, 2);
    next->core().addOutputFrame("0", outputFrame());
    next->setReprocessFinalState();
    // The thread starts here, because the first half called the handler directly and needed no
    // running queue. A request left over from the failed capture would now be sent too, giving two
    // at the host and not one.
    ASSERT_EQ(thread->init(), 0);
    thread->postkWhatProcessStateMachine(next);
    thread->waitForIdle();
    EXPECT_EQ(mHost.reprocess().size(), 1u);
}

TEST_F(KyvReprocessThreadTest, ProcessStateMachine_ReprocessBeforeAlgorithms_SendsFrameworkRequests) {
    auto thread = makeThread();
    auto sm = makeStateMachine(KYV_CAPTURE_DEPTH_RENDER);
    sm->core().addOutputFrame("0", outputFrame(captureResult(), true));
    sm->core().addOutputFrame("0", outputFrame(captureResult(), false));
    // A frame that is a host buffer goes back without a copy.
    sp<KyvPixelFrameData> lent;
    // Borrows a real buffer from the host so that the first output frame can carry its handle. The
    // host counts it as lent until the pass queues it back.
    ASSERT_EQ(thread->dequeueBuffer("0", lent), 0);
    sm->getOutputFrames("0")[0]->getFrame()->setNativeImageHandle(lent->getNativeImageHandle());
    sm->setReprocessState();

    thread->postkWhatProcessStateMachine(sm);
    thread->waitForIdle();

    const auto sent = mHost.reprocess();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& request : sent) {
        EXPECT_EQ(request.target, KYV_REPROCESS_TARGET_KYV);
        EXPECT_EQ(request.slot, KYV_SHOT_SLOT_DFLT);
        EXPECT_EQ(request.settings.edgeMode, 2);
        EXPECT_EQ(request.settings.noiseReductionMode, 2);
    }
    // One of the two is the buffer borrowed above, returned as it is; the other was lent for the
    // copy of the second frame. With both returned, nothing stays lent.
    EXPECT_EQ(mHost.queued(), 2);
    EXPECT_EQ(mHost.lent(), 0u);
    EXPECT_EQ(sm->core().getReprocessCnt(), 0);  // requests before the algorithms are not final
    EXPECT_TRUE(mEngine.completed().empty());
}

// Both builders list the output frames they take: the reprocess before the
// algorithms those of the camera it assembles, the final request all.
TEST_F(KyvReprocessThreadTest, ProcessStateMachine_BothPasses_ListTheOutputFramesTheyTake) {
    const struct {
        const char* what;
        uint32_t feature;
        bool final;
    } cases[] = {{"reprocess before the algorithms", KYV_CAPTURE_DEPTH_RENDER, false},
                 {"final request", KYV_CAPTURE_NORMAL, true}};
    int32_t instance = 1;
    for (const auto& c : cases) {
        auto thread = makeThread(true, false);
        auto sm = makeStateMachine(c.feature, instance++);
        ASSERT_EQ(sm->prepareStateMachine(), 0) << c.what;
        sm->core().addOutputFrame("0", outputFrame());
        if (c.final) {
            sm->setReprocessFinalState();
        } else {
            sm->setReprocessState();
        }
        // Created after the frame was added and the state set, so it counts just the lines written
        // while the state machine is handled.
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineBase");

        EXPECT_EQ(thread->handleProcessStateMachine(sm), 0) << c.what;

        // Exactly one line per pass: none would mean the builder does not list its frames, two
        // that it lists them twice.
        EXPECT_EQ(log.countContaining("DEBUG_outputFrames: [0] output frames"), 1u) << c.what;
    }
}

TEST_F(KyvReprocessThreadTest, ConstructJpegRequest_ByFeature_SetsTheFinalModes) {
    // The encode crop is switched on for the whole table, yet super resolution is expected to set
    // it to 0. The low light and display flash switches are opposite, so their rows show 0 and 2
    // for the same unprocessed capture.
    mLoaded.config->getStateMachineConfig()->controlJpegEncodeCrop = true;
    mLoaded.config->getStateMachineConfig()->lowLightFrameStackConfig.needEdgeNrForFinal = false;
    mLoaded.config->getStateMachineConfig()->displayFlashConfig.needEdgeNrForFinal = true;
    struct Case {
        uint32_t type;
        bool processed;  // the capture already had edge and noise reduction
        bool built;
        int edge, nr;
        int encodeCrop;  // -1: not set
        bool overrides;
    };
    // Reading two rows: a normal capture not yet processed gets edge 2 and noise reduction 2, and
    // the same capture already processed gets 0 and 0. Super night is expected to keep 3 and 4
    // although its capture was processed.
    const Case cases[] = {
            {KYV_CAPTURE_NORMAL, false, true, 2, 2, 1, false},
            {KYV_CAPTURE_NORMAL, true, true, 0, 0, 1, false},
            {KYV_CAPTURE_SUPER_NIGHT, true, true, 3, 4, 1, false},
            {KYV_CAPTURE_SUPER_RESOLUTION, false, true, 0, 0, 0, false},
            {KYV_CAPTURE_LOW_LIGHT_STACK, false, true, 0, 0, 1, false},
            {KYV_CAPTURE_DISPLAY_FLASH, false, true, 2, 2, 1, true},
            {KYV_CAPTURE_PSCS_FUSION, false, true, 0, 0, 1, false},
            {KYV_CAPTURE_BLUR, false, false, 0, 0, -1, false},
            {7, false, false, 0, 0, -1, false},
    };
    auto thread = makeThread(true, false);
    for (const Case& c : cases) {
        auto sm = makeStateMachine(c.type);
        // Set for every feature, but just the display flash row expects overrides: 3 becomes asf
        // and 4 becomes wnr. The other rows show that the indices alone do not cause them.
        sm->postIndices = {3, 4};
        auto result = captureResult(c.processed);
        // The table gives the vendor tag a numeric id in the range Android reserves for vendor
        // tags. It is attached to the result before the tag's value is written.
        auto table = std::make_shared<KyvVendorTagTable>();
        (*table)[KYV_VENDOR_TAG_ZSL_CROP_ENABLE] = 0x80000300u;
        result->setVendorTagTable(table);
        result->update<uint8_t>(KYV_VENDOR_TAG_ZSL_CROP_ENABLE, {1});
        auto request = thread->getReprocess()->constructJpegRequest(0, sm, result, outputFrame()->getFrame());
        ASSERT_EQ(request != nullptr, c.built) << "feature " << c.type;
        // Features without a final picture build no request, so the remaining columns of their
        // rows are placeholders that nothing compares.
        if (!request) continue;
        const Kyv_CaptureRequest_t* s = request->getCaptureRequest();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->edgeMode, c.edge) << "feature " << c.type;
        EXPECT_EQ(s->noiseReductionMode, c.nr) << "feature " << c.type;
        // Folds the flag and the value into one number, so "not set" (-1) stays distinct from "set
        // to 0", which super resolution expects.
        EXPECT_EQ(s->jpegEncodeCropSet ? s->jpegEncodeCrop : -1, c.encodeCrop) << "feature " << c.type;
        EXPECT_EQ(s->asfSet != 0 && s->wnrSet != 0, c.overrides) << "feature " << c.type;
        if (c.overrides) {
            // Checks both values in one number: 3 * 10 + 4 = 34, whereas swapped values would give
            // 43.
            EXPECT_EQ(s->asf * 10 + s->wnr, 34) << "feature " << c.type;
        }
        EXPECT_TRUE(request->isFinalRequest());
        EXPECT_EQ(request->getTarget(), KYV_REPROCESS_TARGET_APP);
    }
}

TEST_F(KyvReprocessThreadTest, ProcessStateMachine_MasterAndSlave_OnlyTheMasterSendsAndTheSlaveIsCancelled) {
    struct Case {
        bool slaveFirst;  // the slave reaches the final state before its master
        // Instance numbers, different in each round because the host's and the engine's records
        // carry over from one round to the next.
        int32_t master, slave;
    };
    size_t sent = 0;
    for (const Case c : {Case{true, 1, 2}, Case{false, 3, 4}}) {
        auto thread = makeThread();
        auto master = makeStateMachine(KYV_CAPTURE_NORMAL, c.master);
        auto slave = makeStateMachine(KYV_CAPTURE_NORMAL, c.slave);
        slave->core().setMasterRole(false);
        master->setSlaveSm(slave);
        master->core().addOutputFrame("0", outputFrame());
        slave->core().addOutputFrame("0", outputFrame());
        master->setReprocessFinalState();
        if (c.slaveFirst) {
            slave->setReprocessFinalState();
            thread->postkWhatProcessStateMachine(slave);
        } else {
            // In this order the slave is still in its algorithms when the master's final pass
            // runs, so it cannot be ended on the spot.
            slave->setAlgorithmProcessState();
        }
        thread->postkWhatProcessStateMachine(master);
        thread->waitForIdle();
        if (!c.slaveFirst) {
            // The master's pass has just left a mark on the slave, with no report yet. The slave
            // is cancelled when its own final pass arrives, which the next lines bring about.
            EXPECT_TRUE(slave->core().cancelAtReprocessFinal.load());
            EXPECT_TRUE(events(c.slave).empty());
            slave->setReprocessFinalState();
            thread->postkWhatProcessStateMachine(slave);
            thread->waitForIdle();
        }
        EXPECT_TRUE(slave->core().reachedReprocessFinal.load()) << c.slaveFirst;
        EXPECT_EQ(events(c.slave), (std::vector<uint32_t>{0x800})) << c.slaveFirst;
        // One picture per pair, so the total is 1 after the first round and 2 after the second.
        // Googletest evaluates each argument once, so the increment inside the macro is sound.
        EXPECT_EQ(mHost.reprocess().size(), ++sent) << c.slaveFirst;
        const auto completed = mEngine.completed();
        EXPECT_EQ(std::count(completed.begin(), completed.end(), c.slave), 1) << c.slaveFirst;
        EXPECT_EQ(std::count(completed.begin(), completed.end(), c.master), 1) << c.slaveFirst;
    }
}

// A slave promoted by its failed master is handed to this thread again, also
// while the post-processing thread still holds it: it is left to that thread
// with its frames, and its own final pass, which follows, sends its picture
// and ends it once.
TEST_F(KyvReprocessThreadTest, ProcessStateMachine_WhilePostProcessingHoldsIt_LeavesItUntilItsFinalPass) {
    int32_t instance = 1;
    size_t sent = 0;
    for (const Kyv_smState_e held : {KYV_SM_STATE_FRAME_PROCESS, KYV_SM_STATE_ALGORITHM_PROCESS}) {
        SCOPED_TRACE(static_cast<int32_t>(held));
        auto thread = makeThread();
        auto sm = makeStateMachine(KYV_CAPTURE_NORMAL, instance);
        sm->core().addOutputFrame("0", outputFrame());
        if (held == KYV_SM_STATE_FRAME_PROCESS) {
            sm->setFrameProcessState();
        } else {
            sm->setAlgorithmProcessState();
        }

        thread->postkWhatProcessStateMachine(sm);
        thread->waitForIdle();

        // The early hand-over must change nothing: same state, frame still attached, no report and
        // no completion. Taking the frame here would leave the final pass below without a picture.
        EXPECT_EQ(sm->core().getState(), held);
        EXPECT_EQ(sm->getOutputFrames("0").size(), 1u);
        EXPECT_TRUE(events(instance).empty());
        std::vector<int32_t> completed = mEngine.completed();
        EXPECT_EQ(std::count(completed.begin(), completed.end(), instance), 0);

        sm->setReprocessFinalState();
        thread->postkWhatProcessStateMachine(sm);
        thread->waitForIdle();

        EXPECT_EQ(mHost.reprocess().size(), ++sent);
        completed = mEngine.completed();
        EXPECT_EQ(std::count(completed.begin(), completed.end(), instance), 1);
        ++instance;
    }
}

// The slave ended (a cancel, a failure) after it passed its algorithms and
// before its master's final pass: its terminal report was its last, the
// master's picture still goes to the host.
TEST_F(KyvReprocessThreadTest, ProcessStateMachine_WhenTheSlaveEndedBeforeItsMastersFinalPass_ReportsNothingForIt) {
    struct Case {
        // With an empty list the cancel itself produces the last report, 0x8. With 0x100 raised
        // first, the failure is already the terminal report and the cancel that follows adds
        // nothing.
        std::vector<uint32_t> endedWith;  // raised before the slave is cancelled
        std::vector<uint32_t> slaveEvents;
    };
    const Case cases[] = {
            {{}, {0x8}},         // cancelled
            {{0x100}, {0x100}},  // failed
    };
    int32_t instance = 1;
    size_t sent = 0;
    for (const Case& c : cases) {
        auto thread = makeThread();
        const int32_t masterInstance = instance++;
        const int32_t slaveInstance = instance++;
        auto master = makeStateMachine(KYV_CAPTURE_NORMAL, masterInstance);
        auto slave = makeStateMachine(KYV_CAPTURE_NORMAL, slaveInstance);
        slave->core().setMasterRole(false);
        master->setSlaveSm(slave);
        master->core().addOutputFrame("0", outputFrame());
        master->setReprocessFinalState();
        slave->setReprocessFinalState();
        // The order matters: the failure has to be raised before the cancel, or the cancel would
        // be the terminal report in both cases.
        for (uint32_t bit : c.endedWith) slave->PostCaptureResponse(bit);
        slave->setCancelState();
        slave->cancelStateMachine();

        thread->postkWhatProcessStateMachine(master);
        thread->waitForIdle();

        EXPECT_EQ(events(slaveInstance), c.slaveEvents);
        EXPECT_EQ(mHost.reprocess().size(), ++sent);
        const auto completed = mEngine.completed();
        // The master's pass must not complete a slave that has already ended; just the master's
        // own completion is expected.
        EXPECT_EQ(std::count(completed.begin(), completed.end(), slaveInstance), 0);
        EXPECT_EQ(std::count(completed.begin(), completed.end(), masterInstance), 1);
    }
}

TEST_F(KyvReprocessThreadTest, HandleSWJpegRequest_EncodesBeforeEndingAndHandsTheJpegToTheHost) {
    auto thread = makeThread(false, false);
    auto sm = makeStateMachine(KYV_CAPTURE_NORMAL);
    // Produces the 0x4 at the head of the expected events. The 0x8 after it shows that the state
    // machine ended normally once the picture was encoded.
    sm->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_START_EVENT);
    auto request = finalRequest(sm, outputFrame());
    auto vendorData = std::make_shared<KyvVendorData>();
    vendorData->add(std::make_shared<MakernoteShotStatus>(std::string("Scene: NORMAL")));
    // A block of seven plain bytes that is easy to find again. It goes into the APP6 data, apart
    // from the maker notes, so the two searches below check different parts of the picture.
    vendorData->add(std::make_shared<BytesBlock>(0x8000002, std::vector<uint8_t>{'K', 'y', 'v', '-', 'b', 'l', 'k'}));
    request->setVendorData(vendorData);

    EXPECT_EQ(thread->handleSWJpegRequest(request), 0);

    const auto outputs = mHost.outputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].type, 5);
    ASSERT_NE(outputs[0].jpeg, nullptr);
    // Guards the reads and searches below, which need a picture that has more than its first few
    // bytes.
    ASSERT_GT(outputs[0].size, 4);
    const uint8_t* bytes = outputs[0].jpeg->getData();
    // FF D8 is the start-of-image marker that opens every JPEG stream.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    // The capture's maker notes and its APP6 blocks travel in the picture.
    const auto notes = vendorData->renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    // std::search returns the end of the range when it finds nothing, so a result other than the
    // end means the maker notes stand in the file unbroken and unchanged.
    EXPECT_NE(std::search(bytes, bytes + outputs[0].size, notes.begin(), notes.end()), bytes + outputs[0].size);
    const auto app6 = vendorData->renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6);
    // Needed because std::search finds an empty pattern at once: without this check, missing APP6
    // data would pass the next expectation.
    ASSERT_FALSE(app6.empty());
    EXPECT_NE(std::search(bytes, bytes + outputs[0].size, app6.begin(), app6.end()), bytes + outputs[0].size);
    EXPECT_EQ(events(), (std::vector<uint32_t>{0x4, 0x8}));
    EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_DONE);
    EXPECT_EQ(mEngine.completed(), (std::vector<int32_t>{1}));
    EXPECT_TRUE(mHost.reprocess().empty());
}

TEST_F(KyvReprocessThreadTest, HandleSWJpegRequest_WhenEncodingFails_FailsWithoutHostCall) {
    auto thread = makeThread(false, false);
    auto sm = makeStateMachine(KYV_CAPTURE_NORMAL);
    auto frame = outputFrame();
    auto request = finalRequest(sm, frame);
    // Cleared after the request was built, so the request does hold frame data, but with no
    // picture in it. This makes the encoding fail and not the check for a missing frame.
    frame->clearFrame();  // nothing to encode

    // The failed encoding does not show in the return value; it is known by the 0x100 report and
    // the missing output.
    EXPECT_EQ(thread->handleSWJpegRequest(request), 0);

    EXPECT_TRUE(mHost.outputs().empty());
    EXPECT_EQ(events(), (std::vector<uint32_t>{0x100}));
    EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_DONE);
    EXPECT_EQ(mEngine.completed(), (std::vector<int32_t>{1}));
}

// A depth render hands over its original and its render: each is encoded
// and reaches the host, the state machine ends after the last, and the
// snapshot manager hears of the pass once. A cancel or a failed encoding
// between the two ends it there; the pass is still heard of once.
TEST_F(KyvReprocessThreadTest, HandleSWJpegRequest_OfAStateMachineWithTwoPictures_SendsBothAndEndsAfterTheLast) {
    enum class Between { kNothing, kCancel, kFirstUnencodable };
    struct Case {
        const char* name;
        Between between;
        size_t jpegs;
        std::vector<uint32_t> events;
    };
    // The 0x4 in each row is the start event. Two encoded pictures end with 0x8. After a cancel
    // the second request is dropped and no event follows. If the first cannot be encoded, 0x100 is
    // the last event and the second, though encodable, is not sent.
    const Case cases[] = {
            {"both encoded", Between::kNothing, 2, {0x4, 0x8}},
            {"cancelled after the first", Between::kCancel, 1, {0x4}},
            {"first not encodable", Between::kFirstUnencodable, 0, {0x4, 0x100}},
    };
    auto thread = makeThread(false, false);
    int32_t instance = 1;
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sm = makeStateMachine(KYV_CAPTURE_NORMAL, instance);
        sm->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_START_EVENT);
        auto firstFrame = outputFrame();
        auto first = finalRequest(sm, firstFrame);
        auto second = finalRequest(sm, outputFrame());
        if (c.between == Between::kFirstUnencodable) firstFrame->clearFrame();

        EXPECT_EQ(thread->handleSWJpegRequest(first), 0);
        std::vector<int32_t> completed = mEngine.completed();
        // The second request is still counted, so no completion may come after the first, even
        // when its encoding failed.
        EXPECT_EQ(std::count(completed.begin(), completed.end(), instance), 0);
        if (c.between == Between::kNothing) {
            EXPECT_FALSE(sm->core().hasEnded());
        }
        if (c.between == Between::kCancel) sm->setCancelState();
        EXPECT_EQ(thread->handleSWJpegRequest(second), 0);

        // The host's output list is shared by the rounds, so the expected totals are 2, then 3,
        // then still 3.
        sent += c.jpegs;
        EXPECT_EQ(mHost.outputs().size(), sent);
        EXPECT_EQ(events(instance), c.events);
        completed = mEngine.completed();
        EXPECT_EQ(std::count(completed.begin(), completed.end(), instance), 1);
        // The cancelled state machine is left out, as this test expects the done state just where
        // the pictures were sent or the encoding failed.
        if (c.between != Between::kCancel) {
            EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_DONE);
        }
        ++instance;
    }
}

TEST_F(KyvReprocessThreadTest, RecvReprocessRequest_ChoosesTheHostOnlyWhenAllowedAndWanted) {
    struct Case {
        bool allowed;
        bool reprocJpeg;
        bool toHost;
    };
    // The host path needs both conditions: the thread must allow reprocessing and the state
    // machine must want it. With either one false the request is encoded in software, and the two
    // expectations below check that the other path stayed unused.
    for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        test::RecordingReprocessHost host;
        test::FakeReprocessEngine engine(&host, mLoaded.config);
        auto thread = sp<KyvReprocessThread>::make(&engine, 0, c.allowed);
        ASSERT_EQ(thread->init(), 0);
        auto sm = makeStateMachine(KYV_CAPTURE_NORMAL);
        sm->reprocJpeg = c.reprocJpeg;
        thread->postReprocessRequest(finalRequest(sm, outputFrame()));
        thread->waitForIdle();
        // Stopped here because this thread was not made by makeThread, and its engine and host are
        // locals that go away at the end of the round.
        thread->deinit();
        EXPECT_EQ(host.reprocess().size(), c.toHost ? 1u : 0u) << c.allowed << c.reprocJpeg;
        EXPECT_EQ(host.outputs().size(), c.toHost ? 0u : 1u) << c.allowed << c.reprocJpeg;
    }
}

TEST_F(KyvReprocessThreadTest, PostReprocessRequest_WithoutEngineOrHost_NamesWhatIsMissingAndFails) {
    test::FakeReprocessEngine hostless{nullptr, mLoaded.config};
    const struct {
        KyvReprocessEngineIntf* engine;
        const char* line;
    } cases[] = {
        {nullptr, "KyvReprocessThread: postReprocessRequest: missing KYV engine"},
        {&hostless, "KyvReprocessThread: postReprocessRequest: missing KYV abstract layer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto thread = sp<KyvReprocessThread>::make(c.engine, 0, true);
        // No tag is given, and the lines are compared as a whole, so any further error line
        // collected during the call would fail the test too.
        test::LogCollector log(ANDROID_LOG_ERROR);
        // The objects passed are all null, so the check for the engine and its host has to come
        // before any of them is used.
        EXPECT_EQ(thread->postReprocessRequest("0", nullptr, 0, KYV_REPROCESS_TARGET_APP, KYV_SHOT_SLOT_DFLT, nullptr,
                                               nullptr, nullptr),
                  KYV_ERR_NOT_OPEN);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    }
    EXPECT_TRUE(mHost.reprocess().empty());
}

TEST_F(KyvReprocessThreadTest, Buffers_AreNumberedAcrossDequeueAndAllocation) {
    auto thread = makeThread(true, false);
    Kyv_buffer2DParams_t params{0, KYV_COLOR_SPACE_NV12, 64, 48, 64};
    sp<KyvPixelFrameData> a, b, c;
    ASSERT_EQ(thread->dequeueBuffer("0", a), 0);
    ASSERT_EQ(thread->allocateBuffer("0", b, params), 0);
    ASSERT_EQ(thread->dequeueBuffer("0", c), 0);
    // Borrowed and allocated buffers draw from one counter: the dequeue takes 1, the allocation 2
    // and the next dequeue 3. Separate counters would give two buffers the same number.
    EXPECT_EQ(a->getBufferId(), 1);
    EXPECT_EQ(b->getBufferId(), 2);
    EXPECT_EQ(c->getBufferId(), 3);
    EXPECT_EQ(b->getCameraId(), "0");
    // A frame without image handle is refused; a lent one goes back and loses its handle.
    EXPECT_EQ(thread->enqueueBuffer("0", b), static_cast<int>(0x80000008u));
    EXPECT_EQ(thread->enqueueBuffer("0", a), 0);
    EXPECT_EQ(a->getNativeImageHandle(), nullptr);

    auto disallowed = makeThread(false, false);
    // Starts as true so that the false expected below can only come from the call writing its
    // output argument.
    bool hostBuffer = true;
    auto frame = disallowed->getAvailableFrame("0", params, hostBuffer);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(hostBuffer);
    // A frame handed out this way carries -1 and not a number from the counter checked above.
    EXPECT_EQ(frame->getBufferId(), -1);
}

}  // namespace
}  // namespace kyv
