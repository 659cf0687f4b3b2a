// Kyv_Mode_config_t: ring-buffer and frame-history sizing for one stream mode (normal, dual, depth-dual, ZSL-depth-dual).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

namespace kyv {

// The most full-frame entries ("ringbuffer-max-size") and entries without a
// full frame ("rb-non-fullframe-entry-size") a ring may keep: several times
// any ring of ours (about a dozen) and any capture's frame count. The ring
// keeps entries up to the sum, so a size past this would let it grow with
// the stream.
constexpr int32_t kKyvRingSizeMax = 64;
// The most frame records the frame history may keep ("framehist-max-size"):
// a few seconds of frames at 60 fps, several times the product's history.
// The history trims to its size, so a size past this, or a negative one
// (taken unsigned), would let it grow with the stream.
constexpr int32_t kKyvFrameHistSizeMax = 256;

// Four per imager, built while the configuration loads; read-only afterwards.
struct Kyv_Mode_config_t {
    // Loading thread. A record, or empty when the node is not an object, a
    // required key (or a present "ts-frame-thresh-ms") does not read, a size
    // lies above its maximum or the frame-history size is negative (the key's
    // line says which).
    static std::shared_ptr<Kyv_Mode_config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);
    void DEBUG_logInfo() const;

    int32_t ringBufferMaxSize = 10;        // "ringbuffer-max-size"
    int32_t frameHistMaxSize = 30;         // "framehist-max-size"
    int32_t rbNonFullframeEntrySize = 8;   // "rb-non-fullframe-entry-size"
    bool topScoreBasedFrameSel = false;    // "topscore-based-frame-sel"
    int64_t tsFrameThreshNs = 10000000;    // "ts-frame-thresh-ms", optional; 0 matches exactly
};

}  // namespace kyv
