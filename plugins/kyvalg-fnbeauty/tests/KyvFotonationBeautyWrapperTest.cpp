// Tests of KyvFotonationBeautyWrapper over our VFB engine library, driven as its adapter drives it.
#include "KyvFotonationBeautyWrapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FakeVfbEngine.h"
#include "FotonationBeautyShot.h"
#include "ImagingTestUtils.h"
#include "KyvFaceFinder.h"
#include "KyvLogCollector.h"
#include "KyvRecordingParent.h"
#include "KyvStatus.h"
#include "KyvTestPortrait.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;
using Record = Kyv_FNBeautyShotConfig_t;
constexpr Status kOk = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
constexpr int32_t kStride = 272;

// The face the finder sees in the portrait (right and bottom exclusive).
Kyv_Rect_t portraitFace() {
    const test::PgmPlane portrait = test::readPgm(KYV_PORTRAIT_LUMA);
    KyvFaceFinder finder;
    std::vector<Kyv_Rect_t> found;
    if (portrait.width == 0 || finder.loadDefault() != KYV_OK ||
        finder.find(portrait.pixels.data(), portrait.width, portrait.width, portrait.height, 10, &found) != KYV_OK ||
        found.size() != 1) {
        return Kyv_Rect_t{};
    }
    return found[0];
}

// The portrait as an NV21 frame with padded rows, and a wrapper for id at
// mode On, level 7; level 7's face smoothing at full strength.
struct WrapperShot {
    test::RecordingParent parent;
    std::shared_ptr<Record> config = std::make_shared<Record>();
    sp<KyvFotonationBeautyInParams> in = sp<KyvFotonationBeautyInParams>::make();
    sp<KyvFotonationBeautyWrapper> wrapper;
    sp<KyvPixelFrameData> input = test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV21, kStride);
    sp<KyvPixelFrameData> output = test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV21, kStride);

    explicit WrapperShot(Kyv_algorithms_e id = KYV_ALGO_BEAUTY_FOTONATION, int32_t mode = 1, int32_t level = 7) {
        config->algorithmId = id;
        config->enable = true;
        config->beautyParams.mode = mode;
        config->beautyParams.level = level;
        config->beautyParams.active = mode != 0;
        config->manualLevels[6][Record::KYV_FN_CAPTURE_FACE_SLOT] = 100;  // face smooth
        config->manualLevels[6][Record::KYV_FN_PREVIEW_FACE_SLOT] = 100;
        in->mConfig = config;
        auto interface = sp<KyvFotonationBeautyInterface>::make(id, "KyvFotonationBeautyInterface", "00.00.000", in,
                                                                sp<KyvFotonationBeautyOutParams>::make());
        wrapper = sp<KyvFotonationBeautyWrapper>::make(&parent, interface);
        if (output != nullptr) output->getLumaBuffer()->fillBuffer(0);
    }

    // As the adapter: face count before prepare, tuning before process.
    Status run() {
        Status s = wrapper->setupInputOutputFrames({input}, {}, {output});
        if (s != kOk) return s;
        wrapper->setFaceCount(1);
        s = wrapper->prepare();
        if (s != kOk) return s;
        wrapper->setVfbTuning("<vfb tuning/>");
        return wrapper->process();
    }
    int32_t vendorResult() {
        Kyv_AlgStatusMeta_t meta;
        wrapper->getAlgStatusMeta(meta);
        return meta.lastVendorResult;
    }
};

// Capture and preview alike: the face the finder sees loses fine detail
// (at most three quarters of the input's), every byte outside it and all
// chroma stay as they were.
TEST(KyvFotonationBeautyWrapperTest, Process_WhenPortraitAtLevel7_SoftensOnlyTheFace) {
    const Kyv_Rect_t f = portraitFace();
    ASSERT_GT(f.width, 0);
    for (Kyv_algorithms_e id : {KYV_ALGO_BEAUTY_FOTONATION, KYV_ALGO_BEAUTY_FOTONATION_PREVIEW}) {
        WrapperShot shot(id);
        ASSERT_NE(shot.input, nullptr);
        ASSERT_EQ(shot.run(), kOk) << id;
        EXPECT_TRUE(shot.wrapper->isActiveFrameProcessing()) << id;
        EXPECT_EQ(shot.vendorResult(), 0) << id;

        const uint8_t* before = shot.input->getLumaBuffer()->getData();
        const uint8_t* after = shot.output->getLumaBuffer()->getData();
        const int32_t x0 = f.left + f.width / 4, x1 = f.right - f.width / 4;
        const int32_t y0 = f.top + f.height / 4, y1 = f.bottom - f.height / 4;
        EXPECT_LE(test::laplacianEnergy(after, kStride, x0, y0, x1, y1),
                  0.75 * test::laplacianEnergy(before, kStride, x0, y0, x1, y1))
            << id;
        for (int32_t y = 0; y < shot.input->getHeight(); ++y) {
            for (int32_t x = 0; x < shot.input->getWidth(); ++x) {
                if (x >= f.left && x < f.right && y >= f.top && y < f.bottom) continue;
                ASSERT_EQ(after[y * kStride + x], before[y * kStride + x]) << id << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(test::chromaBytes(shot.output), test::chromaBytes(shot.input)) << id;

        // The capture engine is handed back for the owner to keep.
        VFB_ENGINE* engine = shot.wrapper->getVfbEngine();
        EXPECT_EQ(engine != nullptr, id == KYV_ALGO_BEAUTY_FOTONATION) << id;
        if (engine != nullptr) engine->Destroy();
    }
}

// The first capture creates the engine; the next capture wrapper, given it,
// works on it and hands the same engine back.
TEST(KyvFotonationBeautyWrapperTest, Process_WhenLaterCaptureGivenTheEngine_AdoptsIt) {
    WrapperShot first;
    ASSERT_EQ(first.run(), kOk);
    VFB_ENGINE* engine = first.wrapper->getVfbEngine();
    ASSERT_NE(engine, nullptr);

    WrapperShot second;
    second.wrapper->setVfbEngine(engine);
    ASSERT_EQ(second.run(), kOk);
    EXPECT_EQ(second.wrapper->getVfbEngine(), engine);
    EXPECT_EQ(second.vendorResult(), 0);
    EXPECT_NE(test::lumaBytes(second.output), test::lumaBytes(second.input));
    first.wrapper.clear();
    second.wrapper.clear();
    EXPECT_EQ(engine->Destroy(), VFB_OK);
}

// Level 0: the engine is not called and the output is the input. An engine
// that wrote and then failed in process or in pause: the output keeps what
// it wrote. Either way the engine's status is kept.
TEST(KyvFotonationBeautyWrapperTest, Process_WhenEngineFails_OutputKeepsWhatTheEngineWrote) {
    const struct {
        const char* what;
        int32_t level, processResult, pauseResult, vendorResult;
        bool written;
    } cases[] = {
        {"level 0", 0, VFB_OK, VFB_OK, FotonationBeautyShot::kLevelZero, false},
        {"process fails", 7, VFB_FAIL, VFB_OK, VFB_FAIL, true},
        {"pause fails", 7, VFB_OK, VFB_INVALID_ARG, VFB_INVALID_ARG, true},
    };
    for (const auto& c : cases) {
        test::FakeVfbEngine engine;
        engine.scribble = true;
        engine.processResult = c.processResult;
        engine.pauseResult = c.pauseResult;
        WrapperShot shot(KYV_ALGO_BEAUTY_FOTONATION, 1, c.level);
        shot.wrapper->setVfbEngine(&engine);
        EXPECT_EQ(shot.run(), kOk) << c.what;
        EXPECT_EQ(shot.vendorResult(), c.vendorResult) << c.what;
        EXPECT_EQ(test::lumaBytes(shot.output) != test::lumaBytes(shot.input), c.written) << c.what;
        EXPECT_EQ(test::chromaBytes(shot.output), test::chromaBytes(shot.input)) << c.what;
        EXPECT_EQ(shot.wrapper->getVfbEngine(), &engine) << c.what;
    }
}

TEST(KyvFotonationBeautyWrapperTest, Prepare_WhenInputMissingOrInactive_RefusesAndProcessSkips) {
    const struct {
        const char* what;
        Kyv_algorithms_e id;
        int32_t mode;
        bool frames, canceled;
        Status prepare;
    } cases[] = {
        {"inactive", KYV_ALGO_BEAUTY_FOTONATION, 0, true, false, KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH},
        {"no input frame", KYV_ALGO_BEAUTY_FOTONATION, 1, false, false,
         KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH},
        {"another algorithm id", KYV_ALGO_BEAUTY_ARCSOFT, 1, true, false, KyvAlgorithmWrapperBase::KYV_ALG_OBJECT_MISSING},
        {"canceled", KYV_ALGO_BEAUTY_FOTONATION, 1, true, true, KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED},
        {"auto", KYV_ALGO_BEAUTY_FOTONATION_PREVIEW, 2, true, false, kOk},
    };
    for (const auto& c : cases) {
        WrapperShot shot(c.id, c.mode, 4);
        shot.parent.setCanceled(c.canceled);
        if (c.frames) {
            ASSERT_EQ(shot.wrapper->setupInputOutputFrames({shot.input}, {}, {shot.output}), kOk) << c.what;
        }
        EXPECT_EQ(shot.wrapper->prepare(), c.prepare) << c.what;
    }
    // process after a failed prepare leaves the output alone.
    WrapperShot shot(KYV_ALGO_BEAUTY_FOTONATION, 1, 7);
    ASSERT_EQ(shot.wrapper->setupInputOutputFrames({shot.input}, {}, {shot.output}), kOk);
    shot.config->beautyParams.active = false;
    EXPECT_NE(shot.wrapper->prepare(), kOk);
    shot.config->beautyParams.active = true;
    const std::vector<uint8_t> untouched = test::lumaBytes(shot.output);
    EXPECT_EQ(shot.wrapper->process(), kOk);
    EXPECT_FALSE(shot.wrapper->isActiveFrameProcessing());
    EXPECT_EQ(test::lumaBytes(shot.output), untouched);
    EXPECT_EQ(shot.wrapper->getVfbEngine(), nullptr);
}

// An output frame that cannot take the input's copy: 2 with its line, and the
// engine is not run on it.
TEST(KyvFotonationBeautyWrapperTest, Process_WhenTheOutputCannotHoldTheInput_Returns2WithItsLine) {
    WrapperShot shot;
    test::FakeVfbEngine engine;
    shot.wrapper->setVfbEngine(&engine);
    ASSERT_EQ(shot.wrapper->setupInputOutputFrames({shot.input}, {}, {shot.output}), kOk);
    shot.wrapper->setFaceCount(1);
    ASSERT_EQ(shot.wrapper->prepare(), kOk);
    shot.wrapper->mOutputFrames = {imaging_test::makeFrame(KYV_COLOR_SPACE_NV21, 64, 48)};
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvFotonationBeautyWrapper");
    EXPECT_EQ(shot.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT);
    EXPECT_EQ(log.count("KyvFotonationBeautyWrapper: process: output frame does not match the input"), 1u);
    EXPECT_FALSE(shot.wrapper->isActiveFrameProcessing());
    EXPECT_TRUE(engine.calls.empty());
}

TEST(KyvFotonationBeautyWrapperTest, TranslateAlgSpecificError_WhenCodeGiven_NamesIt) {
    WrapperShot shot;
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {{0, "AlgResult: OK"},          {100, "AlgResult: LIB_INFO"},
                 {-100, "AlgResult: LIB_ERROR"}, {-10, "AlgResult: BAD_IMAGE_SIZE"},
                 {-9, "AlgResult: BAD_STRUCT_SIZE"}, {-8, "AlgResult: NOT_IMPLEMENTED"},
                 {-7, "AlgResult: FMT_NOT_SUPPORTED"}, {-6, "AlgResult: NOT_SUPPORTED"},
                 {-4, "AlgResult: INVALID_ARG"}, {-3, "AlgResult: NO_SYSTEM_RESOURCES"},
                 {-2, "AlgResult: CANCELLED"},   {-1, "AlgResult: FAIL"},
                 {-5, "AlgResult: UNKNOWN"},     {1, "AlgResult: UNKNOWN"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(shot.wrapper->translateAlgSpecificError(static_cast<uint32_t>(c.code)), c.text) << c.code;
    }
    EXPECT_EQ(shot.wrapper->getMemRequired(), 0);
    EXPECT_EQ(shot.wrapper->getVendorData(), nullptr);
}

}  // namespace
}  // namespace kyv
