// Tests of the manual clock's listeners: who is called by each advance.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvClock.h"

namespace kyv {
namespace {

TEST(KyvManualClock, Advance_CallsTheListenersInPlaceWhenItStarts_InOrderOfAdding) {
    KyvManualClock clock(ms2ns(1000));
    std::string calls;
    int removable = 0;
    const int first = clock.addTimeListener([&] { calls += 'a'; });
    removable = clock.addTimeListener([&] { calls += 'b'; });
    // A listener that adds and removes listeners while it is called.
    int added = 0;
    clock.addTimeListener([&] {
        calls += 'c';
        if (added == 0) added = clock.addTimeListener([&] { calls += 'd'; });
        clock.removeTimeListener(removable);
    });

    clock.advanceMs(1);
    EXPECT_EQ(calls, "abc");  // 'b' removed during this advance is still called once; 'd' is not yet
    calls.clear();
    clock.advanceMs(1);
    EXPECT_EQ(calls, "acd");
    calls.clear();
    clock.removeTimeListener(first);
    clock.removeTimeListener(12345);  // unknown ids are ignored
    clock.advance(-5);                // a negative step moves nothing and calls nobody
    EXPECT_EQ(calls, "");
    clock.advance(0);
    EXPECT_EQ(calls, "cd");
    EXPECT_EQ(clock.now(SYSTEM_TIME_MONOTONIC), ms2ns(1002));
}

}  // namespace
}  // namespace kyv
