// Kyv_status_e: the framework's result codes, shared by the main library, the plug-ins and the background engine.
#pragma once

#include <cstdint>

namespace kyv {

// 0 is success. Positive codes are framework results; negative codes are
// errno values returned at thread boundaries. The contract library prints the
// eight named results of translateAlgResult (see KyvAlgNameTables.h). The image
// utilities answer KYV_OK, KYV_NO_MEMORY, KYV_INVALID_OPERATION (a bad
// argument: null, size below 1, nothing left after clipping) and KYV_FAILED
// (the work itself failed: codec error, output too small, I/O).
enum Kyv_status_e : int32_t {
    KYV_OK = 0,
    KYV_NO_MEMORY = 1,
    KYV_INVALID_OPERATION = 2,
    KYV_NOT_READY = 3,              // engine, model or vendor handle not loaded
    KYV_LIBRARY_MISSING = 4,        // library or computer-vision library missing
    KYV_INCOMPATIBLE_LIBRARY = 5,   // also: wrong number of frames
    KYV_CONFIG_FAILURE = 6,
    KYV_FAILED = 7,                 // failed or refused in the current state
    KYV_OBJECT_MISSING = 8,
    KYV_ALG_WARNING = 9,            // treated as success by post-processing
    KYV_CANCELED = 10,
    KYV_RESERVE_CACHE_FAILED = 13,
    KYV_FULL_FRAME_NOT_TAKEN = 14,
    KYV_FRAMES_MISSING = 16,        // fewer frames collected than a state machine or job element needs
    KYV_CONDITIONALLY_FAILED = 17,  // the next algorithm may pass the frames through

    KYV_ERR_NOTHING_TO_RELEASE = -11,
    KYV_ERR_NO_MEMORY = -12,
    KYV_ERR_NOT_OPEN = -19,         // stream not open, or engine or host missing
    KYV_ERR_INVALID = -22,
    KYV_ERR_DATA_MISSING = -32,
    KYV_ERR_NOT_STARTED = -38,
    KYV_ERR_UNEXPECTED_NULL = static_cast<int32_t>(0x80000008u),
};

}  // namespace kyv
