// Kyv_Composition_config_t: configuration record of the composition plug-in (algorithm 17, "composition").
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvCopyableAtomic.h"

namespace kyv {

// Made by the configuration load from one imager's "composition" node and then
// shared as a constant record with the composition capture adapter, which
// reads the leveler bounds, and the plug-in, which reads the two feature
// switches. Only the leveler switch changes afterwards (an atomic). A
// disabled composition has no record at all.
class KYV_ALG_EXPORT Kyv_Composition_config_t : public KyvAlgParametersBase {
public:
    Kyv_Composition_config_t();
    ~Kyv_Composition_config_t() override;

    // Any thread. No record when the node is not an object, when "enable" is
    // false or absent, or when another key is missing or mistyped. Values may
    // be given per imager (see KyvJsonUtils). A record starts with user and
    // active mode 1.
    static std::shared_ptr<Kyv_Composition_config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // The active mode follows "enable".
    void initDynamicParams() override;
    // When enabled, publishes capability 52 as [0, 1].
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;
    // "enable".
    bool isConfigEnable() override;

    bool enable = false;
    bool ruleOfThirdsEnable = false;        // "ruleOfThirds-enable"
    // "leveler-enable". The capture adapter switches it off when it refuses
    // an angle, while other captures over the same record may read it.
    KyvCopyableAtomic<bool> levelerEnable{false};
    // Read and kept; nothing counts frames by them.
    int32_t minInputFrames = 0;             // "min-input-frames"
    int32_t outputFrames = 0;               // "output-frames"
    // Leveling stays on only while lower < |angle| < upper.
    float levelerLowerAngleBound = 0.0f;    // "leveler-lower-angle-bound"
    float levelerUpperAngleBound = 0.0f;    // "leveler-upper-angle-bound"
};

}  // namespace kyv
