// KyvQcSnpeFaceNetwork: frontal faces in the window by the face finder's cascade ("ssd-mobilenet-v1").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KyvFaceFinder.h"
#include "KyvQcSnpeNetwork.h"

namespace kyv {

// The model file is a frontal-face LBP cascade (OpenCV's XML form, at most
// the size cap of a network file); the labels file holds the
// one class, reported with every face found. The cascade gives no
// confidence: each face scores 1.
class KyvQcSnpeFaceNetwork : public KyvQcSnpeNetwork {
public:
    // Faces reported at most, largest first.
    static constexpr int32_t kMaxFaces = 16;

    // Null (one error line) when the cascade does not load or the labels are
    // not exactly one class.
    static std::unique_ptr<KyvQcSnpeFaceNetwork> create(const std::string& cascadePath,
                                                        std::vector<std::string> labels);

    explicit KyvQcSnpeFaceNetwork(std::string label);

    int32_t run(const KyvQcSnpeWindow& window, float threshold, std::vector<Entry>& entries) override;

private:
    std::string mLabel;
    KyvFaceFinder mFinder;
    std::vector<uint8_t> mLuma;  // scratch: the window's grey plane
    std::vector<Kyv_Rect_t> mFaces;
};

}  // namespace kyv
