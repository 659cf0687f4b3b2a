// Kyv_RtBokeh_Config_t: configuration of the real-time preview bokeh ("rt-bokeh", algorithm 29), base of the other preview bokeh records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvCopyableAtomic.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record.
// The run-time members (preview values, current blur level, effect
// selection) are atomics that the configuration writes through the constant
// record; everything else is read-only after parsing.
class KYV_ALG_EXPORT Kyv_RtBokeh_Config_t : public KyvAlgParametersBase {
public:
    // The effect selection values.
    static constexpr uint16_t KYV_RT_BOKEH_EFFECT_BOKEH = 0;
    static constexpr uint16_t KYV_RT_BOKEH_EFFECT_SEGMENTATION = 1;
    static constexpr uint16_t KYV_RT_BOKEH_EFFECT_CHROMA = 256;

    explicit Kyv_RtBokeh_Config_t(Kyv_algorithms_e id = KYV_ALGO_RT_BOKEH);
    Kyv_RtBokeh_Config_t(const Kyv_RtBokeh_Config_t& other) = default;
    ~Kyv_RtBokeh_Config_t() override;

    // A record when "enable" is true and every key reads; empty when the node
    // is not an object, "enable" is false or missing, or a key fails.
    static std::shared_ptr<Kyv_RtBokeh_Config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // User mode 0, active mode = enable, current blur level = default blur
    // level, maximum blur level = entries of the blur-level mapping.
    void initDynamicParams() override;
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    bool enable = false;
    int32_t bokehMode = 0;  // no key here; the BS variant reads "mode"
    bool segmentationEnable = false;
    bool chromaEnable = false;
    int32_t maxFps = 0;
    int32_t resolution = 0;
    float disparityOffset = 0.0f;
    float chromaDisparityOffset = 0.0f;
    float disparityTooFar = 0.0f;
    float disparityTooClose = 0.0f;
    float lowLightLux = 0.0f;
    int32_t pixelCapability = 0;
    int32_t blurStrength = 0;
    // The two values the preview passes when it opens its channel.
    mutable KyvCopyableAtomic<int32_t> previewWidth;
    mutable KyvCopyableAtomic<int32_t> previewHeight;
    float blurStrengthRatio = 0.0f;
    int32_t depthEveryNFrame = 0;
    int32_t depthDownsampleRate = 0;
    KyvCopyableAtomic<int32_t> maxBlurLevel;
    int32_t defaultBlurLevel = 0;
    std::vector<float> bokehTuningLut;
    std::vector<float> bokehBlurLevelMapping;
    mutable KyvCopyableAtomic<int32_t> currentBlurLevel;
    int32_t dualCameraCal = 0;
    int32_t ispMirrorFlipSetting = 0;
    int32_t disparityPositive = 0;
    bool oneDYDisparity = false;
    int32_t performanceMask = 0;
    // The preview effect last chosen (KYV_RT_BOKEH_EFFECT_*).
    mutable KyvCopyableAtomic<uint16_t> effectSelection;
    int32_t dualLumaOffset = 0;
};

}  // namespace kyv
