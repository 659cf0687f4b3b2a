// Long engine runs on the simulated host: lifecycle cycles with snapshots, cancels and events from two threads, and a thousand snapshots of mixed scenes.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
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

class KyvEngineStressTest : public ::testing::Test, public test::EngineFixtureBase {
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

}  // namespace
}  // namespace kyv
