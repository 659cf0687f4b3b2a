// KyvSsdFaceDetector: the SSD-MobileNet V1 face detector (512 x 512 input, 5118 priors).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KyvFaceNetImage.h"
#include "KyvFaceNetKernels.h"
#include "KyvFaceNetTensor.h"
#include "KyvFaceNetWeights.h"

namespace kyv::facenet {

// The picture padded to a square at the bottom and right, resized to 512,
// scaled to -1..1; a MobileNet V1 backbone (13 depthwise/pointwise pairs,
// batch norm folded into the depthwise filters at load, ReLU6), four extra
// feature layers, and box predictors on six feature maps (32, 16, 8, 4, 2,
// 1 cells; 3 anchors a cell on the first, 6 after). A prior's box is
// decoded against the stored priors (scale factors 10, 10, 5, 5), its score
// is the sigmoid of the face class logit; boxes scoring above minConfidence
// go through greedy non-maximum suppression (IoU <= 0.5 kept).
//
// One thread at a time (the detector keeps its buffers; the largest
// activation is 256 x 256 x 64 floats, 16 MB).
class KyvSsdFaceDetector {
public:
    static constexpr int32_t kInputSide = 512;
    static constexpr int32_t kPriors = 5118;
    static constexpr float kDefaultMinConfidence = 0.5f;
    static constexpr int32_t kDefaultMaxResults = 100;

    struct Detection {
        float score = 0.0f;
        KyvFaceNetBox box;  // image pixels
    };

    // The network from folder (the installed files), or from the manifest
    // at manifestPath whatever its file name, its weight file beside it.
    // KYV_OK; KYV_OBJECT_MISSING for a missing file; KYV_FAILED for an
    // altered one or a manifest without the network's tensors.
    int32_t load(const std::string& folder);
    int32_t loadManifest(const std::string& manifestPath);
    bool loaded() const { return mLoaded; }

    // Asked at each of the detector's kCancelPoints layer boundaries (before
    // the stem, each backbone pair, the first two predictors, each extra
    // block and the decoding); true ends the run there. Called on the
    // detecting thread: it must answer at once.
    using CancelCheck = std::function<bool()>;
    static constexpr int32_t kCancelPoints = 20;

    // Faces of the image, best first. KYV_OK (perhaps none); KYV_NOT_READY
    // before a load; KYV_INVALID_OPERATION for an invalid image; KYV_CANCELED
    // (out empty, no line) when cancelled answers true at a layer boundary.
    int32_t detect(const KyvFaceNetImage& image, float minConfidence, int32_t maxResults,
                   std::vector<Detection>& out, const CancelCheck& cancelled = nullptr);

    void setForm(KyvFaceNetForm form) { mForm = form; }
    static int64_t multiplyAdds();

private:
    struct Pointwise {
        const float* weights = nullptr;
        const float* offset = nullptr;
        int32_t k = 1;
        int32_t cout = 0;
    };
    struct Depthwise {
        std::vector<float> filter;  // batch norm folded in
        std::vector<float> bias;
    };
    struct Predictor {
        const float* boxWeights = nullptr;
        const float* boxBias = nullptr;
        const float* classWeights = nullptr;
        const float* classBias = nullptr;
        int32_t anchors = 0;
    };

    bool bindPointwise(const std::string& prefix, int32_t k, int32_t cin, int32_t cout, Pointwise& out);
    bool bindDepthwise(const std::string& prefix, int32_t channels, Depthwise& out);
    void runPointwise(const Pointwise& layer, const KyvFaceNetTensor& in, int32_t stride, KyvFaceNetTensor& out);
    void predict(const Predictor& predictor, const KyvFaceNetTensor& feature, size_t firstPrior);

    KyvFaceNetForm mForm = KyvFaceNetForm::FAST;
    bool mLoaded = false;
    KyvFaceNetWeights mWeights;
    Pointwise mBackbonePointwise[14];
    Depthwise mBackboneDepthwise[14];  // 1..13
    Pointwise mExtra[8];
    Predictor mPredictors[6];
    const float* mPriors = nullptr;
    std::vector<float> mEncodings;  // 4 per prior
    std::vector<float> mScores;     // 1 per prior
    KyvFaceNetTensor mInput, mSquare, mA, mB, mF0, mF1, mScratch, mOut;
};

}  // namespace kyv::facenet
