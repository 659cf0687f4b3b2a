// Ring buffer: cost per frame of handing a full frame and its capture result to
// the ring (entry, release, frame record, hand-over to the ring thread), for a
// VGA and a 12-megapixel frame, next to a copy of the 12-megapixel frame's
// pixels in the same run. The frames wrap the same host planes: the ring never
// copies pixels, so its cost does not depend on the frame size.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "KyvCollectionTestSupport.h"
#include "KyvPixelFrameData.h"
#include "KyvRingBufferThread.h"

namespace {

using kyv::KyvCameraMetadata;
using kyv::KyvPixelFrameData;
using kyv::KyvRingBufferThread;
using kyv::sp;

constexpr int64_t kPeriod = 33333333;
constexpr size_t kBatch = 256;

struct Arrival {
    sp<KyvPixelFrameData> frame;
    std::shared_ptr<KyvCameraMetadata> request;
    std::shared_ptr<KyvCameraMetadata> result;
};

void BM_RingFullFrameAndResult(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    std::vector<uint8_t> planes(static_cast<size_t>(width) * height * 3 / 2, 128);

    kyv::test::FakeEngine engine;
    engine.config().addStream("0", kyv::KYV_STREAM_TYPE_COLOR);
    sp<KyvRingBufferThread> ring = sp<KyvRingBufferThread>::make(&engine, 0);
    engine.setRing(ring);
    if (ring->init() != 0 ||
        ring->open("0", kyv::KYV_STREAM_TYPE_COLOR, width, height, 35, 8, 3, kyv::KYV_STREAM_MODE_ZSL) != 0) {
        state.SkipWithError("ring did not start");
        return;
    }
    int64_t ts = 1000000000;
    int64_t exposure = 0;
    ring->postOnPreviewFrameAvailable(kyv::test::makeFrame("", ts, 0, kyv::KYV_STREAM_TYPE_COLOR), exposure);

    std::vector<Arrival> batch;
    size_t next = 0;
    int64_t frameNumber = 0;
    for (auto _ : state) {
        if (next == batch.size()) {
            state.PauseTiming();
            ring->waitForIdle();
            engine.clearPosts();
            batch.clear();
            for (size_t i = 0; i < kBatch; ++i) {
                ts += kPeriod;
                ++frameNumber;
                Arrival a;
                a.frame = KyvPixelFrameData::createInternalFromExternal(
                        kyv::KYV_BUFFER_TYPE_EXTERNAL, 0, kyv::KYV_COLOR_SPACE_NV12, frameNumber, planes.data(),
                        planes.data() + static_cast<size_t>(width) * height, width, height, width, ts);
                a.frame->setStreamType(kyv::KYV_STREAM_TYPE_COLOR);
                a.request = kyv::test::makeRequest();
                a.result = kyv::test::makeResult(ts, 20000000, frameNumber);
                batch.push_back(std::move(a));
            }
            next = 0;
            state.ResumeTiming();
        }
        Arrival& a = batch[next++];
        bool notTaken = false;
        ring->postOnFullFrameAvailable("0", a.frame, notTaken);
        ring->postOnCaptureCompleted("0", a.request, a.result);
        benchmark::DoNotOptimize(notTaken);
    }
    ring->waitForIdle();
    if (engine.posts().empty()) state.SkipWithError("no frame record was completed");
    batch.clear();
    ring->close("0");
    ring->deinit();
    engine.setRing(nullptr);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RingFullFrameAndResult)->Args({640, 480})->Args({4000, 3000})->Unit(benchmark::kMicrosecond);

// The pixel copy the ring avoids: one 12-megapixel NV12 frame.
void BM_CopyFullFramePixels(benchmark::State& state) {
    const kyv::Kyv_buffer2DParams_t params{0, kyv::KYV_COLOR_SPACE_NV12, 4000, 3000, 4000};
    sp<KyvPixelFrameData> src = KyvPixelFrameData::createInternal(kyv::KYV_BUFFER_TYPE_HEAP, params);
    sp<KyvPixelFrameData> dst = KyvPixelFrameData::createInternal(kyv::KYV_BUFFER_TYPE_HEAP, params);
    if (!src || !dst) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        if (dst->copyBuffers(src) != 0) state.SkipWithError("copyBuffers failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CopyFullFramePixels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
