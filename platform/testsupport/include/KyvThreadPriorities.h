// KyvThreadPriorities: raising this process's threads of one name to a priority (end-to-end tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kyv {
namespace test {

// Any thread. Every thread of this process named name (as the kernel keeps
// it: its first 15 characters) that runs below priority (Android priorities:
// a lower value runs first) runs at priority from here on; the threads it
// starts afterwards inherit that. An end-to-end test raises so a thread the
// engine starts at background priority, whose workers a busy machine would
// otherwise starve, to its own. Returns how many threads run at priority or
// above now; one that this process may not raise keeps its priority.
size_t raiseThreadsNamed(const std::string& name, int32_t priority);

// Any thread. Whether this process may set a thread of priority low back to
// the higher priority high (a lower value): a test of a raise skips where it
// may not.
bool mayRaisePriority(int32_t low, int32_t high);

}  // namespace test
}  // namespace kyv
