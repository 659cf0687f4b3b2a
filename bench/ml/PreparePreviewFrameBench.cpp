// A model wrapper's preparation of a 1080p preview frame (the analysis downscale, chroma interleave, turn, RGBA conversion) beside libyuv's I420Scale, I420Rotate and I420ToABGR doing the same steps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <libyuv/convert_argb.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>

#include "KyvMlModelWrapperBase.h"
#include "KyvTestFrames.h"

namespace {

using kyv::KyvMlModelWrapperBase;

// Both benchmarks take their source size from here. The scaled size below is written out, not
// computed, so it has to be changed together with these two.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
// The analysis downscale of 1080p: halved once.
constexpr int32_t kScaledWidth = 960;
constexpr int32_t kScaledHeight = 540;
// The classifier's window and the example's orientation (a half turn).
constexpr int32_t kExec = 299;
constexpr int32_t kOrientation = 90;

// Gives the base class a concrete type so that its preparePreviewFrame can be called. The
// overrides do no work and report success, or null for the vendor data.
class BenchWrapper : public KyvMlModelWrapperBase {
public:
    BenchWrapper() : KyvMlModelWrapperBase(nullptr, kyv::KYV_ALGO_ML_INCEPTION, "BenchWrapper", "01.00.000") {}
    int32_t load(kyv::Kyv_Model_t&) override { return 0; }
    int32_t configure(kyv::Kyv_Model_t&, std::shared_ptr<const kyv::KyvMlModelParametersBase>) override { return 0; }
    int32_t unload(kyv::Kyv_Model_t&) override { return 0; }
    Kyv_algStatus_t prepare() override { return KYV_ALG_SUCCESS; }
    Kyv_algStatus_t process() override { return KYV_ALG_SUCCESS; }
    std::shared_ptr<kyv::KyvVendorData> getVendorData() override { return nullptr; }
};

// Luma wraps at 256 and chroma stays within 96 to 159. At x = 100, y = 50 luma is 850 % 256 = 82
// and chroma is 96 + 150 % 64 = 118.
uint8_t patternAt(int32_t x, int32_t y, bool chroma) {
    return static_cast<uint8_t>(chroma ? 96 + (x + y) % 64 : (x * 7 + y * 3) % 256);
}

void BM_PreparePreviewFrame(benchmark::State& state) {
    const kyv::sp<kyv::KyvPixelFrameData> frame = kyv::test::makeNv12Frame(kWidth, kHeight, kWidth, patternAt);
    BenchWrapper wrapper;
    // Declared outside the loop, so each call is handed whatever the previous one left in it.
    kyv::sp<kyv::KyvAdvBuffer> out;
    for (auto _ : state) {
        const int32_t status = wrapper.preparePreviewFrame(frame, out, {kExec, kExec}, kOrientation,
                                                           KyvMlModelWrapperBase::KYV_ML_PREP_DOWNSCALE);
        if (status != 0) state.SkipWithError("preparation failed");
        benchmark::DoNotOptimize(out->getData());
    }
}
BENCHMARK(BM_PreparePreviewFrame)->Name("BM_PreparePreviewFrame/1080p")->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same three steps as libyuv calls on an I420 source.
void BM_LibyuvScaleRotateToABGR(benchmark::State& state) {
    // I420 halves chroma both ways: 960 x 540 for the source and 480 x 270 after the downscale.
    const int32_t cw = kWidth / 2, ch = kHeight / 2;
    const int32_t sw = kScaledWidth, sh = kScaledHeight, scw = sw / 2, sch = sh / 2;
    std::vector<uint8_t> y(static_cast<size_t>(kWidth) * kHeight), u(static_cast<size_t>(cw) * ch),
            v(static_cast<size_t>(cw) * ch);
    for (int32_t r = 0; r < kHeight; ++r)
        for (int32_t c = 0; c < kWidth; ++c) y[static_cast<size_t>(r) * kWidth + c] = patternAt(c, r, false);
    // The row is passed as 0, so every chroma row repeats the first, and both planes hold the same
    // bytes: i = 970 is column 10 and gives 106.
    for (size_t i = 0; i < u.size(); ++i) u[i] = v[i] = patternAt(static_cast<int32_t>(i % cw), 0, true);
    std::vector<uint8_t> y1(static_cast<size_t>(sw) * sh), u1(static_cast<size_t>(scw) * sch),
            v1(static_cast<size_t>(scw) * sch);
    // A half turn keeps width and height, so the turned planes reuse the scaled sizes and strides.
    // A quarter turn would need them swapped.
    std::vector<uint8_t> y2(y1.size()), u2(u1.size()), v2(v1.size());
    std::vector<uint8_t> rgba(static_cast<size_t>(sw) * sh * 4);
    for (auto _ : state) {
        // At exactly 2:1 the box filter averages each 2 x 2 block of source samples into one.
        libyuv::I420Scale(y.data(), kWidth, u.data(), cw, v.data(), cw, kWidth, kHeight, y1.data(), sw, u1.data(), scw,
                          v1.data(), scw, sw, sh, libyuv::kFilterBox);
        libyuv::I420Rotate(y1.data(), sw, u1.data(), scw, v1.data(), scw, y2.data(), sw, u2.data(), scw, v2.data(),
                           scw, sw, sh, libyuv::kRotate180);
        // libyuv names the format by its little-endian word, so ABGR lies in memory as R, G, B, A,
        // with a row stride of 960 * 4 = 3840 bytes.
        libyuv::I420ToABGR(y2.data(), sw, u2.data(), scw, v2.data(), scw, rgba.data(), sw * 4, sw, sh);
        benchmark::DoNotOptimize(rgba.data());
    }
}
// Same unit and wall-clock timing as the wrapper's benchmark, so that the two results can be read
// side by side.
BENCHMARK(BM_LibyuvScaleRotateToABGR)
        ->Name("BM_LibyuvI420ScaleRotateToABGR/1080p")
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
