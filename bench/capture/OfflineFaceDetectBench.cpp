// Offline face detection of a 12 MP frame (the astronaut portrait stretched to 4000 x 3000): the on-demand
// detection through the adapter and the plug-in (contiguous copy, handle, records) beside the library's own
// detection call on the same image.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "KyvOfflineFaceDetectOnDemand.h"
#include "KyvTestPng.h"
#include "kyv_qc_fd_offline.h"

namespace kyv {
namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

// The same NV12 image for both benchmarks, made once.
test::Nv12Frame& portrait12MP() {
    static test::Nv12Frame frame = test::astronautNv12(kWidth, kHeight);
    return frame;
}

void BM_OfflineFaceDetectOnDemand12MP(benchmark::State& state) {
    test::Nv12Frame& image = portrait12MP();
    const sp<KyvPixelFrameData> frame = image.data.empty() ? nullptr : test::toPixelFrame(image, 1000);
    if (frame == nullptr) {
        state.SkipWithError("astronaut.png is missing");
        return;
    }
    size_t faces = 0;
    for (auto _ : state) {
        std::shared_ptr<Kyv_OfflineFaceDetectResults_Vndr1_t> results;
        if (KyvOfflineFaceDetectOnDemand::process(frame, results, false, true, 10, 1) != 0 || !results) {
            state.SkipWithError("detection failed");
            return;
        }
        faces = results->mFaces.size();
        benchmark::DoNotOptimize(results.get());
    }
    state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_OfflineFaceDetectOnDemand12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library's detection call alone: the image already contiguous, the
// handle made once.
void BM_QcFdProcess12MP(benchmark::State& state) {
    test::Nv12Frame& image = portrait12MP();
    if (image.data.empty()) {
        state.SkipWithError("astronaut.png is missing");
        return;
    }
    void* handle = nullptr;
    const int32_t maxFaces = 10;
    if (QcFdCreate(&handle, &maxFaces) != 0) {
        state.SkipWithError("QcFdCreate failed");
        return;
    }
    for (auto _ : state) {
        if (QcFdProcess(handle, image.data.data(), image.stride, image.height) != 0) {
            state.SkipWithError("QcFdProcess failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["faces"] = static_cast<double>(static_cast<const uint8_t*>(handle)[QC_FD_NUM_FACES_OFFSET]);
    QcFdDestroy(&handle);
}
BENCHMARK(BM_QcFdProcess12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kyv
