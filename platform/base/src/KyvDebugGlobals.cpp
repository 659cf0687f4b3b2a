// Process-wide debug switches.
#include "KyvDebugGlobals.h"

namespace kyv {

// Process-wide switches kept as atomics, so threads can read and set them without a lock. All
// start at zero or false; the two log masks are filled from system properties once
// kyvLoadLogMasksFromProperties runs.
std::atomic<uint32_t> gKyvLogDD{0};
std::atomic<uint32_t> gKyvLogML{0};
std::atomic<int32_t> gKyvDbgSM{0};
std::atomic<int64_t> gKyvTimeBaseOffset{0};
std::atomic<int32_t> gKyvAlgorithmDebugFlags[KYV_ALGORITHM_DEBUG_FLAG_COUNT] = {};
std::atomic<bool> gKyvSystraceEnable{false};

bool kyvAlgorithmDebugEnabled(int index) {
    // The range test short-circuits, so a bad index reads as disabled.
    return index >= 0 && index < KYV_ALGORITHM_DEBUG_FLAG_COUNT &&
           gKyvAlgorithmDebugFlags[index].load(std::memory_order_relaxed) != 0;
}

}  // namespace kyv

#include "KyvProperties.h"

namespace kyv {

void kyvLoadLogMasksFromProperties() {
    // A value of -1 casts to 0xFFFFFFFF, setting every bit.
    gKyvLogDD.store(static_cast<uint32_t>(KyvProperties::getInt("debug.kyv.logdd", 0)));
    gKyvLogML.store(static_cast<uint32_t>(KyvProperties::getInt("debug.kyv.logml", 0)));
}

}  // namespace kyv
