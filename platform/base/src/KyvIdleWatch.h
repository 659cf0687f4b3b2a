// KyvIdleWatch: whether an idle message looper should watch for posts before it sleeps.
#pragma once

#include <chrono>
#include <cstdint>

namespace kyv {

// A looper whose queue empties may watch (spin) for a new post for a short
// window before it sleeps. A post caught that way saves the poster a wake-up
// call and the looper a sleep and a wake; a watch that expires costs the whole
// window of CPU. So the looper keeps an estimate of how often the first post
// of an idle period came soon, and watches only while that share is high.
//
// The estimate costs the looper no clock read of its own. A period in which
// work turned up while the looper was awake (caught by a watch, or found just
// before it slept) came soon: the watch itself is the timer. A period the
// looper slept through is timed from the moment it went to sleep, a time it
// has read anyway, to the moment of the post that woke it, which the poster
// reads on its way to the wake-up call. A sleep ended by anything else (a
// message falling due) does not count, unless the looper had watched through
// the whole window first: no post came soon then. (A looper woken only by its
// own timers would otherwise keep a watch that never catches anything.) So
// the periods slept through without watching count too, and the watch comes
// back once posts come soon again.
// A post within the window of the looper going to sleep after an expired
// watch counts as soon: a poster the scheduler placed on the watching
// looper's core cannot post until the watch ends, and a sleeping looper would
// have had that post at once.
//
// Not thread-safe: the looper's own state. Times are passed in: real time in
// the looper, any time line in tests.
class KyvIdleWatch {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit KyvIdleWatch(std::chrono::nanoseconds window) : mWindow(window) {}

    // The queue was found empty after work. Opens an idle period unless one
    // is open already.
    void begin() {
        if (mState == State::Closed) mState = State::Awake;
    }
    // The looper goes to sleep at `at`, the period still open. The first
    // sleep of a period is the time from which a post still counts as soon.
    // Returns true for that first sleep: the caller then clears the time of
    // the waking post, which the period's end reads.
    bool sleeping(TimePoint at) {
        if (mState != State::Awake) return false;
        mState = State::Asleep;
        mSleptAt = at;
        return true;
    }
    // The looper watched through the whole window of the open period and no
    // post came.
    void watchRanOut() {
        if (mState != State::Closed) mRanOut = true;
    }
    // Work was found. An awake period counts as soon. A period slept through
    // counts by `wakingPost`, the time of the first post that woke the looper:
    // soon within the window of the first sleep; when no post woke it (the
    // default time point), not soon after a watch that ran out, else not at
    // all. Closes the period; nothing without one.
    void end(TimePoint wakingPost) {
        if (mState == State::Asleep) {
            if (wakingPost != TimePoint{}) {
                count(wakingPost - mSleptAt < mWindow);
            } else if (mRanOut) {
                count(false);
            }
        } else if (mState == State::Awake) {
            count(true);
        }
        mState = State::Closed;
        mRanOut = false;
    }
    bool isOpen() const { return mState != State::Closed; }
    bool isAsleep() const { return mState == State::Asleep; }
    // True while posts came soon in a large enough share of the recent idle
    // periods. A new looper watches.
    bool shouldWatch() const { return mShare >= kWatchShare; }

private:
    enum class State : uint8_t { Closed, Awake, Asleep };

    void count(bool soon) {
        if (soon) {
            mShare += (kOne - mShare) >> kWeightShift;
        } else {
            mShare -= mShare >> kWeightShift;
        }
    }

    // The share is a fixed-point fraction (kOne is 1), an exponentially
    // weighted average in which each period counts 1/8: after a long run of
    // periods with a post soon, six without stop the watch, and after a long
    // run without, six with start it again.
    static constexpr uint32_t kOne = 1u << 16;
    static constexpr int kWeightShift = 3;
    // A miss costs the whole window; a catch saves a wake and a sleep, worth
    // about as much: watch while at least half the periods had a post soon.
    static constexpr uint32_t kWatchShare = kOne / 2;

    const std::chrono::nanoseconds mWindow;
    uint32_t mShare = kOne;
    State mState = State::Closed;
    bool mRanOut = false;  // a watch of the open period ran through its window
    TimePoint mSleptAt{};  // the period's first sleep
};

}  // namespace kyv
