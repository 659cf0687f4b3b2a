// KyvAISDConfigParser: chooses the AI-scene record of an imager by vendor and reads it from "ai-scene-detect".
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "Kyv_AISD_config_t.h"

namespace kyv {

class KyvAISDConfigParser {
public:
    // The loading thread. The record follows the node: a Samsung AI camera
    // record (vendor 1) when it holds "ss-aicamera", else a Face++ record
    // (vendor 2) when it holds "facepp-scene-detect", else the base record
    // (vendor 0); each starts with the defaults of setDefaults and then reads
    // the node. No record when the node is not an object, when the record
    // fails to read or when "enabled" is false.
    static std::shared_ptr<Kyv_AISD_config_t> parseJson(const rapidjson::Value& value, int32_t sensorIndex);

    // Any thread. The values an AI-scene record holds before it reads the
    // document: algorithm 46, not enabled, 1000 ms between runs and the
    // thresholds of the scene rules.
    static void setDefaults(Kyv_AISD_config_t& record);
};

}  // namespace kyv
