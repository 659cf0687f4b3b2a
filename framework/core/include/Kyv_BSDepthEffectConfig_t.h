// Kyv_BSDepthEffectConfig_t: configuration of the BS depth effect ("BS-depth-render", algorithm 16).
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "KyvAdvBuffer.h"
#include "KyvAlgParametersBase.h"
#include "KyvCopyableAtomic.h"
#include "StrongPointer.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record;
// the app's depth-map event sets the cancel flag through it. A depth-render
// capture works on a copy of its own and writes the calibration data, the
// orientation, the bokeh level and the touch point into that copy.
class Kyv_BSDepthEffectConfig_t : public KyvAlgParametersBase {
public:
    static constexpr const char* KYV_BS_DEFAULT_CONFIG_FILES =
            "/data/data/com.quorin.camera2/bokeh_still_normal.cfg;"
            "/data/data/com.quorin.camera2/bokeh_still_night.cfg;"
            "/data/data/com.quorin.camera2/bokeh_still_macro.cfg";

    Kyv_BSDepthEffectConfig_t();
    Kyv_BSDepthEffectConfig_t(const Kyv_BSDepthEffectConfig_t& other) = default;
    ~Kyv_BSDepthEffectConfig_t() override;

    // Loading thread. A record when "enable" is true and every key reads;
    // empty otherwise.
    static std::shared_ptr<Kyv_BSDepthEffectConfig_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // Active mode and user mode = enable.
    void initDynamicParams() override;
    // Capability 45 = [1] when enabled; capability 28 = [minimum RAM] always.
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    std::string toString() const override;
    void DEBUG_logInfo() const override;
    bool isConfigEnable() override;

    bool mEnable = false;
    // Set when the app asked for intensity -1: depth rendering is cancelled.
    mutable KyvCopyableAtomic<bool> mCancelDepth;
    bool mRenderFrame = true;
    // Gigabytes of memory a device needs for ZSL (dual-stream) depth.
    int32_t mMinRamSizeSupportDualStreamDepth = INT_MAX;
    int32_t mMode = 0;
    sp<KyvAdvBuffer> mOtpCalibrationData;
    // Tuning files for normal, night and macro scenes, separated by ';'.
    std::string mConfigFile = KYV_BS_DEFAULT_CONFIG_FILES;
    int32_t msensorOrientation = 0;
    int32_t mPrimDistortion = -1;
    int32_t mAuxDistortion = -1;
    float mScaleImage = 1.0f;
    std::vector<float> mBlurToFnum;
    int32_t mBokehLevel = -1;
    int32_t mNumBokehLevel = 7;
    int32_t mOrientation = -1;
    int32_t mTouchPoint[2] = {0, 0};
};

}  // namespace kyv
