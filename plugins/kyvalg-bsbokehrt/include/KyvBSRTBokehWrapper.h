// KyvBSRTBokehWrapper: the BS real-time preview bokeh over the stereo core (disparity of the two preview views, blur away from the subject's depth).
#pragma once

#include <cstdint>
#include <mutex>

#include "KyvAlgExport.h"
#include "KyvAlgWrapperParent.h"
#include "KyvAlgorithmInterface.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvBSRTBokehParams.h"

namespace kyv {

using KyvBSRTBokehInterface = KyvAlgorithmInterface<KyvBSRTBokehInParams, KyvBSRTBokehOutParams>;

// Per preview frame pair (main camera as input, auxiliary camera as
// alternate input, the frame to draw as output) the adapter sets mLux and
// calls prepare and process on the preview-handler thread.
//
// process: below the record's low-light lux the frame is copied and the
// depth status is 2 (too dark); otherwise the disparity of the pair is
// matched at a small working size, the subject is what lies at the frame's
// centre, and the frame is rendered with a blur growing with the distance
// from the subject's disparity (status 0). Without a reliable match at the
// centre the frame is copied and the status is 7 (no valid subject).
// checkDepthErrorChanged reports the status once per change.
class KYV_ALG_EXPORT KyvBSRTBokehWrapper : public KyvAlgorithmWrapper<KyvBSRTBokehInParams, KyvBSRTBokehOutParams> {
public:
    // Longest side of the size the views are matched at.
    static constexpr int32_t kWorkingSide = 240;
    // Disparity levels searched at the working size.
    static constexpr int32_t kLevels = 24;

    KyvBSRTBokehWrapper(KyvAlgWrapperParent* parent, sp<KyvBSRTBokehInterface> interface);
    ~KyvBSRTBokehWrapper() override;

    // 0, or 1 without the record.
    Kyv_algStatus_t prepare() override;
    // 0 (rendered or copied), 1 without the record, 2 a view the stereo core
    // refuses, 5 too few frames.
    Kyv_algStatus_t process() override;

    // True, with the new status in type, when the depth status changed since
    // the last call that reported one.
    bool checkDepthErrorChanged(DEPTH_ERROR_TYPE& type);

    // The scene's lux, set by the adapter before process.
    float mLux = 0.0f;

private:
    std::mutex mStatusLock;  // leaf; the two statuses (process and the adapter's check may differ in thread)
    DEPTH_ERROR_TYPE mStatus = KYV_DEPTH_SCENE_VALID;
    bool mHasStatus = false;
    DEPTH_ERROR_TYPE mReported = KYV_DEPTH_SCENE_VALID;
    bool mHasReported = false;
};

}  // namespace kyv
