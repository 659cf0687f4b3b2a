// KyvConfig: the configuration loader, from the product block of the document to one record per imager.
#define LOG_TAG "KyvConfig"

#include "KyvConfig.h"

#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include <rapidjson/document.h>

#include "KyvAlgParametersBase.h"
#include "KyvBackgroundEngineAlgorithms.h"
#include "KyvCapabilities.h"
#include "KyvConfigAlgorithmTable.h"
#include "KyvConfigRecords.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "KyvTime.h"
#include "KyvUtils.h"

namespace kyv {

namespace {

// Reads a JSON configuration document into this object: first the sections shared by the whole
// device, then one sensor record per imager name. loadConfiguration takes mLock and parses the
// text, loadProductLocked picks the product's block, and loadImagerLocked fills a record, with
// loadAlgorithmsLocked walking the algorithm table for it. The order matters, since the
// state-machine section must be read before the algorithms, and the background-service check needs
// both. Results go straight into the members, so a load that fails part way leaves what it had
// already stored.
constexpr const char* kLoad = "loadConfiguration";

// Looks up a required key of the product block; logs and answers null when absent.
const rapidjson::Value* requiredMember(const rapidjson::Value& device, const char* key) {
    if (!KyvJsonUtils::checkExists(device, key)) {
        KYV_LOGE("%s: Error: missing JSON value: %s", kLoad, key);
        return nullptr;
    }
    // The pointer leads into the parsed document and is valid only while that document lives, so
    // readers must not keep it.
    return &device.FindMember(key)->value;
}

// An optional key: null, silently, when absent.
const rapidjson::Value* optionalMember(const rapidjson::Value& device, const char* key) {
    // Null here means skip, not fail; callers must not treat it like the null of requiredMember.
    if (!KyvJsonUtils::checkExists(device, key)) return nullptr;
    return &device.FindMember(key)->value;
}

// Answers false so that a bool loader can log and leave in one return statement;
// loadProductLocked, which returns an int, ignores the answer and returns its own failure code.
bool failedReader(const char* callText) {
    KYV_LOGE("%s: Error: parse JSON in %s", kLoad, callText);
    return false;
}

// The state machines whose "bg-process-target" may name the background
// service, with the member of the state-machine section they read it from.
struct BgTargetMember {
    Kyv_capture_features_e feature;
    // Used only in the refusal messages; the flags themselves are found through feature. A wrong
    // key here would mislead the log but not change the check.
    const char* key;
};
// A state machine without a row here is not checked at all. Rows are tried in this order and the
// first refusal ends the check, so only one bad target is reported per load.
constexpr BgTargetMember kBgTargetMembers[] = {
        {KYV_CAPTURE_NORMAL, "normal"},
        {KYV_CAPTURE_HDR, "hdr"},
        {KYV_CAPTURE_FLASH, "flash"},
        {KYV_CAPTURE_LOW_LIGHT_STACK, "low-light-frame-stack"},
        {KYV_CAPTURE_BEST_SHOT, "bestshot"},
        {KYV_CAPTURE_LOW_LIGHT_FUSION, "lowlight-fusion"},
        {KYV_CAPTURE_DEPTH_RENDER, "depth-render"},
        {KYV_CAPTURE_RED_EYE, "flash-rec"},
        {KYV_CAPTURE_ENHANCE_NORMAL, "enhance-normal"},
        {KYV_CAPTURE_NORMAL_ON_DEMAND, "normal-onDemand"},
        {KYV_CAPTURE_SUPER_RESOLUTION, "super-resolution"},
        {KYV_CAPTURE_SF_BOKEH, "sf-bokeh"},
        {KYV_CAPTURE_DISPLAY_FLASH, "display-flash"},
        {KYV_CAPTURE_ZSL_DEPTH, "zsl-depth-render"},
        {KYV_CAPTURE_PSCS_FUSION, "pscs-fusion"},
        {KYV_CAPTURE_AUTO_CAPTURE, "auto-capture"},
        {KYV_CAPTURE_SLSI_SR_ON_DEMAND, "slsi-sr"},
        {KYV_CAPTURE_SUPER_NIGHT, "super-night"},
        {KYV_CAPTURE_SF_DEPTH, "sf-depth"},
        {KYV_CAPTURE_BLUR, "test-blur"},
};

// A state machine handed to the background service runs its chain there:
// the chain the capture decision keeps with the document's own modes (each
// algorithm with a record whose user and algorithm modes are on). The
// target is refused when that chain is empty or holds an algorithm the
// background engine does not run: the job would end without the picture.
// One line names the member, the key and the value.
bool checkBgServiceTargets(const KyvSensorConfig_t& record) {
    static constexpr const char* kFunction = "checkBgServiceTargets";
    const Kyv_StateMachine_config_t* section = record.stateMachineConfig.get();
    // Without a section there is no target to refuse. In a load this does not arise, since
    // loadImagerLocked has already given up when the section is empty.
    if (section == nullptr) return true;
    for (const BgTargetMember& member : kBgTargetMembers) {
        const Kyv_stateMachineSubConfig_t* flags = section->featureConfig(member.feature);
        // The ZSL depth render is switched by the depth render's flag and
        // takes its target from its own member.
        const Kyv_stateMachineSubConfig_t* target =
                member.feature == KYV_CAPTURE_ZSL_DEPTH ? &section->zslDepthRenderConfig : flags;
        // The null test must come first: for a feature without flags, target is that same null
        // pointer, except for the ZSL row. A disabled state machine may name the service freely,
        // as it runs nothing.
        if (flags == nullptr || !flags->enable || target->bgProcessTarget != KYV_BG_PROCESS_BG_SERVICE) continue;
        int32_t kept = 0;
        // Looked up with find, since the record is const and must not gain entries. A missing
        // chain counts as an empty one and is refused below.
        const auto chain = record.featureChainTable.find(member.feature);
        if (chain != record.featureChainTable.end()) {
            for (Kyv_algorithms_e id : chain->second) {
                const auto algorithm = record.algorithmMap.find(id);
                // The same test getCaptureActionModeLocked uses to keep an algorithm. If only one
                // of them changed, this check would judge a chain other than the one captured.
                if (algorithm == record.algorithmMap.end() || algorithm->second == nullptr ||
                    algorithm->second->userMode.load() == 0 || algorithm->second->algorithmMode.load() == 0) {
                    continue;
                }
                // Only kept algorithms are judged. In a chain of three where one has no record,
                // one is switched off and one is on and supported, kept ends at 1 and the target
                // is accepted, even if the switched-off one is unsupported.
                if (!kyvRunsInBackgroundEngine(id)) {
                    KYV_LOGE("%s: state-machine \"%s\": \"bg-process-target\": \"bg-service\" refused: algorithm %d "
                             "does not run in the background service",
                             kFunction, member.key, static_cast<int32_t>(id));
                    return false;
                }
                ++kept;
            }
        }
        if (kept == 0) {
            KYV_LOGE("%s: state-machine \"%s\": \"bg-process-target\": \"bg-service\" refused: no algorithm to run "
                     "in the background service",
                     kFunction, member.key);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string KyvConfig::stripProductVariant(const std::string& platformName) {
    // Cuts at the first underscore: "abc_x_y" gives "abc". Without an underscore find returns npos
    // and the whole name is kept; a name that starts with one gives an empty string.
    return platformName.substr(0, platformName.find('_'));
}

int KyvConfig::loadConfiguration(const std::string& platformName, const std::string& document,
                                 const KyvRegionProvider& regionProvider) {
    // Held for the whole load, including the calls to regionProvider made by an algorithm reader.
    // The provider must therefore not call back into a method that takes mLock.
    std::lock_guard<std::mutex> lock(mLock);
    // The load's own stopwatch, reported under the configuration's tag.
    const int64_t loadStart = systemTime(SYSTEM_TIME_MONOTONIC);
    // Starts as a failure, so a document that does not parse needs no assignment of its own.
    int result = KYV_CONFIG_FAILURE;
    {
        // The inner block destroys the document before the time is reported, so the figure
        // includes freeing it.
        rapidjson::Document root;
        Kyv_jsonParseOptions_t options;
        options.allowComments = true;
        Kyv_jsonParseError_t error;
        if (!KyvJsonUtils::parseDocument(document, root, options, error)) {
            // An extra line for the depth limit; the general parse error line follows in either
            // case.
            if (error.tooDeep) KYV_LOGE("%s: JSON nested deeper than %d", kLoad, options.maxDepth);
            KYV_LOGE("%s: failed to parse KYV configuration: err=%d at %zu", kLoad, error.code, error.offset);
        } else {
            result = loadProductLocked(platformName, root, regionProvider);
        }
    }
    // Nanoseconds divided down to whole milliseconds, with the rest dropped: 2,700,000 ns is
    // logged as 2 ms.
    KYV_LOGD("%s: Profiler time = %ld ms", kLoad,
             static_cast<long>((systemTime(SYSTEM_TIME_MONOTONIC) - loadStart) / 1000000));
    return result;
}

int KyvConfig::loadProductLocked(const std::string& platformName, const rapidjson::Value& root,
                                 const KyvRegionProvider& regionProvider) {
    // Variants of one platform share a block, because the document is searched by the stripped
    // name only.
    const std::string product = stripProductVariant(platformName);
    KYV_LOGD("%s: platform=%s, product=%s", kLoad, platformName.c_str(), product.c_str());
    if (!KyvJsonUtils::checkExists(root, product.c_str())) {
        KYV_LOGE("%s: Error: missing JSON value: %s", kLoad, product.c_str());
        return KYV_CONFIG_FAILURE;
    }
    const rapidjson::Value& device = root.FindMember(product.c_str())->value;
    // Checked before any key is looked up, because RapidJSON's FindMember may only be used on an
    // object.
    if (!device.IsObject()) {
        KYV_LOGE("%s: Failed to parse KYV configuration: Incorrect device type", kLoad);
        return KYV_CONFIG_FAILURE;
    }

    const rapidjson::Value* imagers = requiredMember(device, "imagers");
    if (imagers == nullptr) return KYV_CONFIG_FAILURE;
    std::vector<std::string> names;
    // A bad name does not stop the load; it only makes the final result a failure. This way the
    // log also shows problems in the imagers that can be read.
    bool badImagerName = false;
    // A value that is not an array leaves names empty: the device-wide sections are still read,
    // but no imager is.
    if (imagers->IsArray()) {
        for (const auto& entry : imagers->GetArray()) {
            if (!entry.IsString()) {
                KYV_LOGE("%s: imager name is not of type String", kLoad);
                badImagerName = true;
                // The skipped entry takes no place in names, so later imagers move up: for ["a",
                // 5, "b"], "b" is loaded with index 1.
                continue;
            }
            names.emplace_back(entry.GetString(), entry.GetStringLength());
        }
    }

    const rapidjson::Value* node = requiredMember(device, "face-utilities");
    if (node == nullptr) return KYV_CONFIG_FAILURE;
    mFaceUtilsConfig = Kyv_FaceUtils_config_t::parseJson(*node);
    if (!mFaceUtilsConfig) {
        failedReader("Kyv_FaceUtils_config_t::parseJson(device[\"face-utilities\"])");
        return KYV_CONFIG_FAILURE;
    }

    node = requiredMember(device, "sensor-data-type");
    if (node == nullptr) return KYV_CONFIG_FAILURE;
    // Has no result to check: a malformed section is logged at most and the load goes on.
    parseSensorDataJson(*node);

    node = requiredMember(device, "jpeg-configuration");
    if (node == nullptr) return KYV_CONFIG_FAILURE;
    // One JPEG record serves the whole device, so the imager index is fixed at 0.
    mJpegConfig = Kyv_Jpeg_config_t::parseJson(*node, 0);
    if (!mJpegConfig) {
        failedReader("Kyv_Jpeg_config_t::parseJson(device[\"jpeg-configuration\"],0)");
        return KYV_CONFIG_FAILURE;
    }

    node = requiredMember(device, "kyv-utils");
    if (node == nullptr) return KYV_CONFIG_FAILURE;
    // Kept rather than acted on, so that the imagers are still loaded when this section is bad; it
    // becomes the return value at the end.
    const int utilsResult = parseKyvUtilsParams(*node);

    for (size_t i = 0; i < names.size(); ++i) {
        // The first imager that fails ends the load, and the ones after it are not read.
        if (!loadImagerLocked(device, static_cast<int32_t>(i), names[i], regionProvider)) return KYV_CONFIG_FAILURE;
    }
    if (badImagerName) return KYV_CONFIG_FAILURE;
    return utilsResult;
}

bool KyvConfig::loadImagerLocked(const rapidjson::Value& device, int32_t index, const std::string& name,
                                 const KyvRegionProvider& regionProvider) {
    // One capabilities object is shared by this imager's records, which receive it before it is
    // published under the imager's name at the end.
    auto capabilities = std::make_shared<KyvCapabilities>();
    // Finds or creates the entry. If a name occurs twice in the list, the second pass writes over
    // the same record with its own index.
    KyvSensorConfig_t& record = mSensorConfigs[name];
    record.cameraId = std::to_string(index);

    // The loader's own per-imager key: a string for every imager index.
    const rapidjson::Value* node = requiredMember(device, "camera-type");
    if (node == nullptr) return false;
    // The order of the tests matters: the value must be known to be an array before its size is
    // asked, and the index known to be in range before the element is read.
    if (!node->IsArray() || static_cast<size_t>(index) >= node->Size() || !(*node)[index].IsString()) {
        KYV_LOGE("%s: camera-type holds no string for imager %d (%s)", kLoad, index, name.c_str());
        return false;
    }
    record.cameraType.assign((*node)[index].GetString(), (*node)[index].GetStringLength());

    if ((node = requiredMember(device, "fullframe-config")) == nullptr) return false;
    // Unlike the other sections, this one fills a member of the record in place and reports
    // success as a bool.
    if (!Kyv_fullFrame_config_t::parseJson(*node, index, record.fullFrameConfig)) {
        return failedReader(
            "Kyv_fullFrame_config_t::parseJson(device[\"fullframe-config\"], sensorIndex, sensorCfg.fullFrameConfig)");
    }

    if ((node = requiredMember(device, "scene-classifer")) == nullptr) return false;
    record.sceneClassifierConfig = Kyv_sceneClassifier_config_t::parseJson(*node, index);
    if (!record.sceneClassifierConfig) {
        return failedReader("Kyv_sceneClassifier_config_t::parseJson(device[\"scene-classifer\"], sensorIndex)");
    }
    record.sceneClassifierConfig->setCapabilities(capabilities);

    if ((node = requiredMember(device, "preview-queue")) == nullptr) return false;
    record.previewQueueConfig = Kyv_PreviewQueue_config_t::parseJson(*node, index);
    if (!record.previewQueueConfig) {
        return failedReader("Kyv_PreviewQueue_config_t::parseJson(device[\"preview-queue\"], sensorIndex)");
    }

    if ((node = requiredMember(device, "state-machine")) == nullptr) return false;
    // Must come before the algorithms and the target check below: one reads the ZSL depth flag
    // from this section, the other the background targets.
    record.stateMachineConfig = Kyv_StateMachine_config_t::parseJson(*node, index);
    if (!record.stateMachineConfig) {
        return failedReader("Kyv_StateMachine_config_t::parseJson(device[\"state-machine\"], sensorIndex)");
    }
    record.stateMachineConfig->setCapabilities(capabilities);

    // Each key is paired with a pointer to the member it fills, so one loop serves the four
    // sections. Adding a mode takes a new row only.
    const std::pair<const char*, std::shared_ptr<Kyv_Mode_config_t> KyvSensorConfig_t::*> modes[] = {
        {"normal-mode-config", &KyvSensorConfig_t::normalModeConfig},
        {"dual-mode-config", &KyvSensorConfig_t::dualModeConfig},
        {"depth-dual-mode-config", &KyvSensorConfig_t::depthDualModeConfig},
        {"zsl-depth-dual-mode-config", &KyvSensorConfig_t::zslDepthDualModeConfig},
    };
    for (const auto& [key, member] : modes) {
        if ((node = requiredMember(device, key)) == nullptr) return false;
        record.*member = Kyv_Mode_config_t::parseJson(*node, index);
        if (!(record.*member)) {
            // The text is built in a named string so that the pointer handed to failedReader stays
            // valid during the call.
            const std::string callText =
                std::string("Kyv_Mode_config_t::parseJson(device[\"") + key + "\"], sensorIndex)";
            return failedReader(callText.c_str());
        }
    }

    // Parameter records, by kind; each one is required.
    auto& parameters = record.parametersMap;
    if ((node = requiredMember(device, "flash")) == nullptr) return false;
    parameters[KYV_PARAMETERS_FLASH] = KyvFlashParameters::parseJson(*node, index);
    if (!parameters[KYV_PARAMETERS_FLASH]) {
        return failedReader("KyvFlashParameters::parseJson(device[\"flash\"], sensorIndex)");
    }
    if ((node = requiredMember(device, "cds-support")) == nullptr) return false;
    parameters[KYV_PARAMETERS_CDS] = KyvCdsParameters::parseJson(*node, index);
    if (!parameters[KYV_PARAMETERS_CDS]) {
        return failedReader("KyvCdsParameters::parseJson(device[\"cds-support\"], sensorIndex)");
    }
    if ((node = requiredMember(device, "machine-learning-training")) == nullptr) return false;
    parameters[KYV_PARAMETERS_ML_TRAINING] = KyvMLrnParameters::parseJson(*node, index);
    if (!parameters[KYV_PARAMETERS_ML_TRAINING]) {
        return failedReader("KyvMLrnParameters::parseJson(device[\"machine-learning-training\"], sensorIndex)");
    }
    if ((node = requiredMember(device, "machine-learning-models")) == nullptr) return false;
    parameters[KYV_PARAMETERS_MODELS] = KyvModelParameters::parseJson(*node, index);
    if (!parameters[KYV_PARAMETERS_MODELS]) {
        return failedReader("KyvModelParameters::parseJson(device[\"machine-learning-models\"], sensorIndex)");
    }
    // The only parameter record with no key in the document, hence no lookup before it.
    parameters[KYV_PARAMETERS_LOCATION] = KyvLocationParameters::create();
    if (!parameters[KYV_PARAMETERS_LOCATION]) return failedReader("KyvLocationParameters::create()");
    if ((node = requiredMember(device, "auto-capture")) == nullptr) return false;
    parameters[KYV_PARAMETERS_AUTO_CAPTURE] = KyvAutoCaptureParameters::parseJson(*node, index);
    if (!parameters[KYV_PARAMETERS_AUTO_CAPTURE]) {
        return failedReader("KyvAutoCaptureParameters::parseJson(device[\"auto-capture\"], sensorIndex)");
    }
    for (auto& [kind, parameter] : parameters) {
        // Done in one pass after the last parameter is stored; a record added to the map below
        // this loop would miss its capabilities.
        if (parameter) parameter->setCapabilities(capabilities);
    }

    if (!loadAlgorithmsLocked(device, index, record, regionProvider)) return false;
    // Needs the algorithm records just loaded, because the modes in them decide which part of a
    // chain counts.
    if (!checkBgServiceTargets(record)) return false;

    // One focus record for the device: the last imager's reading stays.
    if ((node = requiredMember(device, "focus-config")) == nullptr) return false;
    // Replaced for each imager, so with three imagers the record read with index 2 stays, along
    // with that imager's capabilities.
    mFocusConfig = Kyv_Focus_config_t::parseJson(*node, index);
    if (!mFocusConfig) return failedReader("Kyv_Focus_config_t::parseJson(device[\"focus-config\"], sensorIndex)");
    mFocusConfig->setCapabilities(capabilities);

    for (auto& [id, algorithm] : record.algorithmMap) {
        // The algorithm table files empty results too, so null entries are normal here.
        if (algorithm) algorithm->setCapabilities(capabilities);
    }

    if ((node = optionalMember(device, "ml-model-inception-v3")) != nullptr) {
        // An empty model record is stored without ending the load; the loop after the last model
        // skips it.
        record.modelMap[KYV_ALGO_ML_INCEPTION] = KyvMlModelInceptionParameters::parseJson(*node, index);
    }
    if ((node = optionalMember(device, "ml-model-ssd-mobilenet-v1")) != nullptr) {
        record.modelMap[KYV_ALGO_ML_SSD_MOBILENET] = KyvMlModelSsdMobilenetParameters::parseJson(*node, index);
    }
    if ((node = optionalMember(device, "ml-model-ssdlite-mobilenet-v2-hands")) != nullptr) {
        record.modelMap[KYV_ALGO_ML_HANDS] = KyvMlModelHandsSsdParameters::parseJson(*node, index);
    }
    if ((node = requiredMember(device, "ml-model-gesture-mv1")) == nullptr) return false;
    // Here only the key is required. If the reader returns an empty record, the load still
    // succeeds, unlike for the parameter records above.
    record.modelMap[KYV_ALGO_ML_GESTURE] = KyvMlModelGestureMV1Parameters::parseJson(*node, index);
    for (auto& [id, model] : record.modelMap) {
        if (model) model->setCapabilities(capabilities);
    }

    // The last step, so an imager that failed on the way gets no new capabilities entry.
    mCapabilities[name] = std::move(capabilities);
    return true;
}

bool KyvConfig::loadAlgorithmsLocked(const rapidjson::Value& device, int32_t index, KyvSensorConfig_t& record,
                                     const KyvRegionProvider& regionProvider) {
    auto& algorithms = record.algorithmMap;
    // Without ZSL depth rendering no device qualifies for dual-stream depth
    // with a depth-render record.
    const bool zslDepth = record.stateMachineConfig && record.stateMachineConfig->zslDepthRenderConfig.enable;

    for (const KyvAlgorithmRow_t& row : kyvAlgorithmRows()) {
        const rapidjson::Value* node = row.required ? requiredMember(device, row.key) : optionalMember(device, row.key);
        if (node == nullptr) {
            if (row.required) return false;
            // An absent optional key files nothing, not even an empty entry, and the row's extra
            // step is not run.
            continue;
        }
        // Each row must list at least one id, because front() on an empty list is undefined.
        KyvAlgorithmReadArgs_t args{index, row.ids.front(), regionProvider};
        if (row.copier != nullptr) {
            // Read once and copied for the other ids. For "beauty-shot" the reader fills the first
            // id and the copier the two after it; for the FotoNation row this keeps the region
            // from being asked twice.
            const auto source = row.reader(*node, args);
            algorithms[row.ids.front()] = source;
            for (size_t i = 1; i < row.ids.size(); ++i) {
                algorithms[row.ids[i]] = source ? row.copier(*source, row.ids[i]) : nullptr;
            }
        } else {
            for (Kyv_algorithms_e id : row.ids) {
                // Set before each call because readers use it: the "morpho-image-refiner" reader
                // picks a different part of the section for each of its two ids.
                args.id = id;
                algorithms[id] = row.reader(*node, args);
            }
        }

        for (Kyv_algorithms_e id : row.ids) {
            // The entry surely exists, since the code above has just filed one for each id of the
            // row, if only an empty one.
            const auto& filed = algorithms[id];
            switch (row.step) {
                case KyvAlgorithmRow_t::KYV_ROW_FILE:
                    break;
                // The id belongs to the whole device, not to the imager, so a later imager can
                // replace it. An empty record leaves the earlier choice in place.
                case KyvAlgorithmRow_t::KYV_ROW_RT_BOKEH:
                    // The last non-empty record of 29, 30, 31 decides.
                    if (filed) mRTBokehAlgorithmId = id;
                    break;
                case KyvAlgorithmRow_t::KYV_ROW_DEPTH_RENDER:
                    // The cast gives null both for an empty record and for one that is not a depth
                    // record, so either leaves the chosen id alone. When both depth-render rows
                    // give a record, "arcsoft-depth-render" wins, as it is read second.
                    if (auto* depth = dynamic_cast<Kyv_DepthParams_t*>(filed.get())) {
                        mDepthRenderAlgorithmId = id;
                        if (!zslDepth) depth->minRamSizeSupportDualStreamDepth = INT_MAX;
                    }
                    break;
                case KyvAlgorithmRow_t::KYV_ROW_REQUIRED_RECORD:
                    // Ends the walk at once, so the rows after this one are not read for this
                    // imager.
                    if (!filed) return failedReader(row.callText);
                    break;
            }
        }
    }
    return true;
}

void KyvConfig::parseSensorDataJson(const rapidjson::Value& node) {
    static constexpr const char* kFunction = "parseSensorDataJson";
    // On each early return the member keeps the value it had before; nothing is reset to a
    // default.
    if (!node.IsObject()) {
        KYV_LOGD("%s: Object type expected but not found", kFunction);
        return;
    }
    auto member = node.FindMember("use-game-rotation-vector");
    if (member == node.MemberEnd()) return;
    if (!member->value.IsBool()) {
        KYV_LOGD("%s: bool type expected but not found", kFunction);
        return;
    }
    mUseGameRotationVector = member->value.GetBool();
}

int KyvConfig::parseKyvUtilsParams(const rapidjson::Value& node) {
    static constexpr const char* kFunction = "parseKyvUtilsParams";
    // Any whole number of the signed 64-bit range; the second is read only
    // after the first. A member that is missing or is not one gets a line
    // naming it before the line below.
    const auto wholeNumber = [&node](const char* key, int64_t& out) {
        if (!KyvJsonUtils::checkExists(node, key)) {
            KYV_LOGE("%s: Error: missing JSON value: %s", kFunction, key);
            return false;
        }
        const rapidjson::Value& value = node.FindMember(key)->value;
        // Numbers written with a fraction are refused, even 5.0, which RapidJSON holds as a
        // double. So is 9223372036854775808, one past the largest signed 64-bit value.
        if (!value.IsInt64()) {
            KYV_LOGE("%s: \"%s\" is not a valid %s", kFunction, key, "whole number");
            return false;
        }
        // Written only on success, so the caller must look at the result before using the value.
        out = value.GetInt64();
        return true;
    };
    // Only logs and does not return; the result is still decided by the two reads below.
    if (!node.IsObject()) KYV_LOGE("%s: \"%s\" is not a valid %s", kFunction, "kyv-utils", "object");
    int64_t value = 0;
    if (wholeNumber("sw-jpeg-per-image-overhead-ns", value)) {
        // Stored before the second key is tried, so the new overhead stays in force even when the
        // factor is bad and the call fails. Both values are statics of KyvUtils, shared by the
        // whole process.
        KyvUtils::sSwJpegPerImageOverheadNanoSec.store(value);
        if (wholeNumber("sw-jpeg-per-pixel-factor-ns", value)) {
            KyvUtils::sSwJpegNanoSecPerPixelFactor.store(value);
            return KYV_OK;
        }
    }
    KYV_LOGE("%s: bad json parse for KyvUtils params.", kFunction);
    return KYV_CONFIG_FAILURE;
}

}  // namespace kyv
