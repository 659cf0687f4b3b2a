// KyvDigitCard: a held-out handwritten digit of the classifier's training script, drawn into camera frames where the classifier's exec window sees it upright.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KyvPixelFrameData.h"
#include "StrongPointer.h"

namespace kyv {

// A card held before the simulated camera (tests and the example host).
// Plain value; paint may run on any thread.
class KyvDigitCard {
public:
    // The clearest digit of label digit in a held-out file of the training
    // script (lines: label, 64 grey cells row by row, the classifier's
    // outputs): the one whose stored output for its label is highest; false
    // when the file has none or cannot be read.
    static bool read(const std::string& path, int32_t digit, KyvDigitCard& out);

    // Draws the card, dark on white, into frame (NV12 or NV21): each grey
    // cell goes where a model's exec window of size exec, centred in the
    // inference image of the frame prepared for orientation (the analysis
    // downscale, turned), sees cell (column, row) of an 8 x 8 grid over the
    // window. whole: the window is the whole inference image.
    void paint(const sp<KyvPixelFrameData>& frame, std::pair<int32_t, int32_t> exec, int32_t orientation,
               bool whole) const;

    int32_t label() const { return mLabel; }
    const std::vector<uint8_t>& greys() const { return mGreys; }

private:
    int32_t mLabel = -1;
    std::vector<uint8_t> mGreys;  // 8 x 8, row by row
};

}  // namespace kyv
