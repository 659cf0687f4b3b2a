// FotonationBeautyBench: the FotoNation beauty capture process at 12 MP with one 1000 x 1000 face, beside the frame copy and the calls its engine makes (face finder, skin retouch).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchPortrait.h"
#include "FNVfbEngineHAL.h"
#include "KyvFotonationBeautyWrapper.h"
#include "KyvSkinRetouch.h"

namespace kyv {
namespace {

// Level 7's face values as the benchmark configures them.
constexpr int32_t kSmooth = 60, kToning = 30;

// Built on the first call and kept for the life of the process, so the portrait is scaled once and
// the benchmarks share it. A null result is kept as well: with the fixture or cascade missing,
// each benchmark here finds null and skips before it touches a buffer.
const sp<KyvPixelFrameData>& input() {
    static const sp<KyvPixelFrameData> frame = bench::makePortrait12MP(KYV_PORTRAIT_LUMA);
    return frame;
}

// Takes the same arguments as the frame makePortrait12MP creates, so an output and input() share
// one layout: 4000 x 3000 = 12,000,000 luma bytes and half as many of chroma, both at a stride of
// 4000.
sp<KyvPixelFrameData> newFrame() {
    return KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, bench::kWidth,
                                             bench::kHeight, bench::kWidth);
}

std::vector<Kyv_Rect_t> findFaces(KyvFaceFinder& finder, const uint8_t* luma) {
    std::vector<Kyv_Rect_t> faces;
    finder.find(luma, bench::kWidth, bench::kWidth, bench::kHeight, 10, &faces);
    return faces;
}

void BM_FrameCopy_12MP(benchmark::State& state) {
    if (input() == nullptr) return state.SkipWithError("portrait fixture or face cascade missing");
    // Allocated ahead of the loop, so that the time is the copy's alone.
    sp<KyvPixelFrameData> out = newFrame();
    for (auto _ : state) benchmark::DoNotOptimize(out->copyBuffers(input()));
}
BENCHMARK(BM_FrameCopy_12MP)->Unit(benchmark::kMillisecond);

// The engine's OpenCV call: the face finder on the 12 MP luma.
void BM_FaceFinder_12MP(benchmark::State& state) {
    if (input() == nullptr) return state.SkipWithError("portrait fixture or face cascade missing");
    KyvFaceFinder finder;
    finder.loadDefault();
    std::vector<Kyv_Rect_t> faces;
    for (auto _ : state) faces = findFaces(finder, input()->getLumaBuffer()->getData());
    state.counters["faces"] = static_cast<double>(faces.size());
    // The portrait is scaled to a face 1000 wide, so a value far from that means the finder
    // settled on something else in the frame.
    state.counters["faceSide"] = faces.empty() ? 0.0 : faces[0].width;
}
BENCHMARK(BM_FaceFinder_12MP)->Unit(benchmark::kMillisecond);

// ... and its skin retouch of the face found.
void BM_SkinRetouch_Face_12MP(benchmark::State& state) {
    if (input() == nullptr) return state.SkipWithError("portrait fixture or face cascade missing");
    KyvFaceFinder finder;
    finder.loadDefault();
    const std::vector<Kyv_Rect_t> faces = findFaces(finder, input()->getLumaBuffer()->getData());
    if (faces.empty()) return state.SkipWithError("no face found");
    sp<KyvPixelFrameData> out = newFrame();
    // The retouch is given the luma of this copy, which leaves the shared input() as it was for
    // the other benchmarks.
    out->copyBuffers(input());
    uint8_t* luma = out->getLumaBuffer()->getData();
    for (auto _ : state) {
        // The strengths, 60 and 30, are the ones the wrapper benchmark puts in its configuration,
        // so this time can be set against that of the whole process.
        benchmark::DoNotOptimize(KyvSkinRetouch::soften(luma, bench::kWidth, bench::kWidth, bench::kHeight, faces[0], kSmooth));
        benchmark::DoNotOptimize(KyvSkinRetouch::whiten(luma, bench::kWidth, bench::kWidth, bench::kHeight, faces[0], kToning));
    }
}
BENCHMARK(BM_SkinRetouch_Face_12MP)->Unit(benchmark::kMillisecond);

// The wrapper's capture process at level 7 on the engine the first capture
// created (copy, configuration, resume, face finder, retouch, pause).
void BM_FotonationBeautyProcess_12MP(benchmark::State& state) {
    if (input() == nullptr) return state.SkipWithError("portrait fixture or face cascade missing");
    auto config = std::make_shared<Kyv_FNBeautyShotConfig_t>(KYV_ALGO_BEAUTY_FOTONATION);
    config->enable = true;
    config->beautyParams.mode = 1;
    config->beautyParams.level = 7;
    config->beautyParams.active = true;
    // Levels count from 1 and rows from 0, so level 7 has row 7 - 1 = 6; a change of the level
    // above must move this index too. Smoothing takes the face slot and toning the one after it.
    config->manualLevels[6][Kyv_FNBeautyShotConfig_t::KYV_FN_CAPTURE_FACE_SLOT] = kSmooth;
    config->manualLevels[6][Kyv_FNBeautyShotConfig_t::KYV_FN_CAPTURE_FACE_SLOT + 1] = kToning;
    auto in = sp<KyvFotonationBeautyInParams>::make();
    in->mConfig = config;
    auto wrapper = sp<KyvFotonationBeautyWrapper>::make(
            nullptr, sp<KyvFotonationBeautyInterface>::make(KYV_ALGO_BEAUTY_FOTONATION, "KyvFotonationBeautyInterface",
                                                            "00.00.000", in, sp<KyvFotonationBeautyOutParams>::make()));
    sp<KyvPixelFrameData> out = newFrame();
    wrapper->setupInputOutputFrames({input()}, {}, {out});
    wrapper->setFaceCount(1);
    for (auto _ : state) {
        // Inside the loop, so the time of prepare counts towards each capture.
        wrapper->prepare();
        benchmark::DoNotOptimize(wrapper->process());
    }
    Kyv_AlgStatusMeta_t meta;
    wrapper->getAlgStatusMeta(meta);
    // Fetched while the wrapper still exists, because the engine is destroyed only after the
    // wrapper has been let go.
    VFB_ENGINE* engine = wrapper->getVfbEngine();
    // Read after the loop, and all three must hold; otherwise the benchmark reports an error
    // instead of the time of a capture in which the engine did no work.
    const bool ran = wrapper->isActiveFrameProcessing() && meta.lastVendorResult == 0 && engine != nullptr;
    wrapper.clear();
    if (engine != nullptr) engine->Destroy();
    if (!ran) state.SkipWithError("libFNVfbEngineHAL.so not found (LD_LIBRARY_PATH) or the engine failed");
}
BENCHMARK(BM_FotonationBeautyProcess_12MP)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kyv

BENCHMARK_MAIN();
