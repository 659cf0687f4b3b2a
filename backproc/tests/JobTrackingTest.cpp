// Job tracking through PostProcEngine: cancels, jobs sharing a number, placeholders, callbacks into the engine, shutdown mid-job, threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "PostProcEngine.h"
#include "PostProcStatus.h"
#include "android/log.h"
#include "KyvScopedTestDir.h"
#include "PostProcTestSupport.h"
#include "PostProcThread.h"

namespace kyv {
namespace test {
namespace {

// Jobs and cancels are sent to a real engine, and the statuses its client receives are compared: 0
// for a job that ran, 10 for a cancelled one. Where timing matters, a gate holds the worker inside
// the first algorithm of the first job, so the test thread can queue, cancel or shut down at a
// known point and then open it. Results are grouped by job number, since several jobs may share
// one. The tests wait for the expected number of completions before reading them.
constexpr int32_t kTW = 32;
constexpr int32_t kTH = 24;

// The gate and its flag are shared by the test thread and the worker. They live in the test
// fixture, so they outlast the EngineFixture local to a test body, whose worker may still use them
// through the callback.
class JobTrackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mDir.path().empty());
        ASSERT_TRUE(writeNv12File(mDir.file("in.nv12"), kTW, kTH, kTW));
    }
    // Blur (file 0 -> pool 1) with a JPEG of 1: its APP6 block makes the
    // worker ask the client for a file inside the first algorithm; then a
    // refiner (pool 1 -> pool 2, client NV12 2).
    std::string twoAlgorithmJob() const {
        ElementSpec blur;
        blur.inputs = {fileInput({{0, mDir.file("in.nv12")}}, kTW, kTH, kTW)};
        blur.outputs = {poolOutput({1}, kTW, kTH), clientJpegOutput({1}, 90, 16, 12)};
        ElementSpec refiner;
        refiner.algorithm = "ImageRefiner";
        refiner.id = 19;
        refiner.sequence = 1;
        refiner.parameters = "{\"enable\":true}";
        // The refiner reads pool frame 1, which the blur writes. This gives every job a boundary
        // between two algorithms, where a cancel can take effect.
        refiner.inputs = {poolInput({1}, kTW, kTH)};
        refiner.outputs = {poolOutput({2}, kTW, kTH), clientNv12Output({2}, kTW, kTH)};
        return descriptionJson({blur, refiner});
    }
    // Gates the first placeholder request (inside the first algorithm of the first job).
    void blockFirstJob(EngineFixture& fixture) {
        fixture.client->onPlaceholder = [this](const std::string&) {
            // exchange returns the old value, so only the first request stops at the gate;
            // requests of later jobs pass. The flag is never reset, so one test can block only
            // once.
            if (!mBlocked.exchange(true)) mGate.arriveAndWait();
        };
    }
    static std::map<int64_t, std::vector<int32_t>> statusesByNumber(const std::vector<CompletedJob>& jobs) {
        std::map<int64_t, std::vector<int32_t>> out;
        // Statuses are appended, not overwritten, so a job reported twice shows up as an extra
        // entry under its number.
        for (const auto& job : jobs) out[job.id.jobNum].push_back(job.status);
        return out;
    }

    ScopedTestDir mDir;
    Gate mGate;
    std::atomic<bool> mBlocked{false};
};

TEST_F(JobTrackingTest, ProcessJobCancel_WhenBeforeTwiceOrAfterAJob_EndsTheNextJobOfThatNumberWith10) {
    struct CancelCase {
        const char* name;
        std::vector<char> steps;  // 'c' cancel number 5, 'j' submit job 5 and wait for it
        std::vector<int32_t> statuses;
    };
    // In the third row job 5 has completed before the cancel, so the cancel finds nothing to stop
    // and waits for the next job: the statuses are 0, then 10. The second row repeats the cancel
    // before any job has come.
    const CancelCase cases[] = {
            {"cancel before the job", {'c', 'j'}, {10}},
            {"two cancels before the job", {'c', 'c', 'j'}, {10}},
            {"cancel after a completed job", {'j', 'c', 'j'}, {0, 10}},
            {"no cancel", {'j', 'j'}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture fixture(mDir.path());
        size_t jobs = 0;
        for (char step : c.steps) {
            if (step == 'c') {
                JobId_t id;
                id.jobNum = 5;
                fixture.engine.processJobCancel(id);
            } else {
                fixture.submit(5, twoAlgorithmJob());
                // Waiting after each submission keeps the steps in order; without it the cancel in
                // the third row could hit the first job while it is still queued or running. The
                // count is cumulative, as the client keeps all its completions.
                ASSERT_TRUE(fixture.client->waitForCompletions(++jobs));
            }
        }
        std::vector<int32_t> statuses;
        for (const auto& job : fixture.client->completed()) {
            statuses.push_back(job.status);
            if (job.status == 10) {
                EXPECT_TRUE(job.info.empty());
                EXPECT_TRUE(job.jpegs.empty());  // no algorithm ran
            }
        }
        EXPECT_EQ(statuses, c.statuses);
    }
}

TEST_F(JobTrackingTest, ProcessJobCancel_WhenTheJobRuns_FinishesTheRunningAlgorithmAndStartsNoOther) {
    EngineFixture fixture(mDir.path());
    blockFirstJob(fixture);
    const JobId_t id = fixture.submit(5, twoAlgorithmJob());
    // From here the worker is known to be inside the blur, so the cancel reaches a running job and
    // not a queued one. It must be sent before the gate opens, or the refiner might already have
    // started.
    ASSERT_TRUE(mGate.waitArrived());
    JobId_t cancel = id;
    fixture.engine.processJobCancel(cancel);
    mGate.open();
    ASSERT_TRUE(fixture.client->waitForCompletions(1));
    const CompletedJob job = fixture.client->completed().front();
    EXPECT_EQ(job.status, 10);
    EXPECT_EQ(job.jpegs.size(), 1u);  // the blur's output, delivered before the cancel was seen
    EXPECT_TRUE(job.frames.empty());  // the refiner never ran
}

TEST_F(JobTrackingTest, ProcessJob_WhenTwoJobsShareANumber_CompletesEachOnceAndACancelReachesBoth) {
    EngineFixture fixture(mDir.path());
    blockFirstJob(fixture);
    fixture.submit(1, twoAlgorithmJob());
    // Job 1 occupies the only worker, so all jobs submitted below are still queued when the cancel
    // for number 5 arrives.
    ASSERT_TRUE(mGate.waitArrived());
    fixture.submit(5, twoAlgorithmJob());
    fixture.submit(5, twoAlgorithmJob());
    fixture.submit(6, twoAlgorithmJob());
    fixture.submit(6, twoAlgorithmJob());
    JobId_t cancel;
    cancel.jobNum = 5;
    fixture.engine.processJobCancel(cancel);
    // A job of that number submitted while the cancelled ones are still queued starts cancelled too.
    fixture.submit(5, twoAlgorithmJob());
    mGate.open();
    // Six completions: one for job 1, three for number 5 and two for number 6, which shares the
    // queue but must not be touched by the cancel.
    ASSERT_TRUE(fixture.client->waitForCompletions(6));
    const auto byNumber = statusesByNumber(fixture.client->completed());
    EXPECT_EQ(byNumber.at(1), (std::vector<int32_t>{0}));
    EXPECT_EQ(byNumber.at(5), (std::vector<int32_t>{10, 10, 10}));
    EXPECT_EQ(byNumber.at(6), (std::vector<int32_t>{0, 0}));
}

TEST_F(JobTrackingTest, ProcessJobCancel_WhenManyPlaceholdersWait_KeepsEveryOneUntilItsJob) {
    LogCollector logs(ANDROID_LOG_WARN, "PostProcThread");
    EngineFixture fixture(mDir.path());
    // The 5000 numbers from 1000 to 5999 stay far below kMaxPlaceholders, so none may be dropped
    // and no line about placeholders is expected.
    for (int64_t n = 1000; n < 1000 + 5000; ++n) {  // numbers whose jobs come late
        JobId_t id;
        id.jobNum = n;
        fixture.engine.processJobCancel(id);
    }
    EXPECT_EQ(logs.countContaining("placeholder"), 0u);
    // The first and the last cancelled jobs arrive: neither runs.
    fixture.submit(1000, twoAlgorithmJob());
    fixture.submit(5999, twoAlgorithmJob());
    // A number that was never cancelled runs as usual among all the waiting placeholders.
    fixture.submit(7, twoAlgorithmJob());
    ASSERT_TRUE(fixture.client->waitForCompletions(3));
    const auto byNumber = statusesByNumber(fixture.client->completed());
    EXPECT_EQ(byNumber.at(1000), (std::vector<int32_t>{10}));
    EXPECT_EQ(byNumber.at(5999), (std::vector<int32_t>{10}));
    EXPECT_EQ(byNumber.at(7), (std::vector<int32_t>{0}));
}

TEST_F(JobTrackingTest, ProcessJobCancel_WhenPlaceholderLimitReached_DropsTheOldestWithAnError) {
    LogCollector logs(ANDROID_LOG_ERROR, "PostProcThread");
    EngineFixture fixture(mDir.path());
    const int64_t limit = static_cast<int64_t>(PostProcThread::kMaxPlaceholders);
    // One cancel more than the limit: number 65537 pushes out number 1, the oldest. Job 1 then
    // runs with status 0, while 2, now the oldest, and 65537 still end with 10.
    for (int64_t n = 1; n <= limit + 1; ++n) {
        JobId_t id;
        id.jobNum = n;
        fixture.engine.processJobCancel(id);
    }
    EXPECT_EQ(logs.countContaining("65536 cancel placeholders kept, dropping the oldest, jobNum=1"), 1u);
    // The shorter text would match a drop of any number, so a count of 1 proves that number 1 was
    // the only one dropped.
    EXPECT_EQ(logs.countContaining("cancel placeholders kept"), 1u);
    fixture.submit(1, twoAlgorithmJob());
    fixture.submit(2, twoAlgorithmJob());
    fixture.submit(limit + 1, twoAlgorithmJob());
    ASSERT_TRUE(fixture.client->waitForCompletions(3));
    const auto byNumber = statusesByNumber(fixture.client->completed());
    EXPECT_EQ(byNumber.at(1), (std::vector<int32_t>{0}));
    EXPECT_EQ(byNumber.at(2), (std::vector<int32_t>{10}));
    EXPECT_EQ(byNumber.at(limit + 1), (std::vector<int32_t>{10}));
}

TEST_F(JobTrackingTest, OnJobComplete_WhenTheClientSubmitsFromIt_RunsTheNewJob) {
    EngineFixture fixture(mDir.path());
    const std::string description = twoAlgorithmJob();
    // This callback runs on the worker's own thread and calls back into the engine, which would
    // deadlock if the worker still held its tracking lock at that point.
    fixture.client->onComplete = [&](const CompletedJob& job) {
        if (job.id.jobNum == 1) fixture.submit(2, description);
        // Job 2 cancels its own number from inside its completion. Its status is already settled
        // at 0, so the cancel can concern only a later job.
        if (job.id.jobNum == 2) {
            JobId_t id;
            id.jobNum = 2;
            fixture.engine.processJobCancel(id);
        }
    };
    fixture.submit(1, description);
    ASSERT_TRUE(fixture.client->waitForCompletions(2));
    const auto byNumber = statusesByNumber(fixture.client->completed());
    EXPECT_EQ(byNumber.at(1), (std::vector<int32_t>{0}));
    EXPECT_EQ(byNumber.at(2), (std::vector<int32_t>{0}));
}

TEST_F(JobTrackingTest, Deinitialize_WhenAJobRuns_FlagsItCanceledAndCallsNoClient) {
    LogCollector logs(ANDROID_LOG_ERROR, "PostProcThread");
    EngineFixture fixture(mDir.path());
    blockFirstJob(fixture);
    fixture.submit(1, twoAlgorithmJob());
    ASSERT_TRUE(mGate.waitArrived());
    // deinitialize waits for the running job, which is held at the gate. Called on this thread it
    // would never return, since nobody would be left to open the gate.
    std::thread stopper([&] { fixture.engine.deinitialize(); });
    // deinitialize flags the job, then waits for it: release it only then.
    bool halted = false;
    // The halt line is the sign that the job has been flagged. The loop is bounded so that a
    // missing line fails the test instead of hanging it.
    for (int i = 0; i < 10000000 && !halted; ++i) {
        halted = logs.contains("PostProcThread: haltThreadSync");
        if (!halted) std::this_thread::yield();
    }
    // Not an ASSERT: returning here would leave the gate shut and destroy a thread that has not
    // been joined, which terminates the process.
    EXPECT_TRUE(halted);
    mGate.open();
    stopper.join();
    // The job was released and ended, but a job cut off by shutdown gives the client no
    // completion, not even a cancelled one.
    EXPECT_TRUE(fixture.client->completed().empty());
}

TEST_F(JobTrackingTest, EngineLines_WhenTheMaskHasThePostProcessingBit_AreTheEntryAndExitLinesOfEachCall) {
    LogCollector logs(ANDROID_LOG_DEBUG, "PostProcEngine");
    {
        PostProcEngine engine;  // reads the masks from the properties: set the bit afterwards
        ScopedDebugMask mask(KYV_PP_LOG_MASK);
        engine.initialize("test", nullptr, 0);
        engine.setClient(nullptr);
        engine.deinitialize();
    }
    char setClient[64];
    // How %p prints a null pointer depends on the C library, so the expected text is made with the
    // same format instead of being written out.
    std::snprintf(setClient, sizeof(setClient), "setClient: E client=%p", static_cast<const void*>(nullptr));
    // deinitialize drops the client without setClient's lines; the destructor adds none.
    EXPECT_EQ(logs.messages(), (std::vector<std::string>{"initialize: E", "initialize: X", setClient, "setClient: X",
                                                          "deinitialize: X"}));
}

TEST_F(JobTrackingTest, ProcessJob_WhenThreeThreadsSubmitCancelAndSetTheClient_ReportsEveryJobOnce) {
    EngineFixture fixture(mDir.path());
    const std::string description = twoAlgorithmJob();
    constexpr int kThreads = 3;
    constexpr int kJobs = 6;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kJobs; ++i) {
                // Numbers are unique across threads: 0 to 5, 100 to 105 and 200 to 205. As t * 100
                // is even, a number is odd exactly when i is, which the check at the end uses to
                // tell which jobs were cancelled.
                const int64_t number = t * 100 + i;
                fixture.submit(number, description);
                // The worker copies the client for its file requests while it is replaced.
                if (t == 0) fixture.engine.setClient(fixture.client);
                if (i % 2 == 1) {
                    JobId_t id;
                    id.jobNum = number;
                    fixture.engine.processJobCancel(id);
                }
            }
        });
    }
    // All 18 jobs have been submitted once the threads are joined, so the wait below counts
    // towards a fixed total.
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(fixture.client->waitForCompletions(kThreads * kJobs));
    const auto byNumber = statusesByNumber(fixture.client->completed());
    EXPECT_EQ(byNumber.size(), static_cast<size_t>(kThreads * kJobs));
    for (const auto& item : byNumber) {
        // With 18 completions over 18 distinct numbers, one status each means that no job was lost
        // or reported twice.
        ASSERT_EQ(item.second.size(), 1u) << item.first;
        // A cancel may come after its job completed (then it waits for the next job of that number).
        const bool canceledOne = item.first % 2 == 1;
        EXPECT_TRUE(item.second[0] == 0 || (canceledOne && item.second[0] == 10)) << item.first;
    }
}

}  // namespace
}  // namespace test
}  // namespace kyv
