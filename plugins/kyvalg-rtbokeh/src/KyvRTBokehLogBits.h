// The real-time bokeh threads' detail-log bit in gKyvLogDD.
#pragma once

#include <cstdint>

namespace kyv {

// Progress lines of the depth thread and of the kernel set-up thread.
constexpr uint32_t KYV_LOGDD_RT_BOKEH_PROGRESS = 0x20000;

}  // namespace kyv
