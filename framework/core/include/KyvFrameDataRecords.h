// Small value records of a frame record: orientation, touch, display flash and the values derived from a capture result.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvPoolAllocator.h"
#include "camera_face_t.h"

namespace kyv {

// The latest result of one machine-learning model (defined with the models);
// frame records only share such results.
struct Kyv_Model_Results_t;

// Device orientation when a record was made.
struct Kyv_orientation_t {
    float azimuth = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    int32_t cameraOrientation = 0;
};

// Touch event attributed to a frame; every field -1 while there is none.
struct Kyv_TouchEvent_t {
    int32_t type = -1;
    int64_t touchDownTs = -1;
    int64_t touchUpTs = -1;
    int64_t touchDuration = -1;
};

// Display (software) flash state of a frame.
struct Kyv_SWFlashEvent_t {
    int32_t enable = 0;
    int64_t timestamp = -1;
};

// Values derived from a capture result by the frame-record assembler.
struct derived_metadata {
    bool zoomValid = false;
    float zoomRatio = 0.0f;
    bool previewFacesValid = false;
    // Preview-frame faces of every result of the record; their storage comes
    // from the small-block pool (a record is made, copied and dropped once a frame).
    std::vector<camera_face_t, KyvPoolAllocator<camera_face_t>> faces;
};

}  // namespace kyv
