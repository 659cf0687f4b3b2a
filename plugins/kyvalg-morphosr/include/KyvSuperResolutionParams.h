// KyvSuperResolutionInParams, KyvSuperResolutionOutParams: the In and Out parameter objects of super resolution.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapperParamBase.h"

namespace kyv {

// Filled by the owner (from the configuration and the capture, or from a
// background job description) before prepare; the plug-in only reads it.
// Its JSON form has the keys "mSharpnessScoreMap" (an array of [timestamp,
// score] pairs), "mFrameDump", "mMinMergeFrames", "mWorkingThreads",
// "mDoUnsharpFactor", "mZoomRatio", "mIso", "mExpTime", "mCenterX", "mCenterY",
// all required when read back.
class KYV_ALG_EXPORT KyvSuperResolutionInParams : public KyvAlgorithmWrapperParamBase {
public:
    using ScoreMap = std::unordered_map<int64_t, double>;

    int32_t serialize(Allocator& allocator, rapidjson::Value& value) const override;
    // Replaces the score map by a new one, then reads every key (all of them
    // even after a failure). 6 with one error line when a key is missing or
    // unreadable (the keys read keep their new values); 0 otherwise.
    int32_t deSerialize(const rapidjson::Value& value) override;
    // Logged while the super-resolution debug flag is set.
    void DEBUG_logInfo() const override;

    std::shared_ptr<ScoreMap> mSharpnessScoreMap;  // sensor timestamp (ns) -> sharpness score
    bool mFrameDump = false;
    int32_t mMinMergeFrames = 6;
    int32_t mWorkingThreads = 8;                   // threads of the vendor engine
    float mDoUnsharpFactor = 1.0f;
    float mZoomRatio = 1.0f;
    int32_t mIso = 0;
    int64_t mExpTime = 0;
    int32_t mCenterX = 0;                          // region centre, pixels
    int32_t mCenterY = 0;
};

// Written by the plug-in at the end of process.
class KYV_ALG_EXPORT KyvSuperResolutionOutParams : public KyvAlgorithmWrapperParamBase {
public:
    void DEBUG_logInfo() const override;

    int32_t status = 0;
    float scale = 0.0f;                   // 1 / zoom ratio of the last merge
    int32_t frameCount = 0;               // input frames of the last merge
    const char* vendorVersion = nullptr;  // the engine's version text
};

}  // namespace kyv
