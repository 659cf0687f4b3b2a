// KyvSamsungAICameraWrapper: the Samsung AI camera scene-detection wrapper (algorithm 46, vendor 1).
#pragma once

#include <cstdint>
#include <memory>

#include "AICamera.h"
#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapperBase.h"
#include "Kyv_SSAICam_results_t.h"
#include "Kyv_SS_AICam_config_t.h"

namespace kyv {

// Scales the preview frame of its input list into a 320 x 240 NV21 working
// frame (prepare) and classifies that with libaicamera (process); a result
// writes the frame's timestamp and the AI scene with its confidence into the
// shared results, a failed or impossible classification leaves them as they
// were. Driven by the Samsung AI-scene adapter on the background-analysis
// thread.
class KYV_ALG_EXPORT KyvSamsungAICameraWrapper : public KyvAlgorithmWrapperBase {
public:
    static constexpr int32_t kWorkWidth = 320;
    static constexpr int32_t kWorkHeight = 240;

    KyvSamsungAICameraWrapper(KyvAlgWrapperParent* parent, std::shared_ptr<const Kyv_SS_AICam_config_t> config,
                              std::shared_ptr<Kyv_SSAICam_results_t> results);
    ~KyvSamsungAICameraWrapper() override;

    // 5 without an input frame; else the working frame from it: 0.
    Kyv_algStatus_t prepare() override;
    // 5 without an input frame; else classifies the working frame: 0 whatever
    // the library answered.
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }

    void prepareDownscaledFrame();
    void processDownscaledFrame();
    // The library's answer to an AI scene: code 0 gives NONE with the
    // confidence; a code without threshold, or whose threshold lies above the
    // confidence, NONE with 0; codes 1..8 their scene; others NONE.
    void getSceneConfidenceFromSSAICamResult(scene_t result, Kyv_Scene_Confidence_t& record) const;

private:
    sp<KyvPixelFrameData> mDownscaledFrame;
    std::shared_ptr<Kyv_SSAICam_results_t> mResults;
    std::shared_ptr<const Kyv_SS_AICam_config_t> mConfig;
};

}  // namespace kyv
