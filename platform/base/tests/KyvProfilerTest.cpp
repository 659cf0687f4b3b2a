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
#include "KyvLogCollector.h"

namespace kyv {
namespace {

// Checks the text that logStopWatch() writes after clocks have been started and stopped by name.
// The fixture installs a fresh manual clock before each test, so time passes only when a test
// advances it and the expected milliseconds are exact. One test replays tables of steps against a
// new profiler per case, another stops names that were never started, and the last logs from one
// thread while another does the timing. Output is read back through a LogCollector that must exist
// before the logging it is to capture.
class KyvProfilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mClock = std::make_shared<KyvManualClock>();
        setClockForTesting(mClock);
    }
    void TearDown() override { setClockForTesting(nullptr); }

    std::shared_ptr<KyvManualClock> mClock;
};

// One step of a case: start or stop a clock, or move time on.
struct Step {
    enum Kind { Start, Stop, Advance } kind;
    // Null for Advance, which names no clock.
    const char* name;
    // Read only for Advance; Start and Stop entries carry 0 as a filler.
    int64_t ns;
};

struct ProfilerCase {
    const char* title;
    std::vector<Step> steps;
    std::vector<std::string> expectedLines;  // in any order
};

// In "two clocks", a starts at 0 ms and b at 1 ms; both stop at 2 ms, giving 2 and 1. In "second
// stop wins", the stops fall at 3 ms and 7 ms after the start, and 7 is logged.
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
    // The manual clock is shared by all cases and keeps its time between them, so results may
    // depend only on differences.
    for (const auto& c : cases) {
        test::LogCollector log(0, "KyvMetaHistoryMetablock");
        {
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
        auto lines = log.takeMessages();
        // Only the captured lines are sorted, so expectedLines has to be written in ascending
        // order.
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, c.expectedLines) << c.title;
    }
}

TEST_F(KyvProfilerTest, StopClock_WhenNeverStarted_LogsNothing) {
    test::LogCollector log(0, "KyvMetaHistoryMetablock");
    KyvProfiler profiler;
    profiler.stopClock("missing");
    profiler.stopClock(nullptr);
    profiler.logStopWatch();
    EXPECT_TRUE(log.takeMessages().empty());
}

TEST_F(KyvProfilerTest, LogStopWatch_WhileOwnerTimesOnItsThread_IsSafe) {
    KyvProfiler profiler;
    std::thread owner([&] {
        for (int i = 0; i < 200; ++i) {
            // The 200 rounds reuse four names, phase0 to phase3, hence four lines at the end.
            const std::string name = "phase" + std::to_string(i % 4);
            profiler.startClock(name.c_str());
            mClock->advance(1000000);
            profiler.stopClock(name.c_str());
        }
    });
    for (int i = 0; i < 50; ++i) profiler.logStopWatch();
    owner.join();
    // Created after the join, so lines from the 50 concurrent calls are not counted.
    test::LogCollector log(0, "KyvMetaHistoryMetablock");
    profiler.logStopWatch();
    EXPECT_EQ(log.takeMessages().size(), 4u);
}

}  // namespace
}  // namespace kyv
