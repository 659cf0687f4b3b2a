// Kyv_Morpho_HDR_t: configuration of the HDR merge ("VNR0-hdr", algorithm 3).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record.
class KYV_ALG_EXPORT Kyv_Morpho_HDR_t : public KyvAlgParametersBase {
public:
    Kyv_Morpho_HDR_t();
    ~Kyv_Morpho_HDR_t() override;

    // A new record (active mode 1), or null when node is not an object,
    // "enable" is not true (silently), or a key is missing or mistyped.
    static std::shared_ptr<Kyv_Morpho_HDR_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // When enabled: capability 5 = [1, 0] followed by what it held before.
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    bool enable = false;
    bool debugDraw = false;
    bool debugDemo = false;
    int32_t numFrames = 0;              // "num_frames" (logged only)
    bool frameDump = false;
    // Engine tuning.
    int32_t ghostDetSenLevel = 0;       // "ghostSenLel"
    int32_t ghostRateThres = 0;         // "ghostRate_threadhold"
    int32_t contrastLevel = 0;          // "contract_level"
    int32_t drCheckParams = 0;          // no key: always 0
    int32_t saturationLevel = 0;        // "saturation_level"
    int32_t ghostRemStrengthLevel = 0;  // "ghost_rem_strength_level" (logged only)
    int32_t relRectRateThres = 0;       // "rel_rect_rate_thres"
    int32_t shrinkRatio = 0;            // "shrink_ratio"
};

}  // namespace kyv
