// Tests of KyvJoinableThread: the function runs on its own thread with the stack asked for, start and join statuses.
#include "KyvJoinableThread.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace kyv {
namespace {

size_t currentStackSize() {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

TEST(KyvJoinableThreadTest, Start_WhenGivenAStackSize_RunsTheFunctionOnAThreadWithThatStack) {
    for (const size_t stackSize : {size_t{1} << 20, size_t{4} << 20}) {
        SCOPED_TRACE(stackSize);
        std::thread::id ranOn;
        size_t seenStack = 0;
        KyvJoinableThread thread;
        ASSERT_EQ(thread.start(
                      [&] {
                          ranOn = std::this_thread::get_id();
                          seenStack = currentStackSize();
                      },
                      stackSize, "KyvStackProbe"),
                  0);
        EXPECT_TRUE(thread.joinable());
        ASSERT_EQ(thread.join(), 0);
        EXPECT_FALSE(thread.joinable());
        EXPECT_NE(ranOn, std::this_thread::get_id());
        EXPECT_EQ(seenStack, stackSize);
    }
}

TEST(KyvJoinableThreadTest, StartAndJoin_WhenCalledOutOfTurn_AnswerTheirStatus) {
    KyvJoinableThread thread;
    EXPECT_EQ(thread.join(), -EINVAL);
    EXPECT_EQ(thread.start(nullptr), -EINVAL);
    EXPECT_FALSE(thread.joinable());

    std::atomic<int> runs{0};
    int joinFromInside = 0;
    std::promise<void> joinedFromInside;
    ASSERT_EQ(thread.start([&] {
        ++runs;
        joinFromInside = thread.join();
        joinedFromInside.set_value();
    }),
              0);
    EXPECT_EQ(thread.start([&] { ++runs; }), -EINVAL);
    joinedFromInside.get_future().wait();
    EXPECT_EQ(thread.join(), 0);
    EXPECT_EQ(thread.join(), -EINVAL);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(joinFromInside, -EDEADLK);

    // A joined object starts again; one left unjoined is joined by its destructor.
    ASSERT_EQ(thread.start([&] { ++runs; }), 0);
    EXPECT_EQ(thread.join(), 0);
    {
        KyvJoinableThread unjoined;
        ASSERT_EQ(unjoined.start([&] { ++runs; }), 0);
    }
    EXPECT_EQ(runs.load(), 3);
}

TEST(KyvJoinableThreadTest, Start_WhenTheStackSizeIsRefused_AnswersTheSystemErrorAndRunsNothing) {
    std::atomic<bool> ran{false};
    KyvJoinableThread thread;
    EXPECT_EQ(thread.start([&] { ran = true; }, 1), -EINVAL);
    EXPECT_FALSE(thread.joinable());
    EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace kyv
