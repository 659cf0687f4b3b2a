// DepthBench: disparity map and bokeh render of the stereo core at 12 MP, and the real-time preview bokeh of a 1080p pair, each beside libyuv's ARGB box blur of the same frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <libyuv.h>

#include "KyvAdvBuffer.h"
#include "KyvQuorinRTBokehWrapper.h"
#include "KyvRTBokeh.h"
#include "KyvRTDepthBokehInitThread.h"
#include "KyvRTDepthThread.h"
#include "KyvStereoBokeh.h"
#include "KyvStereoMatcher.h"
#include "KyvStereoPairSource.h"
#include "QuorinDoF.h"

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

// The matcher's settings for the 12 MP pair. Scaled to 12 MP the pair's
// disparities reach 5.4 times its native ones (up to 60): at a working
// width of 1000 a third of its known pixels would need more than the 64
// levels searched, and the map timed would be that much wrong. At a working
// side of 768 (666 x 500) every known disparity lies within 54.
Kyv_stereoParams_t matcherParams() {
    Kyv_stereoParams_t params;
    params.maxWorkingSide = 768;
    return params;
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
                                                     matcherParams(), map);
        benchmark::DoNotOptimize(rc);
    }
}
BENCHMARK(BM_DepthMap_12MP)->Unit(benchmark::kMillisecond);

void BM_BokehRender_12MP(benchmark::State& state) {
    const Pair& p = pair();
    Kyv_disparityMap_t map;
    KyvStereoMatcher::compute(imageOf(p.left), imageOf(p.right), Kyv_stereoAlignment_t(), matcherParams(), map);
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

constexpr int32_t kPreviewWidth = 1920;
constexpr int32_t kPreviewHeight = 1080;

// The synthetic pair at 1080p, made once.
struct PreviewPair {
    sp<KyvPixelFrameData> left;
    sp<KyvPixelFrameData> right;
    PreviewPair() {
        auto source = KyvStereoPairSource::synthetic(kPreviewWidth, kPreviewHeight, 7);
        left = source->renderLeft(kPreviewWidth, kPreviewHeight);
        right = source->renderRight(kPreviewWidth, kPreviewHeight);
    }
};
const PreviewPair& previewPair() {
    static const PreviewPair p;
    return p;
}

// An owner that takes every callback and never cancels.
struct QuietOwner : KyvAlgWrapperParent {
    bool isCanceled() override { return false; }
    void postCallbackRTDepth(DEPTH_ERROR_TYPE) override {}
    void postCallbackBestShotVideo(int64_t, int64_t, int32_t) override {}
    bool setRefocusPosition(int64_t, Kyv_Refocus_Pos_t) override { return true; }
};

void BM_RTBokehRender_1080p(benchmark::State& state) {
    // Our depth-of-field library is linked and in use, so the plug-in's
    // loader finds it by its bare name.
    QuorinOpenclBuf_destroy(QuorinOpenclBuf_create());
    const PreviewPair& p = previewPair();
    auto config = std::make_shared<Kyv_RtBokeh_Config_t>();
    config->enable = true;
    config->activeMode = 1;
    config->userMode = 1;
    config->previewWidth = kPreviewWidth;
    config->previewHeight = kPreviewHeight;
    config->depthDownsampleRate = 2;
    config->depthEveryNFrame = 1000000;  // one depth map, published before the timed frames
    config->disparityOffset = 2.0f;
    config->blurStrength = 100;
    config->bokehBlurLevelMapping = {1.0f};
    config->currentBlurLevel = 1;
    auto in = sp<KyvQuorinRTBokehInParams>::make();
    in->mConfig = config;
    in->mAveragedLux = 100.0f;
    in->mSnapshotWidth = 4000;
    in->mSnapshotHeight = 3000;
    QuietOwner owner;
    auto wrapper = sp<KyvQuorinRTBokehWrapper>::make(
            &owner, sp<KyvQuorinRTBokehInterface>::make(29, "KyvRtBokehInterface", "00.00.000", in,
                                                        sp<KyvQuorinRTBokehOutParams>::make()));
    sp<KyvPixelFrameData> render = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12,
                                                                     0, kPreviewWidth, kPreviewHeight, kPreviewWidth);
    wrapper->setupInputOutputFrames({p.left}, {p.right}, {render});
    // Start-up: kernels, rectification, the depth frame and its map.
    for (int f = 0; f < 6 && (render->getProcessedEvents() & 1) == 0; ++f) {
        wrapper->prepare();
        wrapper->process();
        const sp<KyvRTBokeh>& e = wrapper->engine();
        if (e->bokehInitThread() != nullptr) e->bokehInitThread()->waitForIdle();
        if (e->depthThread() != nullptr) e->depthThread()->waitForIdle();
    }
    if ((render->getProcessedEvents() & 1) == 0) {
        state.SkipWithError("the real-time bokeh renders nothing (libQuorinDoF.so missing?)");
        return;
    }
    for (auto _ : state) {
        const auto rc = wrapper->process();
        benchmark::DoNotOptimize(rc);
    }
}
BENCHMARK(BM_RTBokehRender_1080p)->Unit(benchmark::kMillisecond);

void BM_ReferenceBoxBlur_1080p(benchmark::State& state) {
    const PreviewPair& p = previewPair();
    std::vector<uint8_t> argb(static_cast<size_t>(kPreviewWidth) * kPreviewHeight * 4), out(argb.size());
    libyuv::NV12ToARGB(p.left->getLumaBuffer()->getData(), p.left->getStride(), p.left->getChromaBuffer()->getData(),
                       p.left->getStride(), argb.data(), kPreviewWidth * 4, kPreviewWidth, kPreviewHeight);
    constexpr int kRadius = 8;
    std::vector<int32_t> cumsum(static_cast<size_t>(kPreviewWidth) * 4 * (2 * kRadius + 2));
    for (auto _ : state) {
        const int rc = libyuv::ARGBBlur(argb.data(), kPreviewWidth * 4, out.data(), kPreviewWidth * 4, cumsum.data(),
                                        kPreviewWidth * 4, kPreviewWidth, kPreviewHeight, kRadius);
        benchmark::DoNotOptimize(rc);
    }
}
BENCHMARK(BM_ReferenceBoxBlur_1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kyv

BENCHMARK_MAIN();
