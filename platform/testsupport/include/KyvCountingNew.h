// KyvCountingNew: counts every call of operator new in a program that links the kyv-counting-new object library.
#pragma once

#include <cstdint>

namespace kyv {
namespace test {

// The object library replaces every form of operator new and delete (aligned
// ones too: the small-block pool takes its fresh blocks through them; nothrow
// ones, such as std::stable_sort's buffer) of the
// program it is linked into. Calls are counted on any thread while counting
// is on, which it is from the start.

// Any thread.
void setNewCounting(bool on);
// Any thread. While paused, the calling thread's calls are not counted (a
// call measured apart, such as a plug-in's).
void setNewCountingPausedOnThisThread(bool paused);
// Any thread. Calls counted so far.
uint64_t countedNewCalls();
// Any thread. Calls made while counting was on by threads that had paused
// it (the calls measured apart), so far.
uint64_t pausedNewCalls();

}  // namespace test
}  // namespace kyv
