// Long engine runs on the simulated host: lifecycle cycles with snapshots, cancels and events from two threads, a thousand snapshots of mixed scenes, stereo, night, HDR and depth jobs cancelled at random instants while their streams close, and stereo jobs whose reprocess requests are lost while cancels race the failures.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "KyvAllocatorFactory.h"
#include "KyvBGAnalysisThread.h"
#include "KyvFGAnalysisThread.h"
#include "KyvLTAnalysisThread.h"
#include "KyvMlFrameworkThread.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvVideoHandlerThread.h"
#include "KyvEngineTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvShotFixture.h"

#if KYV_TEST_SANITIZED
// The sanitizers' runtimes (ASan and TSan alike) count the heap themselves.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kyv {
namespace {

using StressResponse = KyvSimulatedHost::CaptureResponse;

// The sanitizers run the engine several times slower: the same paths, fewer rounds.
constexpr int kLifecycleCycles = KYV_TEST_SANITIZED ? 6 : 40;
constexpr int kShotsPerPoster = KYV_TEST_SANITIZED ? 4 : 8;
constexpr int kSoakShots = KYV_TEST_SANITIZED ? 60 : 1000;
constexpr int kSoakWarmUpShots = KYV_TEST_SANITIZED ? 20 : 100;
// The cancel-and-close driver: jobs in all (KYV_STRESS_CANCEL_JOBS, a
// positive number, asks for more by hand) and per camera session.
constexpr int kCancelCloseJobs = KYV_TEST_SANITIZED ? 8 : 48;
constexpr int kJobsPerSession = 8;

// The lost-request driver (KYV_STRESS_LOST_JOBS asks for more by hand).
constexpr int kLostRequestJobs = KYV_TEST_SANITIZED ? 16 : 48;

// The jobs a driver runs: the positive number in the environment variable
// name, else fallback.
int driverJobs(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr) return fallback;
    const char* const end = text + std::strlen(text);
    int jobs = 0;
    const auto [last, error] = std::from_chars(text, end, jobs);
    return error == std::errc() && last == end && jobs > 0 ? jobs : fallback;
}

// What one state machine reported, in order, against its end: it ends once,
// with 0x8 (done) or 0x100 (failed), and reports nothing after 0x8; after
// 0x100 only the failure bits of the phases it left open (its cancel closes
// them); no bit twice. Empty when it holds, else what broke it.
std::string stateMachineReportFault(const std::vector<uint32_t>& events) {
    constexpr uint32_t kPhaseFailures = 0x200 | 0x400 | 0x4000;
    char text[64];
    uint32_t seen = 0;
    uint32_t end = 0;
    for (const uint32_t event : events) {
        if (end == 0x8 || (end == 0x100 && (event & ~kPhaseFailures) != 0)) {
            std::snprintf(text, sizeof(text), "0x%x after its end 0x%x", event, end);
            return text;
        }
        if ((seen & event) != 0) {
            std::snprintf(text, sizeof(text), "0x%x twice", event);
            return text;
        }
        seen |= event;
        if (event == 0x8 || event == 0x100) end = event;
    }
    return end != 0 ? std::string() : std::string("no end");
}

// A stereo host that refuses one reprocess buffer in oneIn, at random (a
// seeded draw): a dequeue answers no memory, a queue is refused and the
// buffer stays with the engine, which drops it. The reprocess request that
// needed the buffer is lost.
class KyvBufferRefusingHost : public KyvSimulatedHost {
public:
    KyvBufferRefusingHost(const Options& options, uint32_t seed, uint32_t oneIn)
        : KyvSimulatedHost(options), mRandom(seed), mOneIn(oneIn) {}

    int32_t dequeueReprocessBuffer(const std::string& cameraId, sp<KyvPixelFrameData>* frame) override {
        if (refuse()) return KYV_NO_MEMORY;
        return KyvSimulatedHost::dequeueReprocessBuffer(cameraId, frame);
    }
    int32_t queueReprocessBuffer(const std::string& cameraId, KyvPixelFrameData* frame) override {
        if (refuse()) return KYV_INVALID_OPERATION;
        return KyvSimulatedHost::queueReprocessBuffer(cameraId, frame);
    }
    int refused() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mRefused;
    }

private:
    bool refuse() {
        std::lock_guard<std::mutex> lock(mLock);
        if (mRandom() % mOneIn != 0) return false;
        ++mRefused;
        return true;
    }

    mutable std::mutex mLock;  // guards the members below
    std::mt19937 mRandom;
    const uint32_t mOneIn;
    int mRefused = 0;
};

// Heap bytes in use by the whole process.
size_t heapBytesInUse() {
#if KYV_TEST_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

std::string stressSnapshot(uint32_t jobId, int64_t touchUpTime, const char* scene, int intervalMs) {
    return "{\"jobId\":" + std::to_string(jobId) + ",\"touchUpTime\":" + std::to_string(touchUpTime) +
           ",\"sceneMode\":\"" + scene + "\",\"origSceneMode\":\"" + scene +
           "\",\"orientation\":0,\"bgServiceEnabled\":false,\"zoomRatio\":1.0,\"snapshotInterval\":" +
           std::to_string(intervalMs) + "}";
}

class KyvEngineStressTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    // Per job id: the job's own events (its state machines' left out), in order.
    static std::map<uint32_t, std::vector<uint32_t>> jobEvents(const std::vector<StressResponse>& responses) {
        std::map<uint32_t, std::vector<uint32_t>> events;
        for (const auto& response : responses) {
            if (response.instance == -1) events[response.jobId].push_back(response.event);
        }
        return events;
    }

    // One poster of the app's events: touches, snapshots of rotating scenes
    // (some delayed), cancels of some of them and mode changes. The number
    // of batches the engine refused.
    int postEvents(int cycle, int poster) {
        static const char* const kScenes[] = {"NORMAL", "HDR", "FAST_NORMAL", "LOW_LIGHT", "SUPER_NIGHT", "FLASH"};
        int refused = 0;
        auto send = [&](const std::string& name, const std::string& value) {
            if (mEngine->setEvents(test::eventBatch(name, value).c_str()) != 0) ++refused;
        };
        for (int k = 0; k < kShotsPerPoster; ++k) {
            const uint32_t jobId = 0x10000u + static_cast<uint32_t>(cycle) * 0x100u +
                                   static_cast<uint32_t>(poster) * 0x40u + static_cast<uint32_t>(k);
            const int64_t touchUp = (int64_t{cycle} * 1000 + poster * 100 + k) * 1000000;
            send("TouchDown", test::touchRecord(touchUp - 50000000));
            send("DoSnapshot", stressSnapshot(jobId, touchUp, kScenes[(k + poster) % 6], k % 3 == 0 ? 100 : 0));
            send("TouchUp", test::touchRecord(touchUp));
            if (k % 3 == 1) send("CancelSnapshot", std::to_string(jobId));
            if (k % 4 == 2) send("AISceneMode", k % 8 == 2 ? "\"On\"" : "\"Off\"");
        }
        return refused;
    }

    // Plays frame instants until the job reported done, each followed by
    // every thread that carries a job going idle (algorithms and the host's
    // reprocessing included), at most 300 of them. True when it did.
    bool playUntilDone(uint32_t jobId) {
        auto done = [&] {
            for (const auto& response : mHost->captureResponses()) {
                if (response.jobId == jobId && response.instance == -1 && response.event == 0x2) return true;
            }
            return false;
        };
        for (int i = 0; i < 300 && !done(); ++i) {
            frame();
            settleJobThreads();
        }
        return done();
    }

    // Every thread that may hold a frame record or a pixel buffer for a
    // moment is idle, the preview, analysis and model threads too (they are
    // no job's, and settleJobThreads leaves them running): only then are the
    // live pixel bytes the ring's alone. Twice over: each may post to another.
    void settleFrameHolders() {
        for (int round = 0; round < 2; ++round) {
            settleJobThreads();
            mEngine->getPreviewHandlerThread()->waitForIdle();
            mEngine->getVideoHandlerThread()->waitForIdle();
            mEngine->getFGAnalysisThread()->waitForIdle();
            mEngine->getLTAnalysisThread()->waitForIdle();
            mEngine->getBGAnalysisThread()->waitForIdle();
            mEngine->getMlFrameworkThread()->waitForIdle();
        }
    }

    // The stream close waits (at most 2 s of the process clock) for the
    // aborted jobs: the clock moves on while it waits, as time would.
    void closeWhileTimePasses() {
        std::atomic<bool> closed{false};
        std::thread closer([&] {
            mHost->closeSession(mEngine.get());
            closed.store(true);
        });
        // The close may start waiting only after many steps: time goes on
        // until it returns (by 2 s after it began at the latest). Each step
        // of time comes once the threads that end the aborted jobs are idle,
        // so that the clock does not run ahead of them.
        while (!closed.load()) {
            settleJobThreads();
            mClock->advanceMs(100);
            std::this_thread::yield();
        }
        closer.join();
    }
};

// Odd cycles stop while the camera streams; even ones close the stream first.
TEST_F(KyvEngineStressTest, LifecycleCycles_WithSnapshotsCancelsAndEventsFromTwoThreads_EndEveryJobBeforeStopReturns) {
    test::LogCollector log;
    size_t reportedBefore = 0;
    for (int cycle = 0; cycle < kLifecycleCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        EXPECT_EQ(mHost->captureResponses().size(), reportedBefore) << "reports after the last stop";
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);

        std::atomic<int> refused{0};
        std::vector<std::thread> posters;
        for (int poster = 0; poster < 2; ++poster) {
            posters.emplace_back([this, cycle, poster, &refused] { refused += postEvents(cycle, poster); });
        }
        for (int i = 0; i < 20; ++i) frame();
        for (std::thread& poster : posters) poster.join();
        for (int i = 0; i < cycle % 5; ++i) frame();
        if (cycle % 2 == 0) closeWhileTimePasses();
        ASSERT_EQ(mEngine->stop(), 0);
        const std::vector<StressResponse> atStop = mHost->captureResponses();
        reportedBefore = atStop.size();

        EXPECT_EQ(refused.load(), 0);
        for (const auto& [jobId, events] : jobEvents(atStop)) {
            SCOPED_TRACE("job " + std::to_string(jobId));
            EXPECT_EQ(events, (std::vector<uint32_t>{0x1, 0x2}));
        }
        EXPECT_EQ(mHost->fullFrameBuffersHeld(), 0);
        EXPECT_EQ(mHost->lentReprocessBuffers(), 0);
        ASSERT_EQ(mEngine->deinit(), 0);
        mHost->waitForReprocessIdle();
    }
    EXPECT_EQ(mHost->captureResponses().size(), reportedBefore) << "reports after the last stop";
    EXPECT_EQ(log.countContaining("missed KYV_CAPTURE_MGR_SEQ_DONE_EVENT"), 0u);
}

// The simulated host keeps its records; the engine's pixel memory must come
// back to where it was after the warm-up, and the heap may grow only by the
// host's records.
TEST_F(KyvEngineStressTest, Snapshots_OfMixedScenesOneAfterAnother_LeaveTheEngineMemoryFlat) {
    static const char* const kScenes[] = {"NORMAL", "HDR", "FAST_NORMAL", "SUPER_NIGHT", "FLASH", "DEFAULT"};
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
    size_t warmPixels = 0;
    size_t warmHeap = 0;
    for (int shot = 0; shot < kSoakShots; ++shot) {
        const uint32_t jobId = 0x70000u + static_cast<uint32_t>(shot);
        const int64_t touchUp = mClock.now();
        const std::string batch = "{\"params\":[{\"TouchDown\":" + test::touchRecord(touchUp - 100000000) +
                                  "},{\"TouchUp\":" + test::touchRecord(touchUp) + "},{\"DoSnapshot\":" +
                                  stressSnapshot(jobId, touchUp, kScenes[shot % 6], 0) + "}]}";
        ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0);
        ASSERT_TRUE(playUntilDone(jobId)) << "shot " << shot;
        // Between jobs the engine holds the ring's frames and nothing more.
        if (shot + 1 == kSoakWarmUpShots) {
            settleFrameHolders();
            warmPixels = KyvAllocatorFactory::getLiveBytes();
            warmHeap = heapBytesInUse();
        } else if (shot + 1 > kSoakWarmUpShots && (shot + 1) % kSoakWarmUpShots == 0) {
            settleFrameHolders();
            // Two frames of 128x96 (18 KiB each) of slack for the ring's turn.
            EXPECT_LE(KyvAllocatorFactory::getLiveBytes(), warmPixels + 2 * 18432) << "after shot " << shot;
        }
    }
    EXPECT_EQ(mEngine->getNumSequences(), 0u);
    // The host's records (every report, frame instant and picture) take
    // about 2.5 KiB a shot; a job the engine kept would take far more. The
    // whole process's heap is read, so 4 MiB are left for what the threads
    // hold for a moment at either reading (log lines, a grown record list).
    settleFrameHolders();
    const size_t shotsAfterWarmUp = static_cast<size_t>(kSoakShots - kSoakWarmUpShots);
    EXPECT_LE(heapBytesInUse(), warmHeap + shotsAfterWarmUp * 4096 + 4 * 1024 * 1024);
    ASSERT_EQ(mEngine->stop(), 0);
}

// Stereo, night, HDR and depth jobs of the shipped document on the stereo
// host, cancelled at random instants (after some frame instants from the
// test's thread, or from the app's canceller thread as soon as one of the
// job's state machines reported a chosen phase: collection, reprocessing,
// its algorithms, the final picture's request), while their camera session
// closes; every session stops the engine. Each session runs on a new host
// and engine.
class KyvEngineCancelCloseStressTest : public KyvEngineStressTest {
protected:
    // What the sessions did, for the closing line.
    struct Counts {
        int jobs = 0;
        int stateMachines = 0;
        int cancels = 0;
        int refusedBuffers = 0;
        int reportedAfterTheirEnd = 0;  // state machines
    };

    // The scenes the jobs take at random.
    std::vector<const char*> mScenes{"DEPTH_RENDER", "HDR", "SUPER_NIGHT", "LOW_LIGHT"};
    // The reports (of any of a job's state machines) on which the canceller
    // may cancel the job.
    std::vector<uint32_t> mCancelReports{0x10, 0x20, 0x1000, 0x2000, 0x40, 0x80};
    // One reprocess buffer in mRefuseOneIn the host refuses; 0: none.
    uint32_t mRefuseOneIn = 0;

    // The app's thread that cancels the jobs the listener hands it.
    void startCanceller() {
        mCancellerStop = false;
        mCanceller = std::thread([this] {
            std::unique_lock<std::mutex> lock(mCancelLock);
            for (;;) {
                mCancelCondition.wait(lock, [this] { return mCancellerStop || !mCancelQueue.empty(); });
                if (mCancelQueue.empty()) return;
                const uint32_t jobId = mCancelQueue.front();
                mCancelQueue.pop_front();
                lock.unlock();
                const std::string batch = test::eventBatch("CancelSnapshot", std::to_string(jobId));
                const int status = mEngine->setEvents(batch.c_str());
                lock.lock();
                ++mCancelsSent;
                if (status != 0) ++mCancelsRefused;
            }
        });
    }
    // Cancels what it was handed already, then ends.
    void stopCanceller() {
        {
            std::lock_guard<std::mutex> lock(mCancelLock);
            mCancellerStop = true;
            mCancelPoints.clear();
        }
        mCancelCondition.notify_one();
        mCanceller.join();
    }
    // The host's listener, on the reporting thread: a job whose state
    // machine reported the job's cancel point goes to the canceller.
    void onResponse(const StressResponse& response) {
        if (response.instance == -1) return;
        std::lock_guard<std::mutex> lock(mCancelLock);
        const auto point = mCancelPoints.find(response.jobId);
        if (point == mCancelPoints.end() || point->second != response.event) return;
        mCancelPoints.erase(point);
        mCancelQueue.push_back(response.jobId);
        mCancelCondition.notify_one();
    }

    // One camera session of jobs from firstJobId on; the responses of the
    // whole session (the engine stopped) and the jobs the engine accepted.
    std::vector<StressResponse> runSession(std::mt19937& random, uint32_t firstJobId, int jobs,
                                           std::vector<uint32_t>& accepted, Counts& counts) {
        KyvSimulatedHost::Options options;
        options.previewWidth = 64;
        options.previewHeight = 48;
        options.fullWidth = 1280;  // the depth map wants 1280 x 720 at least
        options.fullHeight = 960;
        options.stereo = "synthetic";
        KyvBufferRefusingHost* refusing = nullptr;
        if (mRefuseOneIn != 0) {
            mEngine.reset();
            auto host = std::make_unique<KyvBufferRefusingHost>(options, random(), mRefuseOneIn);
            refusing = host.get();
            mHost = std::move(host);
            mEngine = std::make_unique<KyvEngine>(mHost.get());
        } else {
            replaceHost(options);
        }
        EXPECT_TRUE(mHost->isValid());
        mHost->setCaptureResponseListener([this](const StressResponse& response) { onResponse(response); });
        openShotSession(true, true);
        if (::testing::Test::HasFatalFailure()) return {};
        {
            std::lock_guard<std::mutex> lock(mCancelLock);
            mCancelsSent = 0;
            mCancelsRefused = 0;
        }
        startCanceller();

        auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<uint32_t>(count)); };
        // Cancels the test's thread sends, by the frame instant they are due at.
        std::multimap<int, uint32_t> dueCancels;
        int instant = 0;
        auto play = [&](int count) {
            for (int i = 0; i < count; ++i, ++instant) {
                for (auto due = dueCancels.begin(); due != dueCancels.end() && due->first <= instant;) {
                    mEngine->setEvents(test::eventBatch("CancelSnapshot", std::to_string(due->second)).c_str());
                    ++counts.cancels;
                    due = dueCancels.erase(due);
                }
                frame();
                settleJobThreads();
            }
        };
        play(12);  // the exposure and focus settle
        for (int k = 0; k < jobs; ++k) {
            const uint32_t jobId = firstJobId + static_cast<uint32_t>(k);
            const int way = pick(5);  // 0 never, 1 and 2 after frame instants, 3 and 4 at a report
            if (way == 1 || way == 2) dueCancels.emplace(instant + pick(24), jobId);
            if (way >= 3) {
                std::lock_guard<std::mutex> lock(mCancelLock);
                mCancelPoints[jobId] = mCancelReports[pick(static_cast<int>(mCancelReports.size()))];
            }
            const int64_t touchUp = frame().timestamp;
            const std::string batch = "{\"params\":[{\"TouchDown\":" + test::touchRecord(touchUp - 60000000) +
                                      "},{\"TouchUp\":" + test::touchRecord(touchUp) + "},{\"DoSnapshot\":" +
                                      test::snapshotRequest(jobId, touchUp, mScenes[pick(static_cast<int>(mScenes.size()))]) +
                                      "}]}";
            if (mEngine->setEvents(batch.c_str()) == 0) accepted.push_back(jobId);
            play(1 + pick(6));
        }
        play(pick(30));
        closeWhileTimePasses();
        stopCanceller();
        {
            std::lock_guard<std::mutex> lock(mCancelLock);
            counts.cancels += mCancelsSent;
            EXPECT_EQ(mCancelsRefused, 0);
        }
        EXPECT_EQ(mEngine->reprocessClose("0"), 0);
        EXPECT_EQ(mEngine->stop(), 0);
        const std::vector<StressResponse> responses = mHost->captureResponses();
        EXPECT_EQ(mEngine->deinit(), 0);
        mHost->waitForReprocessIdle();
        EXPECT_EQ(mHost->captureResponses().size(), responses.size()) << "reports after stop";
        counts.jobs += static_cast<int>(accepted.size());
        if (refusing != nullptr) counts.refusedBuffers += refusing->refused();
        return responses;
    }

    // Sessions of total jobs in all, from job id firstJobId on; each job
    // starts and ends once, nothing of a job follows its end, and no state
    // machine reports after its terminal report (stateMachineReportFault).
    // What they did, for the closing line.
    Counts runSessions(int total, uint32_t firstJobId) {
        const uint32_t seed = std::random_device()();
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        Counts counts;
        for (int first = 0; first < total; first += kJobsPerSession) {
            const uint32_t sessionFirstJob = firstJobId + static_cast<uint32_t>(first);
            SCOPED_TRACE("jobs from " + std::to_string(sessionFirstJob));
            std::vector<uint32_t> accepted;
            const std::vector<StressResponse> responses =
                    runSession(random, sessionFirstJob, std::min(kJobsPerSession, total - first), accepted, counts);
            if (::testing::Test::HasFatalFailure()) return counts;
            checkSession(responses, accepted, counts);
        }
        return counts;
    }

    static void checkSession(const std::vector<StressResponse>& responses, const std::vector<uint32_t>& accepted,
                             Counts& counts) {
        // Per job its own events, per state machine (job, instance) its events, in order.
        std::map<uint32_t, std::vector<uint32_t>> jobs;
        std::map<std::pair<uint32_t, int32_t>, std::vector<uint32_t>> machines;
        std::set<uint32_t> reportedAfterDone;
        for (const StressResponse& response : responses) {
            if (response.instance == -1) {
                jobs[response.jobId].push_back(response.event);
            } else {
                machines[{response.jobId, response.instance}].push_back(response.event);
                const auto job = jobs.find(response.jobId);
                if (job != jobs.end() && std::count(job->second.begin(), job->second.end(), 0x2u) > 0) {
                    reportedAfterDone.insert(response.jobId);
                }
            }
        }
        for (const uint32_t jobId : accepted) {
            EXPECT_EQ(jobs[jobId], (std::vector<uint32_t>{0x1, 0x2})) << "job 0x" << std::hex << jobId;
            EXPECT_EQ(reportedAfterDone.count(jobId), 0u) << "job 0x" << std::hex << jobId;
        }
        EXPECT_EQ(jobs.size(), accepted.size());
        for (const auto& [machine, events] : machines) {
            const std::string fault = stateMachineReportFault(events);
            if (fault.find("after its end") != std::string::npos) ++counts.reportedAfterTheirEnd;
            EXPECT_EQ(fault, "") << "job 0x" << std::hex << machine.first << std::dec << " instance "
                                 << machine.second << ": " << ::testing::PrintToString(events);
        }
        counts.stateMachines += static_cast<int>(machines.size());
    }

    std::mutex mCancelLock;  // guards the members below
    std::condition_variable mCancelCondition;
    std::map<uint32_t, uint32_t> mCancelPoints;  // job id: the report that cancels it
    std::deque<uint32_t> mCancelQueue;
    bool mCancellerStop = false;
    int mCancelsSent = 0;
    int mCancelsRefused = 0;
    std::thread mCanceller;
};

TEST_F(KyvEngineCancelCloseStressTest, CancelsAtRandomInstantsWhileStreamsClose_NothingFollowsAStateMachinesEnd) {
    const int total = driverJobs("KYV_STRESS_CANCEL_JOBS", kCancelCloseJobs);
    const Counts counts = runSessions(total, 0x100000u);
    std::printf("[ cancel+close ] %d jobs, %d state machines, %d cancels, %d sessions\n", counts.jobs,
                counts.stateMachines, counts.cancels, (total + kJobsPerSession - 1) / kJobsPerSession);
}

// The stereo captures that reprocess (depth render, stereo bokeh and depth)
// while the host refuses one reprocess buffer in four: a request that needed
// it is lost and fails its state machine on the reprocess thread, which
// leaves the teardown to the snapshot management thread. Cancels race those
// failures: sent at random instants, or as soon as one of the job's state
// machines reported a chosen phase or its failure. No state machine reports
// after its terminal report; each job ends once.
TEST_F(KyvEngineCancelCloseStressTest, LostRequestsRacingCancels_NoStateMachineReportsAfterItsEnd) {
    mScenes = {"DEPTH_RENDER", "SF_BOKEH"};
    mCancelReports = {0x20, 0x1000, 0x100, 0x100, 0x40, 0x80};
    mRefuseOneIn = 4;
    const int total = driverJobs("KYV_STRESS_LOST_JOBS", kLostRequestJobs);
    const Counts counts = runSessions(total, 0x200000u);
    EXPECT_GT(counts.refusedBuffers, 0);
    EXPECT_EQ(counts.reportedAfterTheirEnd, 0);
    std::printf("[ lost+cancel ] %d jobs, %d state machines, %d cancels, %d buffers refused, %d state machines "
                "reported after their end\n",
                counts.jobs, counts.stateMachines, counts.cancels, counts.refusedBuffers,
                counts.reportedAfterTheirEnd);
}

}  // namespace
}  // namespace kyv
