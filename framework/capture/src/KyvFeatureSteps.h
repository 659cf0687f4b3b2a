// kyvCheckedConfiguration, kyvFrameNearTouchUp, kyvSelectExactFrameCount, kyvFramesRequired: steps several capture features share.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvFrameData.h"
#include "KyvStateMachineBase.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {

// Snapshot management thread, from a feature's request-filter steps. The
// engine's configuration; null without manager (sm's capture manager, which
// the caller reads) after "%s missing engine", or without configuration
// after missingConfigLine (nothing when it is null). The lines name caller
// and go out under logTag.
std::shared_ptr<KyvConfig> kyvCheckedConfiguration(const KyvStateMachineBase& sm, const KyvCaptureManagerIntf* manager,
                                                   const char* caller, const char* missingConfigLine,
                                                   const char* logTag);

// Snapshot management thread, from a feature's request-filter steps. The
// frame of the history entry nearest the job's touch-up among those with
// the processed events of mask, the touch-up and the entry's times logged
// (detail) under logTag naming caller; null after an error line without one.
sp<KyvFrameData_t> kyvFrameNearTouchUp(const KyvStateMachineBase& sm, KyvCaptureManagerIntf& manager, uint32_t mask,
                                       const char* caller, const char* logTag);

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
