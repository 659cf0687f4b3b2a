// Benchmarks of the selective-colour capture engine on a 12 MP frame, beside the plain C++ form of its kernels.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "Kyv_SelectiveColor_Config_t.h"
#include "QuorinSelectiveColor.h"
#include "QuorinSelectiveColorReference.h"

namespace kyv {
namespace {

// Times one full selective-colour pass over the same synthetic 4000 x 3000 frame in two ways:
// through the OpenCL engine and through the reference functions. Both benchmarks build their input
// with BenchFrame, take the red selection from red() and use the same threshold, so their times
// can be compared. Each makes its buffers and runs one untimed pass before its loop, which leaves
// only repeated frame processing in the measurement.
constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;
constexpr float kThreshold = 0.02f;

// A 4:2:0 frame whose chroma sweeps the plane, so that part of it is kept.
struct BenchFrame {
    std::vector<uint8_t> luma = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight);
    std::vector<uint8_t> chroma = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight / 2);

    BenchFrame() {
        // The cast keeps the low 8 bits, so the diagonal luma ramp wraps: the last pixel gives 444
        // + 428 = 872, stored as 104.
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) luma[y * kWidth + x] = static_cast<uint8_t>(x / 9 + y / 7);
        for (uint32_t y = 0; y < kHeight / 2; ++y) {
            for (uint32_t x = 0; x < kWidth; x += 2) {
                // Chroma is interleaved in pairs, one per 2 x 2 luma block. The first byte rises
                // with x and the second with y, each from 16 to 239: at x = 3998, 16 + 223.
                chroma[y * kWidth + x] = static_cast<uint8_t>(16 + (x * 224) / kWidth);
                chroma[y * kWidth + x + 1] = static_cast<uint8_t>(16 + (y * 448) / kHeight);
            }
        }
    }
    // The view points into this frame's vectors, so the frame must outlive it.
    QuorinSelectiveColor::ZSLBuffers_t view() { return {kWidth, kHeight, kWidth, luma.data(), chroma.data()}; }
};

struct Red {
    float luma, cr, cb;
};
// Goes through the configuration record's own RGB conversion, so the benchmarks do not hard-code
// luma and chroma values.
Red red() {
    Kyv_SelectiveColor_Config_t record;
    record.enable = true;
    record.updateSelectiveColorSelection(255, 0, 0);
    return {record.lumaSelection.load(), record.redDifferenceSelection.load(),
            record.blueDifferenceSelection.load()};
}

void BM_SelectiveColor_12MP_OpenCl(benchmark::State& state) {
    QuorinSelectiveColor::Histogram dominant{};
    dominant[0xF5] = 1500;
    QuorinSelectiveColor::setHistogram(dominant);
    BenchFrame in;
    BenchFrame out;
    QuorinSelectiveColor engine(KYV_ALGO_SELECTIVE_COLOR);
    if (!engine.init(static_cast<int>(kWidth), static_cast<int>(kHeight), static_cast<int>(kWidth), Kyv_TEvent_t{})) {
        state.SkipWithError("OpenCL set-up failed");
        return;
    }
    const Red colour = red();
    auto inView = in.view();
    auto outView = out.view();
    // The driver compiles the kernels for the device at their first launch.
    if (engine.processImages(inView, outView, kThreshold, colour.luma, colour.cr, colour.cb) != 0) {
        state.SkipWithError("processImages");
        return;
    }
    for (auto _ : state) {
        if (engine.processImages(inView, outView, kThreshold, colour.luma, colour.cr, colour.cb) != 0) {
            state.SkipWithError("processImages");
            return;
        }
        benchmark::ClobberMemory();
    }
}
// Wall time is needed because CPU time would miss work done on the OpenCL device.
BENCHMARK(BM_SelectiveColor_12MP_OpenCl)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SelectiveColor_12MP_CxxForm(benchmark::State& state) {
    BenchFrame in;
    BenchFrame out;
    const Red colour = red();
    auto inView = in.view();
    QuorinSelectiveColorReference::Planes planes;  // made once, as the engine's buffers are
    QuorinSelectiveColorReference::processFrame(inView, out.view(), kThreshold, colour.cr, colour.cb, true, planes);
    for (auto _ : state) {
        QuorinSelectiveColorReference::processFrame(inView, out.view(), kThreshold, colour.cr, colour.cb, true,
                                                    planes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SelectiveColor_12MP_CxxForm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kyv

BENCHMARK_MAIN();
