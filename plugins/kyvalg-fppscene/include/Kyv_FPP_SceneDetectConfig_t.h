// Kyv_FPP_SceneDetectConfig_t: AI-scene record of the Face++ scene detector (algorithm 46, vendor 2) and its class-name table.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvAISceneLabels.h"
#include "KyvAlgExport.h"
#include "KyvSceneIndex.h"
#include "Kyv_AISD_config_t.h"

namespace kyv {

// The classes the Face++ detector reports, by name, with the AI scene each
// selects: the shared label table. The names are also the members of
// "confidenceThresholds".
inline const std::map<std::string, KyvSceneIndex_e>& sceneNameToIndexMap = gKyvAISceneLabels;

// Made by the framework's AI-scene parser when an imager's "ai-scene-detect"
// node holds "facepp-scene-detect" (and no "ss-aicamera"); then shared as a
// constant record with the Face++ detector's wrapper.
class KYV_ALG_EXPORT Kyv_FPP_SceneDetectConfig_t : public Kyv_AISD_config_t {
public:
    Kyv_FPP_SceneDetectConfig_t();
    ~Kyv_FPP_SceneDetectConfig_t() override;

    // The loading thread. The shared AI-scene keys, then the
    // "facepp-scene-detect" object (any other kind is refused); false when
    // any step fails. Values inside the objects may differ by imager.
    bool parseJsonDerived(const rapidjson::Value& node, int32_t sensorIndex) override;
    // Reads "vendor", "use-downscale", "ability", "fps", "dps", "use-snpe",
    // "bind-smallcpu" and the "confidenceThresholds" object of the Face++
    // object; false when one is missing or mistyped.
    bool parseFaceppJson(const rapidjson::Value& node, int32_t sensorIndex);
    // Reads one integer threshold per class name of sceneNameToIndexMap from a
    // "confidenceThresholds" object; true only when all were read.
    bool parseConfidenceThresholds(const rapidjson::Value& node, int32_t sensorIndex);

    bool useDownscale = false;          // "use-downscale": kept, not used by the detector
    int32_t faceppVendor = 0;           // "vendor" of the Face++ object: kept, not used by the detector
    // Class name to threshold in thousandths: a class is taken only when its
    // confidence lies above the threshold.
    std::map<std::string, int32_t> confidenceThresholds;
    int32_t ability = 0;                // "ability"
    int32_t fps = 0;                    // "fps"
    int32_t dps = 0;                    // "dps"
    bool useSnpe = false;               // "use-snpe"
    bool bindSmallCpu = false;          // "bind-smallcpu"
};

}  // namespace kyv
