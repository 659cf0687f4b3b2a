// Kyv_FaceUtils_config_t: which face utilities the engine creates and which vendor-tag family carries faces ("face-utilities").
#pragma once

#include <memory>
#include <string>

#include <rapidjson/fwd.h>

namespace kyv {

// Read once for the device while the configuration loads; read-only
// afterwards. The texts are stored as they are; the face utilities decide
// which values they accept.
struct Kyv_FaceUtils_config_t {
    // Loading thread. A record, or empty when the node is not an object or
    // either text is missing or not a string.
    static std::shared_ptr<Kyv_FaceUtils_config_t> parseJson(const rapidjson::Value& value);
    void DEBUG_logInfo() const;

    std::string instanceType;       // "instance-type"
    std::string vendorTagPlatform;  // "vendor-tag-platform"
};

}  // namespace kyv
