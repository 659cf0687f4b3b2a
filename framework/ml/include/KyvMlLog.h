// Bits of the machine-learning log mask ("debug.kyv.logml") used by the framework, its models and the runtime binding.
#pragma once

#include <atomic>
#include <cstdint>

#include "KyvDebugGlobals.h"

namespace kyv {

constexpr uint32_t KYV_LOGML_THREAD = 0x1;       // thread messages and requests
constexpr uint32_t KYV_LOGML_SCHEDULE = 0x2;     // scheduling messages
constexpr uint32_t KYV_LOGML_STATE = 0x4;        // framework state, loads, the gate of model dumps
constexpr uint32_t KYV_LOGML_DETAIL = 0x8;       // scheduling detail and frame preparation
constexpr uint32_t KYV_LOGML_STOPWATCH = 0x10;   // stopwatches
constexpr uint32_t KYV_LOGML_RUNTIME = 0x40;     // runtime binding
constexpr uint32_t KYV_LOGML_INCEPTION = 0x80;   // one bit per model
constexpr uint32_t KYV_LOGML_SSD = 0x100;
constexpr uint32_t KYV_LOGML_HANDS = 0x200;
constexpr uint32_t KYV_LOGML_GESTURE = 0x400;

// Any thread. Whether a bit of mask is set in the machine-learning log mask.
inline bool kyvLogMlOn(uint32_t mask) { return (gKyvLogML.load(std::memory_order_relaxed) & mask) != 0; }

}  // namespace kyv
