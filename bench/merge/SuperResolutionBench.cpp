// Super-resolution engine calls at 12 MP NV12: a merge of six frames at zoom 2, and one sharpness score beside copying that frame.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "KyvPixelFrameData.h"
#include "KyvTestBurst.h"
#include "morpho_super_resolution.h"

namespace {

// Times the super-resolution engine's merge and its sharpness score, with a plain frame copy as a
// yardstick for the score. All three draw on one synthetic burst, rendered on first use and kept.
// The merge repeats the whole life of a context per iteration; the score and the copy prepare
// their target once, so only the call itself is timed.
constexpr int kSrWidth = 4000;
constexpr int kSrHeight = 3000;
constexpr size_t kSrLumaBytes = static_cast<size_t>(kSrWidth) * kSrHeight;
constexpr const char* kSrFormat = "YUV420_SEMIPLANAR";

struct SrFrame {
    std::vector<uint8_t> luma, chroma;
    // Borrows the two vectors without copying, so the frame must outlive the descriptor and keep
    // its vectors at the same size.
    morpho_ImageDataEx image() {
        morpho_ImageDataEx im{};
        im.width = kSrWidth;
        im.height = kSrHeight;
        im.plane[0] = luma.data();
        im.plane[1] = chroma.data();
        im.pitch[0] = kSrWidth;
        im.pitch[1] = kSrWidth;
        return im;
    }
};

std::vector<SrFrame>& srBurst() {
    static std::vector<SrFrame> frames = [] {
        std::vector<SrFrame> v;
        for (int i = 0; i < 6; ++i) {
            // The remainders of 3 and 2 pair up to six different shifts: (-1, 1), (0, 0), (1, 1),
            // (-1, 0), (0, 1), (1, 0).
            kyv::burst_test::BurstFrame f = kyv::burst_test::renderChart(kSrWidth, kSrHeight, i % 3 - 1, 1 - i % 2, 1.0, 8.0,
                                                                         40 + static_cast<uint32_t>(i));
            v.push_back(SrFrame{std::move(f.luma), std::move(f.chroma)});
        }
        return v;
    }();
    return frames;
}

// The plug-in's engine calls for one merge of six frames at zoom 2: set-up in
// the scratch it asked for, recommended parameters, start, six frames added,
// the output taken, end.
void BM_SuperResolution(benchmark::State& state) {
    std::vector<SrFrame>& frames = srBurst();
    // Input and output sizes are equal here. These dimensions, the frame count, the format and the
    // 0.5 are repeated in initialize and must change together, because the scratch is sized from
    // them.
    const int32_t size =
            morpho_SuperResolution2_getBufferSize(kSrWidth, kSrHeight, kSrWidth, kSrHeight, 6, 6, kSrFormat, 0.5);
    std::vector<uint8_t> scratch(static_cast<size_t>(size));
    SrFrame out{std::vector<uint8_t>(kSrLumaBytes), std::vector<uint8_t>(kSrLumaBytes / 2)};
    // Can be built once for all iterations because the vectors of out are never resized.
    morpho_ImageDataEx output = out.image();
    for (auto _ : state) {
        morpho_SuperResolution2 context{};
        morpho_SuperResolution2_initialize(&context, scratch.data(), size, kSrWidth, kSrHeight, kSrWidth, kSrHeight, 6,
                                           0.5, 6, 8, kSrFormat);
        morpho_SuperResolution2Param param{};
        // The parameters are read from the initialised context, adjusted by the recommendation and
        // written back, all before start.
        morpho_SuperResolution2_getParam(&context, &param);
        const morpho_SuperResolution2Condition condition{0.5, 400, 33000000};
        morpho_SuperResolution2_getRecommendParam(&param, &condition);
        morpho_SuperResolution2_setParam(&context, &param);
        morpho_SuperResolution2_start(&context);
        for (SrFrame& f : frames) {
            morpho_ImageDataEx im = f.image();
            morpho_SuperResolution2_addImageEx(&context, &im);
        }
        // SkipWithError marks the run as failed but does not leave the loop body, so finalize
        // still runs for this context.
        if (morpho_SuperResolution2_getOutputImageEx(&context, &output) != MORPHO_SR_OK) {
            state.SkipWithError("merge failed");
        }
        morpho_SuperResolution2_finalize(&context);
        benchmark::DoNotOptimize(out.luma.data());
    }
}
BENCHMARK(BM_SuperResolution)->Unit(benchmark::kMillisecond);

// One score of a 12 MP frame at zoom 2 (its central quarter).
void BM_SharpnessCalc(benchmark::State& state) {
    SrFrame& frame = srBurst()[0];
    const int32_t size = morpho_SuperResolution2SharpnessCalculator_getBufferSize(kSrWidth, kSrHeight, kSrFormat, 0.5);
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    // One context serves all iterations, unlike in the merge above, so set-up is not part of the
    // score's time.
    morpho_SuperResolution2SharpnessCalculator context{};
    morpho_SuperResolution2SharpnessCalculator_initialize(&context, buffer.data(), size, kSrWidth, kSrHeight, kSrWidth,
                                                          kSrHeight, 8, 0.5, kSrFormat);
    morpho_ImageDataEx image = frame.image();
    for (auto _ : state) {
        double score = 0.0;
        morpho_SuperResolution2SharpnessCalculator_calcSharpnessEx(&context, &image, &score);
        benchmark::DoNotOptimize(score);
    }
    morpho_SuperResolution2SharpnessCalculator_finalize(&context);
}
BENCHMARK(BM_SharpnessCalc)->Unit(benchmark::kMillisecond);

// copyBuffers of that frame into a frame record.
void BM_FrameCopy(benchmark::State& state) {
    SrFrame& frame = srBurst()[0];
    // Created before the loop, so allocation is not timed and each iteration overwrites the same
    // record.
    kyv::sp<kyv::KyvPixelFrameData> target = kyv::KyvPixelFrameData::createInternal(
            kyv::KYV_BUFFER_TYPE_HEAP, 0, kyv::KYV_COLOR_SPACE_NV12, 0, kSrWidth, kSrHeight, kSrWidth);
    for (auto _ : state) {
        target->copyBuffers(frame.luma.data(), frame.chroma.data());
        benchmark::DoNotOptimize(target.get());
    }
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond);

}  // namespace
