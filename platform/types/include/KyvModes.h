// User modes and the kinds of non-algorithm parameter records.
#pragma once

#include <cstdint>

namespace kyv {

// A user mode; the app events say "Off", "On" and "Auto".
enum Kyv_Mode_e : int32_t {
    KYV_MODE_OFF = 0,
    KYV_MODE_ON = 1,
    KYV_MODE_AUTO = 2,
};

// The trigger of automatic capture.
enum Kyv_autoCaptureType_e : int32_t {
    KYV_AUTO_CAPTURE_SMILE = 1,
    KYV_AUTO_CAPTURE_GESTURE = 2,
};

// The kind of a non-algorithm parameter record in an imager's parameter map;
// valid kinds are 1 to 6.
enum Kyv_parameters_e : int32_t {
    KYV_PARAMETERS_FLASH = 1,         // "flash"
    KYV_PARAMETERS_CDS = 2,           // "cds-support"
    KYV_PARAMETERS_ML_TRAINING = 3,   // "machine-learning-training"
    KYV_PARAMETERS_LOCATION = 4,      // made without the document
    KYV_PARAMETERS_MODELS = 5,        // "machine-learning-models"
    KYV_PARAMETERS_AUTO_CAPTURE = 6,  // "auto-capture"
};

}  // namespace kyv
