// RelightingBench: the relighting capture process at 12 MP with one 1000 x 1000 face, beside the frame copy and the OpenCV call its library makes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchPortrait.h"
#include "KyvQuorinRelightingWrapper.h"
#include "QuorinRelightingWrapperCore.h"

namespace kyv {
namespace {

// Times three things on one shared 12 MP portrait: a plain frame copy, the face finder alone, and
// the whole relighting capture through its wrapper. The portrait is made on the first call here
// and kept, null included, so each benchmark checks it before use and skips when it is missing.
// Outputs, finder and wrapper are set up before the timed loops, which leaves only the repeated
// work in the figures. The copy and the finder serve as yardsticks for how much of the capture's
// time is its own.
const sp<KyvPixelFrameData>& input() {
    static const sp<KyvPixelFrameData> frame = bench::makePortrait12MP(KYV_PORTRAIT_LUMA);
    return frame;
}

sp<KyvPixelFrameData> newFrame() {
    return KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, bench::kWidth,
                                             bench::kHeight, bench::kWidth);
}

void BM_FrameCopy_12MP(benchmark::State& state) {
    if (input() == nullptr) return state.SkipWithError("portrait fixture or face cascade missing");
    sp<KyvPixelFrameData> out = newFrame();
    for (auto _ : state) benchmark::DoNotOptimize(out->copyBuffers(input()));
}
BENCHMARK(BM_FrameCopy_12MP)->Unit(benchmark::kMillisecond);

// The library's OpenCV call: the face finder on the 12 MP luma.
void BM_FaceFinder_12MP(benchmark::State& state) {
    if (input() == nullptr) return state.SkipWithError("portrait fixture or face cascade missing");
    KyvFaceFinder finder;
    finder.loadDefault();
    std::vector<Kyv_Rect_t> faces;
    for (auto _ : state) {
        // The same vector is passed on each pass, and the counters below read what the last pass
        // left in it.
        finder.find(input()->getLumaBuffer()->getData(), bench::kWidth, bench::kWidth, bench::kHeight, 10, &faces);
    }
    state.counters["faces"] = static_cast<double>(faces.size());
    state.counters["faceSide"] = faces.empty() ? 0.0 : faces[0].width;
}
BENCHMARK(BM_FaceFinder_12MP)->Unit(benchmark::kMillisecond);

// The capture wrapper's process with the soft light (light, detection,
// relighting into the output frame).
void BM_RelightingCaptureProcess_12MP(benchmark::State& state) {
    if (input() == nullptr) return state.SkipWithError("portrait fixture or face cascade missing");
    const std::string model = "/tmp/kyv-bench-relight.model";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and is complete before init runs.
    std::ofstream(model) << "1 1.5 1.5 0\n";
    auto config = std::make_shared<Kyv_Relighting_Config_t>(KYV_ALGO_RELIGHTING);
    config->enable = true;
    config->initDynamicParams();
    config->setRelightingType("soft");
    const std::string cascade = KyvFaceFinder::defaultCascadePath();
    config->setModelPaths(cascade, cascade, model, "/tmp");
    auto in = sp<KyvQuorinRelightingInParams>::make();
    in->mConfig = config;
    in->mCameraId = "0";
    auto wrapper = sp<KyvQuorinRelightingWrapper>::make(
            nullptr, sp<KyvRelightingInterface>::make(KYV_ALGO_RELIGHTING, "KyvRelightingInterface", "00.00.000", in,
                                                      sp<KyvQuorinRelightingOutParams>::make()));
    sp<KyvPixelFrameData> out = newFrame();
    // Loading happens here, outside the timed loop, and must succeed before frames are handed
    // over.
    const bool ready = wrapper->init() == KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
    // Removed before the result is looked at, so the file goes on the failure path too. Nothing
    // after init can count on that path.
    std::remove(model.c_str());
    if (!ready) return state.SkipWithError("libMegviiHum.so not found (LD_LIBRARY_PATH) or a model did not load");
    wrapper->setupInputOutputFrames({input()}, {}, {out});
    wrapper->setOrientation(0);
    for (auto _ : state) {
        wrapper->prepare();
        benchmark::DoNotOptimize(wrapper->process());
    }
    // Read from the capture core after the loop; a count of 0 would mean that the time covers a
    // capture without a face to light.
    state.counters["faces"] = KyvQuorinRelightingWrapper::getCaptureCore()->getFaceCount();
}
BENCHMARK(BM_RelightingCaptureProcess_12MP)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kyv

BENCHMARK_MAIN();
