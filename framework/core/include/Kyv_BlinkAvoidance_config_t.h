// Kyv_BlinkAvoidance_config_t: configuration of blink avoidance ("blink-avoidance", algorithm 22).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgParametersBase.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record.
class Kyv_BlinkAvoidance_config_t : public KyvAlgParametersBase {
public:
    Kyv_BlinkAvoidance_config_t();
    Kyv_BlinkAvoidance_config_t(const Kyv_BlinkAvoidance_config_t& other) = default;
    ~Kyv_BlinkAvoidance_config_t() override;

    // Loading thread. A record, also when "enable" is false (user and active
    // modes then stay 0); empty when the node is not an object or a key fails.
    static std::shared_ptr<Kyv_BlinkAvoidance_config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // Active mode = enable.
    void initDynamicParams() override;
    void DEBUG_logInfo() const override;
    bool isConfigEnable() override;

    bool enable = false;
    // The reference shot is kept when it blinks less than the best other
    // shot plus this threshold.
    float refFrameThreshold = 0.1f;
};

}  // namespace kyv
