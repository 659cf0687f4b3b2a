// KyvQcSnpeSkinNetwork: skin-coloured regions that fill a box prior ("ssdlite-mobilenet-v2-hands").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvQcSnpeModelFiles.h"
#include "KyvQcSnpeNetwork.h"

namespace kyv {

// Each prior (centre and size as fractions of the window) becomes a pixel
// box; its score is the skin share inside the box times the share of
// non-skin pixels in a ring around it (a quarter of the box's side wide on
// each side, clipped to the window), so a box that fits a skin region scores
// near 1 and one inside or around a larger region scores low. Boxes at or
// above the threshold are kept best first, a box overlapping a better one by
// more than kMaxOverlap (intersection over union) is dropped, and at most
// kMaxBoxes are reported, each with the one label of the labels file.
//
// Skin is a fixed chroma rule on the pixel's BT.601 YCbCr: Cb in [77, 127],
// Cr in [133, 173] and Y at least 40. It does not tell a hand from a face or
// an arm.
class KyvQcSnpeSkinNetwork : public KyvQcSnpeNetwork {
public:
    static constexpr float kMaxOverlap = 0.3f;
    static constexpr size_t kMaxBoxes = 16;

    // Null (one error line) when the model file is not a skin detector, the
    // priors cannot be read or the labels are not exactly one class.
    static std::unique_ptr<KyvQcSnpeSkinNetwork> create(const KyvQcSnpeModelFiles::Network& network,
                                                        std::vector<KyvQcSnpeModelFiles::Prior> priors,
                                                        std::vector<std::string> labels);

    KyvQcSnpeSkinNetwork(std::vector<KyvQcSnpeModelFiles::Prior> priors, std::string label);

    int32_t run(const KyvQcSnpeWindow& window, float threshold, std::vector<Entry>& entries) override;

    // The chroma rule on one RGBA pixel.
    static bool isSkin(const uint8_t* rgba);

private:
    struct Candidate {
        float score;
        Kyv_Rect_t box;
    };

    // Skin pixels in [x0, x1) x [y0, y1) of the last run's window.
    uint32_t skinCount(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;

    std::vector<KyvQcSnpeModelFiles::Prior> mPriors;
    std::string mLabel;
    // Scratch of the last run: the skin mask's integral image, (W + 1) x (H + 1).
    std::vector<uint32_t> mIntegral;
    int32_t mIntegralStride = 0;
    std::vector<Candidate> mCandidates;
};

}  // namespace kyv
