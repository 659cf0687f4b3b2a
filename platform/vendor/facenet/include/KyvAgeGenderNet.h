// KyvAgeGenderNet: the 112-pixel age and gender network (a small Xception-style network).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KyvFaceNetKernels.h"
#include "KyvFaceNetTensor.h"
#include "KyvFaceNetWeights.h"

namespace kyv::facenet {

// Entry convolution (3->32, stride 2, ReLU), two reduction blocks (sep,
// ReLU, sep, 3x3 max pool stride 2, plus a stride-2 1x1 convolution of the
// block's input), two middle blocks (three ReLU+sep, plus the input), an
// exit reduction block, a separable convolution with ReLU to 512 channels,
// a 7x7 average pool; then age = fully connected (years, as the network
// gives it) and gender = softmax of a second fully connected pair
// (male first).
//
// One thread at a time (the network keeps its buffers between runs).
class KyvAgeGenderNet {
public:
    KyvAgeGenderNet();
    ~KyvAgeGenderNet();
    KyvAgeGenderNet(const KyvAgeGenderNet&) = delete;
    KyvAgeGenderNet& operator=(const KyvAgeGenderNet&) = delete;

    struct Result {
        float age = 0.0f;             // years
        float maleProbability = 0.0f; // female = 1 - this
    };

    int32_t load(const std::string& folder);
    bool loaded() const { return mLoaded; }

    // input: 112 x 112 x 3 made by faceInput. KYV_NOT_READY before a load,
    // KYV_INVALID_OPERATION for another input size.
    int32_t run(const KyvFaceNetTensor& input, KyvFaceNetForm form, Result& result);

    static int64_t multiplyAdds();

private:
    struct Reduction;
    struct Middle;
    void reduce(const Reduction& block, const KyvFaceNetTensor& in, KyvFaceNetForm form, bool activateInput,
                KyvFaceNetTensor& out);

    bool mLoaded = false;
    KyvFaceNetWeights mWeights;
    std::vector<Reduction> mReductions;  // entry 0, entry 1, exit
    std::vector<Middle> mMiddles;
    const float* mEntryFilter = nullptr;
    const float* mEntryBias = nullptr;
    const float* mExitDepthwise = nullptr;
    const float* mExitPointwise = nullptr;
    const float* mExitBias = nullptr;
    const float* mAgeWeights = nullptr;
    const float* mAgeBias = nullptr;
    const float* mGenderWeights = nullptr;
    const float* mGenderBias = nullptr;
    KyvFaceNetTensor mX[2], mA, mB, mScratch, mActivated, mPooled, mOut;
};

}  // namespace kyv::facenet
