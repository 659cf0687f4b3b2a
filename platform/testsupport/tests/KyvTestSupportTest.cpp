// Tests of the shared test support: every scoped helper restores what it replaced, also after a failed ASSERT; threads raised by name.
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "KyvClock.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvScopedManualClock.h"
#include "KyvScopedTestDir.h"
#include "KyvTestJson.h"
#include "KyvThreadPriorities.h"
#include "android/log.h"
#include "utils/AndroidThreads.h"

namespace kyv {
namespace test {
namespace {

// Exercises each helper by reading the process-wide state it replaces before, inside and after its
// scope. The clock, the masks and the log collector are shared by the process, so a helper that
// failed to restore them would disturb later tests. The last test starts real threads and accepts
// both outcomes, since raising a priority depends on the rights of the process.
void logLine(int priority, const char* tag, const char* text) { __android_log_print(priority, tag, "%s", text); }

TEST(ScopedManualClockTest, Scope_WhenLeftByAFailedAssert_PutsThePreviousClockBack) {
    KyvClock* before = &currentClock();
    // The macro runs the block in a function of its own, which the failed ASSERT leaves early,
    // running the destructors. That function can't use this test's local variables, so the
    // comparison with the earlier clock comes afterwards. An earlier ASSERT failing instead would
    // not match the expected text.
    EXPECT_FATAL_FAILURE(
        {
            ScopedManualClock clock(ms2ns(5000));
            ASSERT_EQ(systemTime(), ms2ns(5000));
            clock.advanceMs(20);
            ASSERT_EQ(systemTime(), ms2ns(5020));
            ASSERT_TRUE(false) << "leaves the scope early";
        },
        "leaves the scope early");
    EXPECT_EQ(&currentClock(), before);
}

TEST(ScopedManualClockTest, Scope_WhenNested_RestoresEachOuterClockInTurn) {
    ScopedManualClock outer(ms2ns(100));
    {
        ScopedManualClock inner(ms2ns(900));
        EXPECT_EQ(&currentClock(), &inner.clock());
        EXPECT_EQ(systemTime(), ms2ns(900));
    }
    EXPECT_EQ(&currentClock(), &outer.clock());
    EXPECT_EQ(systemTime(), ms2ns(100));
}

TEST(ScopedDebugMaskTest, Scope_WhenLeftByAFailedAssert_RestoresBothMasks) {
    const uint32_t dd = gKyvLogDD.load();
    const uint32_t ml = gKyvLogML.load();
    EXPECT_FATAL_FAILURE(
        {
            ScopedDebugMask mask(0x200000, 0x80);
            ASSERT_EQ(gKyvLogDD.load(), 0x200000u);
            ASSERT_EQ(gKyvLogML.load(), 0x80u);
            ASSERT_TRUE(false) << "leaves the scope early";
        },
        "leaves the scope early");
    EXPECT_EQ(gKyvLogDD.load(), dd);
    EXPECT_EQ(gKyvLogML.load(), ml);
    {
        // The one-argument constructor passes on the current ML mask, so only DD changes.
        ScopedDebugMask ddOnly(0x4);
        EXPECT_EQ(gKyvLogDD.load(), 0x4u);
        EXPECT_EQ(gKyvLogML.load(), ml);
    }
    EXPECT_EQ(gKyvLogDD.load(), dd);
}

TEST(LogCollectorTest, Log_WhenFiltered_KeepsOnlyLinesOfThePriorityAndTag) {
    LogCollector all;
    LogCollector errors(ANDROID_LOG_ERROR);
    // The innermost collector receives the lines; each restores the previous on leaving.
    {
        LogCollector tagged(ANDROID_LOG_DEBUG, "KyvA");
        logLine(ANDROID_LOG_ERROR, "KyvA", "first failure");
        // High enough in priority, but dropped for its tag; the next line has the right tag but
        // lies below DEBUG.
        logLine(ANDROID_LOG_INFO, "KyvB", "other tag");
        logLine(ANDROID_LOG_VERBOSE, "KyvA", "too low");
        EXPECT_EQ(tagged.messages(), std::vector<std::string>{"first failure"});
        ASSERT_EQ(tagged.entries().size(), 1u);
        EXPECT_EQ(tagged.entries()[0].priority, ANDROID_LOG_ERROR);
        // Even an ERROR line isn't passed on to the outer collector.
        EXPECT_TRUE(errors.lines().empty());
    }
    logLine(ANDROID_LOG_ERROR, "KyvA", "second failure");
    logLine(ANDROID_LOG_INFO, "KyvA", "a note");
    EXPECT_EQ(errors.lines(), std::vector<std::string>{"KyvA: second failure"});
    EXPECT_TRUE(errors.contains("KyvA: second failure"));
    // count() compares whole lines, so a prefix finds nothing, while countContaining() accepts a
    // part.
    EXPECT_EQ(errors.count("KyvA: second"), 0u);
    EXPECT_EQ(errors.countContaining("second"), 1u);
    // Gives the texts without their tags and empties the collector.
    EXPECT_EQ(errors.takeMessages(), std::vector<std::string>{"second failure"});
    EXPECT_TRUE(errors.lines().empty());
    // The errors collector was still the innermost for the last two lines, including the note it
    // dropped.
    EXPECT_TRUE(all.lines().empty());
}

TEST(ScopedTestDirTest, Construct_WhenTwoInOneTest_GivesSeparateFoldersRemovedWithTheirFiles) {
    std::string first;
    {
        ScopedTestDir a;
        ScopedTestDir b;
        ASSERT_FALSE(a.path().empty());
        ASSERT_FALSE(b.path().empty());
        EXPECT_NE(a.path(), b.path());
        EXPECT_NE(a.path().find("ScopedTestDirTest.Construct_WhenTwoInOneTest"), std::string::npos) << a.path();
        EXPECT_TRUE(std::filesystem::is_empty(a.path()));
        std::filesystem::create_directories(a.file("sub"));
        // The temporary stream closes at the end of the statement, so the file is written before
        // the folder goes.
        std::ofstream(a.file("sub/data.bin")) << "bytes";
        first = a.path();
    }
    EXPECT_FALSE(std::filesystem::exists(first));
}

TEST(TestJsonTest, ParseDoc_WhenTextVaries_GivesTheDocumentOrFailsTheTest) {
    EXPECT_EQ(parseDoc(R"({"a": 1, "b": [true]})")["a"].GetInt(), 1);
    // parseDoc() itself reports the failure and still returns a document. The inner EXPECT_TRUE
    // must hold, because the macro accepts exactly one failure.
    EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(parseDoc("{\"a\": ").HasParseError()), "fixture is not valid JSON");
    auto doc = without(R"({"a": 1, "b": 2})", "a");
    EXPECT_FALSE(doc.HasMember("a"));
    EXPECT_TRUE(doc.HasMember("b"));
}

}  // namespace
}  // namespace test
}  // namespace kyv

namespace kyv {
namespace {

// A thread of a name, started at background priority, is raised to the
// caller's; where this process may not raise a thread it keeps its own.
TEST(ThreadPrioritiesTest, RaiseThreadsNamed_RaisesThatNameOnlyToTheGivenPriority) {
    const int32_t caller = androidGetThreadPriority(0);
    // At 19 the threads would start at the caller's priority, leaving nothing to raise.
    if (caller >= 19) GTEST_SKIP() << "the caller already runs at the lowest priority";
    std::mutex lock;
    std::condition_variable changed;
    pid_t tids[2] = {0, 0};
    bool done = false;
    const auto body = [&](int index, const char* name) {
        pthread_setname_np(pthread_self(), name);
        // Name and priority are set before the tid is published, so a nonzero tid means the thread
        // is ready to be examined.
        androidSetThreadPriority(0, 19);
        std::unique_lock<std::mutex> guard(lock);
        tids[index] = gettid();
        changed.notify_all();
        // Keeps the thread alive, and so listed under /proc/self/task, until the checks are over.
        changed.wait(guard, [&] { return done; });
    };
    std::thread named(body, 0, "kyv-prio-named");
    std::thread other(body, 1, "kyv-prio-other");
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return tids[0] != 0 && tids[1] != 0; });
    }
    const size_t raised = test::raiseThreadsNamed("kyv-prio-named", caller);
    // The tids no longer change once both are set, so they are read without the lock. From here on
    // only EXPECT is used: an ASSERT would return with unjoined threads, which ends the process.
    const bool mayRaise = androidGetThreadPriority(tids[0]) == caller;
    EXPECT_EQ(raised, mayRaise ? 1u : 0u);
    if (!mayRaise) {
        EXPECT_EQ(androidGetThreadPriority(tids[0]), 19);
    }
    // The other thread shares only the prefix "kyv-prio-" and must keep its priority.
    EXPECT_EQ(androidGetThreadPriority(tids[1]), 19);
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock, so a thread can't miss the wake-up between testing done and going to
        // sleep.
        done = true;
    }
    changed.notify_all();
    // Both threads use this function's locals by reference and must end before it returns.
    named.join();
    other.join();
}

}  // namespace
}  // namespace kyv
