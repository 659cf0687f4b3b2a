// KyvQcSnpeFaceNetwork: faces in the window by the trained SSD-MobileNet V1 face detector ("ssd-mobilenet-v1").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KyvQcSnpeNetwork.h"
#include "KyvSsdFaceDetector.h"

namespace kyv {

// The model file is the detector's weight manifest (the shipped
// ssd_mobilenetv1_model-weights_manifest.json under the folder's own model
// file name), its weight file beside it; the labels file holds the one class,
// reported with every face found. The window is padded at the bottom or
// right to a square and resized to the network's 512 x 512 input; the boxes
// that score above the threshold go through non-maximum suppression and come
// back best first, each with its score. About 3.1 G multiply-adds a run,
// whatever the window's size; a cancel ends it at the detector's next layer
// boundary.
class KyvQcSnpeFaceNetwork : public KyvQcSnpeNetwork {
public:
    // Faces reported at most.
    static constexpr int32_t kMaxFaces = facenet::KyvSsdFaceDetector::kDefaultMaxResults;

    // Null (one error line) when the network does not load (a missing,
    // altered or foreign file) or the labels are not exactly one class.
    static std::unique_ptr<KyvQcSnpeFaceNetwork> create(const std::string& manifestPath,
                                                        std::vector<std::string> labels);

    explicit KyvQcSnpeFaceNetwork(std::string label);

    int32_t run(const KyvQcSnpeWindow& window, float threshold, std::vector<Entry>& entries) override;

private:
    std::string mLabel;
    facenet::KyvSsdFaceDetector mDetector;
    std::vector<uint8_t> mRgb;  // scratch: the window's RGB bytes
    std::vector<facenet::KyvSsdFaceDetector::Detection> mFaces;
};

}  // namespace kyv
