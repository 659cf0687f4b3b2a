// How soon the multi-frame merges and the bokeh render stop on a cancel at 12 MP: the latency from the cancel to the call's return, swept over the run, and the longest gap between cancel checks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include "KyvStereoBokeh.h"
#include "KyvTestBurst.h"
#include "ammem.h"
#include "arcsoft_supernight.h"
#include "morpho_easy_hdr.h"
#include "morpho_image_stabilizer5.h"
#include "morpho_super_resolution.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr size_t kLuma = static_cast<size_t>(kWidth) * kHeight;
constexpr int kTrials = 40;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Processor time of a thread in milliseconds: the work it did, whatever the
// machine's load kept it waiting.
double cpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Nv12 {
    std::vector<uint8_t> y;
    std::vector<uint8_t> uv;
    morpho_ImageDataEx image() { return {kWidth, kHeight, {y.data(), uv.data(), nullptr}, {kWidth, kWidth, 0}}; }
    ASVLOFFSCREEN descriptor() {
        ASVLOFFSCREEN d{};
        d.u32PixelArrayFormat = ASVL_PAF_NV12;
        d.i32Width = kWidth;
        d.i32Height = kHeight;
        d.ppu8Plane[0] = y.data();
        d.ppu8Plane[1] = uv.data();
        d.pi32Pitch[0] = kWidth;
        d.pi32Pitch[1] = kWidth;
        return d;
    }
};

Nv12 chart(int dx, int dy, double gain, uint32_t seed) {
    kyv::burst_test::BurstFrame f = kyv::burst_test::renderChart(kWidth, kHeight, dx, dy, gain, 6.0, seed);
    return {std::move(f.luma), std::move(f.chroma)};
}

// Eight frames of the burst chart shifted by a few pixels; the HDR bracket
// takes three of them at gains 0.5, 1 and 2.
std::vector<Nv12>& burst() {
    static std::vector<Nv12> frames = [] {
        std::vector<Nv12> v;
        for (int i = 0; i < 8; ++i) v.push_back(chart(i % 5 - 2, 2 - i % 4, 1.0, 20 + static_cast<uint32_t>(i)));
        return v;
    }();
    return frames;
}
std::vector<Nv12>& bracket() {
    static std::vector<Nv12> frames = [] {
        std::vector<Nv12> v;
        v.push_back(chart(1, -1, 0.5, 31));
        v.push_back(chart(0, 0, 1.0, 32));
        v.push_back(chart(-2, 1, 2.0, 33));
        return v;
    }();
    return frames;
}

// One engine under test: set-up (not timed), the work, the cancel another
// thread calls, the end. The work returns whether it was cancelled.
struct Subject {
    std::function<void()> setUp;
    std::function<bool()> work;
    std::function<void()> cancel;
    std::function<void()> tearDown;
};

// Runs the work once uncancelled, then kTrials times with the cancel raised
// from another thread at i / (kTrials + 1) of that run's time: the latency
// is from the raise to the work's return, in wall time and in the working
// thread's processor time (the work done after the raise, which a busy
// machine does not stretch, though it may delay the reading just after the
// raise). Counters in milliseconds.
void sweep(benchmark::State& state, Subject& s) {
    double worst = 0.0;
    double sum = 0.0;
    double worstWork = 0.0;
    int stopped = 0;
    double runMs = 0.0;
    clockid_t worker{};
    pthread_getcpuclockid(pthread_self(), &worker);
    burst();  // the frames made before anything is timed
    bracket();
    for (auto _ : state) {
        s.setUp();
        const Clock::time_point start = Clock::now();
        if (s.work()) state.SkipWithError("the uncancelled run answered cancelled");
        runMs = msBetween(start, Clock::now());
        s.tearDown();
        for (int i = 1; i <= kTrials; ++i) {
            s.setUp();
            const auto offset = std::chrono::duration<double, std::milli>(runMs * i / (kTrials + 1));
            std::atomic<int64_t> raisedAt{0};
            std::atomic<double> workAtRaise{0.0};
            const Clock::time_point begin = Clock::now();
            std::thread canceller([&] {
                std::this_thread::sleep_until(begin + std::chrono::duration_cast<Clock::duration>(offset));
                raisedAt.store(Clock::now().time_since_epoch().count());
                s.cancel();
                workAtRaise.store(cpuMs(worker));
            });
            const bool cancelled = s.work();
            const Clock::time_point end = Clock::now();
            const double workAtEnd = cpuMs(worker);
            canceller.join();
            s.tearDown();
            const Clock::time_point raised{Clock::duration(raisedAt.load())};
            if (!cancelled || raised >= end) continue;  // ended before the cancel came
            const double latency = msBetween(raised, end);
            worst = std::max(worst, latency);
            worstWork = std::max(worstWork, workAtEnd - workAtRaise.load());
            sum += latency;
            ++stopped;
        }
    }
    state.counters["run_ms"] = runMs;
    state.counters["cancelled_runs"] = stopped;
    state.counters["latency_max_ms"] = worst;
    state.counters["latency_mean_ms"] = stopped > 0 ? sum / stopped : 0.0;
    state.counters["work_after_cancel_max_ms"] = worstWork;
}

// Longest stretch of work between two cancel checks (the run's start and
// end included) in the working thread's processor time, from a check that
// only records when it is asked.
struct GapRecorder {
    double last = 0.0;
    double worst = 0.0;
    int checks = 0;
    int worstAt = 0;  // the check that ended the longest stretch (from 1)
    void start() {
        last = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        worst = 0.0;
        checks = 0;
    }
    void tick() {
        const double now = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        ++checks;
        if (now - last > worst) {
            worst = now - last;
            worstAt = checks;
        }
        last = now;
    }
};

// ---- easy HDR: three exposures, suspend from another thread.
void BM_CancelHdrMerge(benchmark::State& state) {
    const int32_t size = morpho_EasyHDR_getBufferSize(kWidth, kHeight, "YUV420_SEMIPLANAR", 4);
    std::vector<uint8_t> scratch(static_cast<size_t>(size));
    Nv12 out{std::vector<uint8_t>(kLuma), std::vector<uint8_t>(kLuma / 2)};
    morpho_EasyHDR context{};
    Subject s;
    s.setUp = [&] {
        morpho_EasyHDR_initialize(&context, scratch.data(), size, 4, 0);
        morpho_EasyHDR_setImageFormat(&context, "YUV420_SEMIPLANAR");
        morpho_EasyHDR_setFMSigma(&context, 150);
    };
    s.work = [&] {
        std::vector<Nv12>& f = bracket();
        morpho_ImageDataEx in[3] = {f[0].image(), f[1].image(), f[2].image()};
        morpho_ImageDataEx* inputs[3] = {&in[0], &in[1], &in[2]};
        morpho_ImageDataEx o = out.image();
        return morpho_EasyHDR_mergeEx(&context, &o, inputs, 3) == MORPHO_EASYHDR_SUSPENDED;
    };
    s.cancel = [&] { morpho_EasyHDR_suspend(&context); };
    s.tearDown = [&] { morpho_EasyHDR_finalize(&context); };
    sweep(state, s);
}
BENCHMARK(BM_CancelHdrMerge)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- super night: eight frames, the library's cancel check on a flag.
struct NightRun {
    std::vector<uint8_t> pool = std::vector<uint8_t>(0xD200000);
    MHandle mgr = nullptr;
    MHandle handle = nullptr;
    Nv12 out{std::vector<uint8_t>(kLuma), std::vector<uint8_t>(kLuma / 2)};
    std::atomic<int32_t> flag{0};
    GapRecorder* gaps = nullptr;
    NightRun() {
        mgr = MMemMgrCreate(pool.data(), static_cast<int64_t>(pool.size()));
        ARC_SN_Init(ARC_SN_MODE_REAR, &handle, mgr);
    }
    ~NightRun() {
        ARC_SN_Uninit(&handle);
        MMemMgrDestroy(mgr);
    }
    MRESULT run() {
        ARC_SN_INPUTINFO input{};
        input.lType = 2;
        input.lImgNum = 8;
        input.lLastIndex = 7;
        for (int i = 0; i < 8; ++i) input.InputImages[i] = burst()[static_cast<size_t>(i)].descriptor();
        ASVLOFFSCREEN o = out.descriptor();
        ARC_SN_PARAM param{};
        param.i32Sharpness = 10;
        ARC_SN_CANCEL_CHECK check{[](void* self) {
                                      auto* me = static_cast<NightRun*>(self);
                                      if (me->gaps != nullptr) me->gaps->tick();
                                      return me->flag.load();
                                  },
                                  this};
        return ARC_SN_Process(handle, &input, &o, &param, &check);
    }
};

void BM_CancelNightMerge(benchmark::State& state) {
    NightRun night;
    Subject s;
    s.setUp = [&] { night.flag.store(0); };
    s.work = [&] { return night.run() == MERR_USER_CANCEL; };
    s.cancel = [&] { night.flag.store(1); };
    s.tearDown = [] {};
    sweep(state, s);
    GapRecorder gaps;
    night.flag.store(0);
    night.gaps = &gaps;
    gaps.start();
    night.run();
    gaps.tick();
    state.counters["checks"] = gaps.checks;
    state.counters["gap_max_work_ms"] = gaps.worst;
    state.counters["gap_max_at_check"] = gaps.worstAt;
}
BENCHMARK(BM_CancelNightMerge)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- stabilised merge of six frames (the frame stack): the engine's cancel.
void BM_CancelStabiliserMerge(benchmark::State& state) {
    constexpr int n = 6;
    const int32_t size = morpho_ImageStabilizer5_getBufferSize(kWidth, kHeight, n, "YUV420_SEMIPLANAR");
    std::vector<uint8_t> scratch(static_cast<size_t>(size));
    Nv12 out{std::vector<uint8_t>(kLuma), std::vector<uint8_t>(kLuma / 2)};
    morpho_ImageStabilizer5 context{};
    Subject s;
    s.setUp = [&] {
        morpho_ImageStabilizer5_initialize(&context, scratch.data(), size, kWidth, kHeight, n);
        morpho_ImageStabilizer5_setLumaNoiseReductionCoeff(&context, 0.3f);
        morpho_ImageStabilizer5_setChromaNoiseReductionCoeff(&context, 0.3f);
        morpho_ImageStabilizer5_setChromaNoiseReductionIteration(&context, 2);
        morpho_ImageStabilizer5_setSharpnessEnhanceLevel(&context, 2);
        morpho_ImageStabilizer5_setSharpnessEnhanceScales(&context, 1.0, 1.0);
    };
    s.work = [&] {
        morpho_ImageDataEx o = out.image();
        int32_t rc = morpho_ImageStabilizer5_startEx(&context, &o, n);
        for (int i = 0; i < n && rc == 0; ++i) {
            morpho_ImageDataEx im = burst()[static_cast<size_t>(i)].image();
            rc = morpho_ImageStabilizer5_addImageEx(&context, &im);
        }
        if (rc == 0) rc = morpho_ImageStabilizer5_getResult(&context);
        return rc == MORPHO_IMAGE_STABILIZER_CANCELED;
    };
    s.cancel = [&] { morpho_ImageStabilizer5_cancel(&context); };
    s.tearDown = [&] { morpho_ImageStabilizer5_finalize(&context); };
    sweep(state, s);
}
BENCHMARK(BM_CancelStabiliserMerge)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- super resolution of six frames at zoom 2: the engine's cancel.
void BM_CancelSuperResolution(benchmark::State& state) {
    constexpr int n = 6;
    constexpr const char* kFormat = "YUV420_SEMIPLANAR";
    const int32_t size = morpho_SuperResolution2_getBufferSize(kWidth, kHeight, kWidth, kHeight, n, n, kFormat, 0.5);
    std::vector<uint8_t> scratch(static_cast<size_t>(size));
    Nv12 out{std::vector<uint8_t>(kLuma), std::vector<uint8_t>(kLuma / 2)};
    morpho_SuperResolution2 context{};
    Subject s;
    s.setUp = [&] {
        morpho_SuperResolution2_initialize(&context, scratch.data(), size, kWidth, kHeight, kWidth, kHeight, n, 0.5, n,
                                           8, kFormat);
        morpho_SuperResolution2Param param{};
        morpho_SuperResolution2_getParam(&context, &param);
        const morpho_SuperResolution2Condition condition{0.5, 400, 33000000};
        morpho_SuperResolution2_getRecommendParam(&param, &condition);
        morpho_SuperResolution2_setParam(&context, &param);
    };
    s.work = [&] {
        int32_t rc = morpho_SuperResolution2_start(&context);
        for (int i = 0; i < n && rc == 0; ++i) {
            morpho_ImageDataEx im = burst()[static_cast<size_t>(i)].image();
            rc = morpho_SuperResolution2_addImageEx(&context, &im);
        }
        morpho_ImageDataEx o = out.image();
        if (rc == 0) rc = morpho_SuperResolution2_getOutputImageEx(&context, &o);
        return rc == MORPHO_SR_CANCELED;
    };
    s.cancel = [&] { morpho_SuperResolution2_cancel(&context); };
    s.tearDown = [&] { morpho_SuperResolution2_finalize(&context); };
    sweep(state, s);
}
BENCHMARK(BM_CancelSuperResolution)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- bokeh render of a 12 MP picture (a near left half in focus, the
// right half far behind): the render's cancel check on a flag.
void BM_CancelBokehRender(benchmark::State& state) {
    Nv12& picture = burst()[0];
    kyv::Kyv_disparityMap_t map;
    map.width = 1000;
    map.height = 750;
    map.levels = 64;
    map.factor = 4;
    for (int32_t y = 0; y < map.height; ++y) {
        for (int32_t x = 0; x < map.width; ++x) {
            map.disparityQ4.push_back(static_cast<uint16_t>((x < map.width / 2 ? 40 : 6) * 16));
            map.valid.push_back(1);
            map.depth.push_back(0);
        }
    }
    Nv12 out{std::vector<uint8_t>(kLuma), std::vector<uint8_t>(kLuma / 2)};
    struct Check {
        std::atomic<int32_t> flag{0};
        GapRecorder* gaps = nullptr;
    } check;
    kyv::Kyv_bokehParams_t params;
    params.focusX = 1000;
    params.focusY = 1500;
    params.strength = 0.5f;
    params.maxRadius = 32.0f;
    params.cancel.requested = [](void* c) {
        auto* me = static_cast<Check*>(c);
        if (me->gaps != nullptr) me->gaps->tick();
        return me->flag.load() != 0;
    };
    params.cancel.context = &check;
    const kyv::Kyv_stereoImage_t image{picture.y.data(), kWidth, picture.uv.data(), kWidth, kWidth, kHeight};
    const kyv::Kyv_stereoTarget_t target{out.y.data(), kWidth, out.uv.data(), kWidth, kWidth, kHeight};
    Subject s;
    s.setUp = [&] { check.flag.store(0); };
    s.work = [&] { return kyv::KyvStereoBokeh::render(image, map, params, target) == kyv::KYV_STEREO_CANCELLED; };
    s.cancel = [&] { check.flag.store(1); };
    s.tearDown = [] {};
    sweep(state, s);
    GapRecorder gaps;
    check.flag.store(0);
    check.gaps = &gaps;
    gaps.start();
    kyv::KyvStereoBokeh::render(image, map, params, target);
    gaps.tick();
    state.counters["checks"] = gaps.checks;
    state.counters["gap_max_work_ms"] = gaps.worst;
    state.counters["gap_max_at_check"] = gaps.worstAt;
}
BENCHMARK(BM_CancelBokehRender)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
