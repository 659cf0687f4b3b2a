// KyvFaceDenseNet: the 112-pixel face network of four dense blocks (68 landmarks, or 7 expressions).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KyvFaceNetKernels.h"
#include "KyvFaceNetTensor.h"
#include "KyvFaceNetWeights.h"

namespace kyv::facenet {

// Four dense blocks (3->32 at 56, 32->64 at 28, 64->128 at 14, 128->256 at
// 7; each: o1 = ReLU(first layer, stride 2), o2 = sep(o1),
// o3 = sep(ReLU(o1+o2)), o4 = sep(ReLU(o1+o2+o3)), out = ReLU(o1+o2+o3+o4);
// the first layer is a full 3x3 convolution in the first block and a
// separable one after), a 7x7 average pool and a fully connected layer.
// The landmark network gives 136 values (x0, y0, ... x67, y67 as fractions
// of the 112 square); the expression network, with its own weights, 7
// probabilities (neutral, happy, sad, angry, fearful, disgusted, surprised).
//
// One thread at a time (the network keeps its buffers between runs).
class KyvFaceDenseNet {
public:
    KyvFaceDenseNet();
    ~KyvFaceDenseNet();
    KyvFaceDenseNet(const KyvFaceDenseNet&) = delete;
    KyvFaceDenseNet& operator=(const KyvFaceDenseNet&) = delete;

    enum class Kind { LANDMARKS_68, EXPRESSIONS };
    static constexpr int32_t kLandmarkValues = 136;
    static constexpr int32_t kExpressions = 7;
    enum Expression_e { NEUTRAL = 0, HAPPY, SAD, ANGRY, FEARFUL, DISGUSTED, SURPRISED };

    // Reads the network's files from folder (KyvFaceNetFiles::load).
    int32_t load(const std::string& folder, Kind kind);
    bool loaded() const { return mLoaded; }

    // input: 112 x 112 x 3, made by faceInput. out gets 136 or 7 values.
    // KYV_NOT_READY before a load, KYV_INVALID_OPERATION for another input
    // size.
    int32_t run(const KyvFaceNetTensor& input, KyvFaceNetForm form, std::vector<float>& out);

    // Multiply-adds of one run (counted from the layers).
    static int64_t multiplyAdds(Kind kind);

private:
    struct Block;
    int32_t runBlock(size_t index, const KyvFaceNetTensor& in, KyvFaceNetForm form, KyvFaceNetTensor& out);

    Kind mKind = Kind::LANDMARKS_68;
    bool mLoaded = false;
    KyvFaceNetWeights mWeights;
    std::vector<Block> mBlocks;
    const float* mFcWeights = nullptr;
    const float* mFcBias = nullptr;
    KyvFaceNetTensor mO1, mO2, mSum, mActivated, mScratch, mBlockOut[2], mPooled, mFc;
};

}  // namespace kyv::facenet
