// Benchmarks of the analysis plug-ins, one analysed frame per iteration at 960x540 and 480x270, beside a memcpy of the same luma plane in the same run.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "KyvDeviceMotionWrapper.h"
#include "KyvFrameStatWrapper.h"
#include "KyvQuorinDRSDWrapper.h"
#include "KyvSubjectMotionTestUtils.h"
#include "KyvSubjectMotionWrapper.h"

namespace kyv {
namespace {

using subject_motion_test::scene;

// Two consecutive analysis images: a textured background with a square that
// moves 3 pixels between them.
struct FramePair {
    int32_t width = 0;
    int32_t height = 0;
    // The same picture is held twice: as a bare byte plane for the benchmarks that work on raw
    // pointers, and as a pixel frame for the wrappers that take frames.
    std::vector<uint8_t> planes[2];
    sp<KyvPixelFrameData> frames[2];

    // Index 0 is the earlier image and index 1 the later one. At 960x540 the square's x position
    // is 320 in the first and 323 in the second, with y at 180 in both.
    FramePair(int32_t w, int32_t h) : width(w), height(h) {
        for (int i = 0; i < 2; ++i) {
            planes[i] = scene(w, h, w, 0, 0, w / 3 + 3 * i, h / 3, h / 3);
            frames[i] = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_Y8, 0, w, h, w);
            // One copy of the whole plane is enough only because the frame is created with a
            // stride of w, the row length the plane is drawn with. A padded stride here would need
            // a copy row by row.
            std::memcpy(frames[i]->getLumaBuffer()->getData(), planes[i].data(), planes[i].size());
        }
    }
};

void sizes(benchmark::internal::Benchmark* b) {
    // Each registration that applies this gets two runs, with the width in range(0) and the height
    // in range(1).
    b->Args({960, 540})->Args({480, 270})->Unit(benchmark::kMicrosecond);
}

void BM_LumaMemcpy(benchmark::State& state) {
    const FramePair pair(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    std::vector<uint8_t> dst(pair.planes[0].size());
    for (auto _ : state) {
        std::memcpy(dst.data(), pair.planes[static_cast<size_t>(state.iterations() & 1)].data(), dst.size());
        // Nothing reads dst afterwards, so without these two calls the compiler could drop the
        // copy and the loop would time nothing.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dst.size()));
}
BENCHMARK(BM_LumaMemcpy)->Apply(sizes);

// prepare (sizing the engine and its work buffers) and process, as the
// owner runs them for every frame.
void BM_FrameStat(benchmark::State& state) {
    const FramePair pair(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    sp<Kyv_Analysis_t> record = sp<Kyv_Analysis_t>::make();
    sp<KyvFrameStatWrapper> wrapper = sp<KyvFrameStatWrapper>::make(
            nullptr, sp<KyvFrameStatInterface>::make(KyvFrameStatWrapper::algorithmID, "bench", "0",
                                                     sp<KyvFrameStatInputParams>::make(), record));
    // The later image goes first and the earlier one second.
    wrapper->mInputFrames = {pair.frames[1], pair.frames[0]};
    for (auto _ : state) {
        wrapper->prepare();
        wrapper->process();
    }
    // Checked after the loop, so that a run which produced no statistics is reported as an error
    // and not as a very good time.
    if (record->getFrameStats().statsValid != 1) state.SkipWithError("no statistics");
}
BENCHMARK(BM_FrameStat)->Apply(sizes);

// The group and the covariance of the frame's histogram against its reference.
void BM_DRSD(benchmark::State& state) {
    // Both histograms are computed before the loop, from the two images of the pair, so their cost
    // stays out of the measured time.
    const FramePair pair(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    sp<Kyv_Analysis_t> record = sp<Kyv_Analysis_t>::make();
    Kyv_frameStats_t stats;
    stats.width = static_cast<uint32_t>(pair.width);
    stats.height = static_cast<uint32_t>(pair.height);
    KyvQuorinFrameMetaData::genHistogram256(pair.planes[0].data(), stats.histogram.data(), pair.width, pair.height,
                                            pair.width);
    stats.statsValid = 1;
    record->setFrameStats(stats);
    Kyv_frameHistogram_t reference;
    reference.valid = 1;
    KyvQuorinFrameMetaData::genHistogram256(pair.planes[1].data(), reference.bins.data(), pair.width, pair.height,
                                            pair.width);
    record->setFrameHistogram(reference);
    sp<KyvQuorinDRSDInputParams> in = sp<KyvQuorinDRSDInputParams>::make();
    in->luxOutdoor = 1000;
    // The indoor and outdoor sets get equal values, so the side of luxOutdoor on which the lux
    // value falls does not change the parameters in use.
    in->paramIndoor.lumaTarget = in->paramOutdoor.lumaTarget = 120;
    in->paramIndoor.leftLimit = in->paramOutdoor.leftLimit = 40;
    in->paramIndoor.rightLimit = in->paramOutdoor.rightLimit = 210;
    in->paramIndoor.satPosition = in->paramOutdoor.satPosition = 250;
    in->paramIndoor.highCdfThr = in->paramOutdoor.highCdfThr = 0.9f;
    in->paramIndoor.weightedSumThreshold = in->paramOutdoor.weightedSumThreshold = 2.0f;
    sp<KyvQuorinDRSDWrapper> wrapper = sp<KyvQuorinDRSDWrapper>::make(
            nullptr, sp<KyvQuorinDRSDInterface>::make(KyvQuorinDRSDWrapper::algorithmID, "bench", "0", in,
                                                      sp<KyvQuorinDRSDOutputParams>::make()));
    wrapper->setLux(300.0f);
    for (auto _ : state) {
        wrapper->setAnalysisOutput(record);
        wrapper->process();
    }
}
BENCHMARK(BM_DRSD)->Apply(sizes);

// One sensor sample classified and reported per frame; no pixels are read,
// so the frame size does not matter.
void BM_DeviceMotion(benchmark::State& state) {
    sp<Kyv_Analysis_t> record = sp<Kyv_Analysis_t>::make();
    KYV_sensorData_t data;
    // Only these two sensors are marked valid here; the accelerometer event keeps its initial
    // values throughout.
    data.valid[KYV_SENSOR_ACCELEROMETER] = data.valid[KYV_SENSOR_GYROSCOPE] = 1;
    sp<KyvDeviceMotionWrapper> wrapper = sp<KyvDeviceMotionWrapper>::make(
            nullptr, sp<KyvDeviceMotionInterface>::make(KyvDeviceMotionWrapper::algorithmID, "bench", "0",
                                                        sp<KyvDeviceMotionInputParams>::make(),
                                                        sp<KyvDeviceMotionOutputParams>::make()));
    int64_t frame = 0;
    for (auto _ : state) {
        // The rate cycles through seven values, 0 to 1.2 in steps of 0.2, so the input changes
        // from frame to frame: frame 6 gives 1.2 and frame 7 is back at 0.
        data.events[KYV_SENSOR_GYROSCOPE].z = (frame % 7) * 0.2f;
        record->setSensorData(data);
        wrapper->setAnalysisOutput(record);
        wrapper->setFrameInfo(frame * 33333333, frame);
        wrapper->prepare();
        wrapper->process();
        ++frame;
    }
}
BENCHMARK(BM_DeviceMotion)->Unit(benchmark::kMicrosecond);

// One motion estimation per frame, the two images alternating; range(2) 1
// runs the search on the plain reference SAD loop.
void BM_SubjectMotion(benchmark::State& state) {
    const FramePair pair(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    sp<KyvSubjectMotionOutputParams> out = sp<KyvSubjectMotionOutputParams>::make();
    sp<KyvSubjectMotionWrapper> wrapper = sp<KyvSubjectMotionWrapper>::make(
            nullptr, sp<KyvSubjectMotionInterface>::make(KyvSubjectMotionWrapper::algorithmID, "bench", "0",
                                                         sp<KyvSubjectMotionInputParams>::make(), out));
    wrapper->setDefault2DParams(pair.width, pair.height, pair.width);
    wrapper->init();
    // Switched before the first process call, so that the reference frame and the timed frames all
    // run with the same SAD function.
    if (state.range(2) == 1) wrapper->getEngine()->setSadFunction(&KyvSubjectMotion::sad16x16Ref);
    size_t next = 0;
    wrapper->mInputFrames = {pair.frames[next]};
    // Run outside the timed loop, so that the first timed iteration already has an earlier image
    // to be compared with.
    wrapper->process();  // the reference frame
    for (auto _ : state) {
        // next goes 1, 0, 1 and so on, so each timed frame differs from the one before it and the
        // square moves 3 pixels every time, back and forth.
        next ^= 1;
        wrapper->mInputFrames = {pair.frames[next]};
        wrapper->process();
    }
    // The score left by the last iteration, shown beside the time so that the runs with and
    // without the reference loop can be compared by result too.
    state.counters["score"] = out->motionScore;
}
// Listed by hand because the function also reads range(2), which the shared size list does not
// supply.
BENCHMARK(BM_SubjectMotion)
        ->ArgNames({"w", "h", "refSad"})
        ->Args({960, 540, 0})
        ->Args({960, 540, 1})
        ->Args({480, 270, 0})
        ->Args({480, 270, 1})
        ->Unit(benchmark::kMicrosecond);

// The SAD kernel alone over the blocks of a frame pair; range(0) 1 is the
// plain reference loop.
void BM_Sad16x16(benchmark::State& state) {
    const FramePair pair(960, 540);
    const auto sad = state.range(0) == 1 ? &KyvSubjectMotion::sad16x16Ref : &KyvSubjectMotion::sad16x16_neon;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int32_t y = 0; y + 16 <= pair.height; y += 16) {
            // The bound is 17 and not 16 because the second block starts one pixel further right
            // and so ends at x + 16. At width 960 the last x is 928, since 944 + 17 is 961; with
            // 33 block rows that makes 59 * 33 = 1947 blocks per iteration.
            for (int32_t x = 0; x + 17 <= pair.width; x += 16) {
                const size_t at = static_cast<size_t>(y) * pair.width + x;
                sum += sad(pair.planes[0].data() + at, pair.planes[1].data() + at + 1, pair.width, pair.width);
            }
        }
        // The sum runs on over all iterations and may wrap, which is well defined for an unsigned
        // type; it exists only to keep the SAD calls from being optimised away.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Sad16x16)->ArgNames({"refSad"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kyv

BENCHMARK_MAIN();
