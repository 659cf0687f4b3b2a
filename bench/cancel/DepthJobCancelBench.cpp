// How soon a cancelled depth-render job ends on the stereo host: the time from the app's CancelSnapshot to the job's end report, behind other depth jobs and within its own depth map or render; and how long the engine's stop (or the streams' close) takes with depth jobs running and queued.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "KyvBenchEngineRig.h"
#include "KyvCaptureFeatures.h"
#include "KyvDeviceLibraryPath.h"
#include "KyvEngine.h"
#include "KyvSimulatedHost.h"
#include "kyv_android/LogHook.h"

namespace kyv {
namespace {

using Clock = std::chrono::steady_clock;

// The stereo pair at a size the depth map takes (1280 x 720 at least).
constexpr int32_t kFullWidth = 2560;
constexpr int32_t kFullHeight = 1920;
constexpr int64_t kMs = 1000000;
// However slowly a loaded machine runs the jobs ahead, a wait ends here.
constexpr auto kPatience = std::chrono::seconds(600);

// Capture-manager events as the host receives them.
constexpr uint32_t kJobDone = 0x2;
constexpr uint32_t kCollectionDone = 0x20;
constexpr uint32_t kAlgorithmStart = 0x40;
constexpr uint32_t kAlgorithmDone = 0x80;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The depth plug-in's steps, as its detail lines (algorithm 9's, which the
// rig turns on as the app does) mark them on the snapshot process thread
// that runs the job: the depth map begins, the render begins, the render
// ends.
enum class Line { kDepthMapBegins, kRenderBegins, kRenderEnds, kCount };

// Where the running step stood when it saw the cancel, from the line it
// logged: the depth map's matcher, the render, or elsewhere (between steps,
// or a step that logs nothing).
enum class Step { kOther, kDepthMap, kRender };

// What the host heard of one job, with the instants it heard it.
struct JobRecord {
    uint32_t seen = 0;  // the job's end and its depth state machine's events so far
    uint32_t ends = 0;  // end reports (0x2) of the job
    Clock::time_point algorithmStarted;
    Clock::time_point algorithmDone;
    Clock::time_point ended;
    uint32_t lines = 0;  // bit per Line logged while its algorithms ran
    Clock::time_point lineAt[static_cast<size_t>(Line::kCount)];
};

// A started engine on the stereo host with the shipped document, its camera
// streaming in real time, driven as the app drives it (setEvents); the
// host's capture responses recorded per job as they arrive.
class DepthJobRig {
public:
    DepthJobRig() : mRig(options()) {}
    ~DepthJobRig() {
        android::setLogHook({});
        if (mStreaming) mRig.host()->stopStreaming();
    }
    DepthJobRig(const DepthJobRig&) = delete;
    DepthJobRig& operator=(const DepthJobRig&) = delete;

    // False when the engine did not start; then the frames of a second for
    // the exposure and focus.
    bool open(bench::EngineRig::Reprocessing reprocessing) {
        if (!mRig.open(reprocessing)) return false;
        mRig.host()->setCaptureResponseListener(
                [this](const KyvSimulatedHost::CaptureResponse& response) { onResponse(response); });
        android::setLogHook([this](int, const std::string& tag, const std::string& message) {
            onLine(tag, message);
        });
        // The depth plug-in's detail lines mark its steps.
        if (mRig.engine()->setEvents(R"({"params":[{"SetDebugLogMaskStr":{"type":1,"mask":[9]}}]})") != 0) {
            return false;
        }
        mRig.host()->startStreaming(mRig.engine());
        mStreaming = true;
        return waitForFrames(30);
    }

    // A DEPTH_RENDER press touched at the newest frame; its job id, 0 when refused.
    uint32_t press() {
        if (!waitForFrames(mRig.host()->frameResults().size() + 1)) return 0;
        const int64_t touchUp = mRig.host()->frameResults().back().timestamp;
        const uint32_t jobId = mNextJobId;
        mNextJobId += 0x10000;
        const std::string batch = "{\"params\":[{\"TouchDown\":" + touch(touchUp - 60 * kMs) + "},{\"TouchUp\":" +
                                  touch(touchUp) + "},{\"DoSnapshot\":{\"jobId\":" + std::to_string(jobId) +
                                  ",\"touchUpTime\":" + std::to_string(touchUp) +
                                  ",\"sceneMode\":\"DEPTH_RENDER\",\"origSceneMode\":\"DEPTH_RENDER\","
                                  "\"orientation\":0,\"bgServiceEnabled\":false,\"zoomRatio\":1.0,"
                                  "\"snapshotInterval\":0}}]}";
        return mRig.engine()->setEvents(batch.c_str()) == 0 ? jobId : 0;
    }
    // The app's cancel of the job; the instant it was posted, the step the
    // cancel is then looked for in.
    Clock::time_point cancel(uint32_t jobId) {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mCancelledStep = Step::kOther;
        }
        const Clock::time_point at = Clock::now();
        const std::string batch = "{\"params\":[{\"CancelSnapshot\":" + std::to_string(jobId) + "}]}";
        mRig.engine()->setEvents(batch.c_str());
        return at;
    }
    // The engine's stop; its time in ms.
    double stop() {
        const Clock::time_point begin = Clock::now();
        mRig.engine()->stop();
        return msBetween(begin, Clock::now());
    }
    // The close of the pair's streams, as the host closes them (the second
    // camera's first); its time in ms.
    double closeStreams() {
        const Clock::time_point begin = Clock::now();
        mRig.engine()->streamClose(1, KyvSimulatedHost::kAltCameraId, KYV_STREAM_TYPE_AUX);
        mRig.engine()->streamClose(0, "0", KYV_STREAM_TYPE_COLOR);
        return msBetween(begin, Clock::now());
    }
    // The camera stops sending frames, as it does before its session closes.
    void stopStreaming() {
        if (mStreaming) mRig.host()->stopStreaming();
        mStreaming = false;
    }
    // Until the host's reprocessing has answered every request it holds.
    void settleHost() { mRig.host()->waitForReprocessIdle(); }
    // Capture responses the host received so far.
    size_t responses() {
        std::lock_guard<std::mutex> lock(mLock);
        return mResponses;
    }
    // Where the last cancelled step saw its cancel.
    Step cancelledStep() {
        std::lock_guard<std::mutex> lock(mLock);
        return mCancelledStep;
    }

    // Waits until the job reported every event of mask (any of its state
    // machines or itself); false past the patience.
    bool waitFor(uint32_t jobId, uint32_t mask) {
        std::unique_lock<std::mutex> lock(mLock);
        return mChanged.wait_for(lock, kPatience, [&] { return (mJobs[jobId].seen & mask) == mask; });
    }
    JobRecord record(uint32_t jobId) {
        std::lock_guard<std::mutex> lock(mLock);
        return mJobs[jobId];
    }
    // Waits until the job's algorithms logged the line, or the job ended;
    // false past the patience or when it ended without the line.
    bool waitForLine(uint32_t jobId, Line which) {
        const uint32_t bit = 1u << static_cast<uint32_t>(which);
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait_for(lock, kPatience,
                          [&] { return (mJobs[jobId].lines & bit) != 0 || (mJobs[jobId].seen & kJobDone) != 0; });
        return (mJobs[jobId].lines & bit) != 0;
    }

private:
    static KyvSimulatedHost::Options options() {
        KyvSimulatedHost::Options o;
        o.previewWidth = 640;
        o.previewHeight = 480;
        o.fullWidth = kFullWidth;
        o.fullHeight = kFullHeight;
        o.stereo = "synthetic";
        return o;
    }
    static std::string touch(int64_t timestamp) {
        return "{\"timeStamp\":" + std::to_string(timestamp) + ",\"x\":320,\"y\":240,\"xSize\":640,\"ySize\":480}";
    }
    bool waitForFrames(size_t count) {
        const Clock::time_point end = Clock::now() + kPatience;
        while (mRig.host()->frameResults().size() < count) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void onResponse(const KyvSimulatedHost::CaptureResponse& response) {
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(mLock);
            JobRecord& job = mJobs[response.jobId];
            ++mResponses;
            if (response.instance == -1) {
                if ((response.event & kJobDone) != 0) ++job.ends;
                if ((response.event & kJobDone) != 0 && (job.seen & kJobDone) == 0) job.ended = now;
                job.seen |= response.event & kJobDone;
            } else if (response.type == KYV_CAPTURE_DEPTH_RENDER || response.type == KYV_CAPTURE_ZSL_DEPTH) {
                // The depth state machine's phases (the job's normal state
                // machine, its fallback, runs no depth step).
                const uint32_t fresh = response.event & ~job.seen & ~kJobDone;
                if ((fresh & kAlgorithmStart) != 0) {
                    job.algorithmStarted = now;
                    // Reported on the background thread right before its
                    // algorithms run: the lines that follow are this job's.
                    mRunningJob = response.jobId;
                }
                if ((fresh & kAlgorithmDone) != 0) job.algorithmDone = now;
                job.seen |= fresh;
            }
        }
        mChanged.notify_all();
    }
    void onLine(const std::string& tag, const std::string& message) {
        const Clock::time_point now = Clock::now();
        Line which = Line::kCount;
        if (tag == "KyvDDMWrapper") {
            if (message == "generateDepthMap: E") which = Line::kDepthMapBegins;
            if (message == "renderImage: E") which = Line::kRenderBegins;
            if (message == "renderImage: X") which = Line::kRenderEnds;
        }
        const bool cancelled = message.find("cancelled at") != std::string::npos;
        if (which == Line::kCount && !cancelled) return;
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (which != Line::kCount) {
                JobRecord& job = mJobs[mRunningJob];
                job.lines |= 1u << static_cast<uint32_t>(which);
                job.lineAt[static_cast<size_t>(which)] = now;
            }
            if (cancelled && tag == "KyvStereoMatcher") mCancelledStep = Step::kDepthMap;
            if (cancelled && tag == "KyvStereoBokeh") mCancelledStep = Step::kRender;
        }
        mChanged.notify_all();
    }

    bool mStreaming = false;
    uint32_t mNextJobId = 0x100000;
    std::mutex mLock;  // guards the members below up to mRig; a leaf lock
    std::condition_variable mChanged;
    std::map<uint32_t, JobRecord> mJobs;
    size_t mResponses = 0;
    Step mCancelledStep = Step::kOther;
    uint32_t mRunningJob = 0;  // the job whose depth algorithms began last
    // Last, so that it goes first: the engine's stop still reports the jobs
    // left running to the records above.
    bench::EngineRig mRig;
};

// Latencies of one case in milliseconds and their counters: the longest,
// the 95th percentile, how many, and how many past the second.
struct Latencies {
    std::vector<double> ms;
    void add(double value) { ms.push_back(value); }
    void report(benchmark::State& state, const std::string& prefix, bool median = false) {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        const double p95 = n == 0 ? 0.0 : sorted[std::min(n - 1, (n * 95 + 99) / 100 - 1)];
        state.counters[prefix + "max_ms"] = n == 0 ? 0.0 : sorted.back();
        state.counters[prefix + "p95_ms"] = p95;
        if (median) state.counters[prefix + "median_ms"] = n == 0 ? 0.0 : (sorted[(n - 1) / 2] + sorted[n / 2]) / 2;
        state.counters[prefix + "n"] = static_cast<double>(n);
        state.counters[prefix + "over_1s"] =
                static_cast<double>(std::count_if(sorted.begin(), sorted.end(), [](double v) { return v > 1000.0; }));
    }
};

// Who makes the final pictures, by a benchmark's argument: 0 the host
// reprocesses them (as the example host), 1 the engine encodes them itself.
bench::EngineRig::Reprocessing reprocessingOf(int64_t arg) {
    return arg == 0 ? bench::EngineRig::Reprocessing::kHost : bench::EngineRig::Reprocessing::kEngineEncodes;
}

// The one rig at a time: main stops it before the program's statics go
// (the engine's registries among them).
std::unique_ptr<DepthJobRig>& rigHolder() {
    static std::unique_ptr<DepthJobRig> instance;
    return instance;
}

// The rig, started again only when the way of reprocessing changes; null
// when it did not start.
DepthJobRig* rig(bench::EngineRig::Reprocessing reprocessing) {
    static bench::EngineRig::Reprocessing current{};
    std::unique_ptr<DepthJobRig>& instance = rigHolder();
    if (instance != nullptr && current == reprocessing) return instance.get();
    instance.reset();
    instance = std::make_unique<DepthJobRig>();
    current = reprocessing;
    if (!instance->open(reprocessing)) instance.reset();
    return instance.get();
}

// Cancels every job of jobs that has not ended and waits for their ends.
bool cancelAll(DepthJobRig& r, const std::vector<uint32_t>& jobs) {
    for (const uint32_t job : jobs) {
        if ((r.record(job).seen & kJobDone) == 0) r.cancel(job);
    }
    for (const uint32_t job : jobs) {
        if (!r.waitFor(job, kJobDone)) return false;
    }
    return true;
}

// ---- The cancelled job waits behind `ahead` depth jobs: the first runs its
// algorithms on the background thread, the others wait there. Each trial
// presses them and then the job cancelled, which is cancelled once its
// frames are collected and the first job's algorithms have begun.
void BM_DepthJobCancelledBehindDepthJobs(benchmark::State& state) {
    DepthJobRig* r = rig(reprocessingOf(state.range(1)));
    if (r == nullptr) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    const int ahead = static_cast<int>(state.range(0));
    Latencies latencies;
    int endedFirst = 0;
    for (auto _ : state) {
        std::vector<uint32_t> jobs;
        for (int i = 0; i <= ahead; ++i) jobs.push_back(r->press());
        if (std::count(jobs.begin(), jobs.end(), 0u) != 0) {
            state.SkipWithError("a press was refused");
            return;
        }
        const uint32_t last = jobs.back();
        if (!r->waitFor(jobs.front(), kAlgorithmStart) || !r->waitFor(last, kCollectionDone)) {
            state.SkipWithError("the jobs did not reach their algorithms");
            return;
        }
        const Clock::time_point at = r->cancel(last);
        if (!r->waitFor(last, kJobDone)) {
            state.SkipWithError("the cancelled job did not end");
            return;
        }
        // A job that ended before the cancel came (the jobs ahead done
        // already) counts under ended_first only.
        const double ms = msBetween(at, r->record(last).ended);
        if (ms >= 0.0) {
            latencies.add(ms);
        } else {
            ++endedFirst;
        }
        state.SetIterationTime(std::max(ms, 0.0) / 1000.0);
        if (!cancelAll(*r, jobs)) {
            state.SkipWithError("a job ahead did not end");
            return;
        }
    }
    latencies.report(state, "");
    state.counters["ended_first"] = endedFirst;
}
BENCHMARK(BM_DepthJobCancelledBehindDepthJobs)
        ->ArgNames({"ahead", "engine_encodes"})
        ->ArgsProduct({{1, 2, 4}, {0, 1}})
        ->Iterations(6)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

// ---- The job cancelled in its own depth map or render, one depth job
// running ahead of it and one waiting behind. Each round first runs one job
// uncancelled to see how long the step takes now; then kSweep rounds of
// three presses, the second job cancelled at i / (kSweep + 1) of that time
// after its step began (the step's line), so that the cancels meet every
// part of the step. The latency counts for
// the step when the step itself saw the cancel (its "cancelled at" line);
// when the step ended before the cancel came, under other_ (not at all when
// the job ended on its own).
constexpr int kSweep = 12;

void cancelInStep(benchmark::State& state, Line begins, Line ends, Step step) {
    DepthJobRig* r = rig(reprocessingOf(state.range(0)));
    if (r == nullptr) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    Latencies inStep, other;
    double stepMs = 0.0;
    int unmeasured = 0;
    for (auto _ : state) {
        // An uncancelled job first: how long the step takes now.
        const uint32_t probe = r->press();
        if (probe == 0 || !r->waitFor(probe, kJobDone)) {
            state.SkipWithError("the uncancelled job did not end");
            return;
        }
        const JobRecord probed = r->record(probe);
        const uint32_t both = (1u << static_cast<uint32_t>(begins)) | (1u << static_cast<uint32_t>(ends));
        if ((probed.lines & both) != both) {
            state.SkipWithError("the uncancelled job did not log its step");
            return;
        }
        stepMs = msBetween(probed.lineAt[static_cast<size_t>(begins)], probed.lineAt[static_cast<size_t>(ends)]);
        double iterationMs = 0.0;
        for (int i = 1; i <= kSweep; ++i) {
            std::vector<uint32_t> jobs{r->press(), r->press(), r->press()};
            if (std::count(jobs.begin(), jobs.end(), 0u) != 0) {
                state.SkipWithError("a press was refused");
                return;
            }
            const uint32_t target = jobs[1];
            if (!r->waitForLine(target, begins)) {
                // Its line was taken for the job ahead (the start report of
                // the target came after the step's first line), or it ended
                // without the step: the round measures nothing.
                if (!r->waitFor(target, kJobDone) || !cancelAll(*r, jobs)) {
                    state.SkipWithError("the job did not reach the step and did not end");
                    return;
                }
                ++unmeasured;
                continue;
            }
            const Clock::time_point begun = r->record(target).lineAt[static_cast<size_t>(begins)];
            const auto offset = std::chrono::duration<double, std::milli>(stepMs * i / (kSweep + 1));
            std::this_thread::sleep_until(begun + std::chrono::duration_cast<Clock::duration>(offset));
            const Clock::time_point at = r->cancel(target);
            if (!r->waitFor(target, kJobDone)) {
                state.SkipWithError("the cancelled job did not end");
                return;
            }
            const JobRecord cancelled = r->record(target);
            // A job whose algorithms were done before the cancel came ended on its own.
            if ((cancelled.seen & kAlgorithmDone) == 0 || cancelled.algorithmDone > at) {
                const double ms = msBetween(at, cancelled.ended);
                (r->cancelledStep() == step ? inStep : other).add(ms);
                iterationMs += ms;
            }
            if (!cancelAll(*r, jobs)) {
                state.SkipWithError("a job around it did not end");
                return;
            }
        }
        state.SetIterationTime(iterationMs / 1000.0);
    }
    state.counters["step_ms"] = stepMs;
    state.counters["unmeasured"] = unmeasured;
    inStep.report(state, "");
    other.report(state, "other_");
}

void BM_DepthJobCancelledInItsDepthMap(benchmark::State& state) {
    cancelInStep(state, Line::kDepthMapBegins, Line::kRenderBegins, Step::kDepthMap);
}
BENCHMARK(BM_DepthJobCancelledInItsDepthMap)
        ->ArgName("engine_encodes")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

void BM_DepthJobCancelledInItsRender(benchmark::State& state) {
    cancelInStep(state, Line::kRenderBegins, Line::kRenderEnds, Step::kRender);
}
BENCHMARK(BM_DepthJobCancelledInItsRender)
        ->ArgName("engine_encodes")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);


// ---- The engine stops (or the host first closes the pair's streams, then
// stops it) while depth jobs are open: the first runs its depth map on the
// background thread, `queued` more wait there. Each trial starts a fresh
// engine, presses the jobs, and once the first job's depth map began and the
// last one's frames are collected, the camera stops sending frames and the
// time of the close and of the stop is taken. Counters: median, longest and
// 95th percentile in ms, how many past the second; `not_once`, the jobs that
// did not report their end exactly once; `after_stop`, reports that came
// after stop returned.
void BM_DepthJobsStop(benchmark::State& state) {
    const int queued = static_cast<int>(state.range(0));
    const bool closeFirst = state.range(1) != 0;
    Latencies stops, closes;
    int notOnce = 0;
    size_t afterStop = 0;
    for (auto _ : state) {
        // Each trial with its own engine (and the one of the cancel cases
        // gone: one rig at a time).
        rigHolder().reset();
        auto r = std::make_unique<DepthJobRig>();
        if (!r->open(bench::EngineRig::Reprocessing::kHost)) {
            state.SkipWithError("engine set-up failed");
            return;
        }
        std::vector<uint32_t> jobs;
        for (int i = 0; i <= queued; ++i) jobs.push_back(r->press());
        if (std::count(jobs.begin(), jobs.end(), 0u) != 0) {
            state.SkipWithError("a press was refused");
            return;
        }
        if (!r->waitForLine(jobs.front(), Line::kDepthMapBegins) || !r->waitFor(jobs.back(), kCollectionDone)) {
            state.SkipWithError("the jobs did not reach their algorithms");
            return;
        }
        r->stopStreaming();
        double ms = 0.0;
        if (closeFirst) {
            const double closed = r->closeStreams();
            closes.add(closed);
            ms += closed;
        }
        const double stopped = r->stop();
        stops.add(stopped);
        ms += stopped;
        const size_t atStop = r->responses();
        // The host's reprocessing answers what it still held.
        r->settleHost();
        afterStop += r->responses() - atStop;
        for (const uint32_t job : jobs) {
            if (r->record(job).ends != 1) ++notOnce;
        }
        r.reset();
        state.SetIterationTime(ms / 1000.0);
    }
    stops.report(state, "stop_", true);
    if (closeFirst) closes.report(state, "close_", true);
    state.counters["not_once"] = notOnce;
    state.counters["after_stop"] = static_cast<double>(afterStop);
}
BENCHMARK(BM_DepthJobsStop)
        ->ArgNames({"queued", "close_first"})
        ->ArgsProduct({{0, 3}, {0, 1}})
        ->Iterations(10)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kyv

int main(int argc, char** argv) {
    // The depth plug-in is opened by file name, as on the device.
    kyv::KyvDeviceLibraryPath::restartWithFolders(argv, KYV_DEVICE_LIBRARY_FOLDERS);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    kyv::rigHolder().reset();
    benchmark::Shutdown();
    return 0;
}
