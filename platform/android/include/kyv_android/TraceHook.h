// Test controls of the trace service.
#pragma once

#include <functional>
#include <string>

namespace kyv::android {

// Receives (true, name) at each begin and (false, name of the closed section)
// at each end, on the calling thread. Installing a hook enables tracing; an
// empty hook disables it. Returns the previous hook.
using TraceHook = std::function<void(bool begin, const std::string& name)>;
TraceHook setTraceHook(TraceHook hook);

}  // namespace kyv::android
