// BokehRenderBench: the defocus render of a 1080p NV12 preview frame through a subject mask, beside libyuv's ARGB box blur of the same frame at the same radius.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <libyuv.h>

#include "KyvDefocusRender.h"

namespace kyv {
namespace {

// Compares the project's defocus render with a libyuv box blur at one size and one radius, so that
// the two times can be read side by side. Scene owns the planes and the mask and lends them out as
// image descriptors; the render benchmark reads one pair of planes and writes the other. The
// libyuv benchmark uses ARGB buffers of its own. Everything is allocated before the loops.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kRadius = 8;
constexpr int32_t kMaskWidth = 640;
constexpr int32_t kMaskHeight = 360;

// A textured NV12 frame and a head-and-shoulders-sized subject mask.
struct Scene {
    Scene() : luma(static_cast<size_t>(kWidth) * kHeight), chroma(static_cast<size_t>(kWidth) * kHeight / 2),
              out(luma.size()), outChroma(chroma.size()), mask(static_cast<size_t>(kMaskWidth) * kMaskHeight) {
        uint32_t seed = 1;
        // The seed runs on from luma into chroma and starts at 1, so each Scene holds the same
        // noise and runs stay comparable.
        for (auto& v : luma) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        for (auto& v : chroma) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        for (int32_t y = 0; y < kMaskHeight; ++y) {
            for (int32_t x = 0; x < kMaskWidth; ++x) {
                // With a 640 x 360 mask the subject covers columns 214 to 425 and rows 73 to 359,
                // reaching the bottom edge.
                const bool subject = x > kMaskWidth / 3 && x < 2 * kMaskWidth / 3 && y > kMaskHeight / 5;
                mask[static_cast<size_t>(y) * kMaskWidth + x] = subject ? 255 : 0;
            }
        }
    }
    // The descriptor only points into the vectors, so they must outlive it and not be resized. The
    // chroma stride equals the luma's because 960 interleaved UV pairs take 1920 bytes.
    Kyv_defocusImage_t image(std::vector<uint8_t>& y, std::vector<uint8_t>& uv) {
        Kyv_defocusImage_t i;
        i.luma = y.data();
        i.lumaStride = kWidth;
        i.chroma = uv.data();
        i.chromaStride = kWidth;
        i.width = kWidth;
        i.height = kHeight;
        return i;
    }
    // The order matters: out and outChroma take their sizes from luma and chroma, which must be
    // constructed first.
    std::vector<uint8_t> luma, chroma, out, outChroma, mask;
};

void BM_DefocusRender_1080p(benchmark::State& state) {
    Scene scene;
    KyvDefocusRender render;
    const Kyv_defocusImage_t src = scene.image(scene.luma, scene.chroma);
    const Kyv_defocusImage_t dst = scene.image(scene.out, scene.outChroma);
    for (auto _ : state) {
        const bool ok = render.render(src, scene.mask.data(), kMaskWidth, kMaskHeight, kRadius, 0, dst);
        if (!ok) state.SkipWithError("render refused");
        benchmark::DoNotOptimize(scene.out.data());
    }
}
BENCHMARK(BM_DefocusRender_1080p)->Unit(benchmark::kMillisecond);

void BM_ReferenceBoxBlur_1080p(benchmark::State& state) {
    std::vector<uint8_t> argb(static_cast<size_t>(kWidth) * kHeight * 4, 0x80);
    std::vector<uint8_t> out(argb.size());
    // Room for running sums, four ints per pixel, over 2 * 8 + 2 = 18 rows: 1920 * 4 * 18 =
    // 138,240 ints. The size follows kRadius, and the stride passed for it below counts ints, not
    // bytes.
    std::vector<int32_t> cumsum(static_cast<size_t>(kWidth) * 4 * (2 * kRadius + 2));
    for (auto _ : state) {
        const int rc = libyuv::ARGBBlur(argb.data(), kWidth * 4, out.data(), kWidth * 4, cumsum.data(), kWidth * 4,
                                        kWidth, kHeight, kRadius);
        if (rc != 0) state.SkipWithError("ARGBBlur failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ReferenceBoxBlur_1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kyv

BENCHMARK_MAIN();
