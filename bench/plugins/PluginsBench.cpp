// Benchmarks of the blur, image-refiner and composition plug-ins on 12 MP frames, each beside the library work it is measured against.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include "KyvBlurFilter.h"
#include "KyvComposition.h"
#include "KyvImageRefinerWrapper.h"
#include "KyvPixelFrameData.h"
#include "KyvUtils.h"

namespace kyv {
namespace {

// 4000 x 3000 is 12 million pixels. Both sides are even, which the half-height chroma plane and
// its two-byte pairs rely on.
constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;
constexpr int32_t kRadius = 24;
// The refiner's crop of a 1.25 x zoom, scaled to a 1440p picture.
constexpr int32_t kCropWidth = 3200;
constexpr int32_t kCropHeight = 2400;
// Keeps the crop's 4:3 shape, so both axes shrink by the same factor: 3200 / 1920 = 2400 / 1440,
// about 1.67.
constexpr int32_t kScaledWidth = 1920;
constexpr int32_t kScaledHeight = 1440;
constexpr float kLevelerAngle = 5.0f;

// The width is passed again as the last argument; the code below steps from row to row by the
// width in both planes.
sp<KyvPixelFrameData> frame(int32_t width, int32_t height) {
    return KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV21, 0, width, height, width);
}

// A smooth picture with some fine detail.
sp<KyvPixelFrameData> picture() {
    sp<KyvPixelFrameData> f = frame(kWidth, kHeight);
    uint8_t* y = f->getLumaBuffer()->getData();
    uint8_t* uv = f->getChromaBuffer()->getData();
    for (int32_t r = 0; r < kHeight; ++r) {
        // The divided terms make slow ramps and the exclusive or adds the fine detail; the mask
        // wraps the sum to a byte. At c = 100, r = 50 it is 14 + 10 + 86 = 110.
        for (int32_t c = 0; c < kWidth; ++c) y[r * kWidth + c] = static_cast<uint8_t>((c / 7 + r / 5 + (c ^ r)) & 0xFF);
    }
    // Interleaved chroma has half the rows, but each is still kWidth bytes long: two bytes for
    // every two luma columns.
    for (int32_t r = 0; r < kHeight / 2; ++r) {
        for (int32_t c = 0; c < kWidth; ++c) uv[r * kWidth + c] = static_cast<uint8_t>(96 + (c + r) % 64);
    }
    return f;
}

void BM_BlurFilter_12MP_Type0(benchmark::State& state) {
    const sp<KyvPixelFrameData> src = picture();
    const sp<KyvPixelFrameData> dst = frame(kWidth, kHeight);
    KyvBlurFilter filter;
    // Set up once before the loop, so the time covers the blur calls alone.
    if (filter.init(kWidth, kHeight, kWidth, 1, 0, kRadius) != 0) {
        state.SkipWithError("init");
        return;
    }
    for (auto _ : state) {
        filter.blurImageYUV(src->getLumaBuffer()->getData(), src->getChromaBuffer()->getData(),
                            dst->getLumaBuffer()->getData(), dst->getChromaBuffer()->getData());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlurFilter_12MP_Type0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibyuvBlurChain_12MP(benchmark::State& state) {
    const sp<KyvPixelFrameData> src = picture();
    const sp<KyvPixelFrameData> dst = frame(kWidth, kHeight);
    std::vector<uint8_t> argb(static_cast<size_t>(kWidth) * kHeight * 4);
    std::vector<uint8_t> blurred(argb.size());
    // ARGBBlur keeps running sums here, four per pixel, in rows of kWidth * 4 integers with one
    // row more than the picture. That is about 48 million integers, so it is allocated outside the
    // timed loop.
    std::vector<int32_t> cumsum(static_cast<size_t>(kWidth) * 4 * (kHeight + 1) + 4);
    for (auto _ : state) {
        // The blur works on four-byte pixels, so both conversions are part of the measured cost.
        // The frames are NV21 but are read as NV12, which swaps U and V; ARGBToNV12 writes them
        // back in the same positions, so the output keeps the source's byte order.
        libyuv::NV12ToARGB(src->getLumaBuffer()->getData(), kWidth, src->getChromaBuffer()->getData(), kWidth,
                           argb.data(), kWidth * 4, kWidth, kHeight);
        // The radius counts pixels on either side of the centre, so 24 means a 49 x 49 window.
        libyuv::ARGBBlur(argb.data(), kWidth * 4, blurred.data(), kWidth * 4, cumsum.data(), kWidth * 4, kWidth,
                         kHeight, kRadius);
        libyuv::ARGBToNV12(blurred.data(), kWidth * 4, dst->getLumaBuffer()->getData(), kWidth,
                           dst->getChromaBuffer()->getData(), kWidth, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LibyuvBlurChain_12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Composition_Leveler_12MP(benchmark::State& state) {
    const sp<KyvPixelFrameData> src = picture();
    const sp<KyvPixelFrameData> dst = frame(kWidth, kHeight);
    for (auto _ : state) {
        // Built anew in each iteration, so construction and teardown are timed with the
        // processing.
        KyvComposition composition;
        KyvComposition::compProcessParams_t params;
        params.levelEnable = true;
        params.rotationAngle = kLevelerAngle;
        composition.process(src, dst, params);
        if (!composition.getResults().status) state.SkipWithError("no crop");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Composition_Leveler_12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the leveler must do: turn the frame, then crop and scale.
void BM_Rotate420CropScale420_12MP(benchmark::State& state) {
    const sp<KyvPixelFrameData> src = picture();
    const sp<KyvPixelFrameData> dst = frame(kWidth, kHeight);
    // The fields are left, top, width, height, right, bottom, as the refiner's crop below also
    // shows.
    const Kyv_Rect_t full{0, 0, kWidth, kHeight, kWidth, kHeight};
    Kyv_Rect_t scratch = full;
    // Worked out once ahead of the loop, so the timed part holds only the turn and the crop with
    // scaling. scratch is a separate copy because full is used again for every turn.
    const Kyv_Rect_t crop = KyvUtils::calcRotationCrop(kLevelerAngle, full, full, scratch, true);
    const sp<KyvPixelFrameData> rotated = frame(kWidth, kHeight);
    for (auto _ : state) {
        // The turn must come first: the crop is applied to the turned frame, which this call
        // refills in each iteration.
        KyvUtils::rotate420(src, rotated, full, kLevelerAngle);
        KyvUtils::cropScale420(rotated, crop, dst);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Rotate420CropScale420_12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Refiner_CropScale_12MP(benchmark::State& state) {
    const sp<KyvPixelFrameData> src = picture();
    const sp<KyvPixelFrameData> dst = frame(kScaledWidth, kScaledHeight);
    // Held here as well as given to the interface, so that the loop can set the crop through it.
    auto in = sp<KyvImageRefinerInParams>::make();
    auto out = sp<KyvImageRefinerOutParams>::make();
    auto wrapper = sp<KyvImageRefinerWrapper>::make(
            nullptr, sp<KyvImageRefinerInterface>::make(KyvImageRefinerWrapper::algorithmID,
                                                        KyvImageRefinerWrapper::interfaceName,
                                                        KyvImageRefinerWrapper::interfaceVersion, in, out));
    wrapper->mInputFrames = {src};
    wrapper->mOutputFrames = {dst};
    // Centres the crop: (4000 - 3200) / 2 = 400 and (3000 - 2400) / 2 = 300.
    const int32_t left = (kWidth - kCropWidth) / 2;
    const int32_t top = (kHeight - kCropHeight) / 2;
    for (auto _ : state) {
        // Written before each call, so every run starts from the same crop: {400, 300, 3200, 2400,
        // 3600, 2700}.
        in->cropRect = Kyv_Rect_t{left, top, kCropWidth, kCropHeight, left + kCropWidth, top + kCropHeight};
        wrapper->process();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Refiner_CropScale_12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibyuvNV12Scale_12MP(benchmark::State& state) {
    const sp<KyvPixelFrameData> src = picture();
    const sp<KyvPixelFrameData> dst = frame(kScaledWidth, kScaledHeight);
    const int32_t left = (kWidth - kCropWidth) / 2;
    const int32_t top = (kHeight - kCropHeight) / 2;
    // The crop is made by moving the start pointers, without a copy, while the stride stays that
    // of the full frame. Luma starts at 300 * 4000 + 400 = 1200400. The pointers borrow from src,
    // which has to outlive them.
    const uint8_t* y = src->getLumaBuffer()->getData() + top * kWidth + left;
    // Only the row is halved: a chroma pair spans two columns and takes two bytes, so left serves
    // as the byte offset, giving 150 * 4000 + 400 = 600400. left must be even, or U and V would
    // change places.
    const uint8_t* uv = src->getChromaBuffer()->getData() + (top / 2) * kWidth + left;
    for (auto _ : state) {
        // Scaling treats the two bytes of a pair alike, so the NV12 call also fits these NV21
        // frames and keeps their chroma order.
        libyuv::NV12Scale(y, kWidth, uv, kWidth, kCropWidth, kCropHeight, dst->getLumaBuffer()->getData(),
                          kScaledWidth, dst->getChromaBuffer()->getData(), kScaledWidth, kScaledWidth, kScaledHeight,
                          libyuv::kFilterBox);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LibyuvNV12Scale_12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kyv

BENCHMARK_MAIN();
