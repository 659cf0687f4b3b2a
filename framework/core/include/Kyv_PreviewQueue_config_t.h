// Kyv_PreviewQueue_config_t: whether preview frames pass through the preview frame queue, and its size ("preview-queue").
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

namespace kyv {

// Built per imager while the configuration loads; read-only afterwards.
struct Kyv_PreviewQueue_config_t {
    // Loading thread. A record, or empty when the node is not an object,
    // "enable" or "size" does not read, or an enabled queue's size is below 1.
    static std::shared_ptr<Kyv_PreviewQueue_config_t> parseJson(const rapidjson::Value& value, int32_t sensorIndex);
    void DEBUG_logInfo() const;

    bool enable = false;
    int32_t size = 0;
};

}  // namespace kyv
