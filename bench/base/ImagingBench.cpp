// Benchmarks of the image utilities against the library calls they wrap, on the same input in one run: JPEG of 12 MP NV12 (in one pass and in strips on several threads), crop-and-scale, frame statistics of a 1080p luma plane.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <turbojpeg.h>

#include "KyvJpegStrips.h"
#include "KyvPixelFrameData.h"
#include "KyvQuorinFrameMetaData.h"
#include "KyvUtils.h"
#include "KyvWorkerPool.h"

namespace kyv {
namespace {

// Times the image utilities beside direct library calls or a memcpy on the same synthetic
// pictures: JPEG encoding, crop-and-scale, luma statistics, and copying with downscaling. The JPEG
// and crop runs share one 4000 x 3000 input and the statistics runs share one 1920 x 1080 input,
// both built on first use and kept for the whole process. The copy-and-downscale runs build their
// own sets of frames. Inputs are fetched or built ahead of the timed loops, so their cost stays
// out of the results.
constexpr int kJpegWidth = 4000;
constexpr int kJpegHeight = 3000;
constexpr int kStatsWidth = 1920;
constexpr int kStatsHeight = 1080;

// A photo-like NV12 picture: smooth gradients with fine texture, so that the
// encoder works as it does on camera frames.
void fillPicture(uint8_t* y, int yStride, uint8_t* uv, int uvStride, int width, int height) {
    // A fixed seed gives the same texture on each run, so encoded sizes and times stay comparable.
    uint32_t s = 12345;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // Unsigned arithmetic wraps by definition, which this generator relies on.
            s = s * 1664525u + 1013904223u;
            // The sum stays inside a byte. At the last pixel of a 4000 x 3000 picture the
            // gradients give 159 and 59, and the texture adds at most 7, so the peak is 225 and no
            // value wraps into a false edge.
            y[static_cast<size_t>(r) * yStride + c] =
                    static_cast<uint8_t>((c * 160 / width) + (r * 60 / height) + ((s >> 28) & 7));
        }
    }
    // Chroma has half the rows and half the pairs, rounded up so that an odd size still covers its
    // last row and column.
    for (int r = 0; r < (height + 1) / 2; ++r) {
        for (int c = 0; c < (width + 1) / 2; ++c) {
            // U comes first in each pair, as NV12 orders it. As c reaches only half the width, U
            // runs from 100 to 119, and V falls from 150 to 131 in the same way.
            uv[static_cast<size_t>(r) * uvStride + 2 * c] = static_cast<uint8_t>(100 + c * 40 / width);
            uv[static_cast<size_t>(r) * uvStride + 2 * c + 1] = static_cast<uint8_t>(150 - r * 40 / height);
        }
    }
}

// Holds one picture in two forms: the NV12 frame for the utilities, and its chroma as separate
// planes for the library call, which takes planar input. Both sides therefore encode the same
// samples.
struct JpegInput {
    sp<KyvPixelFrameData> frame;
    std::vector<uint8_t> u, v;  // the same chroma, split, for the library call
    std::vector<uint8_t> out;
    JpegInput() {
        frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0,
                                                  kJpegWidth, kJpegHeight, kJpegWidth);
        uint8_t* y = frame->getLumaBuffer()->getData();
        uint8_t* uv = frame->getChromaBuffer()->getData();
        fillPicture(y, kJpegWidth, uv, kJpegWidth, kJpegWidth, kJpegHeight);
        const int cw = kJpegWidth / 2, ch = kJpegHeight / 2;
        u.resize(static_cast<size_t>(cw) * ch);
        v.resize(static_cast<size_t>(cw) * ch);
        // Splits 1500 rows of 2000 pairs into two tight planes, so their stride equals their width
        // of 2000.
        libyuv::SplitUVPlane(uv, kJpegWidth, u.data(), cw, v.data(), cw, cw, ch);
        // tjBufSize gives the worst-case JPEG size for this picture, which the TJFLAG_NOREALLOC
        // call needs because the library may not grow the buffer.
        out.resize(tjBufSize(kJpegWidth, kJpegHeight, TJSAMP_420));
    }
};

// The local static is built on the first call. Callers take the reference before their loop so
// that filling and splitting the picture is not timed.
JpegInput& jpegInput() {
    static JpegInput input;
    return input;
}

void BM_JpegEncodeToBuffer_12MP_Q95(benchmark::State& state) {
    JpegInput& in = jpegInput();
    for (auto _ : state) {
        // Declared inside the loop, so each iteration starts with no buffer, and dropping the
        // reference to the result is part of the measured time.
        sp<KyvAdvBuffer> jpeg;
        int32_t size = 0;
        if (!KyvUtils::jpegEncodeToBuffer(in.frame, 95, 0, jpeg, size, false)) {
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(jpeg->getData());
        // Reports the encoded size, so that a faster time can be checked against a change in
        // output size.
        state.counters["bytes"] = size;
    }
}
BENCHMARK(BM_JpegEncodeToBuffer_12MP_Q95)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library yardstick for the two encoders around it, at the same quality and 4:2:0 sampling.
// Its chroma is already split, so that work is not in its time.
void BM_TjCompressFromYUVPlanes_12MP_Q95(benchmark::State& state) {
    JpegInput& in = jpegInput();
    tjhandle h = tjInitCompress();
    const unsigned char* planes[3] = {in.frame->getLumaBuffer()->getData(), in.u.data(), in.v.data()};
    const int strides[3] = {kJpegWidth, kJpegWidth / 2, kJpegWidth / 2};
    for (auto _ : state) {
        unsigned char* dst = in.out.data();
        // The size goes in as the buffer capacity and comes back as the JPEG length, so it is set
        // again for each iteration.
        unsigned long size = in.out.size();
        if (tjCompressFromYUVPlanes(h, planes, kJpegWidth, strides, kJpegHeight, TJSAMP_420, &dst,
                                    &size, 95, TJFLAG_NOREALLOC) != 0) {
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(dst);
        state.counters["bytes"] = static_cast<double>(size);
    }
    // Placed after the loop so that the break on failure releases the handle too.
    tjDestroy(h);
}
BENCHMARK(BM_TjCompressFromYUVPlanes_12MP_Q95)->Unit(benchmark::kMillisecond)->UseRealTime();

// The strip encoder of our JPEG path on a pool of `threads` threads (the
// caller included), in the strips planStrips cuts for them, from the NV12
// frame into a buffer of the size bound; chroma splitting is part of the work.
void BM_JpegStrips12MP(benchmark::State& state) {
    JpegInput& in = jpegInput();
    const int32_t threads = static_cast<int32_t>(state.range(0));
    // The calling thread encodes as well, so the pool gets one worker fewer: 4 threads mean 3
    // workers, and 1 thread means none.
    KyvWorkerPool pool("KyvBenchJpeg", threads - 1, 0);
    planes::Kyv_planeSet_t image;
    image.y = in.frame->getLumaBuffer()->getData();
    image.strideY = kJpegWidth;
    // NV12 keeps both chroma channels in one plane, so a single pointer is set and the layout
    // below tells the encoder to read U and V as pairs.
    image.c0 = in.frame->getChromaBuffer()->getData();
    image.strideC0 = kJpegWidth;
    image.width = kJpegWidth;
    image.height = kJpegHeight;
    image.layout = planes::KYV_CHROMA_PAIRS_UV;
    // Planned once ahead of the loop from the pool's own concurrency, so the times cover encoding
    // alone.
    const jpeg::Kyv_jpegStrips_t strips = jpeg::planStrips(kJpegWidth, kJpegHeight, false, pool.concurrency());
    std::vector<uint8_t> out(KyvUtils::jpegMaxSize(kJpegWidth, kJpegHeight, false));
    for (auto _ : state) {
        size_t written = 0;
        if (jpeg::encode(image, 95, std::string(), strips, &pool, out.data(), out.size(), written) !=
            KYV_OK) {
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        state.counters["bytes"] = static_cast<double>(written);
    }
    state.counters["strips"] = strips.count;
}
// Real time matters here: the CPU time of the calling thread would miss the work done by the pool
// threads.
BENCHMARK(BM_JpegStrips12MP)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Crop-and-scale: the centre 3200 x 2400 of the 12 MP frame to 1920 x 1440.
constexpr int kCropLeft = 400, kCropTop = 300, kCropWidth = 3200, kCropHeight = 2400;
// Both axes shrink by the same factor, 3200 / 1920 = 2400 / 1440 = 5 / 3, so the picture keeps its
// shape.
constexpr int kScaledWidth = 1920, kScaledHeight = 1440;

// Tight NV12 output: 2,764,800 luma bytes and half as many for the interleaved chroma. Both are
// allocated before the loop.
struct ScaleOutput {
    std::vector<uint8_t> y = std::vector<uint8_t>(kScaledWidth * kScaledHeight);
    std::vector<uint8_t> uv = std::vector<uint8_t>(kScaledWidth * kScaledHeight / 2);
};

// Runs the crop on raw plane pointers; the next benchmark does the same crop through frame
// objects, so the two show what the frame layer adds.
void BM_CropScale420Planes_12MPTo1440p(benchmark::State& state) {
    JpegInput& in = jpegInput();
    ScaleOutput out;
    Kyv_Rect_t rect;
    rect.left = kCropLeft;
    rect.top = kCropTop;
    rect.width = kCropWidth;
    rect.height = kCropHeight;
    for (auto _ : state) {
        const int status = KyvUtils::cropScale420Planes(
                in.frame->getLumaBuffer()->getData(), kJpegWidth,
                in.frame->getChromaBuffer()->getData(), kJpegWidth, kJpegWidth, kJpegHeight, rect,
                out.y.data(), kScaledWidth, out.uv.data(), kScaledWidth, kScaledWidth, kScaledHeight);
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CropScale420Planes_12MPTo1440p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CropScale420Frame_12MPTo1440p(benchmark::State& state) {
    JpegInput& in = jpegInput();
    // Created once and written again by each iteration, so allocation is not timed.
    sp<KyvPixelFrameData> dst = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, kScaledWidth, kScaledHeight, kScaledWidth);
    Kyv_Rect_t rect;
    rect.left = kCropLeft;
    rect.top = kCropTop;
    rect.width = kCropWidth;
    rect.height = kCropHeight;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KyvUtils::cropScale420(in.frame, rect, dst));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CropScale420Frame_12MPTo1440p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibyuvNV12Scale_12MPTo1440p(benchmark::State& state) {
    JpegInput& in = jpegInput();
    ScaleOutput out;
    // The library call has no crop argument, so the crop is made by moving the start pointer: 300
    // rows of 4000 bytes plus 400 gives offset 1,200,400. The stride stays that of the full frame.
    const uint8_t* y = in.frame->getLumaBuffer()->getData() +
                       static_cast<size_t>(kCropTop) * kJpegWidth + kCropLeft;
    // The row offset is halved but the column offset is not, because one pair takes two bytes for
    // two pixels: 150 * 4000 + 400 = 600,400. The crop origin must be even on both axes, or the
    // pointer would start on a V byte or between chroma rows.
    const uint8_t* uv = in.frame->getChromaBuffer()->getData() +
                        static_cast<size_t>(kCropTop / 2) * kJpegWidth + kCropLeft;
    for (auto _ : state) {
        const int status = libyuv::NV12Scale(y, kJpegWidth, uv, kJpegWidth, kCropWidth, kCropHeight,
                                             out.y.data(), kScaledWidth, out.uv.data(), kScaledWidth,
                                             kScaledWidth, kScaledHeight, libyuv::kFilterBox);
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LibyuvNV12Scale_12MPTo1440p)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frame statistics of a 1080p luma plane, against one copy of the plane.
struct StatsInput {
    std::vector<uint8_t> current = std::vector<uint8_t>(kStatsWidth * kStatsHeight);
    std::vector<uint8_t> previous = std::vector<uint8_t>(kStatsWidth * kStatsHeight);
    std::vector<uint8_t> copy = std::vector<uint8_t>(kStatsWidth * kStatsHeight);
    std::vector<int16_t> gx = std::vector<int16_t>(kStatsWidth * kStatsHeight);
    std::vector<int16_t> gy = std::vector<int16_t>(kStatsWidth * kStatsHeight);
    std::vector<int16_t> mag = std::vector<int16_t>(kStatsWidth * kStatsHeight);
    StatsInput() {
        // fillPicture writes chroma too, so it needs a place to go; the statistics read luma alone
        // and this plane is dropped.
        std::vector<uint8_t> uv(kStatsWidth * kStatsHeight / 2);
        fillPicture(current.data(), kStatsWidth, uv.data(), kStatsWidth, kStatsWidth, kStatsHeight);
        // Makes a previous frame that differs by 0 to 4 in a repeating pattern, a mean difference
        // of 2. The picture peaks at 225, so the sum reaches at most 229 and does not wrap.
        for (size_t i = 0; i < previous.size(); ++i) previous[i] = static_cast<uint8_t>(current[i] + (i % 5));
    }
};

StatsInput& statsInput() {
    static StatsInput input;
    return input;
}

// 2,073,600 pixels, which is also the byte count of the luma plane.
constexpr int kPixels = kStatsWidth * kStatsHeight;

void BM_Memcpy_1080pLuma(benchmark::State& state) {
    StatsInput& in = statsInput();
    for (auto _ : state) {
        std::memcpy(in.copy.data(), in.current.data(), kPixels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy_1080pLuma)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CalcMeanStddev_1080p(benchmark::State& state) {
    StatsInput& in = statsInput();
    Kyv_dataStats_t s;
    for (auto _ : state) {
        KyvQuorinFrameMetaData::calcMeanStddev(in.current.data(), s, kPixels);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_CalcMeanStddev_1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CalcMFrameDiff_1080p(benchmark::State& state) {
    StatsInput& in = statsInput();
    Kyv_dataStats_t s;
    for (auto _ : state) {
        KyvQuorinFrameMetaData::calcMFrameDiff(in.current.data(), in.previous.data(), s, kPixels);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_CalcMFrameDiff_1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CalcSobelFrame_1080p(benchmark::State& state) {
    StatsInput& in = statsInput();
    Kyv_dataStats_t s;
    for (auto _ : state) {
        KyvQuorinFrameMetaData::calcSobelFrame(in.current.data(), s, kStatsWidth, kStatsHeight, 0,
                                               in.gx.data(), in.gy.data(), in.mag.data());
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CalcSobelFrame_1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Reads the shared mag plane, which this function does not fill: it is zero at first and then
// holds whatever an earlier benchmark of the same process left there.
void BM_CalcMeanGrid2DRegion_1080p(benchmark::State& state) {
    StatsInput& in = statsInput();
    std::vector<Kyv_dataStats_t> cells;
    for (auto _ : state) {
        // Empties the list for each iteration but keeps its capacity, so a vector that has grown
        // once need not allocate again.
        cells.clear();
        KyvQuorinFrameMetaData::calcMeanGrid2DRegion(in.mag.data(), cells, 0, 0, kStatsWidth,
                                                     kStatsHeight, kStatsWidth, 4, 4);
        benchmark::DoNotOptimize(cells.data());
    }
}
BENCHMARK(BM_CalcMeanGrid2DRegion_1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GenHistogram256_1080p(benchmark::State& state) {
    StatsInput& in = statsInput();
    // A flat picture could put all 2,073,600 pixels into one bin, far beyond 16 bits.
    int32_t bins[256];
    for (auto _ : state) {
        KyvQuorinFrameMetaData::genHistogram256(in.current.data(), bins, kStatsWidth, kStatsHeight,
                                                kStatsWidth);
        benchmark::DoNotOptimize(bins);
    }
}
BENCHMARK(BM_GenHistogram256_1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Everything the frame-statistics plug-in asks per frame.
void BM_FrameStatisticsAll_1080p(benchmark::State& state) {
    StatsInput& in = statsInput();
    Kyv_dataStats_t luma, sobel, diff;
    std::vector<Kyv_dataStats_t> cells;
    int32_t bins[256];
    for (auto _ : state) {
        KyvQuorinFrameMetaData::calcMeanStddev(in.current.data(), luma, kPixels);
        KyvQuorinFrameMetaData::calcSobelFrame(in.current.data(), sobel, kStatsWidth, kStatsHeight, 0,
                                               in.gx.data(), in.gy.data(), in.mag.data());
        KyvQuorinFrameMetaData::calcMFrameDiff(in.current.data(), in.previous.data(), diff, kPixels);
        cells.clear();
        // Must follow calcSobelFrame, which is handed the mag plane that this call reads.
        KyvQuorinFrameMetaData::calcMeanGrid2DRegion(in.mag.data(), cells, 0, 0, kStatsWidth,
                                                     kStatsHeight, kStatsWidth, 4, 4);
        KyvQuorinFrameMetaData::genHistogram256(in.current.data(), bins, kStatsWidth, kStatsHeight,
                                                kStatsWidth);
        benchmark::DoNotOptimize(bins);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameStatisticsAll_1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The queue-on copy of a 1080p NV12 preview and the analysis downscale of the
// copy to 960x540 I420: one after the other over the whole frame, as two
// threads of the engine did, against both in one pass by strips of rows. The
// frames rotate through eight sources and sixteen copies (48 MB), so each pass
// starts from memory as the engine's does, not from the cache.
struct CopyScaleFrames {
    // Sixteen is a multiple of eight, so a copy slot meets the same source each time round:
    // iteration 17 uses copy 1 and source 1, as iteration 1 did.
    static constexpr int kSources = 8;
    static constexpr int kCopies = 16;
    std::vector<sp<KyvPixelFrameData>> sources;
    std::vector<sp<KyvPixelFrameData>> copies;
    std::vector<sp<KyvPixelFrameData>> downscaled;
    CopyScaleFrames() {
        for (int i = 0; i < kSources; ++i) {
            sources.push_back(KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0,
                                                                kStatsWidth, kStatsHeight, kStatsWidth));
            fillPicture(sources.back()->getLumaBuffer()->getData(), kStatsWidth,
                        sources.back()->getChromaBuffer()->getData(), kStatsWidth, kStatsWidth, kStatsHeight);
        }
        for (int i = 0; i < kCopies; ++i) {
            copies.push_back(KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0,
                                                               kStatsWidth, kStatsHeight, kStatsWidth));
            // Writes the luma pages of the copy before timing, so that first-touch page faults on
            // them do not count.
            std::memset(copies.back()->getLumaBuffer()->getData(), 0, static_cast<size_t>(kStatsWidth) * kStatsHeight);
            // Each copy has its own half-size output at the same index, 960 x 540 with a tight
            // luma stride.
            downscaled.push_back(KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_I420, 0,
                                                                   kStatsWidth / 2, kStatsHeight / 2, kStatsWidth / 2));
        }
    }
};

void BM_CopyThenDownscale1080p(benchmark::State& state) {
    CopyScaleFrames frames;
    int i = 0;
    for (auto _ : state) {
        const sp<KyvPixelFrameData>& copy = frames.copies[i % CopyScaleFrames::kCopies];
        copy->copyBuffers(frames.sources[i % CopyScaleFrames::kSources]);
        // Starts null for each iteration; the ready-made frame is passed separately as the last
        // argument.
        sp<KyvPixelFrameData> out;
        KyvUtils::downscaleImage(out, copy, i, false, frames.downscaled[i % CopyScaleFrames::kCopies]);
        benchmark::DoNotOptimize(out.get());
        ++i;
    }
}
BENCHMARK(BM_CopyThenDownscale1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CopyAndDownscale1080p(benchmark::State& state) {
    CopyScaleFrames frames;
    int i = 0;
    for (auto _ : state) {
        sp<KyvPixelFrameData> out;
        if (KyvUtils::copyAndDownscaleImage(frames.copies[i % CopyScaleFrames::kCopies],
                                            frames.sources[i % CopyScaleFrames::kSources], out, i,
                                            frames.downscaled[i % CopyScaleFrames::kCopies]) != 0) {
            // Stops on a non-zero result, so that a refused single pass is not reported as a very
            // fast one.
            state.SkipWithError("not copied and downscaled in one pass");
            break;
        }
        benchmark::DoNotOptimize(out.get());
        ++i;
    }
}
BENCHMARK(BM_CopyAndDownscale1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace kyv

BENCHMARK_MAIN();
