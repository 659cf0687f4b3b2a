// KyvMTKFaceDataParsing: blink and smile degrees derived from the MediaTek face record of a capture result.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvCameraMetadata.h"

namespace kyv {

// The record (vendor tag id 32) holds 25 signed 32-bit values per face; point
// k (1 .. 11) of a face is the pair at positions 2k and 2k + 1. Values beyond
// the last whole record are ignored; a missing tag gives empty vectors.
// Distances are squared in 64 bits; a ratio whose denominator is 0 gives
// degree 0. Static operations only; any thread.
class KyvMTKFaceDataParsing {
public:
    static constexpr size_t kValuesPerFace = 25;

    KyvMTKFaceDataParsing() = delete;

    // Two bytes per face: left eye (P8-P9 over P1-P2), right eye (P10-P11
    // over P3-P4); 100 for an open eye, 0 for a closed one.
    static std::vector<uint8_t> getBlinkDegrees(const KyvCameraMetadata& metadata);
    // One byte per face, 0 .. 100, from the mouth width (P5-P6 over P1-P4).
    static std::vector<uint8_t> getSmileDegrees(const KyvCameraMetadata& metadata);
    // One byte per (left, right) pair: 1 when left + right (modulo 256) is 121
    // or more.
    static std::vector<uint8_t> getBlinkDetected(const std::vector<uint8_t>& blinkDegrees);
};

}  // namespace kyv
