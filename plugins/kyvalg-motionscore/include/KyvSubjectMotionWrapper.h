// KyvSubjectMotionWrapper: the subject-motion plug-in wrapper (algorithm 45) with its parameters.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAdvBuffer.h"
#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvSubjectMotion.h"
#include "Kyv_Analysis_t.h"
#include "RefBase.h"

namespace kyv {

// Filled by the owner from the configuration; a negative number keeps the
// engine's own value.
class KyvSubjectMotionInputParams : public RefBase {
public:
    int32_t meRange = -1;
    int32_t meZeroBias = -1;
    int32_t lowVarThreshold = -1;
    int32_t meLowVarThreshold = -1;
    float filterMVThresholds = -1.0f;
    float filterMVScaler = -1.0f;
    bool outputRawMV = false;       // copy the raw vector field out
    bool outputFilteredMV = false;  // copy the filtered vector field out
};

// A vector field copied out: frame size, block count and grid, and the
// vectors (one KyvSubjectMotion::mv_t per block, raster order).
struct KyvSubjectMotionVectors_t {
    int32_t width = 0;
    int32_t height = 0;
    int32_t numBlocks = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    sp<KyvAdvBuffer> vectors;
};

// Written by the wrapper after each frame.
class KyvSubjectMotionOutputParams : public RefBase {
public:
    float motionScore = 0.0f;
    float motionError = 0.0f;
    KyvSubjectMotionVectors_t rawMV;
    KyvSubjectMotionVectors_t filteredMV;
};

using KyvSubjectMotionInterface = KyvAlgorithmInterface<KyvSubjectMotionInputParams, KyvSubjectMotionOutputParams>;

// Measures, for each analysed preview frame (input frame 0, its luma plane
// only), how the scene moves against the previous frame of the same size,
// and writes the subject-motion score, the motion error and, when asked, the
// vector fields into the output parameters. Runs on the owner's
// foreground-analysis thread; init re-sizes the engine to the wrapper's
// default frame geometry.
class KYV_ALG_EXPORT KyvSubjectMotionWrapper
        : public KyvAlgorithmWrapper<KyvSubjectMotionInputParams, KyvSubjectMotionOutputParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static const char* const interfaceName;
    static const char* const interfaceVersion;

    KyvSubjectMotionWrapper(KyvAlgWrapperParent* parent, sp<KyvSubjectMotionInterface> interface);
    ~KyvSubjectMotionWrapper() override;

    Kyv_algStatus_t init() override;
    // 6 without an input frame.
    Kyv_algStatus_t prepare() override;
    // 5 without input frame or engine, 6 when the estimation fails, else 0
    // (also for a frame without luma plane, which is skipped).
    Kyv_algStatus_t process() override;
    virtual int32_t getMemRequired();

    // The score of the last frame while the device-motion record of analysis
    // says the phone is still, 0 when it moves; -1 without output parameters.
    float calcMotionScore(const sp<Kyv_Analysis_t>& analysis) const;

    KyvSubjectMotion* getEngine() { return mSubjectMotion.get(); }

private:
    std::unique_ptr<KyvSubjectMotion> mSubjectMotion;
};

}  // namespace kyv
