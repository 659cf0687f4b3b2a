// BeautyBench: the ArcSoft beauty capture process at 12 MP with one 1000 x 1000 face, beside the frame copy and the skin retouches it makes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "KyvAdvBuffer.h"
#include "KyvArcsoftBeautyWrapper.h"
#include "KyvPixelFrameData.h"
#include "KyvSkinRetouch.h"

namespace kyv {
namespace {

// Times the beauty wrapper's whole capture process on a 4000 x 3000 NV21 frame, and separately the
// plain frame copy and the two skin retouches, so the parts can be set against the whole. The runs
// share one textured input frame, built once, and write to output frames of their own. The face is
// the same square in the retouch run and the wrapper run, as a rectangle in one and as face
// metadata in the other.
constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;
constexpr int32_t kFaceLeft = 1500, kFaceTop = 1000, kFaceSide = 1000;
// Level 7 of the default level table.
constexpr int32_t kSoften = 50, kWhiten = 25;

// A 12 MP NV21 frame with a fine texture, made once.
sp<KyvPixelFrameData> texturedFrame() {
    sp<KyvPixelFrameData> f =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV21, 0, kWidth, kHeight, kWidth);
    uint8_t* luma = f->getLumaBuffer()->getData();
    // A fixed seed makes the same texture on each run.
    uint32_t seed = 1;
    for (int64_t i = 0; i < int64_t{kWidth} * kHeight; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The brightness ramp adds 0 to 62 across a row and the texture 0 to 12, so values lie
        // between 100 and 174 and do not wrap. The shift takes higher bits of the seed, since the
        // low bits of such a generator repeat after short periods.
        luma[i] = static_cast<uint8_t>(100 + (i % kWidth) / 64 + ((seed >> 16) % 13));
    }
    // 128 is the neutral value of both chroma channels, so the picture is grey.
    f->getChromaBuffer()->fillBuffer(128);
    return f;
}

// The local static keeps one frame alive for the whole process, and all benchmarks here use it as
// their source. Write to a copy, never to this frame, or later runs would see different input.
const sp<KyvPixelFrameData>& input() {
    static const sp<KyvPixelFrameData> frame = texturedFrame();
    return frame;
}

// Fills the edges as well as the size, and the two must agree: left 1500 plus width 1000 gives
// right 2500, inside the 4000-pixel row.
Kyv_Rect_t faceBox() {
    Kyv_Rect_t r;
    r.left = kFaceLeft;
    r.top = kFaceTop;
    r.right = kFaceLeft + kFaceSide;
    r.bottom = kFaceTop + kFaceSide;
    r.width = r.height = kFaceSide;
    return r;
}

void BM_FrameCopy_12MP(benchmark::State& state) {
    sp<KyvPixelFrameData> out =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV21, 0, kWidth, kHeight, kWidth);
    for (auto _ : state) benchmark::DoNotOptimize(out->copyBuffers(input()));
}
BENCHMARK(BM_FrameCopy_12MP)->Unit(benchmark::kMillisecond);

// What the substitute library adds to the copy: softening and whitening of
// the one face.
void BM_SkinRetouch_1000Face(benchmark::State& state) {
    sp<KyvPixelFrameData> out =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV21, 0, kWidth, kHeight, kWidth);
    // The retouches work in place, so they get a private copy. It is not restored between
    // iterations: each round starts from the luma the previous one left.
    out->copyBuffers(input());
    uint8_t* luma = out->getLumaBuffer()->getData();
    for (auto _ : state) {
        benchmark::DoNotOptimize(KyvSkinRetouch::soften(luma, kWidth, kWidth, kHeight, faceBox(), kSoften));
        benchmark::DoNotOptimize(KyvSkinRetouch::whiten(luma, kWidth, kWidth, kHeight, faceBox(), kWhiten));
    }
}
BENCHMARK(BM_SkinRetouch_1000Face)->Unit(benchmark::kMillisecond);

// The wrapper's capture process at level 7 (copy, library call, face retouch).
void BM_ArcsoftBeautyProcess_12MP(benchmark::State& state) {
    auto config = std::make_shared<Kyv_BeautyShotConfig_Vndr3_t>(KYV_ALGO_BEAUTY_ARCSOFT);
    config->enable = true;
    config->perfBeautyThreshold = 5;
    config->beautyParams.mode = 1;
    // Matches the level that kSoften and kWhiten stand for, which keeps this run comparable with
    // BM_SkinRetouch_1000Face.
    config->beautyParams.level = 7;
    config->beautyParams.active = true;
    auto in = sp<KyvArcsoftBeautyInParams>::make();
    in->mConfig = config;
    camera_face_t face;
    // The rectangle holds two corners in frame pixels, not a corner and a size: (1500, 1000) and
    // (2500, 2000).
    face.rect[0] = kFaceLeft;
    face.rect[1] = kFaceTop;
    face.rect[2] = kFaceLeft + kFaceSide;
    face.rect[3] = kFaceTop + kFaceSide;
    in->mFaces = {face};
    auto wrapper = sp<KyvArcsoftBeautyWrapper>::make(
            nullptr, sp<KyvArcsoftBeautyInterface>::make(KYV_ALGO_BEAUTY_ARCSOFT, "KyvArcsoftBeautyInterface",
                                                         "00.00.000", in, sp<KyvArcsoftBeautyOutParams>::make()));
    sp<KyvPixelFrameData> out =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV21, 0, kWidth, kHeight, kWidth);
    // The frames are set once, so each iteration reads the same input and overwrites the same
    // output.
    wrapper->setupInputOutputFrames({input()}, {}, {out});
    for (auto _ : state) {
        // Runs before each process() call and is part of the measured time.
        wrapper->prepare();
        benchmark::DoNotOptimize(wrapper->process());
    }
    Kyv_AlgStatusMeta_t meta;
    wrapper->getAlgStatusMeta(meta);
    // Checked once after the loop, on the state the last iteration left. Without it, a run in
    // which the library did no work would still report a time.
    if (!wrapper->isActiveFrameProcessing() || meta.lastVendorResult != 0) {
        state.SkipWithError("libarcsoft_beautyshot.so not found (LD_LIBRARY_PATH) or the library failed");
    }
}
BENCHMARK(BM_ArcsoftBeautyProcess_12MP)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kyv

BENCHMARK_MAIN();
