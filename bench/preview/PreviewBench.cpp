// The preview path per frame instant: a started engine (product configuration: preview queue on, its preview
// adapters built but none enabled, so each frame's chain on the preview thread is empty) fed pre-rendered 1080p previews from the host's buffer pool, full frames and capture results,
// beside a memcpy of the preview frame in the same run; with the foreground analysis's adapters switched off, and
// on (their plug-in calls timed apart, and their allocations left out of the count). The background analysis's
// adapter calls (the barcode decoder among them) are timed and counted apart in both. The test clock moves on inside
// each measured frame instant, so the work it makes due (the background adapters' scheduled runs) is measured with
// the frame whose adapter time is subtracted; its own calls to its listeners are timed apart.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "KyvAllocatorFactory.h"
#include "KyvBGAnalysisThread.h"
#include "KyvBgAnalysis.h"
#include "KyvBenchEngineRig.h"
#include "KyvCameraTags.h"
#include "KyvCountingNew.h"
#include "KyvEngine.h"
#include "KyvAlgorithmIds.h"
#include "KyvFGAnalysisThread.h"
#include "KyvFgAnalysis.h"
#include "KyvFrameSource.h"
#include "KyvLTAnalysisThread.h"
#include "KyvMlFrameworkThread.h"
#include "KyvPreviewBufferPool.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvProcessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvScopedManualClock.h"
#include "KyvSimulatedHost.h"
#include "KyvSimulatedSensors.h"
#include "KyvStatus.h"
#include "KyvTime.h"

namespace {

thread_local int64_t tPluginStart = 0;
thread_local uint64_t tPluginBlocksStart = 0;
// Thread CPU time inside the foreground analysis's adapter calls.
std::atomic<int64_t> gPluginNs{0};
// Fresh frame-memory blocks taken while an adapter call ran (the pool counts
// for the whole process: a block another thread took meanwhile counts here too).
std::atomic<uint64_t> gPluginBlocks{0};
// Thread CPU time inside the background analysis's adapter calls (the
// barcode decoder, the scene and beauty adapters). Their fresh blocks are not
// told apart: those calls run beside the other threads' work, whose blocks
// the process-wide count would hand them.
std::atomic<int64_t> gBgPluginNs{0};

int64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The foreground analysis's stopwatch around each adapter phase; what the
// plug-ins allocate meanwhile is left out of the count.
void adapterCall(bool entering) {
    if (entering) {
        kyv::test::setNewCountingPausedOnThisThread(true);
        tPluginBlocksStart = kyv::KyvAllocatorFactory::getSystemAllocationCount();
        tPluginStart = threadCpuNs();
    } else {
        gPluginNs.fetch_add(threadCpuNs() - tPluginStart, std::memory_order_relaxed);
        gPluginBlocks.fetch_add(kyv::KyvAllocatorFactory::getSystemAllocationCount() - tPluginBlocksStart,
                                std::memory_order_relaxed);
        kyv::test::setNewCountingPausedOnThisThread(false);
    }
}

// The background analysis's stopwatch around each adapter's prepare and
// process: their time and operator new calls are counted apart.
void bgAdapterCall(bool entering) {
    if (entering) {
        kyv::test::setNewCountingPausedOnThisThread(true);
        tPluginStart = threadCpuNs();
    } else {
        gBgPluginNs.fetch_add(threadCpuNs() - tPluginStart, std::memory_order_relaxed);
        kyv::test::setNewCountingPausedOnThisThread(false);
    }
}

}  // namespace

namespace kyv {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int64_t kFrameNs = 33333333;
constexpr int kRendered = 8;   // distinct pictures cycled through
// Frame instants before measuring: enough for the small-block pool to settle
// (each thread that frees blocks made on another caches up to 64 of a size
// before it hands them back in batches) and for the bounded histories that
// keep their records to fill (the data collector's 450 analysis records).
constexpr int kWarmUp = 500;

int64_t processCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A started engine with an open 1080p session, fed directly.
class PreviewRig {
public:
    PreviewRig() : mClock(ms2ns(100000)), mPool(kWidth, kHeight), mRig(kWidth, kHeight, kWidth, kHeight) {}

    // analysis: the foreground analysis's adapters stay on (else all are switched off).
    bool open(bool analysis) {
        if (!mRig.open()) return false;
        KyvFrameSource source;
        for (int i = 0; i < kRendered; ++i) {
            sp<KyvPixelFrameData> frame = source.render(kWidth, kHeight, i);
            if (frame == nullptr) return false;
            mFull.push_back(frame);
            // Fill a pool buffer with the picture once; the pool hands the
            // same buffers out again, pixels kept.
            mPreviews.push_back(mPool.acquire(frame, 0));
        }
        mPreviews.clear();
        KyvEngine* engine = mRig.engine();
        // Every thread a frame instant gives work to, so that all of it falls
        // inside the measured step.
        mThreads = {engine->getRingBufferThread(), engine->getPreviewHandlerThread(), engine->getFGAnalysisThread(),
                    engine->getBGAnalysisThread(), engine->getLTAnalysisThread(), engine->getMlFrameworkThread()};
        for (const sp<KyvProcessThread>& thread : mThreads) {
            if (thread == nullptr) return false;
        }
        if (!analysis) {
            for (const Kyv_algorithms_e id : {KYV_ALGO_FRAME_STAT, KYV_ALGO_DRSD, KYV_ALGO_DEVICE_MOTION,
                                              KYV_ALGO_SUBJECT_MOTION, KYV_ALGO_SENSOR_DETECT}) {
                engine->getFGAnalysisThread()->disableAlgorithmAnalysis(id);
            }
        }
        return true;
    }

    // What one frame instant hands over, made before it is measured.
    struct Inputs {
        int64_t timestamp = 0;
        sp<KyvPixelFrameData> full;
        std::shared_ptr<KyvCameraMetadata> request;
        std::shared_ptr<KyvCameraMetadata> result;
    };
    // The frame's timestamp lies one frame period ahead of the clock: step()
    // moves the clock there as the frame arrives.
    Inputs prepare() {
        Inputs in;
        in.timestamp = systemTime(SYSTEM_TIME_BOOTTIME) + kFrameNs;
        ++mFrameNumber;
        in.full = KyvPixelFrameData::createHolderCopyOfPixelFrameData(mFull[mFrameNumber % kRendered]);
        in.full->setTimestamp(in.timestamp);
        in.full->setFrameNumber(mFrameNumber);
        in.full->setStreamType(KYV_STREAM_TYPE_COLOR);
        in.request = std::make_shared<KyvCameraMetadata>();
        in.request->setRequestTag(-1);
        in.result = mRig.host()->makeCaptureResult(in.timestamp, mFrameNumber, -1);
        return in;
    }
    // What the test clock cost the rig while it moved: its calls to its
    // listeners, which a real clock does not make.
    struct ClockCost {
        int64_t ns = 0;          // thread CPU time
        uint64_t newCalls = 0;   // operator new calls (its copies of the listeners)
    };
    // One frame instant: the clock moves on by a frame period (the work that
    // becomes due then, the background analysis's scheduled adapters among
    // it, belongs to this instant), the frame goes through the entry points,
    // then until the engine's threads are idle again. False when an entry
    // point failed.
    bool step(Inputs& in, ClockCost& clock) {
        // Counted apart: paused on this thread, the calls land with the
        // paused ones (a plug-in call that starts meanwhile on another
        // thread lands in this count too).
        kyv::test::setNewCountingPausedOnThisThread(true);
        const uint64_t pausedBefore = kyv::test::pausedNewCalls();
        const int64_t clockStart = threadCpuNs();
        mClock.advance(kFrameNs);
        clock.ns = threadCpuNs() - clockStart;
        clock.newCalls = kyv::test::pausedNewCalls() - pausedBefore;
        kyv::test::setNewCountingPausedOnThisThread(false);
        KyvEngine* engine = mRig.engine();
        // The phone's motion samples of the frame period, as a device
        // delivers them while it streams (the device motion adapter and the
        // camera motion estimate read them).
        mSensors.step(engine);
        sp<Kyv_preview_bufferinfo_t> buffer = mPool.acquire();
        if (buffer == nullptr) return false;
        buffer->timestamp = in.timestamp;
        bool shown = false;
        const int preview =
                engine->getPreviewHandlerThread()->PreviewFrameAvailable(KYV_PREVIEW_CHANNEL_1, buffer, shown, 1.0f);
        buffer.clear();
        const int full =
                engine->streamProcessImage(0, "0", kWidth, kHeight, KYV_STREAM_TYPE_COLOR, 35, in.timestamp, in.full);
        const int result = engine->ringBufferPostOnCaptureCompleted("0", in.request, in.result);
        in = Inputs{};
        for (int round = 0; round < 2; ++round) {
            for (const sp<KyvProcessThread>& thread : mThreads) thread->waitForIdle();
        }
        return preview == 0 && full == 0 && result == 0 && shown;
    }
    size_t poolSize() const { return mPool.size(); }

private:
    kyv::test::ScopedManualClock mClock;
    KyvPreviewBufferPool mPool;
    bench::EngineRig mRig;
    KyvSimulatedSensors mSensors{0.0f};  // a phone held still, upright
    std::vector<sp<KyvPixelFrameData>> mFull;
    std::vector<sp<Kyv_preview_bufferinfo_t>> mPreviews;
    std::vector<sp<KyvProcessThread>> mThreads;
    int64_t mFrameNumber = 0;
};

// CPU ns of one memcpy of a 1080p NV12 frame (median of a few).
double memcpyFrameNs() {
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
    std::vector<uint8_t> src(bytes, 7);
    std::vector<uint8_t> dst(bytes);
    std::vector<int64_t> runs;
    for (int i = 0; i < 21; ++i) {
        const int64_t start = processCpuNs();
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
        runs.push_back(processCpuNs() - start);
    }
    std::sort(runs.begin(), runs.end());
    return static_cast<double>(runs[runs.size() / 2]);
}

void BM_PreviewFrame(benchmark::State& state, bool analysis) {
    PreviewRig rig;
    KyvFgAnalysis::setAdapterCallHook(&adapterCall);
    KyvBgAnalysis::setAdapterCallHook(&bgAdapterCall);
    if (!rig.open(analysis)) {
        state.SkipWithError("engine session did not open");
        return;
    }
    for (int i = 0; i < kWarmUp; ++i) {
        PreviewRig::Inputs in = rig.prepare();
        PreviewRig::ClockCost clock;
        if (!rig.step(in, clock)) {
            state.SkipWithError("a warm-up frame failed");
            return;
        }
    }
    const double memcpyNs = memcpyFrameNs();
    const uint64_t blocksBefore = KyvAllocatorFactory::getSystemAllocationCount();
    test::setNewCounting(false);
    const uint64_t callsBefore = test::countedNewCalls();
    const uint64_t pluginCallsBefore = test::pausedNewCalls();
    gPluginNs.store(0);
    gPluginBlocks.store(0);
    gBgPluginNs.store(0);
    int64_t cpuNs = 0;
    int64_t clockNs = 0;
    uint64_t clockNewCalls = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PreviewRig::Inputs in = rig.prepare();
        state.ResumeTiming();
        test::setNewCounting(true);
        const int64_t start = processCpuNs();
        PreviewRig::ClockCost clock;
        const bool ok = rig.step(in, clock);
        cpuNs += processCpuNs() - start;
        clockNs += clock.ns;
        clockNewCalls += clock.newCalls;
        test::setNewCounting(false);
        if (!ok) {
            state.SkipWithError("a frame failed");
            break;
        }
        ++frames;
    }
    KyvFgAnalysis::setAdapterCallHook(nullptr);
    KyvBgAnalysis::setAdapterCallHook(nullptr);
    if (frames == 0) return;
    const int64_t pluginNs = gPluginNs.load();
    const int64_t bgPluginNs = gBgPluginNs.load();
    const double perFrame = 1.0 / static_cast<double>(frames);
    // The test clock's calls to its listeners are the rig's, not the engine's.
    const int64_t engineNs = cpuNs - clockNs;
    const double cpuUs = static_cast<double>(engineNs - pluginNs - bgPluginNs) / 1000.0 * perFrame;
    // Fresh blocks the plug-ins took in their calls are theirs, as their
    // operator new calls are: left out of allocs_per_frame, counted apart.
    const uint64_t pluginBlocks = gPluginBlocks.load();
    const uint64_t freshBlocks = KyvAllocatorFactory::getSystemAllocationCount() - blocksBefore - pluginBlocks;
    state.counters["cpu_us_per_frame"] = cpuUs;
    state.counters["cpu_all_us_per_frame"] = static_cast<double>(engineNs) / 1000.0 * perFrame;
    state.counters["clock_us_per_frame"] = static_cast<double>(clockNs) / 1000.0 * perFrame;
    state.counters["alg_us_per_frame"] = static_cast<double>(pluginNs) / 1000.0 * perFrame;
    state.counters["bg_alg_us_per_frame"] = static_cast<double>(bgPluginNs) / 1000.0 * perFrame;
    state.counters["alg_allocs_per_frame"] =
            static_cast<double>(test::pausedNewCalls() - pluginCallsBefore - clockNewCalls + pluginBlocks) * perFrame;
    state.counters["memcpy_us"] = memcpyNs / 1000.0;
    state.counters["memcpy_ratio"] = cpuUs * 1000.0 / memcpyNs;
    state.counters["allocs_per_frame"] =
            static_cast<double>(test::countedNewCalls() - callsBefore + freshBlocks) / static_cast<double>(frames);
    state.counters["pool_blocks_per_frame"] = static_cast<double>(freshBlocks) / static_cast<double>(frames);
    state.counters["alg_pool_blocks_per_frame"] = static_cast<double>(pluginBlocks) / static_cast<double>(frames);
    state.counters["host_buffers"] = static_cast<double>(rig.poolSize());
}
BENCHMARK_CAPTURE(BM_PreviewFrame, AnalysisOff, false)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK_CAPTURE(BM_PreviewFrame, AnalysisOn, true)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace
}  // namespace kyv

BENCHMARK_MAIN();
