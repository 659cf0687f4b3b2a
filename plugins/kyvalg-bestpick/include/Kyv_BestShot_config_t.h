// Kyv_BestShot_config_t: configuration record of the best-shot plug-in (algorithm 10, "bestshot").
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"

namespace kyv {

// Made by the configuration load from one imager's "bestshot" node and then
// shared as a constant record. Unlike most records it exists also when
// "enable" is false (inactive then), so the load can insist on it.
class KYV_ALG_EXPORT Kyv_BestShot_config_t : public KyvAlgParametersBase {
public:
    Kyv_BestShot_config_t();
    ~Kyv_BestShot_config_t() override;

    // Any thread. Reads "enable", "min-input-frames" and "output-frames"
    // whatever "enable" says; no record when the node is not an object or a
    // key is missing or mistyped. Values may be given per imager (see
    // KyvJsonUtils). An enabled record starts with user and active mode 1.
    static std::shared_ptr<Kyv_BestShot_config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // The active mode follows "enable".
    void initDynamicParams() override;
    void DEBUG_logInfo() const override;
    // "enable".
    bool isConfigEnable() override;

    bool enable = false;
    // Burst size the wrapper needs (unless pass-through is allowed) and the
    // number of frames it writes.
    int32_t minInputFrames = 0;
    int32_t outputFrames = 0;
};

}  // namespace kyv
