// Kyv_fullFrame_config_t: skip pattern and capture-result settings of one full-frame stream ("fullframe-config").
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <rapidjson/fwd.h>

#include "KyvStreamTypes.h"
#include "Kyv_CaptureRequest_t.h"

namespace kyv {

// Built while the configuration loads; read-only afterwards (the ring-buffer
// thread hands it to the host).
class Kyv_fullFrame_config_t {
public:
    // The configurations of an imager, indexed by Kyv_streamType_e.
    using Table = std::array<std::shared_ptr<const Kyv_fullFrame_config_t>, KYV_STREAM_TYPE_COUNT>;

    // Document texts of the skip pattern, noise-reduction and edge modes (the
    // tables of KyvCoreMaps.h, which only the parsing source includes).
    static const std::unordered_map<std::string, Kyv_skipPattern_e>& mSkipPatternJsonMap;
    static const std::unordered_map<std::string, int32_t>& mNoiseReductionModeJsonMap;
    static const std::unordered_map<std::string, int32_t>& mEdgeModeJsonMap;

    // Loading thread. Fills configs[2] from "color" and configs[3] from
    // "aux"; false when either fails (a slot filled before stays).
    static bool parseJson(const rapidjson::Value& value, int32_t sensorIndex, Table& configs);
    // Loading thread. One stream's object, or empty.
    static std::shared_ptr<Kyv_fullFrame_config_t> parseJsonStreamType(const rapidjson::Value& value,
                                                                      int32_t sensorIndex);

    Kyv_skipPattern_e skipPattern = KYV_SKIP_PATTERN_DEFAULT;
    // Only the edge and noise-reduction modes are set.
    Kyv_CaptureRequest_t captureRequest;
};

}  // namespace kyv
