// The dual-camera preview bokeh adapters: no wrapper without an engine, the calibration holder of a started engine, the BS adapter's lux and depth status without a scene classifier or preview thread.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvAlgBSRTBokehConfig.h"
#include "KyvAlgRTBokehConfig.h"
#include "KyvAlgRefocusPreviewConfig.h"
#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvEngineTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvRingBufferThread.h"
#include "KyvStatus.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

// An owner that serves one engine (or none).
struct EngineOwner : public KyvAlgOwnerIntf {
    explicit EngineOwner(KyvEngine* e) : engine(e) {}
    KyvEngine* getEngine() override { return engine; }
    KyvEngine* engine;
};

template <typename Record>
std::shared_ptr<Record> record(Kyv_algorithms_e id) {
    auto r = std::make_shared<Record>();
    r->algorithmId = id;
    r->lowLightLux = 20.0f;
    return r;
}

// The adapter's frames: the main camera's, the auxiliary one's, the output.
template <typename Adapter>
void addFrames(Adapter& adapter) {
    adapter.addInputFrame(test::makeFlatFrame(80, 64, 48));
    adapter.addAltInputFrame(test::makeFlatFrame(80, 64, 48));
    adapter.addOutputFrame(test::makeFlatFrame(0, 64, 48));
}

class KyvPreviewBokehAdaptersTest : public ::testing::Test, public test::EngineFixtureBase {};

// Without an engine at construction the adapters have no wrapper: prepare
// answers 0 and so does process, except the BS adapter's, which answers 8.
TEST_F(KyvPreviewBokehAdaptersTest, WithoutAnEngine_TheAdaptersHaveNoWrapper) {
    EngineOwner none(nullptr);
    auto rt = sp<KyvAlgRTBokehConfig>::make(&none, record<Kyv_RtBokeh_Config_t>(KYV_ALGO_RT_BOKEH));
    auto refocus = sp<KyvAlgRefocusPreviewConfig>::make(
            &none, std::make_shared<Kyv_RefocusPreview_Config_t>());
    auto bs = sp<KyvAlgBSRTBokehConfig>::make(&none, record<Kyv_RtBokeh_BS_Config_t>(KYV_ALGO_RT_BOKEH_BS));
    const std::vector<sp<KyvAlgConfigBase>> adapters = {rt, refocus, bs};
    for (const auto& adapter : adapters) {
        SCOPED_TRACE(adapter->getName());
        EXPECT_EQ(adapter->init(), KYV_OK);
        EXPECT_EQ(adapter->prepare(), KYV_OK);
        EXPECT_FALSE(adapter->isActiveFrameProcessing());
    }
    EXPECT_EQ(rt->process(), KYV_OK);
    EXPECT_EQ(refocus->process(), KYV_OK);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgBSRtBokehConfig");
    EXPECT_EQ(bs->process(), KYV_OBJECT_MISSING);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"process: missing algorithm wrapper"}));
    EXPECT_EQ(rt->getName(), "RTBokehConfig");
    EXPECT_EQ(refocus->getName(), "RefocusPreviewConfig");
    EXPECT_EQ(bs->getName(), "BSRTBokehConfig");
}

// Before the engine starts the configuration holds no calibration: the
// real-time bokeh and refocus adapters answer 8 with their line; once
// started they copy the (empty) calibration and go on to the plug-in.
TEST_F(KyvPreviewBokehAdaptersTest, Prepare_NeedsTheCalibrationHolderOfAStartedEngine) {
    ASSERT_EQ(init(), 0);
    EngineOwner owner(mEngine.get());
    auto rt = sp<KyvAlgRTBokehConfig>::make(&owner, record<Kyv_RtBokeh_Config_t>(KYV_ALGO_RT_BOKEH));
    auto refocus = sp<KyvAlgRefocusPreviewConfig>::make(&owner, std::make_shared<Kyv_RefocusPreview_Config_t>());
    ASSERT_NE(rt->getWrapper(), nullptr);
    ASSERT_NE(refocus->getWrapper(), nullptr);
    addFrames(*rt);
    addFrames(*refocus);
    struct Case {
        const char* tag;
        sp<KyvAlgConfigBase> adapter;
    };
    const Case cases[] = {{"KyvAlgRtBokehConfig", rt}, {"KyvAlgRefocusPreviewConfig", refocus}};
    for (const Case& c : cases) {
        test::LogCollector log(ANDROID_LOG_ERROR, c.tag);
        EXPECT_EQ(c.adapter->prepare(), KYV_OBJECT_MISSING) << c.tag;
        EXPECT_EQ(log.messages(),
                  (std::vector<std::string>{"prepare: dual camera system data missing, OTP calibration missing"}));
    }
    ASSERT_EQ(start(), 0);
    for (const Case& c : cases) {
        test::LogCollector log(ANDROID_LOG_ERROR, c.tag);
        EXPECT_EQ(c.adapter->prepare(), KYV_OK) << c.tag;  // the records are not enabled: the plug-ins wait
        EXPECT_TRUE(log.messages().empty()) << c.tag;
    }
    EXPECT_TRUE(rt->getInParams()->mOtpCalibrationStr.empty());
    EXPECT_EQ(rt->getInParams()->mOtpCalibrationData, nullptr);
    EXPECT_EQ(rt->getInParams()->mLargestFace.left_eye[0], -2000);  // no face
    EXPECT_EQ(rt->getInParams()->mTouchEvent, Kyv_TEvent_t{});      // no touch
    EXPECT_EQ(refocus->getInParams()->calibration, nullptr);
}

// A scene classifier without lux history: the averaged lux is stored as
// -1, while each camera's lux keeps the last value it had.
TEST_F(KyvPreviewBokehAdaptersTest, Prepare_WhenTheClassifierHasNoLux_StoresMinusOneAndKeepsTheCameraLux) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);
    EngineOwner owner(mEngine.get());
    auto rt = sp<KyvAlgRTBokehConfig>::make(&owner, record<Kyv_RtBokeh_Config_t>(KYV_ALGO_RT_BOKEH));
    auto refocus = sp<KyvAlgRefocusPreviewConfig>::make(&owner, std::make_shared<Kyv_RefocusPreview_Config_t>());
    ASSERT_NE(rt->getWrapper(), nullptr);
    ASSERT_NE(refocus->getWrapper(), nullptr);
    addFrames(*rt);
    addFrames(*refocus);
    rt->getInParams()->mAveragedLux = 42.0f;
    refocus->getInParams()->averagedLux = 42.0f;
    refocus->getInParams()->mainLux = 42.0f;
    refocus->getInParams()->auxLux = 43.0f;
    EXPECT_EQ(rt->prepare(), KYV_OK);
    EXPECT_EQ(refocus->prepare(), KYV_OK);
    EXPECT_EQ(rt->getInParams()->mAveragedLux, -1.0f);
    EXPECT_EQ(refocus->getInParams()->averagedLux, -1.0f);
    EXPECT_EQ(refocus->getInParams()->mainLux, 42.0f);
    EXPECT_EQ(refocus->getInParams()->auxLux, 43.0f);
    EXPECT_EQ(mEngine->stop(), 0);
}

struct SnapshotSizeCase {
    int32_t width, height;              // as the key stream was opened
    uint64_t snapshotWidth, snapshotHeight;  // as the plug-in is given them
};

// The key stream's size reaches the plug-in as an unsigned size: a side the
// app opened below zero is no size (0), never that value widened to one near
// 2^64.
TEST_F(KyvPreviewBokehAdaptersTest, Prepare_WhenTheKeyStreamWasOpenedWithANegativeSide_GivesThatSideAs0) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);
    EngineOwner owner(mEngine.get());
    auto rt = sp<KyvAlgRTBokehConfig>::make(&owner, record<Kyv_RtBokeh_Config_t>(KYV_ALGO_RT_BOKEH));
    ASSERT_NE(rt->getWrapper(), nullptr);
    addFrames(*rt);
    const std::string key = mEngine->getConfig()->getKeyStream();
    const SnapshotSizeCase cases[] = {
        {4000, 3000, 4000, 3000},
        {-5, 7, 0, 7},
        {640, -1, 640, 0},
        {INT32_MIN, INT32_MIN, 0, 0},
    };
    for (const SnapshotSizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ASSERT_EQ(mEngine->getRingBufferThread()->open(key, KYV_STREAM_TYPE_COLOR, c.width, c.height, 35, 4, 3,
                                                       KYV_STREAM_MODE_ZSL),
                  0);
        EXPECT_EQ(rt->prepare(), KYV_OK);
        EXPECT_EQ(rt->getInParams()->mSnapshotWidth, c.snapshotWidth);
        EXPECT_EQ(rt->getInParams()->mSnapshotHeight, c.snapshotHeight);
    }
    EXPECT_EQ(mEngine->stop(), 0);
}

// The refocus preview hands the engine the focus distance of the frame's
// capture result (the engine sets its distance from it); a frame whose result
// cannot be read keeps the last one.
TEST_F(KyvPreviewBokehAdaptersTest, Prepare_RefocusPreview_PassesTheFramesFocusDistance) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);  // camera "0" becomes the key stream
    // The key stream's capture result of the frame, with its focus distance.
    auto result = std::make_shared<KyvCameraMetadata>();
    result->update<float>(ANDROID_LENS_FOCUS_DISTANCE, {2.5f});
    auto record = sp<KyvFrameData>::make("0");
    record->getData()->mTimestamp.store(5000);
    record->getData()->mCaptureResults.set("0", result);
    record->setProcessedEvents(KYV_FRAME_EVENT_KEY_RESULT);
    mEngine->getFrameHist()->addFrameData(record);
    EngineOwner owner(mEngine.get());
    auto refocus = sp<KyvAlgRefocusPreviewConfig>::make(&owner, std::make_shared<Kyv_RefocusPreview_Config_t>());
    ASSERT_NE(refocus->getWrapper(), nullptr);
    addFrames(*refocus);
    refocus->getInputFrames().front()->setTimestamp(5000);
    EXPECT_EQ(refocus->prepare(), KYV_OK);
    EXPECT_FLOAT_EQ(refocus->getInParams()->zoomRatio, 2.5f);
    mHost->closeSession(mEngine.get());
    EXPECT_EQ(mEngine->stop(), 0);
}

// An engine that was not started has neither scene classifier nor
// preview-handler thread: the BS adapter hands the wrapper a lux of 0 (too
// dark), and the status change it would post is dropped with a line instead
// of reaching a thread that is not there.
TEST_F(KyvPreviewBokehAdaptersTest, Process_WithoutClassifierOrPreviewThread_TakesLux0AndPostsNothing) {
    ASSERT_EQ(init(), 0);
    EngineOwner owner(mEngine.get());
    auto bs = sp<KyvAlgBSRTBokehConfig>::make(&owner, record<Kyv_RtBokeh_BS_Config_t>(KYV_ALGO_RT_BOKEH_BS));
    ASSERT_NE(bs->getWrapper(), nullptr);
    addFrames(*bs);
    ASSERT_EQ(bs->prepare(), KYV_OK);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgConfig");
    EXPECT_EQ(bs->process(), KYV_OK);
    EXPECT_EQ(bs->getWrapper()->mLux, 0.0f);
    EXPECT_FALSE(bs->isActiveFrameProcessing());
    EXPECT_EQ(log.countContaining("postCallbackRTDepth: missing preview"), 1u);
    // The same status again posts nothing.
    EXPECT_EQ(bs->process(), KYV_OK);
    EXPECT_EQ(log.countContaining("postCallbackRTDepth"), 1u);
}

}  // namespace
}  // namespace kyv
