// Tests of the relighting adapters: camera id and wrappers, a capture relit through the capture factory, what the preview form hands its plug-in.
#include "KyvAlgRelightingConfig.h"
#include "KyvAlgRelightingPreviewConfig.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "KyvAdapterTestSupport.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngineTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvScopedTestDir.h"
#include "KyvTestFrames.h"
#include "KyvTestPortrait.h"
#include "QuorinRelightingWrapperCore.h"
#include "RelightTestModels.h"

namespace kyv {
namespace {

constexpr int32_t kRelightStride = 272;

// The relight model stays for the whole process: the capture core, made by
// the first capture, keeps its path.
const std::string& adapterRelightModel() {
    static const test::ScopedTestDir dir;
    static const std::string path = test::writeRelightModel(dir.file("relight.model"));
    return path;
}

class KyvAlgRelightingConfigTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override { ASSERT_EQ(init(), 0); }
};

TEST_F(KyvAlgRelightingConfigTest, Construct_WhenTheEngineRuns_TakesItsCameraId) {
    ASSERT_EQ(start(), 0);
    test::TestCapture capture(mEngine.get());
    test::TestAlgOwner owner(mEngine.get());
    test::TestAlgOwner noEngine(nullptr);
    const auto capture18 = test::relightingConfig(KYV_ALGO_RELIGHTING, adapterRelightModel());
    const auto preview32 = test::relightingConfig(KYV_ALGO_RELIGHTING_PREVIEW, adapterRelightModel());
    struct Row {
        const char* name;
        sp<KyvAlgConfigBase> adapter;
        sp<KyvQuorinRelightingInParams> in;
        const char* adapterName;
        const char* cameraId;
    };
    auto a = sp<KyvAlgRelightingConfig>::make(capture.stateMachine.get(), capture18);
    auto b = sp<KyvAlgRelightingConfig>::make(nullptr, capture18);
    auto c = sp<KyvAlgRelightingPreviewConfig>::make(&owner, preview32);
    auto d = sp<KyvAlgRelightingPreviewConfig>::make(&noEngine, preview32);
    const Row rows[] = {
            {"capture", a, a->getInParams(), "RelightingConfig", "0"},
            {"capture without engine", b, b->getInParams(), "RelightingConfig", ""},
            {"preview", c, c->getInParams(), "RelightingPreviewConfig", "0"},
            {"preview without engine", d, d->getInParams(), "RelightingPreviewConfig", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.adapter->getName(), row.adapterName) << row.name;
        ASSERT_NE(row.in, nullptr) << row.name;
        EXPECT_EQ(row.in->mCameraId, row.cameraId) << row.name;
    }
    // A wrapper needs no engine.
    EXPECT_NE(b->getAlgWrapper(), nullptr);
    EXPECT_NE(d->getAlgWrapper(), nullptr);
}

// Built by the capture factory from the normal chain's relighting record:
// the face luma rises by the model's gain, pixels beyond the light's reach
// keep their values (within 1), chroma is untouched.
TEST_F(KyvAlgRelightingConfigTest, Process_WhenBuiltByTheCaptureFactory_RelightsTheFace) {
    ASSERT_EQ(start(), 0);
    test::ChainCapture capture(mEngine.get(), {test::relightingConfig(KYV_ALGO_RELIGHTING, adapterRelightModel())});
    ASSERT_EQ(capture.stateMachine->prepareStateMachine(), KYV_OK);
    const auto adapter = capture.adapter<KyvAlgRelightingConfig>(KYV_ALGO_RELIGHTING);
    ASSERT_NE(adapter, nullptr);
    const sp<KyvPixelFrameData> in = test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV12, kRelightStride);
    const sp<KyvPixelFrameData> out = test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV12, kRelightStride);
    ASSERT_NE(in, nullptr);
    out->getLumaBuffer()->fillBuffer(0);
    adapter->addInputFrame(in);
    adapter->addOutputFrame(out);
    ASSERT_EQ(adapter->init(), KYV_OK);
    {
        // The capture form brackets neither step with lines of its own, even
        // with its debug flag on.
        struct DebugFlag {
            DebugFlag() { gKyvAlgorithmDebugFlags[30] = 1; }
            ~DebugFlag() { gKyvAlgorithmDebugFlags[30] = 0; }
        } debugFlag;
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvAlgRelightingConfig");
        ASSERT_EQ(adapter->prepare(), KYV_OK);
        ASSERT_EQ(adapter->process(), KYV_OK);
        EXPECT_EQ(log.countContaining(": E"), 0u);
        EXPECT_EQ(log.countContaining(": X"), 0u);
    }

    const std::shared_ptr<QuorinRelightingWrapperCore> core = KyvQuorinRelightingWrapper::getCaptureCore();
    ASSERT_NE(core, nullptr);
    MGHUMRect f{};
    ASSERT_TRUE(core->getLargestDetectedFace(&f));
    const int32_t cx = f.x + f.width / 2, cy = f.y + f.height / 2;
    const double reach = test::kSoftSpread * std::max(f.width, f.height) + 2;
    const uint8_t* before = in->getLumaBuffer()->getData();
    const uint8_t* after = out->getLumaBuffer()->getData();
    EXPECT_NEAR(after[cy * kRelightStride + cx],
                std::min(255L, std::lround(before[cy * kRelightStride + cx] * test::kSoftGain)), 1);
    for (int32_t y = 0; y < in->getHeight(); ++y) {
        for (int32_t x = 0; x < in->getWidth(); ++x) {
            if (std::hypot(x - cx, y - cy) <= reach) continue;
            ASSERT_NEAR(after[y * kRelightStride + x], before[y * kRelightStride + x], 1) << x << "," << y;
        }
    }
    EXPECT_EQ(test::chromaBytes(out), test::chromaBytes(in));
}

TEST_F(KyvAlgRelightingConfigTest, Prepare_WhenFrameSetupFails_AnswersItsStatus) {
    auto adapter = sp<KyvAlgRelightingConfig>::make(
            nullptr, test::relightingConfig(KYV_ALGO_RELIGHTING, adapterRelightModel()));
    adapter->addInputFrame(test::makeFlatFrame(9, 64, 48));
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgRelightingConfig");
    EXPECT_EQ(adapter->prepare(), KYV_FAILED);  // the plug-in's 6: no output frame
    EXPECT_EQ(log.countContaining("prepare: insufficient frames available"), 1u);
}

// What the preview form hands its plug-in before each prepare, and when it
// refuses: a frame without a capture result takes the device orientation;
// no scene classifier gives lux -1; no current face, no face.
TEST_F(KyvAlgRelightingConfigTest, PreviewPrepare_WhenTheFrameHasNoCaptureResult_UsesTheDeviceOrientation) {
    mEngine->getConfig()->setDeviceOrientation(270);
    test::TestAlgOwner owner(mEngine.get());
    test::TestAlgOwner noEngine(nullptr);
    struct Row {
        const char* name;
        KyvAlgOwnerIntf* owner;
        bool input;
        int32_t status;
        const char* line;
    };
    const Row rows[] = {
            {"device orientation", &owner, true, KYV_OK, nullptr},
            {"no input frame", &owner, false, KYV_INCOMPATIBLE_LIBRARY, "prepare: insufficient frames available"},
            {"no engine", &noEngine, true, 11, "prepare: engine null"},
    };
    for (const Row& row : rows) {
        auto adapter = sp<KyvAlgRelightingPreviewConfig>::make(
                row.owner, test::relightingConfig(KYV_ALGO_RELIGHTING_PREVIEW, adapterRelightModel()));
        if (row.input) adapter->addInputFrame(test::makeFlatFrame(90, 64, 48));
        adapter->addOutputFrame(test::makeFlatFrame(0, 64, 48));
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgRelightingPreviewConfig");
        EXPECT_EQ(adapter->prepare(), row.status) << row.name;
        if (row.line != nullptr) {
            EXPECT_EQ(log.countContaining(row.line), 1u) << row.name;
        }
        if (row.status != KYV_OK) continue;
        const sp<KyvQuorinRelightingPreviewWrapper>& wrapper = adapter->getWrapper();
        EXPECT_EQ(wrapper->getOrientation(), 270) << row.name;
        EXPECT_EQ(wrapper->getLux(), -1.0f) << row.name;
        EXPECT_FALSE(wrapper->isFacePresent()) << row.name;
    }
}

// A preview adapter built without a record has no wrapper: each phase
// answers 0 and, with debug flag 30, still writes its entry line and its
// exit line with that status; without the flag nothing.
TEST_F(KyvAlgRelightingConfigTest, PreviewPhases_WhenThereIsNoWrapper_AnswerZeroWithTheirExitLines) {
    test::TestAlgOwner owner(mEngine.get());
    struct Row {
        const char* name;
        uint8_t flag;
        size_t lines;
    };
    const Row rows[] = {{"flag 30 on", 1, 1}, {"flag 30 off", 0, 0}};
    for (const Row& row : rows) {
        struct DebugFlag {
            explicit DebugFlag(uint8_t value) { gKyvAlgorithmDebugFlags[30] = value; }
            ~DebugFlag() { gKyvAlgorithmDebugFlags[30] = 0; }
        } debugFlag(row.flag);
        auto adapter = sp<KyvAlgRelightingPreviewConfig>::make(&owner, nullptr);
        ASSERT_EQ(adapter->getWrapper(), nullptr) << row.name;
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvAlgRelightingPreviewConfig");
        EXPECT_EQ(adapter->init(), KYV_OK) << row.name;
        EXPECT_EQ(adapter->prepare(), KYV_OK) << row.name;
        EXPECT_EQ(adapter->process(), KYV_OK) << row.name;
        for (const char* phase : {"init", "prepare", "process"}) {
            EXPECT_EQ(log.countContaining(std::string(phase) + ": E"), row.lines) << row.name << " " << phase;
            EXPECT_EQ(log.countContaining(std::string(phase) + ": X status:0"), row.lines) << row.name << " " << phase;
        }
    }
}

}  // namespace
}  // namespace kyv
