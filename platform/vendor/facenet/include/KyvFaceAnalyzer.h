// KyvFaceAnalyzer: landmarks, age and gender and expressions of one face box, the networks chained as trained.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "KyvAgeGenderNet.h"
#include "KyvFaceDenseNet.h"
#include "KyvFaceNetImage.h"
#include "KyvFaceNetKernels.h"

namespace kyv::facenet {

struct KyvFaceNetPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// What the analyser found for one face, in image pixels.
struct KyvFaceAnalysis {
    static constexpr int32_t kLandmarks = 68;
    std::array<KyvFaceNetPoint, kLandmarks> landmarks{};
    KyvFaceNetCrop landmarkCrop;  // the box clipped and floored
    KyvFaceNetBox alignedBox;     // landmarks' bounds grown by 20%
    KyvFaceNetCrop alignedCrop;   // ... clipped and floored: age/gender and expression input
    bool hasAgeGender = false;
    KyvAgeGenderNet::Result ageGender;
    bool hasExpressions = false;
    std::array<float, KyvFaceDenseNet::kExpressions> expressions{};

    // Centre of the six points of the eye on the image's left (36..41) or
    // right (42..47), of the outer lip (48..59).
    KyvFaceNetPoint leftEye() const;
    KyvFaceNetPoint rightEye() const;
    KyvFaceNetPoint mouth() const;
    // Eye aspect ratio (|p1-p5| + |p2-p4|) / (2 |p0-p3|) over an eye's six
    // points: about 0.3 open, near 0 closed; 0 for a degenerate eye.
    float leftEyeAspectRatio() const;
    float rightEyeAspectRatio() const;
};

// The pipeline: the landmark network on the face box (clipped, floored,
// padded to a centred square, resized to 112), the landmarks mapped back to
// the image; their bounding box grown by 20% is the aligned crop on which
// the age/gender and expression networks run.
//
// One thread at a time (the networks keep their buffers).
class KyvFaceAnalyzer {
public:
    enum Networks_e : uint32_t { AGE_GENDER = 1u << 0, EXPRESSIONS = 1u << 1 };

    // Loads the landmark network and the networks asked for from folder.
    // KYV_OK, or the status of the first network that failed to load.
    int32_t load(const std::string& folder, uint32_t networks);
    bool loaded() const { return mLandmarks.loaded(); }

    // KYV_OK; KYV_NOT_READY before a load; KYV_INVALID_OPERATION for an
    // invalid image or a box with nothing inside the image.
    int32_t analyse(const KyvFaceNetImage& image, const KyvFaceNetBox& box, KyvFaceAnalysis& out);

    void setForm(KyvFaceNetForm form) { mForm = form; }

private:
    KyvFaceNetForm mForm = KyvFaceNetForm::FAST;
    KyvFaceDenseNet mLandmarks;
    KyvFaceDenseNet mExpressions;
    KyvAgeGenderNet mAgeGender;
    KyvFaceNetTensor mInput, mScratch;
    std::vector<float> mValues;
};

}  // namespace kyv::facenet
