// Process-wide debug switches read by every component.
#pragma once

#include <atomic>
#include <cstdint>

namespace kyv {

// Detail-log mask ("debug.kyv.logdd"); bits per component.
extern std::atomic<uint32_t> gKyvLogDD;
// Machine-learning log mask ("debug.kyv.logml").
extern std::atomic<uint32_t> gKyvLogML;
// Scene-mode override bits ("debug.kyv.scenemode").
extern std::atomic<int32_t> gKyvDbgSM;
// Timestamp (ns) of the first frame of the session; frame logs print
// timestamps relative to it.
extern std::atomic<int64_t> gKyvTimeBaseOffset;
// Per-algorithm debug flags ("debug.kyv.logad"), indexed by algorithm id 0..34.
constexpr int KYV_ALGORITHM_DEBUG_FLAG_COUNT = 35;
extern std::atomic<int32_t> gKyvAlgorithmDebugFlags[KYV_ALGORITHM_DEBUG_FLAG_COUNT];
// Trace sections are opened only while this is set.
extern std::atomic<bool> gKyvSystraceEnable;

// Any thread. True when index is 0..34 and its flag is set.
bool kyvAlgorithmDebugEnabled(int index);

}  // namespace kyv

namespace kyv {
// Any thread (normally once, while the engine is constructed). Sets gKyvLogDD
// from "debug.kyv.logdd" and gKyvLogML from "debug.kyv.logml"; a missing,
// empty or unreadable value gives 0.
void kyvLoadLogMasksFromProperties();
}  // namespace kyv
