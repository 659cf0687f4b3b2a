// Tests of the data collector: the bounded queue and its trim, window queries, sizes, flush and concurrent use.
#include "KyvDataCollector.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "android/log.h"

namespace kyv {
namespace {

// The same number goes into the timestamp and into the motion count, so a reader can tell a whole
// record from a mixed one: the two must be equal. The concurrent test rests on this. The narrowing
// to int32 loses nothing for the timestamps used here, which stay below 2001.
KyvAnalysisData_t record(int64_t ts) {
    KyvAnalysisData_t r;
    r.timestamp = ts;
    r.camMotion.anyMotionCount = static_cast<int32_t>(ts);
    return r;
}

std::vector<int64_t> timestamps(const std::vector<KyvAnalysisData_t>& records) {
    std::vector<int64_t> out;
    for (const KyvAnalysisData_t& r : records) out.push_back(r.timestamp);
    return out;
}

TEST(KyvDataCollectorTest, GetAnalysisDataQueue_ByWindow_GivesTheRecordsInsideBothEndsIncluded) {
    KyvDataCollector collector;
    for (int64_t ts = 10; ts <= 50; ts += 10) {
        const KyvAnalysisData_t r = record(ts);
        collector.addNewAnalysisData(&r);
    }
    struct Case {
        const char* name;
        int64_t t0, t1;
        std::vector<int64_t> expected;
    } cases[] = {
            {"both ends on records", 20, 40, {20, 30, 40}},
            {"between records", 15, 35, {20, 30}},
            {"everything", INT64_MIN, INT64_MAX, {10, 20, 30, 40, 50}},
            {"ends before the oldest", 0, 9, {}},
            {"starts after the newest", 51, 90, {}},
            {"t0 after t1", 40, 20, {}},
            {"one instant", 30, 30, {30}},
    };
    for (const Case& c : cases) {
        // The output starts with a stray record 99, so the case passes only if the call replaces
        // the vector's contents. Appending would give {99, 20, 30, 40} for the first window, and
        // the empty windows would still hold 99.
        std::vector<KyvAnalysisData_t> out{record(99)};
        collector.getAnalysisDataQueue(c.t0, c.t1, out);
        EXPECT_EQ(timestamps(out), c.expected) << c.name;
        EXPECT_EQ(timestamps(collector.getAnalysisDataQueue(c.t0, c.t1)), c.expected) << c.name;
    }
    EXPECT_EQ(collector.getLatestTimestamp(), 50);
}

TEST(KyvDataCollectorTest, AddNewAnalysisData_WhenFull_DropsTheOldestOnePerAddition) {
    KyvDataCollector collector;
    EXPECT_EQ(collector.getQueueSize(), 450);
    // One addition more than the 450 places: record 451 pushes out record 1, which leaves 2 to
    // 451. The check inside the loop makes sure the count never passes the limit between additions
    // either.
    for (int64_t ts = 1; ts <= 451; ++ts) {
        const KyvAnalysisData_t r = record(ts);
        collector.addNewAnalysisData(&r);
        ASSERT_LE(collector.getCount(), 450u);
    }
    const std::vector<KyvAnalysisData_t> all = collector.getAnalysisDataQueue(INT64_MIN, INT64_MAX);
    ASSERT_EQ(all.size(), 450u);
    EXPECT_EQ(all.front().timestamp, 2);
    EXPECT_EQ(all.back().timestamp, 451);
    EXPECT_EQ(all.back().camMotion.anyMotionCount, 451);

    // A smaller size takes effect at the next addition, which keeps the
    // newest records.
    collector.setQueueSize(448);
    // Setting the size does not trim by itself, so 450 records remain. The next addition makes 451
    // and then removes three at once, records 2, 3 and 4, to reach 448; the oldest left is 5.
    EXPECT_EQ(collector.getCount(), 450u);
    const KyvAnalysisData_t next = record(452);
    collector.addNewAnalysisData(&next);
    const std::vector<KyvAnalysisData_t> trimmed = collector.getAnalysisDataQueue(INT64_MIN, INT64_MAX);
    ASSERT_EQ(trimmed.size(), 448u);
    EXPECT_EQ(trimmed.front().timestamp, 5);
    EXPECT_EQ(trimmed.back().timestamp, 452);
}

TEST(KyvDataCollectorTest, SetQueueSize_WhenNotPositive_IsIgnored) {
    KyvDataCollector collector;
    for (int32_t size : {0, -1, -450}) {
        collector.setQueueSize(size);
        EXPECT_EQ(collector.getQueueSize(), 450) << size;
    }
    collector.setQueueSize(2);
    EXPECT_EQ(collector.getQueueSize(), 2);
    // Three records into two places: the small size is really in force, not just reported back.
    for (int64_t ts : {1, 2, 3}) {
        const KyvAnalysisData_t r = record(ts);
        collector.addNewAnalysisData(&r);
    }
    EXPECT_EQ(timestamps(collector.getAnalysisDataQueue(INT64_MIN, INT64_MAX)), (std::vector<int64_t>{2, 3}));
}

TEST(KyvDataCollectorTest, AddNewAnalysisData_WhenNull_LogsAndKeepsTheQueue) {
    KyvDataCollector collector;
    // The collector of log lines must exist before the call it observes. Comparing the full list
    // of lines also proves that the null input logs exactly one error.
    test::LogCollector log(ANDROID_LOG_ERROR);
    collector.addNewAnalysisData(nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{": addNewAnalysisData: input/alloc null"});
    EXPECT_EQ(collector.getCount(), 0u);
    EXPECT_EQ(collector.getLatestTimestamp(), 0);
}

// The collector's lines carry no tag; its removal line is written only under
// best-shot video's debug flag.
TEST(KyvDataCollectorTest, Destructor_WhenFlagVaries_WritesItsUntaggedLineOnlyUnderTheFlag) {
    for (const int32_t flag : {0, 1}) {
        SCOPED_TRACE(flag);
        // The flag is a process-wide global, so the old value is kept and put back before the
        // expectation, and a failing check cannot leave it changed for other tests. The inner
        // scope ends the collector's life while the test value is still set.
        const int32_t kept = gKyvAlgorithmDebugFlags[20].exchange(flag);
        test::LogCollector log;
        { KyvDataCollector collector; }
        gKyvAlgorithmDebugFlags[20].store(kept);
        EXPECT_EQ(log.count(": ~KyvDataCollector: Remove DataCollector"), flag != 0 ? 1u : 0u);
    }
}

TEST(KyvDataCollectorTest, FreeQueue_DropsEveryRecordAndTheCollectorFillsAgain) {
    KyvDataCollector collector;
    for (int64_t ts : {1, 2}) {
        const KyvAnalysisData_t r = record(ts);
        collector.addNewAnalysisData(&r);
    }
    collector.freeQueue();
    EXPECT_EQ(collector.getCount(), 0u);
    EXPECT_TRUE(collector.getAnalysisDataQueue(INT64_MIN, INT64_MAX).empty());
    const KyvAnalysisData_t r = record(3);
    collector.addNewAnalysisData(&r);
    EXPECT_EQ(timestamps(collector.getAnalysisDataQueue(INT64_MIN, INT64_MAX)), std::vector<int64_t>{3});
}

TEST(KyvDataCollectorTest, Queries_WhileAProducerAdds_SeeWholeRecordsInOrder) {
    KyvDataCollector collector;
    // A size far below the 2000 additions means trimming goes on while the main thread reads, not
    // only appending.
    collector.setQueueSize(64);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int64_t ts = 1; ts <= 2000; ++ts) {
            const KyvAnalysisData_t r = record(ts);
            collector.addNewAnalysisData(&r);
        }
        done.store(true);
    });
    // Failures are gathered in one flag and reported after the join. Leaving the test early with
    // the thread still joinable would end the process through std::terminate.
    bool ordered = true;
    while (!done.load()) {
        const std::vector<KyvAnalysisData_t> window = collector.getAnalysisDataQueue(INT64_MIN, INT64_MAX);
        for (size_t i = 0; i < window.size(); ++i) {
            // A torn copy would break the equality of count and timestamp. A window copied halfway
            // through a trim or an addition would show a gap, since the producer's timestamps rise
            // by exactly 1.
            ordered = ordered && window[i].camMotion.anyMotionCount == window[i].timestamp &&
                      (i == 0 || window[i].timestamp == window[i - 1].timestamp + 1);
        }
        // The latest timestamp is read after the window, so the producer may have moved on: it may
        // be newer than the window's last record but never older.
        ordered = ordered && collector.getLatestTimestamp() >= (window.empty() ? 0 : window.back().timestamp);
    }
    // After the join all 2000 additions are done, so the final values are exact even if the loop
    // above never ran.
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(collector.getLatestTimestamp(), 2000);
    EXPECT_EQ(collector.getCount(), 64u);
}

}  // namespace
}  // namespace kyv
