// KyvSubjectMotionConfig: the foreground analysis adapter of subject motion (algorithm 45).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvSubjectMotionWrapper.h"
#include "Kyv_Analysis_t.h"
#include "Kyv_SubjectMotion_Config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Runs block motion estimation (KyvSubjectMotionWrapper) on the analysis
// image of each preview frame (the twice-downscaled one, else the once
// downscaled) against the previous one and writes the subject-motion score,
// the frame error and, when configured, the raw and filtered vector fields
// into the frame's analysis record. The foreground analysis sets the record,
// the adapter's default 2-D geometry (the analysis image's) and the one input
// frame before each run; a new geometry re-initialises the wrapper. Built and
// run only on the foreground-analysis thread. The wrapper is the adapter's
// alone: the template's wrapper reference stays empty.
class KyvSubjectMotionConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_SubjectMotion_Config_t>> {
public:
    // owner: the foreground analysis. The parameters come from the engine's
    // configuration of the active sensor (not from config): without engine,
    // configuration or an algorithm configuration the adapter has no
    // wrapper and its phases answer 0 without touching the record.
    KyvSubjectMotionConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_SubjectMotion_Config_t> config);
    ~KyvSubjectMotionConfig() override;

    void initWrapper(const std::shared_ptr<const Kyv_SubjectMotion_Config_t>& config,
                     sp<KyvSubjectMotionInputParams>& in, sp<KyvSubjectMotionOutputParams>& out);
    void setAnalysisOutput(sp<Kyv_Analysis_t> analysis) { mAnalysisOutput = std::move(analysis); }

    // When the adapter's default geometry differs from the wrapper's, gives
    // it to the wrapper and re-initialises it. Always 0.
    int32_t init() override;
    // The selected frames to the wrapper, then its prepare ("%s: insufficient
    // frames available" and the setup's status when it refuses).
    int32_t prepare() override;
    // The wrapper's run: a failure clears the record's subject-motion valid
    // flag and answers KYV_FAILED ("%s mSubjectMotionWrapper process failed");
    // otherwise the record gets the score, the frame error and the fields
    // asked for. 0.
    int32_t process() override;
    bool logActive() override;

    // Debug drawing of the last vectors into a luma plane; nothing without wrapper.
    void drawVectors(uint8_t* luma, int32_t width, int32_t height, int32_t stride, uint8_t value);

    // How many times the wrapper was re-initialised for a new geometry (diagnostics, tests).
    uint32_t getReinitCount() const { return mReinitCount; }

private:
    sp<KyvSubjectMotionInputParams> mInParams;
    sp<KyvSubjectMotionOutputParams> mOutParams;
    std::shared_ptr<const Kyv_SubjectMotion_Config_t> mConfig;
    sp<KyvSubjectMotionInterface> mInterface;
    sp<KyvSubjectMotionWrapper> mWrapper;  // never shared
    sp<Kyv_Analysis_t> mAnalysisOutput;
    uint32_t mReinitCount = 0;
};

}  // namespace kyv
