// Kyv_Watermark_config_t: configuration of the watermark ("mt-watermark", algorithm 21).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvModes.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record;
// only the user mode changes afterwards (updateWatermarkParams).
class KYV_ALG_EXPORT Kyv_Watermark_config_t : public KyvAlgParametersBase {
public:
    Kyv_Watermark_config_t();
    ~Kyv_Watermark_config_t() override;

    // A new record, or null when node is not an object or "enable" is not
    // true (silently).
    static std::shared_ptr<Kyv_Watermark_config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // User mode and active mode := enable.
    void initDynamicParams() override;
    // When enabled: capability 64 = [1].
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    // Any thread. While enabled, the user mode becomes mode.
    void updateWatermarkParams(Kyv_Mode_e mode) const;

    bool enable = false;
    // The stamp settings mirror the plug-in's input; the configuration
    // document does not set them.
    bool waterMarkEnabled = false;
    bool frontMirrorEnabled = false;
    bool isRtl = false;
    int32_t watermarkWidth = 0;
    int32_t watermarkHeight = 0;
    std::string watermarkFile;
    int32_t jpegWidth = 0;
    int32_t jpegHeight = 0;
};

}  // namespace kyv
