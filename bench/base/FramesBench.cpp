// Pixel frames: copyBuffers and chroma down-/up-sampling of a 12-megapixel NV12
// frame, each next to a memcpy of the same bytes in the same run.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "KyvPixelFrameData.h"

namespace {

using kyv::KyvPixelFrameData;
using kyv::sp;

// Times copyBuffers and the two chroma resampling steps of a 4000 x 3000 NV12 frame, with plain
// memcpy runs over equal byte counts as the yardstick. The runs on frames build them with
// makeFrame before the timed loop and give up with an error when it returns null. Each run reports
// bytes per second, so a copy can be read directly against the memcpy of the same size.
constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;
constexpr size_t kLumaBytes = size_t{kWidth} * kHeight;
constexpr size_t kChromaBytes = kLumaBytes / 2;
// 12,000,000 luma bytes plus 6,000,000 chroma bytes make 18,000,000, without row padding.
constexpr size_t kFrameBytes = kLumaBytes + kChromaBytes;

// Returns null when the frame could not be created, so callers must test the result. The fill
// loops run over the buffer sizes rather than width times height, which takes in any padding a
// wider stride adds.
sp<KyvPixelFrameData> makeFrame(int32_t stride) {
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(
            kyv::KYV_BUFFER_TYPE_HEAP,
            kyv::Kyv_buffer2DParams_t{2, kyv::KYV_COLOR_SPACE_NV12, kWidth, kHeight, stride});
    if (frame != nullptr) {
        // Touch every page so the runs measure copying, not page faults.
        for (size_t i = 0; i < frame->getLumaBuffer()->getSize(); ++i) {
            frame->getLumaBuffer()->getData()[i] = static_cast<uint8_t>(i * 7);
        }
        for (size_t i = 0; i < frame->getChromaBuffer()->getSize(); ++i) {
            frame->getChromaBuffer()->getData()[i] = static_cast<uint8_t>(i * 3);
        }
    }
    return frame;
}

void BM_MemcpyFrame(benchmark::State& state) {
    // Filling both vectors with non-zero values writes their pages before timing starts.
    std::vector<uint8_t> src(kFrameBytes, 1);
    std::vector<uint8_t> dst(kFrameBytes, 2);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kFrameBytes);
        benchmark::DoNotOptimize(dst.data());
        // Together with DoNotOptimize this makes the compiler treat the copied bytes as read, so
        // the memcpy cannot be dropped as dead code.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

void BM_CopyBuffers(benchmark::State& state) {
    // The first argument is the source stride and the second the destination stride.
    sp<KyvPixelFrameData> src = makeFrame(static_cast<int32_t>(state.range(0)));
    sp<KyvPixelFrameData> dst = makeFrame(static_cast<int32_t>(state.range(1)));
    if (src == nullptr || dst == nullptr) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        if (dst->copyBuffers(src) != 0) state.SkipWithError("copyBuffers failed");
        benchmark::ClobberMemory();
    }
    // Counts picture bytes and leaves out padding, so the rates of both stride pairs compare with
    // BM_MemcpyFrame.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
// The first pair has equal strides. The second gives the source 4064 bytes a row against 4000 in
// the destination, so the rows no longer line up and one straight copy of a plane would not do.
BENCHMARK(BM_CopyBuffers)->Args({kWidth, kWidth})->Args({kWidth + 64, kWidth})
        ->Unit(benchmark::kMillisecond);

// The yardstick for both chroma benchmarks below, which also count 6,000,000 bytes an iteration.
void BM_MemcpyChromaPlane(benchmark::State& state) {
    std::vector<uint8_t> src(kChromaBytes, 1);
    std::vector<uint8_t> dst(kChromaBytes, 2);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kChromaBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChromaBytes));
}
BENCHMARK(BM_MemcpyChromaPlane)->Unit(benchmark::kMillisecond);

// Halves the chroma of the frame; the state is reset without work between runs.
void BM_ChromaDownsample(benchmark::State& state) {
    sp<KyvPixelFrameData> frame = makeFrame(kWidth);
    if (frame == nullptr) {
        state.SkipWithError("out of memory");
        return;
    }
    frame->setChromaDownsampleRequired(true);
    for (auto _ : state) {
        // Clears the mark of the previous iteration, so that the frame counts as not yet
        // down-sampled when the call looks at it.
        frame->setChromaDownsampled(false);
        if (frame->downsampleChromaIfNeeded() != 0) state.SkipWithError("down-sampling failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChromaBytes));
}
BENCHMARK(BM_ChromaDownsample)->Unit(benchmark::kMillisecond);

void BM_ChromaUpsample(benchmark::State& state) {
    sp<KyvPixelFrameData> frame = makeFrame(kWidth);
    if (frame == nullptr) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        // Sets the mark alone: no down-sampling runs here, and the chroma bytes are whatever
        // makeFrame or the previous iteration left.
        frame->setChromaDownsampled(true);
        if (frame->upsampleChromaIfNeeded() != 0) state.SkipWithError("up-sampling failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChromaBytes));
}
BENCHMARK(BM_ChromaUpsample)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
