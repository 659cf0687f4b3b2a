// Ring buffer: cost per frame instant (preview, full frame, capture result,
// and the ring thread's work on the frame record and preview they complete)
// while a normal and an enhance-normal state machine wait for post frames,
// next to the same stream with no state machine waiting, in one run. Each
// iteration streams a batch of instants and waits until the ring thread is
// idle, so the matching on the ring thread is inside the time.
//
// The normal request asks for a settled frame (AF focused, lens still, AE
// converged) and the stream's AE is still searching, so every frame is
// examined and refused; the enhance-normal request examines every frame for
// its sharpness and keeps the sharpest. Neither completes during the run.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "KyvCameraTags.h"
#include "KyvCollectingStateMachine.h"
#include "KyvCollectionTestSupport.h"
#include "KyvPixelFrameData.h"
#include "KyvRequestFilterEnhanceNormal.h"
#include "KyvRequestFilterNormal.h"
#include "KyvRingBufferThread.h"
#include "Kyv_EN_request_t.h"

namespace {

using kyv::KyvCameraMetadata;
using kyv::KyvPixelFrameData;
using kyv::KyvRingBufferThread;
using kyv::sp;

constexpr int64_t kPeriod = 33333333;
constexpr int64_t kStart = 1000000000;
constexpr int64_t kBatch = 64;
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

std::shared_ptr<KyvCameraMetadata> settlingResult(int64_t ts, int64_t frameNumber) {
    std::shared_ptr<KyvCameraMetadata> result = kyv::test::makeResult(ts, 20000000, frameNumber);
    result->update<uint8_t>(kyv::ANDROID_CONTROL_AF_STATE, {4});  // focused, locked
    result->update<uint8_t>(kyv::ANDROID_LENS_STATE, {0});       // stationary
    result->update<uint8_t>(kyv::ANDROID_CONTROL_AE_MODE, {1});
    result->update<uint8_t>(kyv::ANDROID_CONTROL_AE_STATE, {1});  // searching
    return result;
}

// A normal and an enhance-normal state machine with the requests their
// filters build for a shot at kStart, windows reaching past the run.
std::vector<sp<kyv::test::CollectingStateMachine>> pendingStateMachines(kyv::test::CollectingJob& job) {
    const int64_t upper = INT64_MAX / 2;
    auto normal = job.makeStateMachine(1);
    auto normalFilter = sp<kyv::KyvRequestFilterNormal>::make(normal.get(), nullptr, kyv::KYV_FILTER_NORMAL);
    sp<kyv::Kyv_request_t> settled = kyv::test::windowRequest(0, 1, kStart, upper);
    settled->afFocused = settled->afLensNotMoving = settled->aeConverged = true;
    normalFilter->addRequest(settled);
    normal->addFilter(normalFilter);

    auto enhance = job.makeStateMachine(2);
    auto enhanceFilter =
            sp<kyv::KyvRequestFilterEnhanceNormal>::make(enhance.get(), nullptr, kyv::KYV_FILTER_ENHANCE_NORMAL);
    sp<kyv::Kyv_EN_request_t> sharpest = sp<kyv::Kyv_EN_request_t>::make();
    sharpest->valid = true;
    sharpest->cameraId = "0";
    sharpest->numFrame = 1 << 30;  // examines every frame of the run
    sharpest->frameRequired = 2;
    sharpest->timeLower = kStart;
    sharpest->timeUpper = upper;
    sharpest->afFocused = sharpest->afLensNotMoving = true;
    enhanceFilter->addRequest(sharpest);
    enhance->addFilter(enhanceFilter);
    return {normal, enhance};
}

void BM_RingCollectionPerFrame(benchmark::State& state) {
    const bool pending = state.range(0) != 0;
    std::vector<uint8_t> planes(static_cast<size_t>(kWidth) * kHeight * 3 / 2, 128);
    kyv::test::CollectingJob job(0x70000);
    kyv::test::FakeEngine engine;
    engine.config().addStream("0", kyv::KYV_STREAM_TYPE_COLOR);
    sp<KyvRingBufferThread> ring = sp<KyvRingBufferThread>::make(&engine, 0);
    engine.setRing(ring);
    if (ring->init() != 0 ||
        ring->open("0", kyv::KYV_STREAM_TYPE_COLOR, kWidth, kHeight, 35, 16, 3, kyv::KYV_STREAM_MODE_ZSL) != 0) {
        state.SkipWithError("ring did not start");
        return;
    }
    int64_t ts = kStart;
    int64_t exposure = 0;
    ring->postOnPreviewFrameAvailable(kyv::test::makeFrame("", ts, 0, kyv::KYV_STREAM_TYPE_COLOR), exposure);
    std::vector<sp<kyv::test::CollectingStateMachine>> sms;
    if (pending) {
        sms = pendingStateMachines(job);
        for (const auto& sm : sms) ring->addSmFilters(sm, 0);
    }
    ring->waitForIdle();
    if (ring->getPendingFilterCount() != sms.size()) state.SkipWithError("state machines not pending");

    int64_t frameNumber = 0;
    auto wrap = [&](int64_t at) {
        sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternalFromExternal(
                kyv::KYV_BUFFER_TYPE_EXTERNAL, 0, kyv::KYV_COLOR_SPACE_NV12, frameNumber, planes.data(),
                planes.data() + static_cast<size_t>(kWidth) * kHeight, kWidth, kHeight, kWidth, at);
        frame->setStreamType(kyv::KYV_STREAM_TYPE_COLOR);
        return frame;
    };
    for (auto _ : state) {
        for (int64_t i = 0; i < kBatch; ++i) {
            ts += kPeriod;
            ++frameNumber;
            ring->postOnPreviewFrameAvailable(wrap(ts), exposure);
            bool notTaken = false;
            ring->postOnFullFrameAvailable("0", wrap(ts), notTaken);
            ring->postOnCaptureCompleted("0", kyv::test::makeRequest(), settlingResult(ts, frameNumber));
            benchmark::DoNotOptimize(notTaken);
        }
        ring->waitForIdle();
        state.PauseTiming();
        engine.clearPosts();
        state.ResumeTiming();
    }
    if (ring->getPendingFilterCount() != sms.size()) state.SkipWithError("a state machine completed");
    for (const auto& sm : sms) ring->rmSmFilters(sm, false);
    ring->waitForIdle();
    ring->close("0");
    ring->deinit();
    engine.setRing(nullptr);
    engine.clearCompletions();
    // Time per iteration is that of kBatch instants.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(BM_RingCollectionPerFrame)->ArgName("pending")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
