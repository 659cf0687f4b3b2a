// Tests of intrusive reference counting: lifetime, hooks, weak references, threads.
#include "RefBase.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kyv {
namespace {

// Exercises sp and wp references to objects that report their own life. The helper classes write
// to a vector or an atomic counter owned by the test, so hook order and destruction can still be
// checked once the object is gone. Single-threaded tests compare the recorded events with an exact
// sequence. The threaded ones join their workers before they read the counter, which must
// therefore outlive every object that points to it.
class Tracked : public RefBase {
public:
    explicit Tracked(std::vector<std::string>* events) : mEvents(events) {}
    ~Tracked() override { mEvents->push_back("destroyed"); }

protected:
    void onFirstRef() override { mEvents->push_back("first"); }
    void onLastStrongRef(const void*) override { mEvents->push_back("last-strong"); }
    void onLastWeakRef(const void*) override { mEvents->push_back("last-weak"); }

private:
    std::vector<std::string>* mEvents;
};

class Counted : public RefBase {
public:
    explicit Counted(std::atomic<int>* destroyed) : mDestroyed(destroyed) {}
    ~Counted() override { mDestroyed->fetch_add(1); }

private:
    std::atomic<int>* mDestroyed;
};

// Copies through sp<Tracked> and sp<RefBase> share one count, so three holders give 3. Dropping
// two leaves a as the owner, and "destroyed" appears when the scope ends.
TEST(RefBase, LastStrongRelease_RunsHooksThenDestroys) {
    std::vector<std::string> events;
    {
        sp<Tracked> a = sp<Tracked>::make(&events);
        sp<Tracked> b = a;
        sp<RefBase> base = b;
        EXPECT_EQ(a->getStrongCount(), 3);
        b.clear();
        base = nullptr;
        EXPECT_EQ(events, std::vector<std::string>{"first"});
    }
    EXPECT_EQ(events, (std::vector<std::string>{"first", "last-strong", "destroyed"}));
}

TEST(RefBase, WeakReference_PromotesOnlyWhileAlive) {
    std::vector<std::string> events;
    sp<Tracked> strong = sp<Tracked>::make(&events);
    wp<Tracked> weak = strong;
    wp<Tracked> copy = weak;
    EXPECT_EQ(weak.promote(), strong);
    strong.clear();
    EXPECT_EQ(events.back(), "destroyed");
    // The control block outlives the object: promoting is safe and fails.
    EXPECT_EQ(weak.promote(), nullptr);
    EXPECT_EQ(copy.promote(), nullptr);
}

// Covers both ends of an object first held by a wp. Once promoted, its life follows the strong
// count: promoted is declared after weak, so it goes first and destroys the object while weak
// still exists, without a "last-weak" event. If no strong reference was ever taken, dropping the
// last weak one runs onLastWeakRef and then destroys it.
TEST(RefBase, OnlyWeakReferences_ObjectGoesWithTheLast) {
    std::vector<std::string> events;
    Tracked* raw = new Tracked(&events);  // the layer's own test: no sp ever taken
    {
        wp<Tracked> weak(raw);
        sp<Tracked> promoted = weak.promote();  // first strong reference via the weak one
        ASSERT_NE(promoted, nullptr);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"first", "last-strong", "destroyed"}));

    std::vector<std::string> weakOnly;
    { wp<Tracked> weak(new Tracked(&weakOnly)); }
    EXPECT_EQ(weakOnly, (std::vector<std::string>{"last-weak", "destroyed"}));
}

TEST(RefBase, ConcurrentCopiesAndReleases_DestroyExactlyOnce) {
    std::atomic<int> destroyed{0};
    for (int round = 0; round < 20; ++round) {
        sp<Counted> shared = sp<Counted>::make(&destroyed);
        wp<Counted> weak = shared;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Each thread captures its own strong copy, so the object stays alive throughout its
            // loop whatever the other threads release.
            threads.emplace_back([copy = shared, weak]() mutable {
                for (int i = 0; i < 1000; ++i) {
                    sp<Counted> a = copy;
                    sp<Counted> b = weak.promote();
                }
                copy.clear();
            });
        }
        // Races with the workers, so the final release may happen on any of the five threads.
        shared.clear();
        for (auto& t : threads) t.join();
        // The counter runs across rounds: the third round expects 3. Here weak is still in scope,
        // so a weak reference must not delay destruction.
        EXPECT_EQ(destroyed.load(), round + 1);
    }
}

TEST(StrongPointer, CastAndCompare) {
    std::atomic<int> destroyed{0};
    sp<Counted> c = sp<Counted>::make(&destroyed);
    sp<RefBase> base = c;
    EXPECT_TRUE(base == c);
    EXPECT_EQ(base.cast<Counted>().get(), c.get());
    sp<Counted> moved = std::move(c);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(moved, nullptr);
    // The holders are base and moved; moving out of c transferred its reference instead of adding
    // one.
    EXPECT_EQ(moved->getStrongCount(), 2);
}

}  // namespace
}  // namespace kyv

namespace kyv {
namespace {

// Fills itself with a pattern that intact() verifies, so storage overlapping another live object
// shows up as a changed byte. The pattern wraps at 256: byte 300 holds 44.
template <size_t Bytes, size_t Align>
class alignas(Align) Sized : public RefBase {
public:
    explicit Sized(std::atomic<int>* destroyed) : mDestroyed(destroyed) {
        for (size_t i = 0; i < Bytes; ++i) mFill[i] = static_cast<unsigned char>(i);
    }
    ~Sized() override { mDestroyed->fetch_add(1); }
    bool intact() const {
        for (size_t i = 0; i < Bytes; ++i) {
            if (mFill[i] != static_cast<unsigned char>(i)) return false;
        }
        return reinterpret_cast<uintptr_t>(this) % Align == 0;
    }

private:
    std::atomic<int>* mDestroyed;
    unsigned char mFill[Bytes];
};

// Objects made on one thread and released on another, in sizes that use the
// small-object cache and sizes that bypass it (large or over-aligned).
template <typename T>
void makeHereReleaseThere() {
    std::atomic<int> destroyed{0};
    constexpr int kCount = 2000;
    std::vector<sp<T>> made;
    std::vector<wp<T>> weak;
    for (int i = 0; i < kCount; ++i) {
        made.push_back(sp<T>::make(&destroyed));
        weak.push_back(made.back());
        ASSERT_TRUE(made.back()->intact());
    }
    // Moving the vector leaves no strong reference here, so every object is destroyed on the
    // releasing thread.
    std::thread releaser([list = std::move(made)]() mutable { list.clear(); });
    releaser.join();
    EXPECT_EQ(destroyed.load(), kCount);
    for (const auto& w : weak) EXPECT_EQ(w.promote(), nullptr);
    // Storage freed on the other thread is reused here without corruption.
    for (int i = 0; i < kCount; ++i) {
        // Each object dies at the end of its iteration, taking the total from 2000 to 4000.
        sp<T> again = sp<T>::make(&destroyed);
        ASSERT_TRUE(again->intact());
    }
    EXPECT_EQ(destroyed.load(), 2 * kCount);
}

TEST(RefBase, CombinedAllocation_AcrossThreadsAndSizes) {
    makeHereReleaseThere<Sized<8, 8>>();
    makeHereReleaseThere<Sized<200, 16>>();
    makeHereReleaseThere<Sized<900, 8>>();
    makeHereReleaseThere<Sized<64, 128>>();
    makeHereReleaseThere<Sized<5000, 8>>();
}

}  // namespace
}  // namespace kyv
