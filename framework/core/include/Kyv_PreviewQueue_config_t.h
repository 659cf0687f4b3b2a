// Kyv_PreviewQueue_config_t: whether preview frames pass through the preview frame queue, and its size ("preview-queue").
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

namespace kyv {

// Built per imager while the configuration loads; read-only afterwards. The
// size is not checked here: the queue applies its own limits.
struct Kyv_PreviewQueue_config_t {
    // Loading thread. A record, or empty when the node is not an object or
    // "enable" or "size" does not read.
    static std::shared_ptr<Kyv_PreviewQueue_config_t> parseJson(const rapidjson::Value& value, int32_t sensorIndex);
    void DEBUG_logInfo() const;

    bool enable = false;
    int32_t size = 0;
};

}  // namespace kyv
