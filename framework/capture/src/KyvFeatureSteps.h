// kyvSelectExactFrameCount: the frame choice the flash and red-eye state machines share.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvFrameData.h"
#include "KyvStateMachineBase.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {

// Snapshot management thread. Appends every frame to sm's candidates when
// their number is exactly required; otherwise logs "%s: invalid collected
// frame count for <kind>: %zu" under logTag and appends none. The first frame
// when they were taken, else null.
sp<KyvFrameData_t> kyvSelectExactFrameCount(KyvStateMachineBase& sm, const std::vector<sp<KyvFrameData_t>>& frames,
                                            int64_t required, const char* kind, const char* logTag);

// The section's "frames-required" from the live state-machine configuration
// of sm's engine; 0 without one. section picks the record.
int64_t kyvFramesRequired(const KyvStateMachineBase& sm,
                          const Kyv_stateMachineSubConfig_t Kyv_StateMachine_config_t::*section);

}  // namespace kyv
