// Kyv_BG_FA_config_t: configuration of the background face analysis ("BG-faceanalysis", algorithm 36).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record.
// The analysis runs every schedulePeriodMs and smooths the smile and blink
// values of a face towards their rest values by 1/smoothingDivisor per run.
class KYV_ALG_EXPORT Kyv_BG_FA_config_t : public KyvAlgParametersBase {
public:
    Kyv_BG_FA_config_t();
    ~Kyv_BG_FA_config_t() override;

    // A new record, or null when node is not an object, "enable" is not true
    // (silently), a key is missing or mistyped, or a value is out of range.
    static std::shared_ptr<Kyv_BG_FA_config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // Active mode := enable.
    void initDynamicParams() override;
    void DEBUG_logInfo() const override;

    bool enable = false;
    int32_t schedulePeriodMs = 0;
    int32_t smileRestValue = 0;
    int32_t blinkRestValue = 0;
    // At least 1.
    int32_t smoothingDivisor = 1;
};

}  // namespace kyv
