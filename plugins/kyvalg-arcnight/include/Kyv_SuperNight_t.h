// Kyv_SuperNight_t: configuration of super night ("AR-supernight", algorithm 20).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvModes.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record;
// only the user mode changes afterwards (updateSuperNightParams).
class KYV_ALG_EXPORT Kyv_SuperNight_t : public KyvAlgParametersBase {
public:
    Kyv_SuperNight_t();
    ~Kyv_SuperNight_t() override;

    // A new record, or null when node is not an object, "enable" is not true
    // (silently), or a key is missing or mistyped.
    static std::shared_ptr<Kyv_SuperNight_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // User mode and active mode := enable.
    void initDynamicParams() override;
    // When enabled: capability 60 = [1, 0].
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    // Any thread. While enabled, the user mode becomes mode.
    void updateSuperNightParams(Kyv_Mode_e mode) const;

    bool enable = false;
    // Frames of the super-night capture.
    int32_t numFrames = 0;
    // Output buffers of the capture.
    int32_t numOutputBuffers = 0;
    // Frames the capture requests.
    int32_t framesToRequest = 0;
    // Tuning handed to the plug-in.
    int32_t brightness = 0;
    int32_t contrast = 0;
    int32_t sharpness = 0;
    bool frameDump = false;
    int32_t deviceID = 0;
};

}  // namespace kyv
