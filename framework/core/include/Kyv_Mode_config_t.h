// Kyv_Mode_config_t: ring-buffer and frame-history sizing for one stream mode (normal, dual, depth-dual, ZSL-depth-dual).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

namespace kyv {

// Four per imager, built while the configuration loads; read-only afterwards.
struct Kyv_Mode_config_t {
    // Loading thread. A record, or empty when the node is not an object or a
    // required key (or a present "ts-frame-thresh-ms") does not read.
    static std::shared_ptr<Kyv_Mode_config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);
    void DEBUG_logInfo() const;

    int32_t ringBufferMaxSize = 10;        // "ringbuffer-max-size"
    int32_t frameHistMaxSize = 30;         // "framehist-max-size"
    int32_t rbNonFullframeEntrySize = 8;   // "rb-non-fullframe-entry-size"
    bool topScoreBasedFrameSel = false;    // "topscore-based-frame-sel"
    int64_t tsFrameThreshNs = 10000000;    // "ts-frame-thresh-ms", optional; 0 matches exactly
};

}  // namespace kyv
