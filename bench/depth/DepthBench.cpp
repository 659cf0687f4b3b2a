// DepthBench: disparity map and bokeh render of the stereo core at 12 MP, beside libyuv's ARGB box blur of the same frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <libyuv.h>

#include "KyvAdvBuffer.h"
#include "KyvStereoBokeh.h"
#include "KyvStereoMatcher.h"
#include "KyvStereoPairSource.h"

namespace kyv {
namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

Kyv_stereoImage_t imageOf(const sp<KyvPixelFrameData>& f) {
    Kyv_stereoImage_t i;
    i.luma = f->getLumaBuffer()->getData();
    i.lumaStride = f->getStride();
    i.chroma = f->getChromaBuffer()->getData();
    i.chromaStride = f->getStride();
    i.width = f->getWidth();
    i.height = f->getHeight();
    return i;
}

// The motorcycle pair at 12 MP, made once.
struct Pair {
    sp<KyvPixelFrameData> left;
    sp<KyvPixelFrameData> right;
    Pair() {
        auto source = KyvStereoPairSource::motorcycle();
        if (!source->isValid()) {
            std::fprintf(stderr, "the motorcycle pair is missing (scripts/install-deps)\n");
            std::exit(1);
        }
        left = source->renderLeft(kWidth, kHeight);
        right = source->renderRight(kWidth, kHeight);
    }
};
const Pair& pair() {
    static const Pair p;
    return p;
}

void BM_DepthMap_12MP(benchmark::State& state) {
    const Pair& p = pair();
    Kyv_disparityMap_t map;
    for (auto _ : state) {
        const int32_t rc = KyvStereoMatcher::compute(imageOf(p.left), imageOf(p.right), Kyv_stereoAlignment_t(),
                                                     Kyv_stereoParams_t(), map);
        benchmark::DoNotOptimize(rc);
    }
}
BENCHMARK(BM_DepthMap_12MP)->Unit(benchmark::kMillisecond);

void BM_BokehRender_12MP(benchmark::State& state) {
    const Pair& p = pair();
    Kyv_disparityMap_t map;
    KyvStereoMatcher::compute(imageOf(p.left), imageOf(p.right), Kyv_stereoAlignment_t(), Kyv_stereoParams_t(), map);
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    Kyv_stereoTarget_t t;
    t.luma = out.data();
    t.lumaStride = kWidth;
    t.chroma = out.data() + static_cast<size_t>(kWidth) * kHeight;
    t.chromaStride = kWidth;
    t.width = kWidth;
    t.height = kHeight;
    Kyv_bokehParams_t params;
    params.focusX = 2050;
    params.focusY = 2080;
    params.strength = 0.24f;
    params.maxRadius = 32.0f;
    for (auto _ : state) {
        const int32_t rc = KyvStereoBokeh::render(imageOf(p.left), map, params, t);
        benchmark::DoNotOptimize(rc);
    }
}
BENCHMARK(BM_BokehRender_12MP)->Unit(benchmark::kMillisecond);

void BM_ReferenceBoxBlur_12MP(benchmark::State& state) {
    const Pair& p = pair();
    std::vector<uint8_t> argb(static_cast<size_t>(kWidth) * kHeight * 4), out(argb.size());
    libyuv::NV12ToARGB(p.left->getLumaBuffer()->getData(), kWidth, p.left->getChromaBuffer()->getData(), kWidth,
                       argb.data(), kWidth * 4, kWidth, kHeight);
    constexpr int kRadius = 8;
    std::vector<int32_t> cumsum(static_cast<size_t>(kWidth) * 4 * (2 * kRadius + 2));
    for (auto _ : state) {
        const int rc = libyuv::ARGBBlur(argb.data(), kWidth * 4, out.data(), kWidth * 4, cumsum.data(), kWidth * 4,
                                        kWidth, kHeight, kRadius);
        benchmark::DoNotOptimize(rc);
    }
}
BENCHMARK(BM_ReferenceBoxBlur_12MP)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kyv

BENCHMARK_MAIN();
