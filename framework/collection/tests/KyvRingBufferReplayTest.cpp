// Replay of a minute of camera traffic through the ring (previews, full frames and capture results of two cameras at 30 fps).
#include "KyvRingBufferThread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvClock.h"
#include "KyvCollectionTestSupport.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"

namespace kyv {
namespace {

using test::FakeEngine;
using test::makeFrame;
using test::makeRequest;
using test::makeResult;

constexpr int64_t kPeriod = 33333333;  // 30 frames a second
constexpr int kTicks = 60 * 30;        // one minute
constexpr int kGateTicks = 5;          // full frames and results before the first preview
// Ten seconds on the manual clock. Sensor time of tick 0 equals the clock's start, and both move
// on by kPeriod per tick, so a frame's timestamp never runs far from the time at which it arrives.
constexpr int64_t kBase = 10000000000;
constexpr int64_t kAltOffset = 2000000;  // the second camera exposes 2 ms later
constexpr int kTaggedEvery = 30;         // non-ZSL: one tagged capture of both cameras a second
// Together with kNonFullSize this bounds what checkLimits() accepts per stream: at most 10 entries
// with a full frame and 10 + 8 = 18 entries in all.
constexpr int32_t kRingSize = 10;
constexpr int32_t kNonFullSize = 8;
// Smaller than kRingSize. In the top-score run it is also the number of ranked frames from which
// the ranking, and no longer the age, decides which entry goes.
constexpr int32_t kHostBuffers = 8;

// kZslPair delivers both cameras at each instant, kNonZslTagged delivers the second camera just on
// tagged ticks, and kTopScore runs camera "0" alone and one arrival at a time, so that each
// release can be traced to one arrival.
enum class Scenario { kZslPair, kNonZslTagged, kTopScore };

// The host's camera threads: long-lived threads, one per job of an instant.
// run() hands each thread its job at once, so the jobs run side by side, and
// returns once all of them have finished. (A new thread per job and instant
// took most of the suite's time under the sanitizers, which map and unmap
// per-thread memory each time a thread starts and ends.)
class HostThreads {
public:
    explicit HostThreads(size_t count) {
        for (size_t slot = 0; slot < count; ++slot) mThreads.emplace_back([this, slot] { loop(slot); });
    }
    // The flag is set under the lock so that a thread which has just found nothing to do cannot
    // miss the wake-up. The joins must end before the mutex and the condition variables, which the
    // threads use, are destroyed.
    ~HostThreads() {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mStop = true;
        }
        mWake.notify_all();
        for (std::thread& t : mThreads) t.join();
    }
    HostThreads(const HostThreads&) = delete;
    HostThreads& operator=(const HostThreads&) = delete;

    // Takes the list by reference without copying it, which works because the call blocks until
    // mPending is 0. More jobs than threads would leave a job without a thread and the wait would
    // never end, hence the check up front.
    void run(const std::vector<std::function<void()>>& jobs) {
        ASSERT_LE(jobs.size(), mThreads.size());
        if (jobs.empty()) return;
        std::unique_lock<std::mutex> lock(mLock);
        mJobs = &jobs;
        mPending = jobs.size();
        // The generation tells a thread that there is new work, so a spurious wake-up, or a second
        // look after its job is done, does not run the same job twice.
        ++mGeneration;
        mWake.notify_all();
        mDone.wait(lock, [this] { return mPending == 0; });
        // The caller's vector may be gone after the return, so a thread that wakes late must find
        // null here and not the old pointer.
        mJobs = nullptr;
    }

private:
    void loop(size_t slot) {
        // Matches the initial mGeneration, so a new thread waits. If the thread gets the lock only
        // after the first run() has started, it finds 1 != 0 and still takes its job.
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mLock);
        for (;;) {
            // A thread without a job may sleep through several generations and then catches up in
            // one step. A thread with a job cannot, because run() waits for it.
            mWake.wait(lock, [&] { return mStop || mGeneration != seen; });
            if (mStop) return;
            seen = mGeneration;
            // A thread without a job this time may wake after run() returned.
            if (mJobs == nullptr || slot >= mJobs->size()) continue;
            // The reference stays valid after the unlock: run() cannot return, and the caller
            // cannot drop the list, until this job has been counted off below. Unlocking is what
            // lets the jobs run side by side.
            const std::function<void()>& job = (*mJobs)[slot];
            lock.unlock();
            job();
            lock.lock();
            // Counted under the lock again, so exactly one thread sees the step to 0 and wakes
            // run().
            if (--mPending == 0) mDone.notify_one();
        }
    }

    std::mutex mLock;
    std::condition_variable mWake;
    std::condition_variable mDone;
    const std::vector<std::function<void()>>* mJobs = nullptr;
    size_t mPending = 0;
    uint64_t mGeneration = 0;
    bool mStop = false;
    std::vector<std::thread> mThreads;
};

struct ScenarioCase {
    const char* name;
    Scenario scenario;
};

// Runs the same minute of traffic once per scenario. The helpers build and deliver frames and
// results, partly on the host threads, and the test body checks limits after each tick and the
// records at the end.
class KyvRingBufferReplayTest : public ::testing::TestWithParam<ScenarioCase> {
protected:
    void SetUp() override {
        // The clock is installed before the engine and the ring exist, so that neither starts out
        // on real time.
        mClock = std::make_shared<KyvManualClock>(kBase);
        setClockForTesting(mClock);
        mEngine = std::make_unique<FakeEngine>();
        Kyv_Mode_config_t sizing;
        // The sizes and the streams are put into the configuration before the ring is opened in
        // the test body.
        sizing.ringBufferMaxSize = kRingSize;
        sizing.rbNonFullframeEntrySize = kNonFullSize;
        sizing.frameHistMaxSize = 30;
        sizing.topScoreBasedFrameSel = scenario() == Scenario::kTopScore;
        mEngine->config().setModeConfig(sizing);
        mEngine->config().addStream("0", KYV_STREAM_TYPE_COLOR);
        if (scenario() != Scenario::kTopScore) {
            mEngine->config().addStream("2", KYV_STREAM_TYPE_AUX,
                                        scenario() == Scenario::kZslPair ? KYV_STREAM_MODE_ZSL
                                                                         : KYV_STREAM_MODE_NON_ZSL);
        }
        mRing = sp<KyvRingBufferThread>::make(mEngine.get(), 0);
        mEngine->setRing(mRing);
        ASSERT_EQ(mRing->init(), 0);
        // The count of tracked frames is kept per camera id outside the ring and outlives a test,
        // so it is reset here. The end of the test expects it to be back at 0.
        for (const std::string& id : cameras()) KyvPixelFrameData::resetRingBufTrackCnt(id);
    }

    void TearDown() override {
        // Null when the test ran to its end, since it releases the ring itself. After an early
        // return the ring still has to be stopped before the engine it points to goes away.
        if (mRing) mRing->deinit();
        mEngine.reset();
        setClockForTesting(nullptr);
    }

    Scenario scenario() const { return GetParam().scenario; }
    std::vector<std::string> cameras() const {
        return scenario() == Scenario::kTopScore ? std::vector<std::string>{"0"} : std::vector<std::string>{"0", "2"};
    }
    // The product is computed in 64 bits because kPeriod is int64_t: the last tick gives 1799 *
    // 33333333 = 59966666067 ns, which would not fit an int.
    static int64_t sensorTs(int tick) { return kBase + tick * kPeriod; }
    // True for ticks 0, 30, 60 and so on up to 1770. Tick 0 lies before the gate opens, so 59
    // tagged instants reach the final check.
    bool tagged(int tick) const { return scenario() == Scenario::kNonZslTagged && tick % kTaggedEvery == 0; }
    // One camera's complete instant sets 0x0F. The further bits 0x30 are expected just where the
    // second camera delivers too: at each tick of the ZSL pair and at the tagged ticks of the
    // non-ZSL run.
    uint32_t expectedBits(int tick) const {
        return (scenario() == Scenario::kZslPair || tagged(tick)) ? 0x3Fu : 0x0Fu;
    }

    // Frames the ring counts as the host's carry the camera id. In top-score
    // mode the ranking needs more ranked frames than the host has buffers, so
    // there the host's frames are not counted.
    sp<KyvPixelFrameData> frame(const std::string& cameraId, int64_t ts, int tick, Kyv_streamType_e type) {
        const std::string tracked = scenario() == Scenario::kTopScore ? "" : cameraId;
        sp<KyvPixelFrameData> f =
                makeFrame(tracked, ts, tick, type, mClock->now(SYSTEM_TIME_BOOTTIME));
        // Host threads create frames at the same time, so the list needs the lock. It stores weak
        // pointers, which do not keep a frame alive and so can show at the end whether somebody
        // else still does.
        std::lock_guard<std::mutex> lock(mFramesLock);
        mFrames.emplace_back(f);
        return f;
    }

    void deliverFull(const std::string& cameraId, int64_t ts, int tick, Kyv_streamType_e type) {
        // Ticks 0 to 4 must be refused because no preview has come yet, and later ones must be
        // taken. Deviations are only counted here, in atomics because two cameras may deliver at
        // once, and checked after the replay.
        bool notTaken = false;
        ASSERT_EQ(mRing->postOnFullFrameAvailable(cameraId, frame(cameraId, ts, tick, type), notTaken), 0);
        if (tick < kGateTicks) {
            if (!notTaken) ++mGateFramesTaken;
        } else if (notTaken) {
            ++mLiveFramesRefused;
        }
    }
    void deliverResult(const std::string& cameraId, int64_t ts, int tick, int32_t tag) {
        ASSERT_EQ(mRing->postOnCaptureCompleted(cameraId, makeRequest(tag), makeResult(ts, 20000000, tick, tag)), 0);
    }
    void deliverPreview(int64_t ts, int tick) {
        int64_t exposure = 0;
        // The preview is made with an empty camera id, so it does not count against the host's
        // buffers.
        ASSERT_EQ(mRing->postOnPreviewFrameAvailable(frame("", ts, tick, KYV_STREAM_TYPE_COLOR), exposure), 0);
    }
    // One host camera thread: full frame and result of one camera, in an
    // order that changes from frame to frame.
    std::function<void()> camera(const std::string& id, int tick, Kyv_streamType_e type, int64_t offset,
                                 int32_t tag) {
        // Capturing by value copies the id string and the numbers, so the job does not depend on
        // the caller's arguments. It does hold the fixture pointer, which outlives the run.
        return [=] {
            const int64_t ts = sensorTs(tick) + offset;
            // Even ticks send the result first, odd ticks the full frame, so both orders of
            // building an entry are covered about 900 times per camera in the ZSL pair.
            if (tick % 2 == 0) {
                deliverResult(id, ts, tick, tag);
                deliverFull(id, ts, tick, type);
            } else {
                deliverFull(id, ts, tick, type);
                deliverResult(id, ts, tick, tag);
            }
        };
    }
    // The preview and the two cameras of one instant, each on a host thread of its own.
    void runTogether(const std::vector<std::function<void()>>& jobs) { mHostThreads.run(jobs); }

    // Called when the ring thread is idle. A failing ASSERT here leaves just this helper, which is
    // why the test loop looks at HasFatalFailure() afterwards.
    void checkLimits(int tick) {
        for (const std::string& id : cameras()) {
            std::vector<KyvRingBufferThread::Kyv_ringEntryInfo_t> entries;
            ASSERT_EQ(mRing->getStreamEntries(id, entries), 0);
            const auto full = std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.hasFullFrame; });
            ASSERT_LE(entries.size(), static_cast<size_t>(kRingSize + kNonFullSize)) << id << " tick " << tick;
            ASSERT_LE(full, kRingSize) << id << " tick " << tick;
        }
    }

    // Full frames of camera "0", keyed and so sorted by timestamp: begin() is the oldest one. The
    // test compares the maps from before and after an arrival to learn what was released.
    std::map<int64_t, bool> fullEntries() {
        std::map<int64_t, bool> out;
        std::vector<KyvRingBufferThread::Kyv_ringEntryInfo_t> entries;
        mRing->getStreamEntries("0", entries);
        for (const auto& e : entries) {
            if (e.hasFullFrame) out[e.timestamp] = true;
        }
        return out;
    }

    std::shared_ptr<KyvManualClock> mClock;
    std::unique_ptr<FakeEngine> mEngine;
    sp<KyvRingBufferThread> mRing;
    std::mutex mFramesLock;
    std::vector<wp<KyvPixelFrameData>> mFrames;
    std::atomic<int> mGateFramesTaken{0};
    std::atomic<int> mLiveFramesRefused{0};
    // Three is the largest batch: the preview and two cameras. As the last member it is destroyed
    // first, so the threads are joined while the rest of the fixture still exists.
    HostThreads mHostThreads{3};
};

TEST_P(KyvRingBufferReplayTest, Replay_WhenAMinuteOfFramesFlows_EveryInstantBecomesOneRecordWithinLimitsAndNothingLeaks) {
    mEngine->setPreviewHandlerState(2);
    ASSERT_EQ(mRing->open("0", KYV_STREAM_TYPE_COLOR, 4000, 3000, 35, kHostBuffers, 3, KYV_STREAM_MODE_ZSL), 0);
    if (scenario() != Scenario::kTopScore) {
        ASSERT_EQ(mRing->open("2", KYV_STREAM_TYPE_AUX, 4000, 3000, 35, kHostBuffers, 3,
                              KyvRingBufferThread::KYV_STREAM_MODE_DUAL),
                  0);
    }

    // Top score: the foreground analysis (simulated on the 'pref' hand-over)
    // gives every fourth frame a blurred look.
    std::set<int64_t> blurred;
    if (scenario() == Scenario::kTopScore) {
        mEngine->config().setAlgorithmMode(KYV_ALGO_BEST_SHOT, KYV_MODE_ON);
        for (int tick = 0; tick < kTicks; ++tick) {
            // Ticks 1, 5, 9 and so on. The set is complete before the first frame flows, and the
            // analysis callback only reads it.
            if (tick % 4 == 1) blurred.insert(sensorTs(tick));
        }
        std::shared_ptr<KyvFrameHist> hist = mEngine->hist();
        mEngine->setOnPreviewAnalysis([hist, &blurred](int64_t ts) {
            sp<KyvFrameData> record;
            // The record may have left the history already; then there is nothing to attach
            // statistics to.
            if (!hist->getItemWithTimestamp(ts, record)) return;
            Kyv_frameStats_t stats;
            stats.width = 640;
            stats.height = 480;
            stats.FrameLuma.mean = 110.0f;
            // Blurred frames get 5, the others 50 to 56 so that their ranks differ. For tick 6, ts
            // / kPeriod is 306 and 306 % 7 is 5, which gives 55.
            stats.FrameSobel.mean = blurred.count(ts) != 0 ? 5.0f : 50.0f + static_cast<float>((ts / kPeriod) % 7);
            record->getData()->mAnalysisData->setFrameStats(stats);
        });
    }

    // These counters prove at the end that the checks inside the loop really ran, since a replay
    // without releases or searches would otherwise pass unnoticed.
    int releasesChecked = 0;
    int releasesNotOldest = 0;
    int rankedSearchesChecked = 0;
    // The search for the lowest-ranked frame names every candidate it walks,
    // also those after the victim.
    std::unique_ptr<test::ScopedDebugMask> ringLines;
    std::unique_ptr<test::LogCollector> ringLog;
    if (scenario() == Scenario::kTopScore) {
        ringLines = std::make_unique<test::ScopedDebugMask>(KYV_LOGDD_RING);
        ringLog = std::make_unique<test::LogCollector>(ANDROID_LOG_DEBUG, "KyvRingBufferThread");
    }
    for (int tick = 0; tick < kTicks; ++tick) {
        const int64_t ts = sensorTs(tick);
        // The upper half numbers the captures from 1 and the lower half is 1: tick 0 gives
        // 0x10001, tick 30 gives 0x20001. Other ticks carry -1, meaning no tag.
        const int32_t tag = tagged(tick) ? static_cast<int32_t>(((tick / kTaggedEvery + 1) << 16) | 1) : -1;
        if (scenario() == Scenario::kTopScore) {
            // One host thread; every arrival may release one entry, which
            // must be the one the latest ranking lists last.
            const std::function<void()> arrivals[] = {
                    [&] {
                        // An earlier preview would open the full-frame gate, and the frames of the
                        // first five ticks would no longer be refused.
                        if (tick >= kGateTicks) deliverPreview(ts, tick);
                    },
                    [&] { deliverResult("0", ts, tick, -1); },
                    [&] { deliverFull("0", ts, tick, KYV_STREAM_TYPE_COLOR); },
            };
            for (const auto& arrival : arrivals) {
                // The ranking and the entries are read before the arrival, because the arrival
                // itself may change both and the release is to be judged by what the ring knew.
                const std::vector<BestShotScore> ranking = mRing->getRbFramesTopScores();
                const std::map<int64_t, bool> before = fullEntries();
                // Throws away older lines, so that those parsed below belong to this one arrival.
                ringLog->takeMessages();
                arrival();
                const std::map<int64_t, bool> after = fullEntries();
                if (ranking.size() >= static_cast<size_t>(kHostBuffers)) {
                    std::set<int64_t> named;
                    for (const std::string& line : ringLog->takeMessages()) {
                        long long frameTime = 0;
                        // Lines of other kinds do not match and are skipped.
                        if (std::sscanf(line.c_str(), "releaseOldestBuffer: find->frameTime=%lld", &frameTime) == 1) {
                            named.insert(frameTime);
                        }
                    }
                    // Without such a line no ranked search ran for this arrival, and there is
                    // nothing to compare.
                    if (!named.empty()) {
                        ++rankedSearchesChecked;
                        // Each full entry held before the arrival must have been looked at. A
                        // search that stopped at its victim would leave later ones unnamed.
                        for (const auto& entry : before) EXPECT_EQ(named.count(entry.first), 1u) << "tick " << tick;
                    }
                }
                // An entry counts as released when it was there before and is missing now. The
                // newly arrived one is not in the first map and cannot be mistaken for a release.
                for (const auto& entry : before) {
                    if (after.count(entry.first) != 0) continue;
                    ++releasesChecked;
                    if (ranking.size() < static_cast<size_t>(kHostBuffers)) {
                        // Too few ranked frames (kept frames fell out of the
                        // frame history): the oldest goes.
                        EXPECT_EQ(entry.first, before.begin()->first) << "tick " << tick;
                        continue;
                    }
                    EXPECT_EQ(entry.first, ranking.back().ts) << "tick " << tick;
                    // As long as a blurred frame is among the ranked ones, it has to go before a
                    // sharp one.
                    const bool rankedBlurred = std::any_of(ranking.begin(), ranking.end(),
                                                           [&](const auto& s) { return blurred.count(s.ts) != 0; });
                    if (rankedBlurred) {
                        EXPECT_EQ(blurred.count(entry.first), 1u) << "tick " << tick;
                    }
                    // Here the ranking chose another entry than plain age would have. If this
                    // stayed 0, the test could not tell the two policies apart.
                    if (entry.first != before.begin()->first) ++releasesNotOldest;
                }
            }
        } else {
            // Jobs within a batch race with each other, while the second batch starts only when
            // the first has finished.
            std::vector<std::function<void()>> first;
            std::vector<std::function<void()>> second;
            if (tick == kGateTicks) {
                // Sent alone on the test thread. Within the batch it would race with the full
                // frame of the same tick, which could then be refused.
                deliverPreview(ts, tick);  // opens the full-frame gate
            } else if (tick > kGateTicks) {
                first.push_back([=] { deliverPreview(ts, tick); });
            }
            first.push_back(camera("0", tick, KYV_STREAM_TYPE_COLOR, 0, tag));
            if (scenario() == Scenario::kZslPair) {
                first.push_back(camera("2", tick, KYV_STREAM_TYPE_AUX, kAltOffset, -1));
            } else if (tagged(tick)) {
                // For a tagged capture the second camera comes after camera "0" is through, with
                // the same tag and 2 ms later, and must still join the record of camera "0".
                second.push_back(camera("2", tick, KYV_STREAM_TYPE_AUX, kAltOffset, tag));
            }
            runTogether(first);
            runTogether(second);
        }
        // The ring thread must have handled its messages before the limits are read and the clock
        // moves on.
        mRing->waitForIdle();
        checkLimits(tick);
        if (HasFatalFailure()) return;
        mClock->advance(kPeriod);
    }
    mRing->waitForIdle();

    EXPECT_EQ(mGateFramesTaken.load(), 0);
    EXPECT_EQ(mLiveFramesRefused.load(), 0);

    // One record per instant, posted to the ring with every bit it should hold.
    std::map<int64_t, std::set<const KyvFrameData*>> records;
    std::map<int64_t, uint32_t> lastBits;
    // Posts are walked in order, so lastBits keeps the final event mask of each instant, while the
    // set of pointers shows whether two different records were made for one instant.
    for (const FakeEngine::Post& post : mEngine->posts()) {
        records[post.keyTs].insert(post.record);
        lastBits[post.keyTs] = post.events;
    }
    // 1800 - 5 = 1795. The second camera's times, 2 ms off, must not appear as keys of their own.
    EXPECT_EQ(records.size(), static_cast<size_t>(kTicks - kGateTicks));
    for (int tick = kGateTicks; tick < kTicks; ++tick) {
        const int64_t ts = sensorTs(tick);
        ASSERT_EQ(records[ts].size(), 1u) << "tick " << tick;
        ASSERT_EQ(lastBits[ts], expectedBits(tick)) << "tick " << tick;
    }
    if (scenario() == Scenario::kTopScore) {
        // With 1800 ticks these ask for more than 900 releases, more than 225 of them not the
        // oldest, and more than 900 searches.
        EXPECT_GT(releasesChecked, kTicks / 2);
        EXPECT_GT(releasesNotOldest, kTicks / 8);
        EXPECT_GT(rankedSearchesChecked, kTicks / 2);
    }

    // Teardown gives every frame back.
    for (const std::string& id : cameras()) EXPECT_EQ(mRing->close(id), 0);
    mRing->deinit();
    mEngine->setRing(nullptr);
    mRing.clear();
    mEngine.reset();
    size_t alive = 0;
    for (const auto& f : mFrames) alive += f.promote() ? 1 : 0;
    EXPECT_EQ(alive, 0u);
    for (const std::string& id : cameras()) EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt(id), 0) << id;
}

// Each row runs the whole replay with a fixture of its own, and its name becomes the suffix of the
// test's name, so it has to stay alphanumeric and unique.
INSTANTIATE_TEST_SUITE_P(Scenarios, KyvRingBufferReplayTest,
                         ::testing::Values(ScenarioCase{"ZslPair", Scenario::kZslPair},
                                           ScenarioCase{"NonZslTagged", Scenario::kNonZslTagged},
                                           ScenarioCase{"TopScore", Scenario::kTopScore}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kyv
