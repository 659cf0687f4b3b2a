// KyvDigitCard: reading a held-out digit and drawing it through the inverse of a model's frame preparation.
#include "KyvDigitCard.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "KyvMlInferenceGeometry.h"
#include "Kyv_Model_Results_t.h"

namespace kyv {

namespace {

// Loads one 8 x 8 grey digit from a text file and paints it into a camera frame where the model's
// input will see it upright. read must fill the card first, as paint does nothing without its 64
// greys. paint lays the digit out as a grid in model input coordinates, has the inference geometry
// map each cell back to the frame, and fills the resulting rectangle in both planes.
constexpr int32_t kSide = 8;
// The analysis downscale halves a frame while its shorter side stays at
// least this long.
constexpr int32_t kDownscaleMinSide = 360;

}  // namespace

bool KyvDigitCard::read(const std::string& path, int32_t digit, KyvDigitCard& out) {
    std::ifstream in(path);
    std::string line;
    float bestScore = -1.0f;
    bool found = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int32_t label = -1;
        fields >> label;
        if (!fields || label != digit) continue;
        std::vector<uint8_t> greys;
        for (int32_t i = 0; i < kSide * kSide; ++i) {
            int32_t grey = -1;
            fields >> grey;
            // A bad grey ends the whole read with false, even if an earlier row has already filled
            // out.
            if (!fields || grey < 0 || grey > 255) return false;
            greys.push_back(static_cast<uint8_t>(grey));
        }
        // The stored output for the label; a row without outputs scores 0.
        float score = 0.0f;
        // Outputs are indexed by digit, so label 3 takes the fourth number after the greys.
        for (int32_t i = 0; i <= label; ++i) {
            float value = 0.0f;
            if (!(fields >> value)) {
                value = 0.0f;
                break;
            }
            if (i == label) score = value;
        }
        // The row with the highest score wins, and the first one on a tie; found lets the first
        // match in whatever its score.
        if (found && score <= bestScore) continue;
        found = true;
        bestScore = score;
        out.mLabel = label;
        out.mGreys = std::move(greys);
    }
    return found;
}

void KyvDigitCard::paint(const sp<KyvPixelFrameData>& frame, std::pair<int32_t, int32_t> exec, int32_t orientation,
                         bool whole) const {
    if (frame == nullptr || mGreys.size() != static_cast<size_t>(kSide * kSide)) return;
    if (frame->checkAndMapBuffers() != 0) return;
    const int32_t sw = frame->getWidth();
    const int32_t sh = frame->getHeight();
    int32_t dw = sw;
    int32_t dh = sh;
    // A 1920 x 1080 frame halves once to 960 x 540, since a second halving would leave 270, below
    // 360.
    while (std::min(dw, dh) / 2 >= kDownscaleMinSide) {
        dw /= 2;
        dh /= 2;
    }
    dw &= ~1;
    dh &= ~1;
    KyvMlInferenceGeometry geometry;
    if (whole) {
        const bool keeps = orientation == 90 || orientation == 270;
        // The input then covers the whole downscaled picture, with its sides swapped unless the
        // orientation is 90 or 270.
        exec = keeps ? std::make_pair(dw, dh) : std::make_pair(dh, dw);
    }
    if (!geometry.compute(sw, sh, dw, dh, dw, exec, orientation)) return;
    uint8_t* luma = frame->getLumaBuffer()->getData();
    uint8_t* chroma = frame->getChromaBuffer()->getData();
    const int32_t stride = frame->getStride();
    for (int32_t row = 0; row < kSide; ++row) {
        for (int32_t column = 0; column < kSide; ++column) {
            const int32_t left = column * exec.first / kSide;
            const int32_t top = row * exec.second / kSide;
            // Each cell ends where the next begins, so rounding leaves no gaps: at width 28,
            // column 1 spans 3 to 7. The max keeps a cell one pixel wide when the input has fewer
            // than 8.
            const int32_t right = std::max(left + 1, (column + 1) * exec.first / kSide);
            const int32_t bottom = std::max(top + 1, (row + 1) * exec.second / kSide);
            Kyv_Model_Results_t cell;
            Kyv_Model_Results_t::Kyv_Model_Result_t box;
            box.boundingValid = true;
            box.bounding = {left, top, right - left, bottom - top, right, bottom};
            cell.results.push_back(box);
            // Rewrites the box in place from input to frame coordinates, using what compute set up
            // above.
            geometry.adjustInferenceBoundingBoxes(cell, exec, orientation);
            const Kyv_Rect_t& r = cell.results[0].bounding;
            // A cropped or rotated input can map partly outside the frame; clamping keeps the
            // writes inside the planes.
            const int32_t x0 = std::clamp(r.left, 0, sw);
            const int32_t y0 = std::clamp(r.top, 0, sh);
            const int32_t x1 = std::clamp(r.left + r.width, 0, sw);
            const int32_t y1 = std::clamp(r.top + r.height, 0, sh);
            const uint8_t grey = mGreys[static_cast<size_t>(row * kSide + column)];
            for (int32_t y = y0; y < y1; ++y) {
                std::memset(luma + static_cast<size_t>(y) * stride + x0, grey, static_cast<size_t>(x1 - x0));
            }
            // Neutral chroma under the cell (pairs of the 2 x 2 blocks it touches).
            for (int32_t y = y0 / 2; y < (y1 + 1) / 2; ++y) {
                // Widened to whole U/V pairs: x from 5 to 9 fills bytes 4 to 10, and the stride
                // bounds the end.
                const int32_t from = (x0 / 2) * 2;
                const int32_t to = std::min(stride, ((x1 + 1) / 2) * 2);
                std::memset(chroma + static_cast<size_t>(y) * stride + from, 128, static_cast<size_t>(to - from));
            }
        }
    }
}

}  // namespace kyv
