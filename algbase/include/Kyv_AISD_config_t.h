// Kyv_AISD_config_t: the AI scene detection record ("ai-scene-detect", algorithm 46), base of the vendor records.
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"

namespace kyv {

// The framework's AI-scene configuration parser creates this record or a
// vendor record derived from it, puts in its defaults and calls
// parseJsonDerived on the loading thread; the record is then shared as a
// constant record.
class KYV_ALG_EXPORT Kyv_AISD_config_t : public KyvAlgParametersBase {
public:
    // The vendor of the scene detection.
    static constexpr int32_t KYV_AISD_VENDOR_BASE = 0;
    static constexpr int32_t KYV_AISD_VENDOR_SAMSUNG = 1;
    static constexpr int32_t KYV_AISD_VENDOR_FACEPP = 2;

    Kyv_AISD_config_t();
    Kyv_AISD_config_t(const Kyv_AISD_config_t& other) = default;
    ~Kyv_AISD_config_t() override;

    // Does nothing: the record's switches are set by parseJsonDerived.
    void initDynamicParams() override;
    // Capability 61 = [1, 0] when enabled.
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    // Logs nothing.
    void DEBUG_logInfo() const override;

    // Reads the shared AI-scene keys of the node. False when "enabled" is
    // missing or false, or at the first other key that is missing or has the
    // wrong type (later keys are not read). True after setting active mode 1
    // and the user-mode check.
    virtual bool parseJsonDerived(const rapidjson::Value& node, int32_t sensorIndex);

    bool enabled = false;
    int32_t analysisDelayMs = 0;
    float macroLensPercentage = 0.0f;
    float luxThresholdForNight = 0.0f;
    float luxThresholdForPortrait = 0.0f;
    float motionThresholdForAction = 0.0f;
    float minZoomRatioForMoon = 0.0f;
    float maxZoomRatioForPortrait = 0.0f;
    float luxThresholdForFireworks = 0.0f;
    float luxThresholdForHoliday = 0.0f;
    // KYV_AISD_VENDOR_*; set by the parser that chose the record.
    int32_t vendor = KYV_AISD_VENDOR_BASE;
};

}  // namespace kyv
