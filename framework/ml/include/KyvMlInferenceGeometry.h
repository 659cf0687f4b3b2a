// KyvMlInferenceGeometry: where a network's input window lies in a prepared preview frame, and how its results map back to the source frame.
#pragma once

#include <cstdint>
#include <utility>

#include "KyvRect.h"
#include "Kyv_Model_Results_t.h"

namespace kyv {

// The geometry of one prepared frame: the source and downscaled frame
// sizes, the inference image (the downscaled frame turned for the
// orientation) and the exec window centred in it. Plain record, kept by a
// model wrapper between prepare and process of one run.
struct KyvMlInferenceGeometry {
    Kyv_Rect_t source;      // {0, 0, SW, SH, SW, SH}
    Kyv_Rect_t downscaled;  // {0, 0, DW, DH, DW, DH}
    int32_t inferenceWidth = 0;
    int32_t inferenceHeight = 0;
    int32_t inferenceStride = 0;
    int32_t execLeft = 0;
    int32_t execTop = 0;

    // Any thread. Fills the record for a source frame (sw x sh), its
    // downscaled copy (dw x dh, stride ds), the exec window (width, height)
    // and the orientation in degrees: 90 and 270 keep the downscaled
    // geometry, any other value swaps width and height. False (record
    // unchanged) when a size is not positive or the window does not fit the
    // inference image: the runtime would read outside its input.
    bool compute(int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t ds, std::pair<int32_t, int32_t> exec,
                 int32_t orientation);

    // The part of the source frame the exec window covers, mapped back by
    // the orientation (products truncated toward zero).
    Kyv_Rect_t calcInferenceFootprint(const std::pair<int32_t, int32_t>& exec, int32_t orientation) const;
    // Replaces every valid box (exec-window pixels) by its source-frame box;
    // boxes not valid are left alone; an orientation other than 0, 90, 180
    // or 270 gives zero boxes.
    void adjustInferenceBoundingBoxes(Kyv_Model_Results_t& results, const std::pair<int32_t, int32_t>& exec,
                                      int32_t orientation) const;
};

}  // namespace kyv
