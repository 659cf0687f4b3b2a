// Kyv_ImageRefiner_config_t: configuration of the image refiner ("mt-imagerefiner", algorithm 19).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvModes.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record;
// only the user mode changes afterwards (updateImageRefinerParams).
class KYV_ALG_EXPORT Kyv_ImageRefiner_config_t : public KyvAlgParametersBase {
public:
    Kyv_ImageRefiner_config_t();
    ~Kyv_ImageRefiner_config_t() override;

    // A new record, or null when node is not an object, "enable" is not true
    // (silently), or "quality" is missing or mistyped.
    static std::shared_ptr<Kyv_ImageRefiner_config_t> parseJson(const rapidjson::Value& node,
                                                                int32_t sensorIndex);

    // User mode and active mode := enable.
    void initDynamicParams() override;
    // When enabled: capability 65 = [1].
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    // Any thread. While enabled, the user mode becomes mode.
    void updateImageRefinerParams(Kyv_Mode_e mode) const;

    bool enable = false;
    // JPEG quality carried into the plug-in's input.
    int32_t quality = 0;
};

}  // namespace kyv
