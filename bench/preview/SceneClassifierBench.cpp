// The scene classifier's work per preview frame: a full classification (votes, the weighed 30-frame history, auto
// HDR, the flat-scene attribute, the scene properties) beside a memcpy of a 1080p NV12 preview frame in one run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "KyvCaptureFeatures.h"
#include "KyvSceneClassifier.h"
#include "KyvSceneTestSupport.h"
#include "Kyv_sceneClassifier_config_t.h"

namespace kyv {
namespace {

constexpr int32_t kPreviewWidth = 1920;
constexpr int32_t kPreviewHeight = 1080;
constexpr int32_t kHistoryFrames = 30;
constexpr int64_t kFrameNs = 33333333;

void BM_MemcpyPreview1080p(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(kPreviewWidth) * kPreviewHeight * 3 / 2;
    std::vector<uint8_t> src(bytes, 7);
    std::vector<uint8_t> dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyPreview1080p)->Unit(benchmark::kMicrosecond);

// Wall-clock ns of one 1080p NV12 memcpy (median of a few), for the ratio counter.
double memcpyNs() {
    const size_t bytes = static_cast<size_t>(kPreviewWidth) * kPreviewHeight * 3 / 2;
    std::vector<uint8_t> src(bytes, 7);
    std::vector<uint8_t> dst(bytes);
    std::vector<int64_t> runs;
    for (int i = 0; i < 21; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
        runs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                               .count());
    }
    std::sort(runs.begin(), runs.end());
    return static_cast<double>(runs[runs.size() / 2]);
}

// Every frame takes the whole path: a 30-frame history (the classifier weighs
// the configured number of its newest frames), HDR Auto with outdoor frames
// that vote, textured and flat frames in turn so that the flat-scene mean
// moves, and the scene list offered to the properties.
void BM_SceneClassifierDetect(benchmark::State& state) {
    test::SceneEngine engine;
    if (engine.loadResult != 0 || engine.sessionResult != 0) {
        state.SkipWithError("configuration did not load");
        return;
    }
    engine.getConfig()->getSceneClassifierConfig()->validFrameNum = kHistoryFrames - 1;
    engine.getConfig()->setHdrMode(KYV_MODE_AUTO);
    KyvSceneClassifier classifier(&engine);
    classifier.init();
    int64_t ts = 1000000000;
    int64_t frame = 0;
    auto next = [&] {
        test::SceneFrame scene;
        scene.lux = (frame / 20) % 2 == 0 ? 3000.0f : 20.0f;
        scene.yHistGroup = 1 + static_cast<int32_t>(frame % 5);
        scene.regionSobel = std::vector<float>(16, (frame / 15) % 2 == 0 ? 4.0f : 0.01f);
        scene.faces = frame % 3 == 0;
        scene.width = kPreviewWidth / 8;  // the record's preview pixels are not read
        scene.height = kPreviewHeight / 8;
        ts += kFrameNs;
        ++frame;
        engine.addFrame(ts, scene);
        return ts;
    };
    for (int i = 0; i < kHistoryFrames; ++i) classifier.sceneClassifierDetect(next());
    const double copyNs = memcpyNs();
    int32_t failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int64_t current = next();
        state.ResumeTiming();
        failed += classifier.sceneClassifierDetect(current) != 0 ? 1 : 0;
    }
    if (failed != 0) state.SkipWithError("a frame was not classified");
    state.counters["memcpy_us"] = copyNs / 1000.0;
    state.counters["frames_in_history"] = static_cast<double>(engine.getFrameHist()->size());
    state.counters["last_scene"] = static_cast<double>(classifier.getCurrentSceneMode().sceneMode);
}
BENCHMARK(BM_SceneClassifierDetect)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
}  // namespace kyv
