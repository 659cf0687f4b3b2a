// Tests of KyvTouchROIQueue: bounded newest-first history, cancellation and nearest-in-time lookup.
#include "KyvTouchROIQueue.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kyv {
namespace {

// x serves as a marker that tells apart events with the same timestamp.
Kyv_TEvent_t roi(int64_t timestamp, int32_t x = 0) {
    Kyv_TEvent_t event;
    event.touch = KYV_TOUCH_DOWN;
    event.timestamp = timestamp;
    event.region = true;
    event.x = x;
    event.xSize = 100;
    event.ySize = 100;
    return event;
}

// Reads the events newest first and empties the queue as it goes: each pass cancels the event it
// has just reported, and without that the loop would not end.
std::vector<int64_t> timestamps(KyvTouchROIQueue& queue) {
    std::vector<int64_t> out;
    Kyv_TEvent_t event;
    while (queue.getRecentTouchEvent(event)) {
        out.push_back(event.timestamp);
        queue.cancelTouchEvent();
    }
    return out;
}

TEST(KyvTouchROIQueueTest, Insert_WhenBeyondCapacity_KeepsTheNewestInArrivalOrder) {
    KyvTouchROIQueue queue(32);
    for (int64_t t = 1; t <= 33; ++t) queue.insertTouchEvent(roi(t));
    EXPECT_EQ(queue.size(), 32u);
    EXPECT_FALSE(queue.isExist(roi(1)));
    const std::vector<int64_t> held = timestamps(queue);
    ASSERT_EQ(held.size(), 32u);
    EXPECT_EQ(held.front(), 33);
    EXPECT_EQ(held.back(), 2);

    // Arrival decides, not the timestamp.
    queue.insertTouchEvent(roi(50));
    // The queue was drained by timestamps above, so only these two events are in it. 10 came last
    // and is listed first, although 50 is the later time.
    queue.insertTouchEvent(roi(10));
    EXPECT_EQ(timestamps(queue), (std::vector<int64_t>{10, 50}));
}

TEST(KyvTouchROIQueueTest, RemoveAndLookup_WhenTimestampsRepeat_ActOnTheNewerEvent) {
    KyvTouchROIQueue queue(8);
    queue.insertTouchEvent(roi(5, 1));
    queue.insertTouchEvent(roi(7, 2));
    queue.insertTouchEvent(roi(5, 3));

    Kyv_TEvent_t out;
    // Two events carry timestamp 5, and the later arrival, x = 3, is found. This lookup wants an
    // exact match, so 6 finds nothing although 5 and 7 are held.
    ASSERT_TRUE(queue.getTouchEvent(out, 5));
    EXPECT_EQ(out.x, 3);
    EXPECT_FALSE(queue.getTouchEvent(out, 6));

    Kyv_TEvent_t key;  // a cancel key carries only the timestamp
    key.touch = KYV_TOUCH_UP;
    key.timestamp = 5;
    // Matches by timestamp although touch and x differ, and removes just one event, the newer; the
    // older one, x = 1, stays until removeTouchEvent below, which leaves only the event at 7.
    queue.cancelTouchEvent(key);
    ASSERT_TRUE(queue.getTouchEvent(out, 5));
    EXPECT_EQ(out.x, 1);
    queue.removeTouchEvent(key);
    EXPECT_FALSE(queue.isExist(key));
    EXPECT_EQ(queue.size(), 1u);
}

TEST(KyvTouchROIQueueTest, NearestLookup_Table) {
    KyvTouchROIQueue queue(8);
    for (int64_t t : {100, 200, 300}) queue.insertTouchEvent(roi(t));
    struct Case {
        int64_t at;
        bool newestFirst;
        int64_t expected;
    };
    // With newestFirst the answer is the latest event at or before the time: 250 gives 200.
    // Without it, the earliest at or after: 150 gives 200.
    const Case cases[] = {
        {250, true, 200}, {300, true, 300}, {50, true, 100},      // all later: the oldest
        {150, false, 200}, {100, false, 100}, {999, false, 300},  // all earlier: the newest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at << (c.newestFirst ? " newest first" : " oldest first"));
        Kyv_TEvent_t out;
        ASSERT_TRUE(queue.getTouchEvent(out, c.at, c.newestFirst));
        EXPECT_EQ(out.timestamp, c.expected);
    }
}

TEST(KyvTouchROIQueueTest, EmptyQueue_AnswersFalseAndCancelChangesNothing) {
    KyvTouchROIQueue queue(4);
    queue.cancelTouchEvent();
    // Filled beforehand, so the comparison below shows that failed lookups leave the caller's
    // event untouched.
    Kyv_TEvent_t out = roi(9, 9);
    EXPECT_FALSE(queue.getRecentTouchEvent(out));
    EXPECT_FALSE(queue.getTouchEvent(out, 9));
    EXPECT_FALSE(queue.getTouchEvent(out, 9, true));
    EXPECT_EQ(out, roi(9, 9));

    queue.insertTouchEvent(roi(1));
    queue.flush();
    EXPECT_FALSE(queue.getRecentTouchEvent(out));
    EXPECT_EQ(queue.size(), 0u);
}

TEST(KyvTouchROIQueueTest, WritersAndReaders_OnSeveralThreads_KeepTheBound) {
    KyvTouchROIQueue queue(32);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int64_t t = 0; t < 2000; ++t) {
            queue.insertTouchEvent(roi(t));
            // Cancels the event before the newest one, which also exercises removal from within
            // the queue; at t = 0 the key is -1, which was not inserted, so nothing matches.
            if (t % 7 == 0) queue.cancelTouchEvent(roi(t - 1));
            if (t % 500 == 0) queue.flush();
        }
        done = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        // r is captured by value because the loop changes it; it makes one reader search newest
        // first and the other oldest first.
        readers.emplace_back([&queue, &done, r] {
            Kyv_TEvent_t out;
            while (!done) {
                (void)queue.getRecentTouchEvent(out);
                (void)queue.getTouchEvent(out, 1000, r == 0);
                EXPECT_LE(queue.size(), 32u);
            }
        });
    }
    writer.join();
    for (auto& reader : readers) reader.join();
    EXPECT_LE(queue.size(), 32u);
}

}  // namespace
}  // namespace kyv
