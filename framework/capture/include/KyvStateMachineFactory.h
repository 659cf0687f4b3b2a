// kyvConstructStateMachine: the feature table that turns a capture action into its state machine.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvCaptureAction.h"
#include "StrongPointer.h"

namespace kyv {

class KyvSequence;
class KyvStateMachineBase;

// Snapshot management thread. Applies the feature's rule (supported feature,
// required algorithms, non-empty list) and builds its state machine; null,
// with the rule's line, when refused. sequence: borrowed, may be null.
sp<KyvStateMachineBase> kyvConstructStateMachine(const Kyv_state_machine_def_t& def, int32_t instance,
                                                 KyvSequence* sequence);

// A feature the table builds a state machine for, with the state machine's name.
struct KyvStateMachineFeature {
    Kyv_capture_features_e feature;
    const char* name;
};

// Any thread. Every feature of the table, in its order.
std::vector<KyvStateMachineFeature> kyvStateMachineFeatures();

}  // namespace kyv
