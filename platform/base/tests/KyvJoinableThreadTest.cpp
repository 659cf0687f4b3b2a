// Tests of KyvJoinableThread: the function runs on its own thread with the stack asked for, start and join statuses.
#include "KyvJoinableThread.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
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

TEST(KyvJoinableThreadTest, Id_OfAStartedThread_IsTheIdTheThreadSeesOfItself) {
    KyvJoinableThread thread;
    EXPECT_EQ(thread.id(), 0u);
    std::promise<uint64_t> seen;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_EQ(thread.start([&seen, released] {
                  seen.set_value(KyvJoinableThread::currentId());
                  released.wait();
              }),
              0);
    const uint64_t own = seen.get_future().get();
    EXPECT_EQ(thread.id(), own);
    EXPECT_NE(own, KyvJoinableThread::currentId());
    release.set_value();
    ASSERT_EQ(thread.join(), 0);
    EXPECT_EQ(thread.id(), 0u);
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

// An owner may drop the object from inside the thread's own function (the
// last reference to whatever holds it can go there). The function, with
// everything it captured, must live until it returns, and the thread must
// still be joined, on the system's stack as on a stack of its own.
TEST(KyvJoinableThreadTest, Destroy_FromItsOwnFunction_KeepsTheFunctionUntilItReturnsAndTheThreadIsJoined) {
    for (const size_t stackSize : {size_t{0}, size_t{1} << 20}) {
        SCOPED_TRACE(stackSize);
        auto token = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = token;
        auto thread = std::make_unique<KyvJoinableThread>();
        std::promise<void> go;
        std::promise<bool> capturesAlive;
        ASSERT_EQ(thread->start(
                      [token, watch, owner = &thread, ready = go.get_future().share(), result = &capturesAlive] {
                          ready.wait();
                          // Everything needed after the object goes is copied to this stack first.
                          const std::weak_ptr<int> seen = watch;
                          std::promise<bool>* const out = result;
                          owner->reset();
                          out->set_value(!seen.expired());
                      },
                      stackSize, "KyvSelfDrop"),
                  0);
        token.reset();
        go.set_value();
        EXPECT_TRUE(capturesAlive.get_future().get());
        KyvJoinableThread::joinOrphans();
        EXPECT_TRUE(watch.expired()) << "the function is freed once its thread is joined";
    }
}

}  // namespace
}  // namespace kyv
