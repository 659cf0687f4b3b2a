// KyvSensorConfig_t and KyvSceneFeatureConfig_t: one imager's configuration record with its default capture tables.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KyvAlgorithmIds.h"
#include "KyvCaptureFeatures.h"
#include "KyvModes.h"
#include "KyvStreamTypes.h"

namespace kyv {

class KyvAlgParametersBase;
class KyvParametersBase;
class KyvMlModelParametersBase;
class Kyv_fullFrame_config_t;
class Kyv_sceneClassifier_config_t;
struct Kyv_PreviewQueue_config_t;
class Kyv_StateMachine_config_t;
struct Kyv_Mode_config_t;

// One entry of a scene type's list: which state machine to build, its output
// slot and its priority within the slot. State machines sharing a slot form one
// master/slave group; within it a state machine follows the first one (in list
// order) of strictly higher priority.
struct KyvSceneFeatureConfig_t {
    Kyv_capture_features_e stateMachine = KYV_CAPTURE_NONE;
    Kyv_shotSlot_e shotSlot = KYV_SHOT_SLOT_DFLT;
    int32_t priority = 0;
};

inline bool operator==(const KyvSceneFeatureConfig_t& a, const KyvSceneFeatureConfig_t& b) {
    return a.stateMachine == b.stateMachine && a.shotSlot == b.shotSlot && a.priority == b.priority;
}

// Everything the engine knows about one imager: its parsed sections, parameter,
// algorithm and model records, and the default tables that decide how a scene
// is captured. A plain record owned by value by KyvConfig, which guards every
// access to it with its configuration mutex; the records it points to are
// shared with their readers.
struct KyvSensorConfig_t {
    using ParametersMap = std::unordered_map<Kyv_parameters_e, std::shared_ptr<KyvParametersBase>>;
    using AlgorithmMap = std::unordered_map<Kyv_algorithms_e, std::shared_ptr<KyvAlgParametersBase>>;
    using ModelMap = std::unordered_map<Kyv_algorithms_e, std::shared_ptr<KyvMlModelParametersBase>>;
    using SceneTable = std::unordered_map<Kyv_scene_type_features_e, std::vector<KyvSceneFeatureConfig_t>>;
    using ChainTable = std::unordered_map<Kyv_capture_features_e, std::vector<Kyv_algorithms_e>>;
    using AlgorithmList = std::vector<Kyv_algorithms_e>;

    // Texts and references empty, maps empty, tables and lists filled with
    // their defaults.
    KyvSensorConfig_t();
    ~KyvSensorConfig_t();
    KyvSensorConfig_t(const KyvSensorConfig_t&) = delete;
    KyvSensorConfig_t& operator=(const KyvSensorConfig_t&) = delete;
    KyvSensorConfig_t(KyvSensorConfig_t&&) = default;
    KyvSensorConfig_t& operator=(KyvSensorConfig_t&&) = default;

    // Camera id of the imager: the loader writes the imager index, the
    // sensor information of a session may replace it.
    std::string cameraId;
    // The imager's "camera-type" text.
    std::string cameraType;
    // Full-frame settings indexed by Kyv_streamType_e; the document fills
    // entries 2 (colour) and 3 (aux).
    std::array<std::shared_ptr<const Kyv_fullFrame_config_t>, KYV_STREAM_TYPE_COUNT> fullFrameConfig;
    std::shared_ptr<Kyv_sceneClassifier_config_t> sceneClassifierConfig;
    std::shared_ptr<Kyv_PreviewQueue_config_t> previewQueueConfig;
    std::shared_ptr<Kyv_StateMachine_config_t> stateMachineConfig;
    std::shared_ptr<Kyv_Mode_config_t> normalModeConfig;
    std::shared_ptr<Kyv_Mode_config_t> dualModeConfig;
    std::shared_ptr<Kyv_Mode_config_t> depthDualModeConfig;
    std::shared_ptr<Kyv_Mode_config_t> zslDepthDualModeConfig;

    // Flash, CDS, training, location, model and auto-capture parameters.
    ParametersMap parametersMap;
    // One record per algorithm id; an id may map to an empty reference, which
    // reads like a missing algorithm.
    AlgorithmMap algorithmMap;
    // Model records under ids 48 to 51.
    ModelMap modelMap;

    // State machines to build per scene type (18 entries).
    SceneTable sceneFeatureTable;
    // Default algorithm chain per capture feature (30 entries, 0 to 29).
    ChainTable featureChainTable;

    AlgorithmList bgAnalysisList;
    AlgorithmList fgAnalysisList;
    AlgorithmList ltAnalysisList;
    AlgorithmList mlModelList;
    AlgorithmList previewList;
    // Algorithms whose algorithm mode follows the face state.
    AlgorithmList faceAlgorithmList;
    // Analysis switched off in depth scenes, and in low-light scenes on dual streams.
    AlgorithmList depthSceneBgOffList;
    AlgorithmList dualLowLightBgOffList;
    AlgorithmList depthSceneFgOffList;
};

}  // namespace kyv
