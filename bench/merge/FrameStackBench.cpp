// Benchmarks of the stabilised merge of six and the focus stack of four 12 MP NV12 frames (beside BM_PlainAverage of the same counts).
#include <algorithm>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "KyvTestBurst.h"
#include "morpho_image_stabilizer5.h"
#include "ubifocus.h"

namespace {

// Times two 12 MP engine paths on one shared set of synthetic NV12 frames. The frames are rendered
// on first use and kept, so neither benchmark times their making. The stabiliser path sets up,
// fills, reads and finalises a fresh context in each iteration; the focus path aligns the first
// four frames as a chain and then merges the aligned copies. Each publishes a counter from its
// last iteration, which tells whether the timed work really succeeded.
constexpr int kStackWidth = 4000;
constexpr int kStackHeight = 3000;
constexpr size_t kStackLuma = static_cast<size_t>(kStackWidth) * kStackHeight;

struct Nv12 {
    std::vector<uint8_t> y;
    std::vector<uint8_t> uv;
    // The planes point into this object's own vectors, so the result holds only while they are
    // neither resized nor destroyed. Both pitches are 4000 because a chroma row is 2000 pairs of
    // two bytes.
    morpho_ImageDataEx image() { return {kStackWidth, kStackHeight, {y.data(), uv.data(), nullptr}, {kStackWidth, kStackWidth, 0}}; }
};

Nv12 chart(int dx, int dy, uint32_t seed) {
    kyv::burst_test::BurstFrame f = kyv::burst_test::renderChart(kStackWidth, kStackHeight, dx, dy, 1.0, 8.0, seed);
    return {std::move(f.luma), std::move(f.chroma)};
}

// Six frames of the burst chart, noise sigma 8, shifted by up to 6 pixels.
std::vector<Nv12>& burst() {
    static std::vector<Nv12> frames = [] {
        // Offsets from the unshifted chart. The focus stack aligns neighbours and so meets larger
        // steps: from (5, -3) to (-6, 2) is (-11, 5).
        const int shifts[][2] = {{0, 0}, {5, -3}, {-6, 2}, {3, 6}, {-4, -5}, {6, 4}};
        std::vector<Nv12> v;
        for (int i = 0; i < 6; ++i) v.push_back(chart(shifts[i][0], shifts[i][1], 40 + static_cast<uint32_t>(i)));
        return v;
    }();
    return frames;
}

// The engine's calls as the stabiliser plug-in makes them: set-up in the
// scratch it asks for, the row's settings, start, six frames, result.
void BM_StabiliserMerge(benchmark::State& state) {
    std::vector<Nv12>& frames = burst();
    const int n = static_cast<int>(frames.size());
    const int32_t size = morpho_ImageStabilizer5_getBufferSize(kStackWidth, kStackHeight, n, "YUV420_SEMIPLANAR");
    std::vector<uint8_t> scratch(static_cast<size_t>(size));
    Nv12 out{std::vector<uint8_t>(kStackLuma), std::vector<uint8_t>(kStackLuma / 2)};
    int32_t merged = 0;
    for (auto _ : state) {
        // Set-up and finalize stay inside the loop because every iteration reuses the same
        // scratch, so their cost is part of the time.
        morpho_ImageStabilizer5 context{};
        morpho_ImageStabilizer5_initialize(&context, scratch.data(), size, kStackWidth, kStackHeight, n);
        morpho_ImageStabilizer5_setObjBlurDetectionLevel(&context, 0.5);
        morpho_ImageStabilizer5_setLumaNoiseReductionCoeff(&context, 0.3f);
        morpho_ImageStabilizer5_setSharpnessEnhanceLevel(&context, 2);
        morpho_ImageStabilizer5_setSharpnessEnhanceScales(&context, 1.0, 1.0);
        morpho_ImageDataEx output = out.image();
        morpho_ImageStabilizer5_startEx(&context, &output, n);
        for (Nv12& f : frames) {
            morpho_ImageDataEx im = f.image();
            morpho_ImageStabilizer5_addImageEx(&context, &im);
        }
        const int32_t rc = morpho_ImageStabilizer5_getResult(&context);
        merged = 0;
        // A failed result skips the queries and leaves the count at 0.
        for (int i = 0; i < n && rc == 0; ++i) {
            // Starts at a value that does not count, so a frame is counted only if the call stores
            // 0.
            int32_t status = 1;
            morpho_ImageStabilizer5_getMergeStatus(&context, &status, i);
            merged += status == 0 ? 1 : 0;
        }
        morpho_ImageStabilizer5_finalize(&context);
        benchmark::DoNotOptimize(out.y.data());
    }
    state.counters["merged"] = merged;
}
BENCHMARK(BM_StabiliserMerge)->Unit(benchmark::kMillisecond);

// The focus stack of four frames as the ZodArize engine makes it: frames 1
// to 3 aligned each to its predecessor, then the merge.
void BM_FocusStack(benchmark::State& state) {
    std::vector<Nv12>& frames = burst();
    constexpr int n = 4;
    std::vector<std::vector<uint8_t>> alignedY(n, std::vector<uint8_t>(kStackLuma)), alignedUV(n, std::vector<uint8_t>(kStackLuma / 2));
    std::vector<uint8_t> depth(kStackLuma), resultY(kStackLuma), resultUV(kStackLuma / 2);
    bool ok = false;
    for (auto _ : state) {
        // Frame 0 is the reference and gets the identity; the other rows start as zeros and are
        // handed to the alignment calls below.
        double transforms[n][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        std::vector<const uint8_t*> lumas{frames[0].y.data()}, chromas{frames[0].uv.data()};
        std::vector<const double*> t{transforms[0]};
        ok = true;
        for (int i = 1; i < n; ++i) {
            // Each call takes two unaligned neighbours plus the predecessor's transform, so the
            // order of i matters. After a failure the && skips the remaining alignments and the
            // merge, while the pointer lists still grow to four entries.
            ok = ok && zodArize_zqBYWDMIHn(frames[i - 1].y.data(), frames[i - 1].uv.data(), kStackWidth, kStackWidth,
                                           frames[i].y.data(), frames[i].uv.data(), kStackWidth, kStackWidth,
                                           kStackWidth, kStackHeight, transforms[i - 1], alignedY[i].data(),
                                           alignedUV[i].data(), kStackWidth, kStackWidth, transforms[i]);
            lumas.push_back(alignedY[i].data());
            chromas.push_back(alignedUV[i].data());
            t.push_back(transforms[i]);
        }
        uint32_t crop[4], size[2];
        ok = ok && zodArize_mAY9ra2Nfv(lumas.data(), chromas.data(), n, kStackWidth, kStackWidth, kStackWidth,
                                       kStackHeight, t.data(), depth.data(), kStackWidth, &crop[0], &crop[1], &crop[2],
                                       &crop[3], &size[0], &size[1], resultY.data(), resultUV.data(), kStackWidth,
                                       kStackWidth);
        benchmark::DoNotOptimize(resultY.data());
    }
    state.counters["ok"] = ok ? 1 : 0;
}
BENCHMARK(BM_FocusStack)->Unit(benchmark::kMillisecond);

}  // namespace
