// runOnStack: runs a test step on a thread with a stack of a given size, for code that must fit a small stack.
#pragma once

#include <cstddef>
#include <functional>

#include <gtest/gtest.h>

#include "KyvJoinableThread.h"

namespace kyv {
namespace test {

// A worker thread's stack on the target: what deep-input tests run within.
constexpr size_t kSmallThreadStack = size_t{1} << 20;

// Runs step on a thread whose stack is exactly stackSize bytes and waits for
// it to end. A thread that cannot be started fails the running test.
inline void runOnStack(size_t stackSize, const std::function<void()>& step) {
    KyvJoinableThread thread;
    ASSERT_EQ(thread.start(step, stackSize, "KyvTestStack"), 0);
    ASSERT_EQ(thread.join(), 0);
}

}  // namespace test
}  // namespace kyv
