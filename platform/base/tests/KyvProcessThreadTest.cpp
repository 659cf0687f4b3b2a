// Tests of KyvProcessThread: message order under an injected clock, two threads
// talking to each other, stop with pending messages, lifetime.
#include "KyvProcessThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvClock.h"
#include "KyvThreadPriorities.h"
#include "utils/AndroidThreads.h"

namespace kyv {
namespace {

// Shared record of handled messages, in handling order.
struct Journal {
    std::mutex lock;
    std::vector<std::string> entries;
    void add(const std::string& s) {
        std::lock_guard<std::mutex> g(lock);
        entries.push_back(s);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(lock);
        return std::move(entries);
    }
};

// A latch the test opens; a 'gate' message blocks its thread until then.
struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
    void block() {
        std::unique_lock<std::mutex> g(lock);
        entered = true;
        cv.notify_all();
        cv.wait(g, [&] { return open; });
    }
    void waitEntered() {
        std::unique_lock<std::mutex> g(lock);
        cv.wait(g, [&] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> g(lock);
        open = true;
        cv.notify_all();
    }
};

class CountedPayload : public RefBase {
public:
    CountedPayload(std::atomic<int>* destroyed, std::condition_variable* cv, std::mutex* m)
        : mDestroyed(destroyed), mCv(cv), mMutex(m) {}
    ~CountedPayload() override {
        std::lock_guard<std::mutex> g(*mMutex);
        mDestroyed->fetch_add(1);
        mCv->notify_all();
    }

private:
    std::atomic<int>* mDestroyed;
    std::condition_variable* mCv;
    std::mutex* mMutex;
};

class TestThread : public KyvProcessThread {
public:
    TestThread(const char* name, Journal* journal, int32_t priority = 0)
        : KyvProcessThread(name, priority), mJournal(journal) {}

    // Messages: 'gate' blocks on the gate (or on the one in its "gate"
    // field); 'ping'/'pong' bounce "rounds" times to the peer with a 1 ms
    // delay; anything else is journaled with its "tag".
    void onMessageReceived(const sp<KyvMessage>& msg) override {
        if (checkCleanupAndAbort(msg)) return;
        if (msg->what() == KyvFourCC("gate")) {
            void* gate = mGate;
            msg->findPointer("gate", &gate);
            static_cast<Gate*>(gate)->block();
            mJournal->add(getName() + ":gate");
            return;
        }
        if (msg->what() == KyvFourCC("prio") || msg->what() == KyvFourCC("rest")) {
            // The priority this handler runs at; 'rest' first sets it back
            // to the one the looper runs at.
            if (msg->what() == KyvFourCC("rest")) restorePriority();
            mJournal->add(KyvMessage::whatToString(msg->what()) + "=" + std::to_string(androidGetThreadPriority(0)));
            return;
        }
        std::string tag;
        msg->findString("tag", &tag);
        mJournal->add(getName() + ":" + tag + "@" + std::to_string(ns2ms(systemTime()) - 1000));
        int32_t rounds = 0;
        if (msg->findInt32("rounds", &rounds) && rounds > 0) {
            sp<TestThread> peer = mPeer.promote();
            if (!peer) return;
            auto reply = sp<KyvMessage>::make(KyvFourCC("ball"), peer);
            reply->setString("tag", tag == "ping" ? "pong" : "ping");
            reply->setInt32("rounds", rounds - 1);
            EXPECT_EQ(reply->post(1000), 0);
        }
        if (msg->what() == KyvFourCC("stop")) deinit();  // stopping from its own handler
    }

    void post(const char* tag, int64_t delayUs, int32_t priority, bool lifo = false) {
        auto msg = sp<KyvMessage>::make(KyvFourCC("note"), sp<KyvHandler>(this));
        msg->setString("tag", tag);
        EXPECT_EQ(lifo ? msg->postLIFO(priority) : msg->post(delayUs, priority), 0);
    }
    void postWhat(uint32_t what) { EXPECT_EQ(sp<KyvMessage>::make(what, sp<KyvHandler>(this))->post(), 0); }
    void postGate() { EXPECT_EQ(sp<KyvMessage>::make(KyvFourCC("gate"), sp<KyvHandler>(this))->post(), 0); }
    void postGate(Gate* gate, int32_t priority) {
        auto msg = sp<KyvMessage>::make(KyvFourCC("gate"), sp<KyvHandler>(this));
        msg->setPointer("gate", gate);
        EXPECT_EQ(msg->post(0, priority), 0);
    }

    Gate* mGate = nullptr;
    wp<TestThread> mPeer;

private:
    Journal* mJournal;
};

class KyvProcessThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        mClock = std::make_shared<KyvManualClock>(ms2ns(1000));
        setClockForTesting(mClock);
    }
    void TearDown() override { setClockForTesting(nullptr); }

    std::shared_ptr<KyvManualClock> mClock;
    Journal mJournal;
    Gate mGate;
};

TEST_F(KyvProcessThreadTest, DueMessages_RunByPriorityThenPostOrderLifoFirst) {
    auto t = sp<TestThread>::make("KyvOrderThread", &mJournal);
    t->mGate = &mGate;
    ASSERT_EQ(t->init(), 0);
    t->postGate();
    mGate.waitEntered();  // everything below queues while the gate runs
    t->post("delay5-prio0", 5000, 0);
    t->post("delay5-prio5", 5000, 5);
    t->post("delay2", 2000, 0);
    t->post("now-a", 0, 0);
    t->post("now-b", 0, 0);
    t->post("lifo-1", 0, 0, true);
    t->post("lifo-2", 0, 0, true);
    t->post("now-prio9", 0, 9);
    t->post("delay8", 8000, 0);
    mGate.release();
    t->waitForIdle();
    mClock->advanceMs(3);
    t->waitForIdle();
    mClock->advanceMs(10);  // 5 ms and 8 ms messages become due together
    t->waitForIdle();

    EXPECT_EQ(mJournal.take(), (std::vector<std::string>{
                                   "KyvOrderThread:gate",
                                   "KyvOrderThread:now-prio9@0",
                                   "KyvOrderThread:lifo-2@0",
                                   "KyvOrderThread:lifo-1@0",
                                   "KyvOrderThread:now-a@0",
                                   "KyvOrderThread:now-b@0",
                                   "KyvOrderThread:delay2@3",
                                   "KyvOrderThread:delay5-prio5@13",
                                   "KyvOrderThread:delay5-prio0@13",
                                   "KyvOrderThread:delay8@13",
                               }));
    EXPECT_EQ(t->deinit(), 0);
}

// A delay from outside (a document's retry delay) may reach the int64
// limit: its message waits for good instead of wrapping into the past.
TEST_F(KyvProcessThreadTest, DelayNearTheInt64Limit_WaitsInsteadOfRunningAtOnce) {
    auto t = sp<TestThread>::make("KyvFarThread", &mJournal);
    ASSERT_EQ(t->init(), 0);
    const int64_t max = std::numeric_limits<int64_t>::max();
    t->post("max", max, 0);
    t->post("max/1000", max / 1000, 0);
    t->post("max/1000-1", max / 1000 - 1, 0);  // no wrap, but its due time passes the clock's end
    t->post("soon", 1000, 0);
    t->waitForIdle();
    mClock->advanceMs(3600 * 1000);
    t->waitForIdle();
    EXPECT_EQ(mJournal.take(), std::vector<std::string>{"KyvFarThread:soon@3600000"});
    EXPECT_EQ(t->deinit(), 0);
    EXPECT_EQ(mJournal.take(), std::vector<std::string>{});
}

// Posts made while a gate message holds the looper; the clock may move
// before each post. Once the gate opens, everything due runs.
struct BusyPost {
    int64_t advanceMsBefore;
    const char* tag;
    int64_t delayMs;
    int32_t priority;
    bool lifo;
};

struct BusyOrderCase {
    const char* name;
    std::vector<BusyPost> posts;
    std::vector<std::string> expected;
};

TEST_F(KyvProcessThreadTest, MessagesDueWhileBusy_RunInDueTimeOrder) {
    const BusyOrderCase cases[] = {
        {"earlier due time beats higher priority",
         {{0, "t20-prio5", 20, 5, false}, {0, "t10-prio0", 10, 0, false}, {25, "", 0, 0, false}},
         {"t10-prio0@25", "t20-prio5@25"}},
        {"delayed message due before a later post runs first",
         {{0, "t5", 5, 0, false}, {10, "now-at10", 0, 0, false}},
         {"t5@10", "now-at10@10"}},
        {"a later LIFO post waits for what fell due before it",
         {{0, "t5", 5, 0, false}, {10, "lifo-at10", 0, 0, true}},
         {"t5@10", "lifo-at10@10"}},
        {"equal due time: priority, then post order with LIFO first",
         {{0, "t5-a", 5, 0, false}, {5, "now-b", 0, 0, false}, {0, "lifo-c", 0, 0, true},
          {0, "now-prio3", 0, 3, false}, {0, "now-prio-1", 0, -1, false}},
         {"now-prio3@5", "lifo-c@5", "t5-a@5", "now-b@5", "now-prio-1@5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = sp<TestThread>::make("KyvBusyOrder", &mJournal);
        Gate gate;
        t->mGate = &gate;
        ASSERT_EQ(t->init(), 0);
        t->postGate();
        gate.waitEntered();
        const int64_t startMs = ns2ms(systemTime()) - 1000;
        for (const auto& p : c.posts) {
            mClock->advanceMs(p.advanceMsBefore);
            if (p.tag[0] != '\0') t->post(p.tag, p.delayMs * 1000, p.priority, p.lifo);
        }
        gate.release();
        t->waitForIdle();
        EXPECT_EQ(t->deinit(), 0);

        std::vector<std::string> expected{"KyvBusyOrder:gate"};
        for (const auto& e : c.expected) {
            const size_t at = e.find('@');
            expected.push_back("KyvBusyOrder:" + e.substr(0, at) + "@" +
                               std::to_string(startMs + std::stoll(e.substr(at + 1))));
        }
        EXPECT_EQ(mJournal.take(), expected);
    }
}

TEST_F(KyvProcessThreadTest, TwoThreads_BounceDelayedMessagesOnTheInjectedClock) {
    auto ping = sp<TestThread>::make("KyvPingThread", &mJournal);
    auto pong = sp<TestThread>::make("KyvPongThread", &mJournal);
    ping->mPeer = pong;
    pong->mPeer = ping;
    ASSERT_EQ(ping->init(), 0);
    ASSERT_EQ(pong->init(), 0);

    auto serve = sp<KyvMessage>::make(KyvFourCC("ball"), ping);
    serve->setString("tag", "ping");
    serve->setInt32("rounds", 4);
    ASSERT_EQ(serve->post(), 0);
    ping->waitForIdle();
    for (int step = 0; step < 4; ++step) {
        mClock->advanceMs(1);
        ping->waitForIdle();
        pong->waitForIdle();
    }
    EXPECT_EQ(mJournal.take(), (std::vector<std::string>{
                                   "KyvPingThread:ping@0",
                                   "KyvPongThread:pong@1",
                                   "KyvPingThread:ping@2",
                                   "KyvPongThread:pong@3",
                                   "KyvPingThread:ping@4",
                               }));
    ping->deinit();
    pong->deinit();
}

TEST_F(KyvProcessThreadTest, Deinit_DropsPendingReleasesPayloadsAndRunsNothingAfter) {
    auto t = sp<TestThread>::make("KyvStopThread", &mJournal);
    t->mGate = &mGate;
    ASSERT_EQ(t->init(), 0);
    t->postGate();
    mGate.waitEntered();

    std::atomic<int> destroyed{0};
    std::mutex m;
    std::condition_variable cv;
    for (int i = 0; i < 3; ++i) {
        auto msg = sp<KyvMessage>::make(KyvFourCC("note"), sp<KyvHandler>(t));
        msg->setString("tag", "pending");
        msg->setObject("payload", sp<CountedPayload>::make(&destroyed, &cv, &m));
        ASSERT_EQ(msg->post(i == 2 ? 5000 : 0), 0);
    }
    EXPECT_EQ(t->pendingCount(), 3u);

    std::thread stopper([&] { EXPECT_EQ(t->deinit(), 0); });
    {
        // deinit drops the pending messages before it waits for the gate.
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return destroyed.load() == 3; });
    }
    mGate.release();
    stopper.join();
    mClock->advanceMs(10);

    EXPECT_EQ(mJournal.take(), std::vector<std::string>{"KyvStopThread:gate"});
    auto late = sp<KyvMessage>::make(KyvFourCC("note"), sp<KyvHandler>(t));
    EXPECT_EQ(late->post(), -38);
    EXPECT_FALSE(t->isRunning());
}

// A stop raises a thread of the lowest priority until its looper ends: the
// handler running then at once, a handler that sets its priority back keeps
// the raise, and so does the next message. A lower request changes nothing;
// the next start runs at the thread's own priority again.
TEST_F(KyvProcessThreadTest, RaiseUntilStopped_WhileAHandlerRuns_RaisesTheLooperUntilItsRunEnds) {
    constexpr int32_t kLowest = 19;
    constexpr int32_t kRaised = 0;
    if (!test::mayRaisePriority(kLowest, kRaised)) GTEST_SKIP() << "this process may not raise a thread's priority";
    auto t = sp<TestThread>::make("Raised", &mJournal, kLowest);
    t->mGate = &mGate;
    ASSERT_EQ(t->init(), 0);
    t->postWhat(KyvFourCC("prio"));
    t->waitForIdle();
    EXPECT_EQ(mJournal.take(), (std::vector<std::string>{"prio=19"}));

    t->postGate();
    mGate.waitEntered();
    t->raiseUntilStopped(kRaised);
    // A later, lower request leaves the raise as it is.
    t->raiseUntilStopped(kLowest);
    t->postWhat(KyvFourCC("rest"));
    t->postWhat(KyvFourCC("prio"));
    mGate.release();
    t->waitForIdle();
    EXPECT_EQ(mJournal.take(), (std::vector<std::string>{"Raised:gate", "rest=0", "prio=0"}));

    ASSERT_EQ(t->deinit(), 0);
    ASSERT_EQ(t->init(), 0);
    t->postWhat(KyvFourCC("rest"));
    t->postWhat(KyvFourCC("prio"));
    t->waitForIdle();
    EXPECT_EQ(mJournal.take(), (std::vector<std::string>{"rest=19", "prio=19"}));
    t->deinit();
}

TEST_F(KyvProcessThreadTest, LifecycleCalls_InTheWrongState_ReturnStatuses) {
    auto t = sp<TestThread>::make("KyvStateThread", &mJournal);
    EXPECT_EQ(t->deinit(), -38);
    auto early = sp<KyvMessage>::make(KyvFourCC("note"), sp<KyvHandler>(t));
    EXPECT_EQ(early->post(), -38);
    ASSERT_EQ(t->init(), 0);
    EXPECT_EQ(t->init(), -22);
    EXPECT_EQ(t->deinit(), 0);
    // A stopped thread may be started again.
    ASSERT_EQ(t->init(), 0);
    t->post("again", 0, 0);
    t->waitForIdle();
    EXPECT_EQ(t->deinit(), 0);
    EXPECT_EQ(mJournal.take(), std::vector<std::string>{"KyvStateThread:again@0"});
}

// A clock whose time stands still and which tells the test each time a
// looper goes to sleep on it; the sleeper still holds its queue lock then, so
// a post made on that signal lands exactly while the looper sleeps.
class SleepReportingClock : public KyvClock {
public:
    nsecs_t now(int) const override { return ms2ns(1000); }
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, nsecs_t) override {
        {
            std::lock_guard<std::mutex> g(mLock);
            ++mSleeps;
            mCv.notify_all();
        }
        cv.wait(lock);
    }
    int addTimeListener(std::function<void()>) override { return 1; }
    void removeTimeListener(int) override {}

    // False when the count is not reached within a generous bound, so that a
    // lost wake-up fails the test instead of hanging it.
    bool waitForSleeps(int count) {
        std::unique_lock<std::mutex> g(mLock);
        return mCv.wait_for(g, std::chrono::seconds(10), [&] { return mSleeps >= count; });
    }

private:
    std::mutex mLock;
    std::condition_variable mCv;
    int mSleeps = 0;
};

TEST_F(KyvProcessThreadTest, PostWhileTheLooperFallsAsleep_WakesItAndRuns) {
    auto clock = std::make_shared<SleepReportingClock>();
    setClockForTesting(clock);
    auto t = sp<TestThread>::make("KyvSleepThread", &mJournal);
    ASSERT_EQ(t->init(), 0);
    ASSERT_TRUE(clock->waitForSleeps(1));  // nothing to do yet
    // After a message the looper watches for posts for a while, lets go of
    // its reference and sleeps again; each post lands as it does.
    for (int round = 0; round < 3; ++round) {
        t->post(std::to_string(round).c_str(), 0, 0);
        ASSERT_TRUE(clock->waitForSleeps(round + 2)) << "post " << round << " did not wake the looper";
    }
    EXPECT_EQ(mJournal.take(), (std::vector<std::string>{"KyvSleepThread:0@0", "KyvSleepThread:1@0",
                                                         "KyvSleepThread:2@0"}));
    EXPECT_EQ(t->deinit(), 0);
}

TEST_F(KyvProcessThreadTest, DeinitFromOwnHandler_StopsWithoutDeadlock) {
    auto t = sp<TestThread>::make("KyvSelfStop", &mJournal);
    ASSERT_EQ(t->init(), 0);
    auto stop = sp<KyvMessage>::make(KyvFourCC("stop"), sp<KyvHandler>(t));
    stop->setString("tag", "stop");
    ASSERT_EQ(stop->post(), 0);
    t->waitForIdle();
    // The handler's own deinit ends the loop; no further message is taken.
    auto after = sp<KyvMessage>::make(KyvFourCC("note"), sp<KyvHandler>(t));
    EXPECT_EQ(after->post(), -38);
    EXPECT_EQ(mJournal.take(), std::vector<std::string>{"KyvSelfStop:stop@0"});
}

TEST_F(KyvProcessThreadTest, LastReferenceDropped_WhileRunning_StopsTheLooper) {
    std::atomic<int> destroyed{0};
    std::mutex m;
    std::condition_variable cv;
    {
        auto t = sp<TestThread>::make("KyvDropThread", &mJournal);
        ASSERT_EQ(t->init(), 0);
        auto msg = sp<KyvMessage>::make(KyvFourCC("note"), sp<KyvHandler>(t));
        msg->setString("tag", "delayed");
        msg->setObject("payload", sp<CountedPayload>::make(&destroyed, &cv, &m));
        ASSERT_EQ(msg->post(60 * 1000 * 1000), 0);
    }
    // The destructor stopped the looper and released the pending payload.
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_TRUE(mJournal.take().empty());
}

TEST_F(KyvProcessThreadTest, MessagesReleasedByTheLooper_LeaveTheWeakCountOfTheThreadAsItWas) {
    auto t = sp<TestThread>::make("KyvCountThread", &mJournal);
    ASSERT_EQ(t->init(), 0);
    t->waitForIdle();
    const int32_t before = t->getWeakRefs()->getWeakCount();
    // Several batches; each message holds a weak reference to the thread
    // until the looper releases it.
    for (int i = 0; i < 300; ++i) t->post("n", 0, 0);
    t->waitForIdle();
    EXPECT_EQ(t->getWeakRefs()->getWeakCount(), before);
    EXPECT_EQ(mJournal.take().size(), 300u);
    EXPECT_EQ(t->deinit(), 0);
}

// Opens a gate once its pending messages are dropped and its looper stopped.
class DyingThread : public TestThread {
public:
    DyingThread(Journal* journal, Gate* gone)
        : TestThread("KyvDyingThread", journal), mGone(gone) {}
    ~DyingThread() override {
        deinit();
        mGone->release();
    }

private:
    Gate* mGone;
};

TEST_F(KyvProcessThreadTest, PostWhileThreadIsDestroyed_AcceptsOrAnswersStoppedAndReleasesAll) {
    constexpr int kMessages = 2000;
    std::atomic<int> destroyed{0};
    std::mutex m;
    std::condition_variable cv;
    Gate gone;
    auto t = sp<DyingThread>::make(&mJournal, &gone);
    ASSERT_EQ(t->init(), 0);
    std::vector<sp<KyvMessage>> messages;
    for (int i = 0; i < kMessages + 1; ++i) {
        auto msg = sp<KyvMessage>::make(KyvFourCC("note"), sp<KyvHandler>(t));
        msg->setObject("payload", sp<CountedPayload>::make(&destroyed, &cv, &m));
        messages.push_back(msg);
    }
    sp<KyvMessage> late = messages.back();
    messages.pop_back();

    // The last reference goes while the poster posts: the destructor runs on
    // whichever thread drops it (this one, the poster inside post(), or the
    // looper after a handler).
    int accepted = 0;
    bool acceptedAfterStop = false;
    bool otherStatus = false;
    std::thread poster([&] {
        bool stopped = false;
        for (int i = 0; i < kMessages; ++i) {
            const int r = messages[i]->post();
            if (r == 0) {
                acceptedAfterStop = acceptedAfterStop || stopped;
                std::lock_guard<std::mutex> g(m);
                ++accepted;
                cv.notify_all();
            } else if (r == -38) {
                stopped = true;
            } else {
                otherStatus = true;
            }
        }
        messages.clear();
    });
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return accepted >= 50; });
    }
    t.clear();
    poster.join();
    {
        // Once the poster is done, the looper finishes what it took and lets go.
        std::unique_lock<std::mutex> g(gone.lock);
        gone.cv.wait(g, [&] { return gone.open; });
    }

    EXPECT_FALSE(acceptedAfterStop);
    EXPECT_FALSE(otherStatus);
    EXPECT_LE(mJournal.take().size(), static_cast<size_t>(accepted));
    EXPECT_EQ(late->post(), -38);
    late.clear();
    // Every payload went: handled, dropped with the queue, or never posted.
    EXPECT_EQ(destroyed.load(), kMessages + 1);
}

// A message posted again while it still waits is queued a second time; plain
// posts and the posts queued under the lock keep one order.
TEST_F(KyvProcessThreadTest, SameMessagePostedTwiceWhileWaiting_RunsTwiceInPostOrder) {
    auto t = sp<TestThread>::make("KyvTwiceThread", &mJournal);
    t->mGate = &mGate;
    ASSERT_EQ(t->init(), 0);
    t->postGate();
    mGate.waitEntered();
    auto make = [&](const char* tag) {
        auto msg = sp<KyvMessage>::make(KyvFourCC("note"), sp<KyvHandler>(t));
        msg->setString("tag", tag);
        return msg;
    };
    sp<KyvMessage> a = make("a");
    ASSERT_EQ(a->post(), 0);
    ASSERT_EQ(make("b")->post(), 0);
    ASSERT_EQ(a->post(), 0);
    ASSERT_EQ(make("c")->post(), 0);
    t->post("d", 0, 0);
    EXPECT_EQ(t->pendingCount(), 5u);
    ASSERT_EQ(a->post(), 0);
    mGate.release();
    t->waitForIdle();
    EXPECT_EQ(mJournal.take(), (std::vector<std::string>{"KyvTwiceThread:gate", "KyvTwiceThread:a@0",
                                                         "KyvTwiceThread:b@0", "KyvTwiceThread:a@0",
                                                         "KyvTwiceThread:c@0", "KyvTwiceThread:d@0",
                                                         "KyvTwiceThread:a@0"}));
    EXPECT_EQ(t->deinit(), 0);
}

// The looper has taken a batch that ends with a message of negative priority;
// a plain post due at the same time made while the batch runs goes first.
TEST_F(KyvProcessThreadTest, PlainPostDuringABatch_RunsBeforeItsNegativePriorityMessage) {
    auto t = sp<TestThread>::make("KyvAheadThread", &mJournal);
    t->mGate = &mGate;
    ASSERT_EQ(t->init(), 0);
    t->postGate();
    mGate.waitEntered();
    Gate second;
    t->postGate(&second, 0);
    t->post("low", 0, -1);
    mGate.release();
    second.waitEntered();  // the batch holds the second gate and "low"
    t->post("plain", 0, 0);
    second.release();
    t->waitForIdle();
    EXPECT_EQ(mJournal.take(), (std::vector<std::string>{"KyvAheadThread:gate", "KyvAheadThread:gate",
                                                         "KyvAheadThread:plain@0", "KyvAheadThread:low@0"}));
    EXPECT_EQ(t->deinit(), 0);
}

}  // namespace
}  // namespace kyv
