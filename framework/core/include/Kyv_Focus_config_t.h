// Kyv_Focus_config_t: whether the AF state PASSIVE_FOCUSED counts as focused ("focus-config").
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

namespace kyv {

class KyvCapabilities;

// One per configuration (the last imager's reading stays); read-only after
// the load.
struct Kyv_Focus_config_t {
    // Loading thread. A record, or empty when the node is not an object or
    // "passive-focused-granted" does not read.
    static std::shared_ptr<Kyv_Focus_config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);
    // Capability 66 = [1] when passive focus is granted.
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const;
    void DEBUG_logInfo() const;

    bool passiveFocusedGranted = false;
};

}  // namespace kyv
