// Kyv_generic_request_params: a request described completely by its caller (blink avoidance).
#pragma once

#include <cstdint>
#include <string>

namespace kyv {

// Each field is copied into the request record field of the same name. A
// plain value record.
struct Kyv_generic_request_params {
    bool valid = false;
    bool descendingSearch = false;
    bool postFramesRequired = false;
    uint32_t id = 0;
    int32_t numFrame = 0;
    std::string cameraId;
    int64_t timeLower = -1;  // ns
    int64_t timeUpper = -1;  // ns
    int32_t frameType = 0;
    bool afFocused = false;
    bool afLensNotMoving = false;
    bool afLock = false;
    bool aeConverged = false;
    bool aeLock = false;
};

}  // namespace kyv
