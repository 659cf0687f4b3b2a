// Tests of KyvTouchQueue: capacity, cancel, touch-down lookup, job tags and removal.
#include "KyvTouchQueue.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvConfigTestSupport.h"
#include "KyvLogCollector.h"

namespace kyv {
namespace {

using test::LogCollector;

// Fills only the kind, time and x; every other field keeps the value Kyv_TEvent_t gives it. The
// kind is a plain int32_t so that a test can pass a value the queue does not support, such as 7.
Kyv_TEvent_t touch(int32_t kind, int64_t timestamp, int32_t x = 0) {
    Kyv_TEvent_t event;
    event.touch = kind;
    event.timestamp = timestamp;
    event.x = x;
    return event;
}

// The queue's (kind, timestamp) pairs, oldest first.
std::vector<std::pair<int32_t, int64_t>> contents(const KyvTouchQueue& queue) {
    std::vector<std::pair<int32_t, int64_t>> out;
    for (const auto& entry : queue.entries()) out.emplace_back(entry.event.touch, entry.event.timestamp);
    return out;
}

TEST(KyvTouchQueueTest, InsertTouchEvent_WhenTheQueueIsFull_DropsTheOldestWhateverTheNewKind) {
    // A stored kind, a cancel and an unsupported kind: the oldest entry goes in all three cases,
    // so room is made even when nothing is added. From 64 entries the drop of t=1 leaves 63 with
    // t=2 in front, and only the touch-down brings the size back to 64. The cancel finds no
    // touch-down among the ups, so it removes nothing more.
    for (int32_t kind : {int32_t{KYV_TOUCH_DOWN}, int32_t{KYV_TOUCH_CANCEL}, int32_t{7}}) {
        SCOPED_TRACE(kind);
        KyvTouchQueue queue(64);
        for (int64_t t = 1; t <= 64; ++t) queue.insertTouchEvent(touch(KYV_TOUCH_UP, t));
        LogCollector errors(ANDROID_LOG_ERROR);
        queue.insertTouchEvent(touch(kind, 100));
        const auto entries = contents(queue);
        EXPECT_EQ(entries.front(), std::make_pair(int32_t{KYV_TOUCH_UP}, int64_t{2}));
        EXPECT_EQ(entries.size(), kind == KYV_TOUCH_DOWN ? 64u : 63u);
        EXPECT_EQ(errors.count("KyvCaptureManager: insertTouchEvent: unsupported touch vent 7"), kind == 7 ? 1u : 0u);
    }
    // A capacity of 0 means no limit: all 100 events stay. The kinds alternate between
    // KYV_TOUCH_KIND_3 and the value after it, and both are stored.
    KyvTouchQueue unbounded(0);
    for (int64_t t = 1; t <= 100; ++t) unbounded.insertTouchEvent(touch(KYV_TOUCH_KIND_3 + (t % 2), t));
    EXPECT_EQ(unbounded.size(), 100u);
}

TEST(KyvTouchQueueTest, GetTouchDownEvent_WhenPairsVary_FindsTheDownBeforeTheQueuedUp) {
    KyvTouchQueue queue(64);
    queue.insertTouchEvent(touch(KYV_TOUCH_DOWN, 100, 11));
    queue.insertTouchEvent(touch(KYV_TOUCH_UP, 200));
    queue.insertTouchEvent(touch(KYV_TOUCH_DOWN, 300, 33));
    struct Case {
        int64_t up;
        bool found;
        int32_t x;
    };
    // The up at 200 must give the down at 100 (x 11), not the later one at 300. Time 300 is queued
    // but as a down, and 250 is not queued at all, so neither yields a pair.
    for (const Case& c : {Case{200, true, 11}, Case{300, false, 0}, Case{250, false, 0}}) {
        SCOPED_TRACE(c.up);
        Kyv_TEvent_t down;
        EXPECT_EQ(queue.getTouchDownEvent(touch(KYV_TOUCH_UP, c.up), down), c.found);
        if (c.found) {
            EXPECT_EQ(down.touch, KYV_TOUCH_DOWN);
            EXPECT_EQ(down.x, c.x);
        }
    }
}

TEST(KyvTouchQueueTest, CancelTouchEvent_WhenTouchDownsAreQueued_RemovesTheNewestOnlyAndTheOlderOfEqualTimes) {
    KyvTouchQueue queue(64);
    EXPECT_FALSE(queue.cancelTouchEvent());
    queue.insertTouchEvent(touch(KYV_TOUCH_DOWN, 100));
    queue.insertTouchEvent(touch(KYV_TOUCH_DOWN, 150));
    queue.insertTouchEvent(touch(KYV_TOUCH_UP, 160));
    // The cancel's own time of 0 plays no part: the down at 150 goes although the up at 160 is
    // newer, and the cancel itself is not stored.
    queue.insertTouchEvent(touch(KYV_TOUCH_CANCEL, 0));
    EXPECT_EQ(contents(queue), (std::vector<std::pair<int32_t, int64_t>>{{1, 100}, {2, 160}}));

    KyvTouchQueue same(64);
    same.insertTouchEvent(touch(KYV_TOUCH_DOWN, 100, 1));
    same.insertTouchEvent(touch(KYV_TOUCH_DOWN, 100, 2));
    // With equal times the entry inserted first (x 1) is removed and x 2 stays.
    EXPECT_TRUE(same.cancelTouchEvent());
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same.entries()[0].event.x, 2);
}

TEST(KyvTouchQueueTest, JobTags_WhenSetReadAndRemoved_FollowTheNewestEntryAndOnlyThatJob) {
    KyvTouchQueue queue(64);
    queue.insertTouchEvent(touch(KYV_TOUCH_DOWN, 100, 1));
    queue.insertTouchEvent(touch(KYV_TOUCH_UP, 100, 2));
    queue.insertTouchEvent(touch(KYV_TOUCH_DOWN, 300));
    queue.insertTouchEvent(touch(KYV_TOUCH_UP, 400));

    Kyv_TEvent_t down, up;
    // Entries without a job must not match -1, and the failed lookup leaves the down event's kind
    // at KYV_TOUCH_NONE.
    EXPECT_FALSE(queue.getTouchEvents(-1, down, up));
    EXPECT_EQ(down.touch, KYV_TOUCH_NONE);

    queue.setJobId(touch(KYV_TOUCH_UP, 100), 7);  // tags the newer entry of t=100 only
    // Job 7 has only its up so far; a lookup succeeds once both halves carry the tag.
    EXPECT_FALSE(queue.getTouchEvents(7, down, up));
    queue.setJobId(touch(KYV_TOUCH_DOWN, 300), 7);
    // The pair is joined by tag and not by time: the up at 100 is older than the down at 300.
    ASSERT_TRUE(queue.getTouchEvents(7, down, up));
    EXPECT_EQ(down.timestamp, 300);
    EXPECT_EQ(up.timestamp, 100);
    EXPECT_EQ(up.x, 2);

    queue.removeTouchEvent(7);
    EXPECT_EQ(contents(queue), (std::vector<std::pair<int32_t, int64_t>>{{1, 100}, {2, 400}}));
    queue.removeTouchEvent(touch(KYV_TOUCH_UP, 400));
    // The event is already gone, so this second removal must leave the queue as it is.
    queue.deleteTouchEvent(touch(KYV_TOUCH_UP, 400));
    EXPECT_EQ(contents(queue), (std::vector<std::pair<int32_t, int64_t>>{{1, 100}}));
    Kyv_TEvent_t recent;
    ASSERT_TRUE(queue.getRecentTouchDownEvent(recent));
    EXPECT_EQ(recent.timestamp, 100);
}

TEST(KyvTouchQueueTest, Operations_WhenCalledFromSeveralThreads_KeepTheQueueConsistent) {
    KyvTouchQueue queue(64);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&queue, i] {
            for (int64_t t = 0; t < 500; ++t) {
                // Times are unique across threads, as t * 4 + i shows: t=3 in thread 2 gives 14,
                // which no other thread produces. The kind alternates between down and up.
                queue.insertTouchEvent(touch(KYV_TOUCH_DOWN + static_cast<int32_t>(t % 2), t * 4 + i));
                queue.setJobId(touch(KYV_TOUCH_DOWN, t * 4 + i), i);
                Kyv_TEvent_t down, up;
                (void)queue.getTouchEvents(i, down, up);
                if (t % 7 == 0) queue.removeTouchEvent(i);
                if (t % 11 == 0) (void)queue.cancelTouchEvent();
            }
        });
    }
    // The threads hold the queue by reference, so they must all end before it is read here and
    // destroyed.
    for (auto& thread : threads) thread.join();
    // What remains depends on how the threads interleave, so only the capacity bound can be
    // checked.
    EXPECT_LE(queue.size(), 64u);
}

}  // namespace
}  // namespace kyv
