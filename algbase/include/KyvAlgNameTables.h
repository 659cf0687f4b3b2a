// The contract's shared name tables: scene-type names, result texts, model ids by name, model algorithm ids.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "KyvAlgorithmIds.h"
#include "KyvCaptureFeatures.h"
#include "KyvModelIds.h"

namespace kyv {

// The tables are inline variables: each library that includes this header
// builds them while it loads, before any global defined after the include in
// any of its files, and destroys them when it unloads. They never change, so
// any thread may read them without a lock. Look entries up with find() (or
// count()), never with operator[], which would insert.

// Printed names of the scene types. 32768, 65536 and 131072 have no name.
inline const std::unordered_map<Kyv_scene_type_features_e, std::string> sSceneFeatureNames{
    {KYV_SCENE_NORMAL, "NORMAL"},
    {KYV_SCENE_HDR, "HDR"},
    {KYV_SCENE_FLASH, "FLASH"},
    {KYV_SCENE_LOW_LIGHT, "LL"},
    {KYV_SCENE_FUSION, "FUSION"},
    {KYV_SCENE_FUSION_LOW_LIGHT, "FUSION_LL"},
    {KYV_SCENE_DEPTH, "DEPTH"},
    {KYV_SCENE_ZSL_DEPTH, "ZSL_DEPTH"},
    {KYV_SCENE_FAST_NORMAL, "FAST_NORMAL"},
    {KYV_SCENE_ZODARIZE, "ZODARIZE"},
    {KYV_SCENE_SUPER_RESOLUTION, "SR"},
    {KYV_SCENE_SF_BOKEH, "SF_BOKEH"},
    {KYV_SCENE_DISPLAY_FLASH, "DISPLAY_FLASH"},
    {KYV_SCENE_PSCS_FUSION, "PSCS FUSION"},
    {KYV_SCENE_AUTO_CAPTURE, "AUTO_CAPTURE"},
};

// Text of a result code without an entry in sAlgResultText.
inline constexpr const char* KYV_ALG_RESULT_UNKNOWN_TEXT = "AlgResult: UNKNOWN_ERROR";

// Texts of the named framework results (Kyv_status_e).
inline const std::unordered_map<uint32_t, const char*> sAlgResultText{
    {0, "AlgResult: OK"},
    {8, "AlgResult: KYV_OBJECT_MISSING"},
    {2, "AlgResult: INVALID_OPERATION"},
    {1, "AlgResult: NO_MEMORY"},
    {5, "AlgResult: INCOMPATIBLE_LIBRARY"},
    {9, "AlgResult: ALG_WARNING"},
    {10, "AlgResult: CANCELED"},
    {17, "AlgResult: CONDITIONALLY_FAILED"},
};

// Model ids by model name; names compare exactly (case matters).
inline const std::unordered_map<std::string, Kyv_Model_e> sModelIdByName{
    {"Unknown", KYV_MODEL_NONE},
    {"Inception", KYV_MODEL_IMAGE_CLASSIFICATION},
    {"Ssdmobilenet", KYV_MODEL_OBJECT_DETECTION},
    {"Handsssd", KYV_MODEL_HAND_DETECTION},
    {"Gesture_mv1", KYV_MODEL_GESTURE},
};

// The algorithm id that runs each model.
inline const std::unordered_map<Kyv_Model_e, Kyv_algorithms_e> sModelAlgorithmIds{
    {KYV_MODEL_NONE, KYV_ALGO_NONE},
    {KYV_MODEL_IMAGE_CLASSIFICATION, KYV_ALGO_ML_INCEPTION},
    {KYV_MODEL_OBJECT_DETECTION, KYV_ALGO_ML_SSD_MOBILENET},
    {KYV_MODEL_HAND_DETECTION, KYV_ALGO_ML_HANDS},
    {KYV_MODEL_GESTURE, KYV_ALGO_ML_GESTURE},
};

}  // namespace kyv
