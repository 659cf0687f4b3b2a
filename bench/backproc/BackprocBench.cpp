// The background engine's JPEG client output of a 12 MP frame (picture and
// thumbnail, as a job's JPEG output makes them) beside libjpeg-turbo
// encoding the same frame once, in one run.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv/planar_functions.h>
#include <turbojpeg.h>

#include "ImagingTestUtils.h"
#include "JobBlock.h"
#include "PostProc.h"

namespace kyv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;
constexpr int kQuality = 95;
// The main library's thumbnail of that size: a twelfth and a half, down to a multiple of 16.
constexpr int32_t kThumbWidth = 320;
constexpr int32_t kThumbHeight = 240;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The chart frame, with its chroma split for the library call.
struct Input {
    sp<KyvPixelFrameData> frame;
    std::vector<uint8_t> u, v, out;
    Input() {
        frame = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, kWidth, kHeight, kWidth);
        if (!frame) return;
        imaging_test::fillChart(frame);
        const int cw = kWidth / 2, ch = kHeight / 2;
        u.resize(static_cast<size_t>(cw) * ch);
        v.resize(static_cast<size_t>(cw) * ch);
        libyuv::SplitUVPlane(frame->getChromaBuffer()->getData(), frame->getStride(), u.data(), cw, v.data(), cw, cw,
                             ch);
        out.resize(tjBufSize(kWidth, kHeight, TJSAMP_420));
    }
};

Input& input() {
    static Input in;
    return in;
}

void BM_TjCompressFromYUVPlanes12MP(benchmark::State& state) {
    Input& in = input();
    if (!in.frame) {
        state.SkipWithError("no frame");
        return;
    }
    tjhandle handle = tjInitCompress();
    const unsigned char* planes[3] = {in.frame->getLumaBuffer()->getData(), in.u.data(), in.v.data()};
    const int strides[3] = {in.frame->getStride(), kWidth / 2, kWidth / 2};
    for (auto _ : state) {
        unsigned char* dst = in.out.data();
        unsigned long size = in.out.size();
        const Clock::time_point start = Clock::now();
        if (tjCompressFromYUVPlanes(handle, planes, kWidth, strides, kHeight, TJSAMP_420, &dst, &size, kQuality,
                                    TJFLAG_NOREALLOC) != 0) {
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(dst);
        state.SetIterationTime(msSince(start) / 1000.0);
    }
    tjDestroy(handle);
}
BENCHMARK(BM_TjCompressFromYUVPlanes12MP)->Unit(benchmark::kMillisecond)->UseManualTime();

// One JPEG client output of the frame: picture, thumbnail (retried when too
// large) and the collection, as finalizeClientJpegOutputs makes it for a
// job without vendor data.
void BM_ClientJpegOutput12MP(benchmark::State& state) {
    Input& in = input();
    if (!in.frame) {
        state.SkipWithError("no frame");
        return;
    }
    PostProc executor(nullptr);
    auto output = std::make_shared<AlgorithmOutput>();
    output->imagerIndex = 0;
    output->format = KYV_JOB_FORMAT_JPEG;
    output->target = KYV_JOB_TARGET_CLIENT;
    output->formatInfo = std::make_shared<FormatInfo_u>();
    output->formatInfo->type = KYV_JOB_FORMAT_JPEG;
    output->formatInfo->jpeg = std::make_shared<FormatJpeg>();
    output->formatInfo->jpeg->quality = kQuality;
    output->formatInfo->jpeg->tsNs = 1;
    output->formatInfo->jpeg->thumbWidth = kThumbWidth;
    output->formatInfo->jpeg->thumbHeight = kThumbHeight;
    for (auto _ : state) {
        auto job = sp<JobBlock>::make(JobId_t{}, std::string());
        job->mFrames.emplace(1, in.frame);
        const Clock::time_point start = Clock::now();
        const int32_t status = executor.finalizeClientJpegOutputs(job, 1, output);
        const double ms = msSince(start);
        if (status != 0 || job->mClientJpegs.size() != 1) {
            state.SkipWithError("no JPEG output");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        state.counters["jpeg_bytes"] = static_cast<double>(job->mClientJpegs.begin()->second->jpeg->getSize());
    }
}
BENCHMARK(BM_ClientJpegOutput12MP)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace kyv

BENCHMARK_MAIN();
