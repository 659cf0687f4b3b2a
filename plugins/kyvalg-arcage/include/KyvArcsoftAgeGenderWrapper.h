// KyvArcsoftAgeGenderWrapper: the age/gender plug-in's wrapper (algorithm 35): up to five faces of a preview frame estimated while beauty is on Auto.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvArcsoftAgeGenderParams.h"

namespace kyv {

using KyvArcsoftAgeGenderInterface = KyvAlgorithmInterface<KyvArcsoftAgeGenderInParams, KyvArcsoftAgeGenderOutParams>;

class ArcSoftAgeGenderPreview;

// Driven by the background age/gender adapter on the background-analysis
// thread: the newest preview frame in the input list and its faces in the
// In parameters, then prepare and process; the estimate is read from the Out
// parameters. The estimator (the vendor engine in its memory pool) is set
// up on the first run, rebuilt when the frame geometry changes, and tried
// again on the next run after a failed set-up.
class KYV_ALG_EXPORT KyvArcsoftAgeGenderWrapper
        : public KyvAlgorithmWrapper<KyvArcsoftAgeGenderInParams, KyvArcsoftAgeGenderOutParams> {
public:
    static constexpr int32_t kDebugIndex = 5;
    static constexpr int32_t kBeautyModeAuto = 2;

    KyvArcsoftAgeGenderWrapper(KyvAlgWrapperParent* parent, sp<KyvArcsoftAgeGenderInterface> interface);
    // The same over a given estimator (tests).
    KyvArcsoftAgeGenderWrapper(KyvAlgWrapperParent* parent, sp<KyvArcsoftAgeGenderInterface> interface,
                               std::unique_ptr<ArcSoftAgeGenderPreview> estimator);
    ~KyvArcsoftAgeGenderWrapper() override;

    // 0 while the beauty mode is Auto, else 5.
    Kyv_algStatus_t prepare() override;
    // 1 without estimator, 5 when the beauty mode is not Auto or the input
    // is not exactly one frame. Otherwise estimates the first five faces and
    // writes the estimate (count, orientation codes, smile degrees, ages,
    // genders) into the Out parameters, marked valid: 0. A face the
    // estimator gave no answer for (library missing, estimation failed) has
    // age 0 and gender -1, "not determined".
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
    virtual int32_t getMemRequired() { return 0; }
    // Drops the estimator.
    void cleanup();

    // The orientation code of a face's roll angle (degrees): 1 within 45 of
    // upright, 3 turned up to 135 one way, 2 the other way, 4 beyond.
    static int32_t orientationCode(int32_t roll);

private:
    bool beautyModeAuto() const;

    sp<KyvArcsoftAgeGenderInterface> mAgeGenderInterface;
    std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> mConfig;
    std::unique_ptr<ArcSoftAgeGenderPreview> mEstimator;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mStride = 0;
};

}  // namespace kyv
