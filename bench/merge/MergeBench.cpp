// Benchmarks of the multi-frame merges at 12 MP NV12 beside the rounded mean of N frames.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "KyvTestBurst.h"
#include "ammem.h"
#include "arcsoft_supernight.h"
#include "morpho_easy_hdr.h"

namespace {

// Times three merges at 12 MP: a plain byte average as the yardstick, an HDR fusion of three
// exposures and a night merge of eight noisy frames. Two synthetic picture sets are built on first
// use and then shared, so rendering stays out of the timed loops. Small adapters describe a frame
// to each engine without copying it. The HDR loop includes engine set-up and teardown, whereas the
// night loop reuses one handle and times processing alone. Engine errors are gathered across
// iterations and reported after the loop.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr size_t kLumaBytes = static_cast<size_t>(kWidth) * kHeight;
constexpr size_t kFrameBytes = kLumaBytes * 3 / 2;

// One NV12 frame in one block: luma, then the chroma pairs.
using Frame = std::vector<uint8_t>;

// The burst chart at 12 MP, shifted, scaled by gain and with noise.
Frame chartFrame(int dx, int dy, double gain, double sigma, uint32_t seed) {
    const kyv::burst_test::BurstFrame f = kyv::burst_test::renderChart(kWidth, kHeight, dx, dy, gain, sigma, seed);
    Frame out(kFrameBytes);
    std::copy(f.luma.begin(), f.luma.end(), out.begin());
    // Chroma starts at byte 12,000,000, right after the luma, where the engine adapters below look
    // for it. The copy has no bounds check: the rendered planes must fit the 18,000,000 bytes of
    // the frame.
    std::copy(f.chroma.begin(), f.chroma.end(), out.begin() + static_cast<ptrdiff_t>(kLumaBytes));
    return out;
}

const std::vector<Frame>& nightBurst() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> v;
        // The two remainders have different periods, so all eight shifts differ: (-2, 2), (-1, 1),
        // (0, 0), (1, -1), (2, 2), (-2, 1), (-1, 0), (0, -1).
        for (int i = 0; i < 8; ++i) v.push_back(chartFrame(i % 5 - 2, 2 - i % 4, 1.0, 8.0, 10 + static_cast<uint32_t>(i)));
        return v;
    }();
    return frames;
}

// A wide-range scene (upper half 4x brighter, lower half 6x darker) with
// detail at several scales, exposed at ev and seen shifted by (dx, dy).
Frame wideRangeFrame(double ev, int dx, int dy) {
    // The loop writes luma only; the chroma keeps 128, which is neutral grey.
    Frame out(kFrameBytes, 128);
    const double gain = std::pow(2.0, ev);
    for (int y = 0; y < kHeight; ++y) {
        // Chosen by y, not sy, so the bright and dark halves meet at row 1500 in each exposure
        // while the detail moves.
        const double region = y < kHeight / 2 ? 4.0 : 1.0 / 6.0;
        const int sy = y + dy;
        for (int x = 0; x < kWidth; ++x) {
            const int sx = x + dx;
            // Stays within 15 to 205 before scaling. The last term is a checkerboard of 23 x 17
            // pixel cells; adding 3000 keeps its coordinates positive, since integer division
            // rounds toward zero and would merge the cells on both sides of 0.
            const double radiance = 110.0 + 45.0 * std::sin(0.021 * sx + 0.5) * std::cos(0.013 * sy) +
                                    30.0 * std::sin(0.005 * (sx + 2 * sy)) +
                                    20.0 * ((((sx + 3000) / 23) + ((sy + 3000) / 17)) % 2 == 0 ? 1.0 : -1.0);
            // Clamping comes before the cast, which would otherwise wrap. A radiance of 110 in the
            // upper half gives 440 at ev 0, stored as 255, but 110 at ev -2; in the lower half it
            // gives 18 at ev 0 and 73 at ev 2.
            out[static_cast<size_t>(y) * kWidth + x] =
                    static_cast<uint8_t>(std::clamp(std::lround(radiance * region * gain), 0L, 255L));
        }
    }
    return out;
}

const std::vector<Frame>& hdrBracket() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> v;
        v.push_back(wideRangeFrame(-2.0, 1, -1));
        v.push_back(wideRangeFrame(0.0, 0, 0));
        v.push_back(wideRangeFrame(2.0, -2, 1));
        return v;
    }();
    return frames;
}

// The plainest merge: every byte the rounded mean of the N frames' bytes.
void BM_PlainAverage(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Three frames are the HDR bracket, larger counts come from the night burst, so each average
    // reads the same pictures as the merge it is compared with.
    const std::vector<Frame>& source = n <= 3 ? hdrBracket() : nightBurst();
    std::vector<const uint8_t*> frames;
    for (int i = 0; i < n; ++i) frames.push_back(source[static_cast<size_t>(i) % source.size()].data());
    Frame out(kFrameBytes);
    for (auto _ : state) {
        for (size_t i = 0; i < kFrameBytes; ++i) {
            unsigned sum = 0;
            for (int k = 0; k < n; ++k) sum += frames[k][i];
            // Adding n / 2 rounds to nearest: 10, 11 and 11 sum to 32, and (32 + 1) / 3 is 11. The
            // mean of bytes cannot exceed 255, so the cast loses nothing.
            out[i] = static_cast<uint8_t>((sum + n / 2) / n);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the bytes read from all n inputs, not the bytes written.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes) * n);
}
BENCHMARK(BM_PlainAverage)->Arg(3)->Arg(4)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);

morpho_ImageDataEx imageOf(const Frame& f) {
    morpho_ImageDataEx im{};
    im.width = kWidth;
    im.height = kHeight;
    // The engine's struct has one pointer type for inputs and outputs, hence the cast. Input
    // frames are shared between benchmarks, so only the output may be written through it.
    im.plane[0] = const_cast<uint8_t*>(f.data());
    im.plane[1] = const_cast<uint8_t*>(f.data() + kLumaBytes);
    im.pitch[0] = kWidth;
    im.pitch[1] = kWidth;
    return im;
}

// The HDR plug-in's engine calls for one merge of three exposures: set-up
// in the scratch it asked for, the product configuration's tuning, merge,
// end.
void BM_HdrFusion(benchmark::State& state) {
    const std::vector<Frame>& frames = hdrBracket();
    const int32_t size = morpho_EasyHDR_getBufferSize(kWidth, kHeight, "YUV420_SEMIPLANAR", 4);
    std::vector<uint8_t> scratch(static_cast<size_t>(size));
    Frame out(kFrameBytes);
    morpho_ImageDataEx in[3] = {imageOf(frames[0]), imageOf(frames[1]), imageOf(frames[2])};
    morpho_ImageDataEx* inputs[3] = {&in[0], &in[1], &in[2]};
    morpho_ImageDataEx output = imageOf(out);
    int32_t result = 0;
    int32_t status = 0;
    for (auto _ : state) {
        morpho_EasyHDR context{};
        morpho_EasyHDR_initialize(&context, scratch.data(), size, 4, 0);
        morpho_EasyHDR_setImageFormat(&context, "YUV420_SEMIPLANAR");
        morpho_EasyHDR_setFMSigma(&context, 150);
        morpho_EasyHDR_setGhostDetectionSensitivityLevel(&context, 5);
        morpho_EasyHDR_setGhostRateThreshold(&context, 90);
        morpho_EasyHDR_setReliableRectRateThreshold(&context, 80);
        morpho_EasyHDR_setFMColorCorrectionLevels(&context, 5, 4);
        morpho_EasyHDR_setGhostDetectionShrinkRatio(&context, 4);
        // OR keeps a non-zero code from any iteration, so a later success cannot hide it.
        result |= morpho_EasyHDR_mergeEx(&context, &output, inputs, 3);
        status |= morpho_EasyHDR_getMergeStatus(&context);
        morpho_EasyHDR_finalize(&context);
        benchmark::DoNotOptimize(out.data());
    }
    if (result != MORPHO_OK) state.SkipWithError("mergeEx failed");
    // A merge that gave up (alignment, exposure ratio) only copies a frame.
    if ((status & (MORPHO_EASYHDR_STATUS_ALIGNMENT_FAILURE | MORPHO_EASYHDR_STATUS_EXP_ESTIMATION_FAILURE)) != 0) {
        state.SkipWithError("the merge gave up");
    }
    state.counters["merge_status"] = status;
}
BENCHMARK(BM_HdrFusion)->Unit(benchmark::kMillisecond);

ASVLOFFSCREEN descriptorOf(const Frame& f) {
    ASVLOFFSCREEN d{};
    d.u32PixelArrayFormat = 0x802;
    d.i32Width = kWidth;
    d.i32Height = kHeight;
    d.ppu8Plane[0] = const_cast<uint8_t*>(f.data());
    d.ppu8Plane[1] = const_cast<uint8_t*>(f.data() + kLumaBytes);
    d.pi32Pitch[0] = kWidth;
    d.pi32Pitch[1] = kWidth;
    return d;
}

// One super-night merge of eight frames with the product configuration's
// sharpness (10), in the plug-in's 210 MiB pool.
void BM_NightMerge(benchmark::State& state) {
    const std::vector<Frame>& frames = nightBurst();
    std::vector<uint8_t> pool(0xD200000);
    MHandle mgr = MMemMgrCreate(pool.data(), static_cast<int64_t>(pool.size()));
    MHandle handle = nullptr;
    if (ARC_SN_Init(ARC_SN_MODE_REAR, &handle, mgr) != MOK) {
        state.SkipWithError("ARC_SN_Init failed");
        return;
    }
    ARC_SN_INPUTINFO input{};
    input.lType = 2;
    // The count and last index must match the eight frames of the night burst and the loop that
    // fills the descriptors.
    input.lImgNum = 8;
    input.lLastIndex = 7;
    for (int i = 0; i < 8; ++i) input.InputImages[i] = descriptorOf(frames[static_cast<size_t>(i)]);
    Frame out(kFrameBytes);
    ASVLOFFSCREEN output = descriptorOf(out);
    ARC_SN_PARAM param{};
    param.i32Sharpness = 10;
    MRESULT result = MOK;
    for (auto _ : state) {
        result |= ARC_SN_Process(handle, &input, &output, &param, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    // The handle was made with this memory manager, which itself works in pool, so they are
    // released in that order.
    ARC_SN_Uninit(&handle);
    MMemMgrDestroy(mgr);
    if (result != MOK) state.SkipWithError("ARC_SN_Process failed");
}
BENCHMARK(BM_NightMerge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
