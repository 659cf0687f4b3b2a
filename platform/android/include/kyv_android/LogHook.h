// Test and host controls of the log service: a line hook and the stderr level.
#pragma once

#include <functional>
#include <string>

namespace kyv::android {

// Receives every logged line (priority, tag, formatted message) on the thread
// that logged it. The hook must not log itself.
using LogHook = std::function<void(int prio, const std::string& tag, const std::string& msg)>;

// Any thread but a hook's. Installs a hook (an empty one removes it) and
// returns the previous one once no thread is still running a hook call.
LogHook setLogHook(LogHook hook);

// Any thread. Lines below this priority are not written to stderr (they still
// reach the hook). The initial value comes from the environment variable
// KYV_LOG_LEVEL (a number 0..8, default 3 = debug).
void setStderrMinPriority(int prio);
int stderrMinPriority();

}  // namespace kyv::android
