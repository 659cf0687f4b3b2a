// Tests of KyvIdleWatch: when an idle looper watches for posts, driven by
// idle periods on a made-up time line (no real time).
#include "KyvIdleWatch.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kyv {
namespace {

using std::chrono::microseconds;

constexpr microseconds kWindow{20};

// One idle period: when the post comes after the queue emptied, if the
// looper watches (it sleeps once the window is over) and if it sleeps at once.
// The two differ when the watching looper holds back a poster. A post within
// the window of a watching looper is caught by the watch, which reads no
// time; a sleeping looper gets the time of the post that woke it.
struct Period {
    microseconds postIfWatching;
    microseconds postIfSleeping;
};

// Runs the periods one after another, 1 ms apart, and returns the decision
// taken at the start of each one and after the last.
std::vector<bool> runPeriods(KyvIdleWatch& watch, const std::vector<Period>& periods) {
    std::vector<bool> decisions;
    KyvIdleWatch::TimePoint at{};
    for (const Period& p : periods) {
        at += std::chrono::milliseconds(1);
        const bool watching = watch.shouldWatch();
        decisions.push_back(watching);
        watch.begin();
        if (watching && p.postIfWatching < kWindow) {
            watch.end(KyvIdleWatch::TimePoint{});
        } else if (watching) {
            watch.sleeping(at + kWindow);
            watch.end(at + p.postIfWatching);
        } else {
            watch.sleeping(at);
            watch.end(at + p.postIfSleeping);
        }
    }
    decisions.push_back(watch.shouldWatch());
    return decisions;
}

std::vector<Period> repeatPeriod(int count, Period p) { return std::vector<Period>(count, p); }

std::vector<Period> operator+(std::vector<Period> a, const std::vector<Period>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Index of the first decision equal to `value` at or after `from`, or -1.
int firstAt(const std::vector<bool>& decisions, size_t from, bool value) {
    for (size_t i = from; i < decisions.size(); ++i) {
        if (decisions[i] == value) return static_cast<int>(i);
    }
    return -1;
}

TEST(KyvIdleWatchTest, PostsThatComeAtOnce_KeepTheLooperWatching) {
    KyvIdleWatch watch(kWindow);
    const std::vector<bool> decisions = runPeriods(watch, repeatPeriod(200, {microseconds(2), microseconds(2)}));
    EXPECT_EQ(firstAt(decisions, 0, false), -1);
}

TEST(KyvIdleWatchTest, PostsThatAlwaysComeLate_StopTheWatchSoonAndForGood) {
    // Late from the start of the period and from the end of an expired watch.
    KyvIdleWatch watch(kWindow);
    const std::vector<bool> decisions = runPeriods(watch, repeatPeriod(200, {microseconds(50), microseconds(50)}));
    const int stopped = firstAt(decisions, 0, false);
    ASSERT_GE(stopped, 1);
    EXPECT_LE(stopped, 8);
    EXPECT_EQ(firstAt(decisions, stopped, true), -1);
}

TEST(KyvIdleWatchTest, SleepingLooper_CountsThePostsThatWakeIt_AndWatchesAgainWhenTheyComeSoon) {
    KyvIdleWatch watch(kWindow);
    // Once it has stopped watching, the looper sleeps at once; a post 3 µs
    // later wakes it and counts as soon.
    const std::vector<bool> decisions =
        runPeriods(watch, repeatPeriod(50, {microseconds(300), microseconds(300)}) +
                              repeatPeriod(50, {microseconds(3), microseconds(3)}));
    ASSERT_FALSE(decisions[50]);
    const int resumed = firstAt(decisions, 50, true);
    ASSERT_GE(resumed, 51);
    EXPECT_LE(resumed, 58);
    EXPECT_EQ(firstAt(decisions, resumed, false), -1);
}

TEST(KyvIdleWatchTest, ShareOfPostsSoon_DecidesWhetherTheLooperKeepsWatching) {
    // Each pattern repeats its periods; the decision is read once the share
    // has settled.
    struct Case {
        std::string name;
        std::vector<Period> pattern;
        bool watching;
    };
    const Period soon{microseconds(1), microseconds(1)};
    const Period late{microseconds(500), microseconds(500)};
    const std::vector<Case> cases = {
        {"three soon, one late", {soon, soon, soon, late}, true},
        {"one soon, three late", {soon, late, late, late}, false},
        // A poster on the watching looper's core comes just after the watch
        // ends, and at once to a sleeping looper.
        {"poster held back by the watch", {{kWindow + microseconds(2), microseconds(2)}}, true},
        {"always 50 us after the queue empties", {{microseconds(50), microseconds(50)}}, false},
    };
    for (const Case& c : cases) {
        KyvIdleWatch watch(kWindow);
        std::vector<Period> periods;
        for (int i = 0; i < 100; ++i) periods = periods + c.pattern;
        const std::vector<bool> decisions = runPeriods(watch, periods);
        EXPECT_EQ(decisions.back(), c.watching) << c.name;
    }
}

TEST(KyvIdleWatchTest, EndWithoutAnOpenPeriod_ChangesNothing) {
    // Work found before the queue ever emptied (a new looper's first post, a
    // message that fell due while busy) is not an idle period.
    KyvIdleWatch watch(kWindow);
    KyvIdleWatch::TimePoint at{};
    for (int i = 0; i < 50; ++i) {
        at += std::chrono::milliseconds(1);
        watch.end(at);
    }
    EXPECT_TRUE(watch.shouldWatch());
    EXPECT_FALSE(watch.isOpen());
}

TEST(KyvIdleWatchTest, SleepEndedByADueMessage_CountsNeither) {
    // Once it has stopped watching, sleeps ended by a message falling due
    // (no post woke the looper) neither bring the watch back nor keep it off
    // for good: the next posts that come soon do.
    KyvIdleWatch watch(kWindow);
    const std::vector<bool> stopped = runPeriods(watch, repeatPeriod(50, {microseconds(300), microseconds(300)}));
    ASSERT_FALSE(stopped.back());
    KyvIdleWatch::TimePoint at = KyvIdleWatch::TimePoint{} + std::chrono::seconds(1);
    for (int i = 0; i < 50; ++i) {
        at += std::chrono::milliseconds(1);
        watch.begin();
        watch.sleeping(at);
        watch.end(KyvIdleWatch::TimePoint{});
        EXPECT_FALSE(watch.shouldWatch());
    }
    const std::vector<bool> resumed = runPeriods(watch, repeatPeriod(8, {microseconds(3), microseconds(3)}));
    EXPECT_TRUE(resumed.back());
}

TEST(KyvIdleWatchTest, SleepEndedByADueMessage_WhenTheWatchRanOutFirst_StopsTheWatchForGood) {
    // A looper that only its own timers wake: each period it watches through
    // the window, sleeps, and a message falling due ends the sleep.
    KyvIdleWatch watch(kWindow);
    KyvIdleWatch::TimePoint at{};
    std::vector<bool> decisions;
    for (int i = 0; i < 50; ++i) {
        at += std::chrono::milliseconds(33);
        const bool watching = watch.shouldWatch();
        decisions.push_back(watching);
        watch.begin();
        if (watching) watch.watchRanOut();
        watch.sleeping(at + (watching ? kWindow : microseconds(0)));
        watch.end(KyvIdleWatch::TimePoint{});
    }
    const int stopped = firstAt(decisions, 0, false);
    ASSERT_GE(stopped, 1);
    EXPECT_LE(stopped, 8);
    EXPECT_EQ(firstAt(decisions, stopped, true), -1);
    // A post soon after the sleep still counts as soon and brings it back.
    const std::vector<bool> resumed = runPeriods(watch, repeatPeriod(8, {microseconds(3), microseconds(3)}));
    EXPECT_TRUE(resumed.back());
}

TEST(KyvIdleWatchTest, SeveralSleepsInOnePeriod_TimedFromTheFirst) {
    // A looper woken without work (the clock moved on, a message not yet due)
    // sleeps again; a post counts from its first sleep.
    KyvIdleWatch watch(kWindow);
    KyvIdleWatch::TimePoint at{};
    for (int i = 0; i < 50; ++i) {
        at += std::chrono::milliseconds(1);
        watch.begin();
        EXPECT_TRUE(watch.sleeping(at));
        EXPECT_FALSE(watch.sleeping(at + microseconds(15)));
        watch.end(at + microseconds(25));
    }
    EXPECT_FALSE(watch.shouldWatch());
}

}  // namespace
}  // namespace kyv
