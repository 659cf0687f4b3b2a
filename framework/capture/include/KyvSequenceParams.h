// Kyv_sequenceParams_t and Kyv_sequence_3a_params_t: the parameters of one capture job, copied whole into its sequence.
#pragma once

#include <cstdint>
#include <string>

#include "KyvCaptureAction.h"
#include "Kyv_TEvent_t.h"

namespace kyv {

// Job priority; every snapshot is queued with KYV_PRIORITY_NORMAL.
enum Kyv_priority_e : int32_t {
    KYV_PRIORITY_NORMAL = 0,
};

// The largest manual exposure an app's snapshot may ask for ("expTime",
// "sensitivity", "boost"; each also at least 0): beyond what any sensor
// takes, and small enough for the exposure plans' arithmetic (the HDR and
// super-night brackets, the super-night total gain) to hold every product
// of them: sensitivity times boost stays below 2^37 and, divided by 100,
// below the int32 maximum. A snapshot with another value is taken without
// its manual exposure, refused where the event is read.
constexpr int64_t kKyvManualExposureTimeMaxNs = 3'600'000'000'000;  // one hour
constexpr int32_t kKyvManualSensitivityMax = 1'000'000;              // ISO
constexpr int32_t kKyvManualBoostMax = 100'000;                      // percent (100 = no boost)

// Manual focus and exposure of a shot, copied into each of its state machines.
struct Kyv_sequence_3a_params_t {
    bool useManualFocus = false;
    bool expValid = false;  // expTime, sensitivity and boost were all given
    int64_t expTime = 0;
    int32_t sensitivity = 0;
    int32_t boost = 0;
    float focusDistance = 0.0f;
};

// A plain value record, filled by the capture manager from the snapshot event
// and the configuration's capture action.
struct Kyv_sequenceParams_t {
    Kyv_priority_e priority = KYV_PRIORITY_NORMAL;
    uint32_t jobId = 0;
    Kyv_scene_mode_params_t sceneModeParams;
    Kyv_TEvent_t touchDown;
    Kyv_TEvent_t touchUp;  // its timestamp is the snapshot's touch-up time
    float zoomRatio = 1.0f;
    Kyv_sequence_3a_params_t params3a;
    int64_t startTime = 0;  // monotonic ns when the parameters were filled
    int32_t autoCaptureType = 0;  // Kyv_autoCaptureType_e, 0 without auto capture
    int64_t autoCaptureRefTimestampNs = -1;
    int32_t orientation = -1;
    std::string logicalCameraId;
    bool bgServiceEnabled = false;
};

}  // namespace kyv
