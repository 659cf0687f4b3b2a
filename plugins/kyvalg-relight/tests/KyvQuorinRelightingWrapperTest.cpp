// Tests of KyvQuorinRelightingWrapper, the capture wrapper, on the capture core its process shares.
#include "KyvQuorinRelightingWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "KyvRecordingParent.h"
#include "KyvScopedTestDir.h"
#include "KyvTestFrames.h"
#include "KyvTestPortrait.h"
#include "QuorinRelightingWrapperCore.h"
#include "RelightTestModels.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;
constexpr Status kOk = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
constexpr int32_t kWrapperStride = 272;

// The relight model lives in the suite's folder for the whole process: the
// capture core, made by whichever case runs first, keeps its path.
const std::string& relightModel() {
    static const test::ScopedTestDir dir;
    static const std::string path = test::writeRelightModel(dir.file("relight.model"));
    return path;
}

struct Capture {
    test::RecordingParent parent;
    std::shared_ptr<Kyv_Relighting_Config_t> config =
            test::relightingConfig(KYV_ALGO_RELIGHTING, relightModel());
    sp<KyvQuorinRelightingWrapper> wrapper;

    Capture() {
        auto in = sp<KyvQuorinRelightingInParams>::make();
        in->mConfig = config;
        in->mCameraId = "0";
        wrapper = sp<KyvQuorinRelightingWrapper>::make(
                &parent, sp<KyvRelightingInterface>::make(KYV_ALGO_RELIGHTING, "KyvRelightingInterface", "00.00.000",
                                                          in, sp<KyvQuorinRelightingOutParams>::make()));
    }

    // As the adapter: init, frames, orientation, prepare, process.
    Status run(const sp<KyvPixelFrameData>& in, const sp<KyvPixelFrameData>& out, int32_t orientation = 0) {
        Status s = wrapper->init();
        if (s != kOk) return s;
        s = wrapper->setupInputOutputFrames({in}, {}, {out});
        if (s != kOk) return s;
        wrapper->setOrientation(orientation);
        s = wrapper->prepare();
        return s != kOk ? s : wrapper->process();
    }
};

sp<KyvPixelFrameData> wrapperPortrait() { return test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV12, kWrapperStride); }

// Both snapshot-process threads start a capture at once: one core is made
// and shared, and each capture's face is lit by the model's gain while
// pixels beyond the light's reach keep their values.
TEST(KyvQuorinRelightingWrapperTest, Process_WhenTwoCaptureThreadsStartTogether_ShareOneCoreAndRelight) {
    constexpr int kCaptures = 3;
    const sp<KyvPixelFrameData> in = wrapperPortrait();
    ASSERT_NE(in, nullptr);
    struct Result {
        std::vector<Status> statuses;
        std::vector<sp<KyvPixelFrameData>> outputs;
    } results[2];
    auto run = [&in](Result* result) {
        for (int i = 0; i < kCaptures; ++i) {
            Capture capture;
            sp<KyvPixelFrameData> out = wrapperPortrait();
            out->getLumaBuffer()->fillBuffer(0);
            result->statuses.push_back(capture.run(in, out));
            result->outputs.push_back(out);
        }
    };
    std::thread first(run, &results[0]), second(run, &results[1]);
    first.join();
    second.join();

    const std::shared_ptr<QuorinRelightingWrapperCore> core = KyvQuorinRelightingWrapper::getCaptureCore();
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(core->isReady());
    MGHUMRect f{};
    ASSERT_TRUE(core->getLargestDetectedFace(&f));
    const int32_t cx = f.x + f.width / 2, cy = f.y + f.height / 2;
    const double reach = test::kSoftSpread * std::max(f.width, f.height) + 2;
    const uint8_t* before = in->getLumaBuffer()->getData();
    for (const Result& result : results) {
        EXPECT_EQ(result.statuses, std::vector<Status>(kCaptures, kOk));
        for (const sp<KyvPixelFrameData>& out : result.outputs) {
            const uint8_t* after = out->getLumaBuffer()->getData();
            EXPECT_NEAR(after[cy * kWrapperStride + cx], std::min(255L, std::lround(before[cy * kWrapperStride + cx] * 1.5)), 1);
            for (int32_t y = 0; y < in->getHeight(); y += 3) {
                for (int32_t x = 0; x < in->getWidth(); x += 3) {
                    if (std::hypot(x - cx, y - cy) <= reach) continue;
                    ASSERT_EQ(after[y * kWrapperStride + x], before[y * kWrapperStride + x]) << x << "," << y;
                }
            }
            EXPECT_EQ(test::chromaBytes(out), test::chromaBytes(in));
        }
    }
    // A later capture refreshes the core instead of making another.
    Capture later;
    EXPECT_EQ(later.wrapper->init(), kOk);
    EXPECT_EQ(KyvQuorinRelightingWrapper::getCaptureCore(), core);
}

// No face found: the output is the input and the capture goes on (0).
TEST(KyvQuorinRelightingWrapperTest, Process_WhenNoFaceFound_OutputIsTheInput) {
    const sp<KyvPixelFrameData> in =
            test::makeNv12Frame(256, 256, kWrapperStride, [](int32_t x, int32_t y, bool) { return uint8_t(x ^ y); });
    const sp<KyvPixelFrameData> out = wrapperPortrait();
    Capture capture;
    EXPECT_EQ(capture.run(in, out, 90), kOk);
    EXPECT_EQ(test::lumaBytes(out), test::lumaBytes(in));
    EXPECT_EQ(test::chromaBytes(out), test::chromaBytes(in));
}

TEST(KyvQuorinRelightingWrapperTest, PrepareAndProcess_WhenFramesMissingOrSwitchedOff_Refuse) {
    Capture capture;
    ASSERT_EQ(capture.wrapper->init(), kOk);
    EXPECT_EQ(capture.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    EXPECT_EQ(capture.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    capture.config->updateRelightingParams(KYV_MODE_OFF);
    EXPECT_EQ(capture.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);
}

}  // namespace
}  // namespace kyv
