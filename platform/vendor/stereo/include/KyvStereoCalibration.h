// KyvStereoCalibration: what lines the two views up, read from the dual-camera calibration text.
#pragma once

#include <cstdint>
#include <string>

#include "KyvStereoTypes.h"

namespace kyv {

// The calibration text holds lines "key = value" (a key, one separator, "=",
// one separator, the value; units such as "px" and "mm" follow numbers).
// Read here: "Main Calibration Resolution width" with the height on the next
// line and "Aux Calibration Resolution width" (and height) five and six lines
// further; "Relative Principal point X axis offset (ox)" with oy on the next
// line (auxiliary calibration pixels); "Relative position flag" (1: the
// auxiliary camera sits left of the main one, 0: right).
struct Kyv_stereoCalibration_t {
    int32_t mainWidth = 0;
    int32_t mainHeight = 0;
    int32_t auxWidth = 0;
    int32_t auxHeight = 0;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    int32_t relativePosition = 0;
    bool hasResolution = false;
    bool hasOffset = false;
    bool hasPosition = false;

    // Reads the text; lines it does not know are skipped. False when none of
    // the three groups was found.
    bool parse(const std::string& text);

    // The alignment for a primary of width x height: offsets scaled from the
    // calibration resolution (unscaled without one) and the side.
    Kyv_stereoAlignment_t alignmentFor(int32_t primaryWidth, int32_t primaryHeight) const;
};

}  // namespace kyv
