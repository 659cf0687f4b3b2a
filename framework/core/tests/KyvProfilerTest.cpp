// Tests of KyvProfiler: timings under the manual clock, as they appear in the log.
#include "KyvProfiler.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvClock.h"
#include "kyv_android/LogHook.h"

namespace kyv {
namespace {

// Collects the profiler's log lines while alive.
class ProfilerLog {
public:
    // The hook captures this, so it has to be removed before the object goes; the destructor does
    // that. It installs no earlier hook again, so two collectors must not overlap.
    ProfilerLog() {
        android::setLogHook([this](int, const std::string& tag, const std::string& msg) {
            if (tag != "KyvMetaHistoryMetablock") return;
            // Lines can arrive from whichever thread logs, so the list is locked here and in
            // take().
            std::lock_guard<std::mutex> lock(mLock);
            mLines.push_back(msg);
        });
    }
    ~ProfilerLog() { android::setLogHook(nullptr); }

    // The result is built from the moved list before the guard releases the lock. Each collector
    // is read once in these tests, so the state of the list after the move does not matter.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mLock);
        return std::move(mLines);
    }

private:
    std::mutex mLock;
    std::vector<std::string> mLines;
};

class KyvProfilerTest : public ::testing::Test {
protected:
    // The fixture keeps its own pointer to the installed clock, since the tests move time on
    // through it.
    void SetUp() override {
        mClock = std::make_shared<KyvManualClock>();
        setClockForTesting(mClock);
    }
    // Takes the manual clock out again, so that later tests do not run on a clock that stands
    // still.
    void TearDown() override { setClockForTesting(nullptr); }

    std::shared_ptr<KyvManualClock> mClock;
};

// One step of a case: start or stop a clock, or move time on.
struct Step {
    // The kind decides which of the other members counts: name for Start and Stop, ns for Advance.
    enum Kind { Start, Stop, Advance } kind;
    const char* name;
    int64_t ns;
};

struct ProfilerCase {
    const char* title;
    std::vector<Step> steps;
    std::vector<std::string> expectedLines;  // in any order
};

// Elapsed time runs from the last start to the last stop. In "second stop wins" the stops fall at
// 3 ms and at 3 + 4 = 7 ms after the start, and 7 is logged.
TEST_F(KyvProfilerTest, LogStopWatch_WhenClocksStartedAndStopped_LogsElapsedMilliseconds) {
    const std::vector<ProfilerCase> cases = {
        {"never stopped logs 0",
         {{Step::Start, "a", 0}, {Step::Advance, nullptr, 5000000}},
         {"a: Profiler time = 0 ms"}},
        {"1999999 ns truncates to 1 ms",
         {{Step::Start, "a", 0}, {Step::Advance, nullptr, 1999999}, {Step::Stop, "a", 0}},
         {"a: Profiler time = 1 ms"}},
        {"restart drops the previous timing",
         {{Step::Start, "a", 0}, {Step::Advance, nullptr, 9000000}, {Step::Stop, "a", 0},
          {Step::Start, "a", 0}, {Step::Advance, nullptr, 2000000}},
         {"a: Profiler time = 0 ms"}},
        {"second stop wins",
         {{Step::Start, "a", 0}, {Step::Advance, nullptr, 3000000}, {Step::Stop, "a", 0},
          {Step::Advance, nullptr, 4000000}, {Step::Stop, "a", 0}},
         {"a: Profiler time = 7 ms"}},
        {"unknown name changes nothing",
         {{Step::Start, "a", 0}, {Step::Advance, nullptr, 2000000}, {Step::Stop, "b", 0}},
         {"a: Profiler time = 0 ms"}},
        {"two clocks",
         {{Step::Start, "a", 0}, {Step::Advance, nullptr, 1000000}, {Step::Start, "b", 0},
          {Step::Advance, nullptr, 1000000}, {Step::Stop, "a", 0}, {Step::Stop, "b", 0}},
         {"a: Profiler time = 2 ms", "b: Profiler time = 1 ms"}},
    };
    // The manual clock is not reset between cases, so the expected values may rest on differences
    // of time and not on absolute readings.
    for (const auto& c : cases) {
        ProfilerLog log;
        {
            // The inner block destroys the profiler before the lines are taken, so a line written
            // by its destructor would be compared as well.
            KyvProfiler profiler;
            for (const auto& step : c.steps) {
                switch (step.kind) {
                    case Step::Start: profiler.startClock(step.name); break;
                    case Step::Stop: profiler.stopClock(step.name); break;
                    case Step::Advance: mClock->advance(step.ns); break;
                }
            }
            profiler.logStopWatch();
        }
        auto lines = log.take();
        // Only the collected lines are sorted, so a case has to list its expected lines in sorted
        // order.
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, c.expectedLines) << c.title;
    }
}

// Stopping an unknown name, or a null one, must not create a clock that would then appear in the
// log.
TEST_F(KyvProfilerTest, StopClock_WhenNeverStarted_LogsNothing) {
    ProfilerLog log;
    KyvProfiler profiler;
    profiler.stopClock("missing");
    profiler.stopClock(nullptr);
    profiler.logStopWatch();
    EXPECT_TRUE(log.take().empty());
}

// Logs from the test thread while another thread starts and stops clocks. The names cycle through
// phase0 to phase3, so 200 rounds leave four clocks.
TEST_F(KyvProfilerTest, LogStopWatch_WhileOwnerTimesOnItsThread_IsSafe) {
    KyvProfiler profiler;
    std::thread owner([&] {
        for (int i = 0; i < 200; ++i) {
            const std::string name = "phase" + std::to_string(i % 4);
            profiler.startClock(name.c_str());
            mClock->advance(1000000);
            profiler.stopClock(name.c_str());
        }
    });
    for (int i = 0; i < 50; ++i) profiler.logStopWatch();
    owner.join();
    // The collector starts after the join, so the lines of the 50 overlapping calls are not
    // counted and one call must give exactly four.
    ProfilerLog log;
    profiler.logStopWatch();
    EXPECT_EQ(log.take().size(), 4u);
}

}  // namespace
}  // namespace kyv
