// kyvConstructSingleFrameStateMachine: the feature table's builder of the single-frame state machines.
#pragma once

#include <cstdint>

#include "KyvCaptureAction.h"
#include "StrongPointer.h"

namespace kyv {

class KyvSequence;
class KyvStateMachineBase;

// Snapshot management thread. The state machine of features 1, 16, 17, 20,
// 24, 25, 27 and 28 (with the algorithm list when it is not empty), named
// name; null for any other feature. The caller applied the feature's rule.
sp<KyvStateMachineBase> kyvConstructSingleFrameStateMachine(const Kyv_state_machine_def_t& def, const char* name,
                                                            int32_t instance, KyvSequence* sequence);

}  // namespace kyv
