// Kyv_faceEyes_t, Kyv_frameFaces_t: the faces of one flash frame as the flash-eye engine reads them, and its per-face results.
#pragma once

#include <cstdint>
#include <vector>

namespace kyv {

// One face: its rectangle and its two eye points, in frame pixels. A plain
// value record.
struct Kyv_faceEyes_t {
    int32_t top = 0;
    int32_t left = 0;
    int32_t width = 0;   // right - left
    int32_t height = 0;  // bottom - top
    int32_t leftEyeX = 0;
    int32_t leftEyeY = 0;
    int32_t rightEyeX = 0;
    int32_t rightEyeY = 0;
};

// Filled by the wrapper before the engine runs; the engine appends two
// results per processed face (left eye, then right eye). A plain value record.
struct Kyv_frameFaces_t {
    int32_t faceCount = 0;       // faces the engine processes (the first ones of eyes)
    int32_t faceOrientation = 0; // degrees: 0, 90, 180 or 270
    std::vector<Kyv_faceEyes_t> eyes;
    std::vector<int32_t> results;
};

}  // namespace kyv
