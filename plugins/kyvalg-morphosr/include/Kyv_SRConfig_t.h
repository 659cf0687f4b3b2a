// Kyv_SRConfig_t: configuration of super resolution ("super-resolution", algorithm 14).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record.
class KYV_ALG_EXPORT Kyv_SRConfig_t : public KyvAlgParametersBase {
public:
    Kyv_SRConfig_t();
    ~Kyv_SRConfig_t() override;

    // A new record, or null when node is not an object, "enable" is not true
    // (a debug line names the imager), or a key is missing or mistyped.
    static std::shared_ptr<Kyv_SRConfig_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // User mode and active mode := enable.
    void initDynamicParams() override;
    // When enabled: capability 41 = [1].
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;
    // The enable flag.
    bool isConfigEnable() override;

    bool enable = false;
    bool frameDump = false;
    int32_t minMergeFrames = 6;
    int32_t workingThreads = 8;
    // Read by the super-resolution capture when it selects frames.
    float sharpnessRatioThreshold = 0.9f;
    float doUnsharpFactor = 1.0f;
};

}  // namespace kyv
