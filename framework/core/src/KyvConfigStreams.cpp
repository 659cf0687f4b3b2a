// KyvConfig: stream registry, cameras, calibration, analysis parameter lists and full-frame matching.
#define LOG_TAG "KyvConfig"

#include "KyvConfig.h"

#include <utility>

#include "KyvAdvBuffer.h"
#include "KyvAlgParametersBase.h"
#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvCapabilities.h"
#include "KyvConfigRecords.h"
#include "KyvLog.h"
#include "KyvTime.h"

namespace kyv {

// ---- Stream registry.

void KyvConfig::addStream(const std::string& cameraId, Kyv_streamType_e type) {
    KYV_LOGD("%s: [%s] streamType=%d", __func__, cameraId.c_str(), type);
    std::lock_guard<std::mutex> lock(mLock);
    // Only the type is written, so a camera that is registered again keeps its stream mode. An
    // entry that streamEntryLocked made earlier stops counting against kMaxUnregisteredStreamModes
    // once it gets a real type here.
    mStreams[cameraId].streamType = type;  // a new entry starts in ZSL mode
}

// The stream mode goes with the entry, so a camera that is removed and added again is back in ZSL
// mode.
void KyvConfig::delStream(const std::string& cameraId) {
    KYV_LOGD("%s: [%s]", __func__, cameraId.c_str());
    std::lock_guard<std::mutex> lock(mLock);
    mStreams.erase(cameraId);
}

Kyv_streamType_e KyvConfig::getStreamTypeFromId(const std::string& cameraId) const {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mStreams.find(cameraId);
    return it == mStreams.end() ? KYV_STREAM_TYPE_NONE : it->second.streamType;
}

// Returns the first match in the order of mStreams, or an empty string when no entry has the type.
std::string KyvConfig::getCameraIdFromType(Kyv_streamType_e type) const {
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& [cameraId, stream] : mStreams) {
        if (stream.streamType == type) return cameraId;
    }
    return {};
}

std::vector<std::string> KyvConfig::getCameraIdList() const {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<std::string> ids;
    ids.reserve(mStreams.size());
    for (const auto& entry : mStreams) ids.push_back(entry.first);
    return ids;
}

bool KyvConfig::isDualCapable() const {
    std::lock_guard<std::mutex> lock(mLock);
    return isDualCapableLocked();
}

bool KyvConfig::isDualCapableLocked() const {
    bool color = false;
    bool aux = false;
    for (const auto& entry : mStreams) {
        color = color || entry.second.streamType == KYV_STREAM_TYPE_COLOR;
        aux = aux || entry.second.streamType == KYV_STREAM_TYPE_AUX;
    }
    return color && aux;
}

// False unless there are a color and an aux stream, an engine and a frame history. If the frame
// history reports dual, the stream modes don't matter. Otherwise they decide: with every entry in
// ZSL mode the answer is true, and one entry in KYV_STREAM_NON_ZSL makes it false.
bool KyvConfig::isDualActive() {
    bool nonZsl = false;
    {
        // The pair check and the scan of the modes share one hold, so both see the same registry.
        // isDualCapable() would lock mLock again, which a std::mutex doesn't allow.
        std::lock_guard<std::mutex> lock(mLock);
        if (!isDualCapableLocked()) return false;
        for (const auto& entry : mStreams) nonZsl = nonZsl || entry.second.streamMode == KyvStreamConfig_t::KYV_STREAM_NON_ZSL;
    }
    // The frame history is asked without the configuration mutex.
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return false;
    }
    if (!mEngine->hasFrameHistory()) {
        KYV_LOGE("%s: missing frame history", __func__);
        return false;
    }
    if (mEngine->isFrameHistoryDualActive()) return true;
    return !nonZsl;
}

bool KyvConfig::isZSLStreamMode() const {
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& entry : mStreams) {
        if (entry.second.streamMode == KyvStreamConfig_t::KYV_STREAM_NON_ZSL) return false;
    }
    return true;
}

std::string KyvConfig::getKeyStream() const {
    std::lock_guard<std::mutex> lock(mLock);
    return getKeyStreamLocked();
}

// Caller holds mLock. A color camera wins wherever it sits in the map; the first aux camera is the
// fallback, and with neither the result is empty.
std::string KyvConfig::getKeyStreamLocked() const {
    const std::string* aux = nullptr;
    for (const auto& [cameraId, stream] : mStreams) {
        if (stream.streamType == KYV_STREAM_TYPE_COLOR) return cameraId;
        if (aux == nullptr && stream.streamType == KYV_STREAM_TYPE_AUX) aux = &cameraId;
    }
    return aux != nullptr ? *aux : std::string();
}

// With a color and aux pair this is the aux camera. Without one it falls back to the key stream,
// so a lone color camera is its own alternate.
std::string KyvConfig::getAlternateStream() const {
    std::lock_guard<std::mutex> lock(mLock);
    if (isDualCapableLocked()) {
        for (const auto& [cameraId, stream] : mStreams) {
            if (stream.streamType == KYV_STREAM_TYPE_AUX) return cameraId;
        }
    }
    return getKeyStreamLocked();
}

// Caller holds mLock and must be done with the returned pointer before unlocking, since delStream
// can erase the entry. A missing id gets a new entry, even if the caller only wants to read. The
// cap keeps ids that were never registered from growing the map without end; entries with a real
// type aren't counted. Null means the cap is reached.
KyvStreamConfig_t* KyvConfig::streamEntryLocked(const std::string& cameraId) {
    auto it = mStreams.find(cameraId);
    if (it != mStreams.end()) return &it->second;
    size_t unregistered = 0;
    for (const auto& entry : mStreams) {
        if (entry.second.streamType == KYV_STREAM_TYPE_NONE) ++unregistered;
    }
    if (unregistered >= kMaxUnregisteredStreamModes) return nullptr;
    return &mStreams.emplace(cameraId, KyvStreamConfig_t{}).first->second;
}

void KyvConfig::setZSLStreamingMode(const std::string& cameraId, KyvStreamConfig_t::KyvStreamMode mode) {
    std::lock_guard<std::mutex> lock(mLock);
    KyvStreamConfig_t* stream = streamEntryLocked(cameraId);
    if (stream == nullptr) {
        KYV_LOGE("%s: [%s] %zu modes of unregistered cameras kept already, mode dropped", __func__,
                 cameraId.c_str(), kMaxUnregisteredStreamModes);
        return;
    }
    stream->streamMode = mode;
}

// A query for an unknown camera can add an entry for it. At the cap nothing is stored and the
// answer is ZSL, the mode a new entry starts in.
KyvStreamConfig_t::KyvStreamMode KyvConfig::getZSLStreamingMode(const std::string& cameraId) {
    std::lock_guard<std::mutex> lock(mLock);
    const KyvStreamConfig_t* stream = streamEntryLocked(cameraId);
    return stream != nullptr ? stream->streamMode : KyvStreamConfig_t::KYV_STREAM_ZSL;
}

// ---- Cameras.

std::shared_ptr<KyvCameraMetadata> KyvConfig::getCameraCharacteristics(const std::string& cameraId) const {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mCharacteristics.find(cameraId);
    return it == mCharacteristics.end() ? nullptr : it->second;
}

std::shared_ptr<KyvCapabilities> KyvConfig::getCapabilities(const std::string& imagerName) const {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mCapabilities.find(imagerName);
    if (it == mCapabilities.end()) {
        KYV_LOGE("%s: KYV Sensor config not found for sensorName=%s", __func__, imagerName.c_str());
        return nullptr;
    }
    return it->second;
}

// Joins type, mDefaultCameraId, a dash and name. Type and name start as the camera id and give way
// only to non-empty values of the first matching record. With a default id of "0", camera "2"
// gives "wide0-cam7" for a record of type "wide" under the key "cam7", and "20-2" without a
// record.
std::string KyvConfig::getCameraTypeInfo(const std::string& cameraId) const {
    std::lock_guard<std::mutex> lock(mLock);
    std::string type = cameraId;
    std::string name = cameraId;
    for (const auto& [imager, record] : mSensorConfigs) {
        if (record.cameraId != cameraId) continue;
        if (!record.cameraType.empty()) type = record.cameraType;
        if (!imager.empty()) name = imager;
        break;
    }
    return type + mDefaultCameraId + "-" + name;
}

// The timestamp source of the key camera picks the clock: elapsed realtime, which goes on counting
// in deep sleep, for 1, and uptime, which doesn't, for other values. Without characteristics it is
// elapsed realtime.
int64_t KyvConfig::getCurrentTimeNanos() const {
    std::shared_ptr<KyvCameraMetadata> characteristics;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // mLock is held already, hence the Locked variant. Without a key camera the id is empty
        // and the lookup normally finds nothing.
        auto it = mCharacteristics.find(getKeyStreamLocked());
        if (it != mCharacteristics.end()) characteristics = it->second;
    }
    uint8_t source = 1;  // realtime
    if (characteristics) characteristics->get(ANDROID_SENSOR_INFO_TIMESTAMP_SOURCE, source);
    if (source == 1) return elapsedRealtimeNano();
    // Whole milliseconds are scaled up, so the result moves in steps of 1,000,000 ns: 12345
    // becomes 12,345,000,000.
    return uptimeMillis() * 1000000;
}

bool KyvConfig::isDisplayFlashEnabledOnCamera(const std::string& cameraId) const {
    std::lock_guard<std::mutex> lock(mLock);
    const KyvSensorConfig_t* record = findRecordByCameraIdLocked(cameraId);
    return record != nullptr && record->stateMachineConfig && record->stateMachineConfig->displayFlashConfig.enable;
}

bool KyvConfig::allowDisplayFlashOverrideLL(const std::string& cameraId) const {
    std::lock_guard<std::mutex> lock(mLock);
    const KyvSensorConfig_t* record = findRecordByCameraIdLocked(cameraId);
    return record != nullptr && record->sceneClassifierConfig &&
           record->sceneClassifierConfig->displayFlashOverrideLL;
}

// ---- System camera calibration.

int KyvConfig::setSystemCameraCalibration(const uint8_t* data, int32_t length, const std::string& text, bool silent) {
    const std::shared_ptr<KyvSystemCameraCalibration> calibration = getSystemCameraCalibration();
    if (!calibration) {
        KYV_LOGE("%s: mSystemCameraCalibrationData is null", __func__);
        return KYV_OBJECT_MISSING;
    }
    // Set ahead of the data checks, so the flag changes even when the data is then refused.
    calibration->setSilent(silent);
    // Has to come before the casts to size_t, where a length of -1 would turn into a huge
    // allocation size. Null or empty data returns KYV_NO_MEMORY, the same code as a failed
    // allocation or copy.
    if (data == nullptr || length < 1) {
        KYV_LOGE("%s: otpCalibration NULL", __func__);
        return KYV_NO_MEMORY;
    }
    // The bytes are copied into a buffer of their own, so the caller may free data once the call
    // returns.
    auto buffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, static_cast<size_t>(length));
    if (buffer->getData() == nullptr || buffer->copyBuffer(data, static_cast<size_t>(length)) != 0) {
        KYV_LOGE("%s: otpCalibration NULL", __func__);
        return KYV_NO_MEMORY;
    }
    calibration->setCalibration(std::move(buffer), text);
    // A silent update stores the calibration but doesn't refresh the capabilities.
    if (silent) return KYV_OK;
    KYV_LOGD("%s: otp calibration %d bytes [%s]", __func__, length, text.c_str());
    updateCalibrationCapabilities();
    return KYV_OK;
}

void KyvConfig::updateCalibrationCapabilities() {
    std::shared_ptr<KyvSystemCameraCalibration> calibration;
    std::string sensorName;
    {
        // Both values are taken in one hold so that they belong together. The lock ends with this
        // block because getCapabilities() takes it again.
        std::lock_guard<std::mutex> lock(mLock);
        calibration = mSystemCameraCalibrationData;
        sensorName = mActiveSensorName;
    }
    if (!calibration) {
        KYV_LOGE("%s: Calibration Data not found", __func__);
        return;
    }
    std::shared_ptr<KyvCapabilities> capabilities = getCapabilities(sensorName);
    if (!capabilities) {
        KYV_LOGE("%s: Capabilities not found for sensorName %s", __func__, sensorName.c_str());
        return;
    }
    Kyv_DepthParams_t::updateCalibrationVersion(capabilities, calibration->getCalibrationText());
}

std::shared_ptr<KyvSystemCameraCalibration> KyvConfig::getSystemCameraCalibration() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSystemCameraCalibrationData;
}

// ---- Algorithm parameter lists.

void KyvConfig::getAnalysisParametersLocked(const char* caller, const KyvSensorConfig_t::AlgorithmList& list,
                                            const char* logFormat,
                                            std::vector<std::shared_ptr<const KyvAlgParametersBase>>& out,
                                            bool enabledOnly) {
    // Caller holds mLock. Records are appended to out in list order, without clearing it first. An
    // id without a record is skipped, and with enabledOnly also one whose activeMode is 0. For a
    // list A, B, C with no record for B and C at mode 0, enabledOnly adds A; without it A and C
    // are added.
    const KyvSensorConfig_t::AlgorithmMap& algorithms = activeRecordLocked().algorithmMap;
    for (Kyv_algorithms_e id : list) {
        auto it = algorithms.find(id);
        if (it == algorithms.end() || !it->second) continue;
        if (enabledOnly && it->second->activeMode.load() == 0) continue;
        out.push_back(it->second);
        if (logFormat != nullptr) KYV_LOGD(logFormat, caller, id);
    }
}

void KyvConfig::getBgAnalysisParameters(std::vector<std::shared_ptr<const KyvAlgParametersBase>>& out,
                                        bool enabledOnly) {
    std::lock_guard<std::mutex> lock(mLock);
    const auto list = activeRecordLocked().bgAnalysisList;
    getAnalysisParametersLocked(__func__, list, "%s: BgAnalysis running alg(%d)", out, enabledOnly);
}

void KyvConfig::getFgAnalysisParameters(std::vector<std::shared_ptr<const KyvAlgParametersBase>>& out,
                                        bool enabledOnly) {
    std::lock_guard<std::mutex> lock(mLock);
    const auto list = activeRecordLocked().fgAnalysisList;
    getAnalysisParametersLocked(__func__, list, "%s: FgAnalysis running alg(%d)", out, enabledOnly);
}

void KyvConfig::getLtAnalysisParameters(std::vector<std::shared_ptr<const KyvAlgParametersBase>>& out,
                                        bool enabledOnly) {
    std::lock_guard<std::mutex> lock(mLock);
    const auto list = activeRecordLocked().ltAnalysisList;
    getAnalysisParametersLocked(__func__, list, "%s: LtAnalysis running alg(%d)", out, enabledOnly);
}

void KyvConfig::getPreviewProcessParameters(std::vector<std::shared_ptr<const KyvAlgParametersBase>>& out,
                                            bool enabledOnly) {
    // The Bg, Fg and Lt getters append, while this one replaces the content of out. Clearing ahead
    // of the lock also means that a record released here for the last time is destroyed without
    // mLock held.
    out.clear();
    std::lock_guard<std::mutex> lock(mLock);
    const auto list = activeRecordLocked().previewList;
    getAnalysisParametersLocked(__func__, list, nullptr, out, enabledOnly);
}

void KyvConfig::getMlModelParameters(std::vector<std::shared_ptr<const KyvMlModelParametersBase>>& out,
                                     bool enabledOnly) {
    std::lock_guard<std::mutex> lock(mLock);
    const KyvSensorConfig_t& record = activeRecordLocked();
    for (Kyv_algorithms_e id : record.mlModelList) {
        auto it = record.modelMap.find(id);
        if (it == record.modelMap.end() || !it->second) continue;
        if (enabledOnly && it->second->activeMode.load() == 0) continue;
        out.push_back(it->second);
        KYV_LOGD("%s: ML FW running model(%d)", __func__, id);
    }
}

void KyvConfig::getParametersByID(std::shared_ptr<const KyvAlgParametersBase>& out, Kyv_algorithms_e id) {
    std::lock_guard<std::mutex> lock(mLock);
    const KyvSensorConfig_t::AlgorithmMap& algorithms = activeRecordLocked().algorithmMap;
    auto it = algorithms.find(id);
    // out is overwritten in both cases, with null for an unknown id, so no value from an earlier
    // call is left in it.
    out = it == algorithms.end() ? nullptr : it->second;
}

// ---- Blur level and BS bokeh.

int KyvConfig::getBlurLevel() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mBlurLevel;
}

// Hands out the object in the algorithm map itself, not a copy. The result is null when the entry
// is missing and also when it has another type. The reference taken under the lock keeps the
// record alive for the cast.
std::shared_ptr<Kyv_BSDepthEffectConfig_t> KyvConfig::getBSBokehConfig() {
    std::shared_ptr<KyvAlgParametersBase> record;
    {
        std::lock_guard<std::mutex> lock(mLock);
        const KyvSensorConfig_t::AlgorithmMap& algorithms = activeRecordLocked().algorithmMap;
        auto it = algorithms.find(KYV_ALGO_BS_DEPTH);
        if (it != algorithms.end()) record = it->second;
    }
    auto config = std::dynamic_pointer_cast<Kyv_BSDepthEffectConfig_t>(record);
    if (!config) KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: missing  parameters", __func__);
    return config;
}

void KyvConfig::setBSBokehConfig(const std::string& text) {
    std::lock_guard<std::mutex> lock(mLock);
    KyvSensorConfig_t::AlgorithmMap& algorithms = activeRecordLocked().algorithmMap;
    auto it = algorithms.find(KYV_ALGO_BS_DEPTH);
    if (it == algorithms.end()) return;
    // Captures copy the record they were given without this lock: a new
    // record takes the text, the one they hold stays as it was.
    if (const auto* config = dynamic_cast<const Kyv_BSDepthEffectConfig_t*>(it->second.get())) {
        // Starting from a copy carries the other settings over, and the text is set before the
        // record enters the map. Pointers handed out earlier by getBSBokehConfig() go on showing
        // the old text.
        auto replaced = std::make_shared<Kyv_BSDepthEffectConfig_t>(*config);
        replaced->mConfigFile = text;
        it->second = std::move(replaced);
    }
}

// ---- Edge and noise-reduction needs.

bool KyvConfig::fullFrameConfigNeedEdgeNr() {
    std::lock_guard<std::mutex> lock(mLock);
    return fullFrameConfigNeedEdgeNrLocked();
}

bool KyvConfig::fullFrameConfigNeedEdgeNrLocked() {
    // Caller holds mLock. An active camera that isn't in the registry uses the full-frame slot of
    // KYV_STREAM_TYPE_NONE.
    auto stream = mStreams.find(mActiveCameraId);
    const Kyv_streamType_e type = stream == mStreams.end() ? KYV_STREAM_TYPE_NONE : stream->second.streamType;
    const auto& fullFrame = activeRecordLocked().fullFrameConfig[type];
    // Without a full-frame configuration for the stream nothing asks for them.
    if (!fullFrame) return false;
    return fullFrame->captureRequest.edgeMode == 2 && fullFrame->captureRequest.noiseReductionMode == 2;
}

bool KyvConfig::needEdgeNrBySmId(Kyv_capture_features_e smId) {
    std::lock_guard<std::mutex> lock(mLock);
    return needEdgeNrBySmIdLocked(smId);
}

// Caller holds mLock. Three features have their own flag in the state machine section, read as
// false when there is no section. The others take the full-frame answer itself, so
// doesSmMatchToFullFrameLocked can't find an edge difference for them.
bool KyvConfig::needEdgeNrBySmIdLocked(Kyv_capture_features_e smId) {
    const Kyv_StateMachine_config_t* section = activeRecordLocked().stateMachineConfig.get();
    switch (smId) {
        case KYV_CAPTURE_DISPLAY_FLASH:
            return section != nullptr && section->displayFlashConfig.needEdgeNrApplied;
        case KYV_CAPTURE_SUPER_RESOLUTION:
            return section != nullptr && section->superResolutionConfig.needEdgeNrApplied;
        case KYV_CAPTURE_LOW_LIGHT_STACK:
            return section != nullptr && section->lowLightFrameStackConfig.needEdgeNrApplied;
        default:
            return fullFrameConfigNeedEdgeNrLocked();
    }
}

bool KyvConfig::needAeBySmId(Kyv_capture_features_e smId) const {
    return smId != KYV_CAPTURE_HDR;
}

bool KyvConfig::doesSmMatchToFullFrame(Kyv_capture_features_e smId) {
    std::lock_guard<std::mutex> lock(mLock);
    return doesSmMatchToFullFrameLocked(smId);
}

bool KyvConfig::doesSmMatchToFullFrameLocked(Kyv_capture_features_e smId) {
    const bool smNeedEdgeNr = needEdgeNrBySmIdLocked(smId);
    const bool smNeedAe = needAeBySmId(smId);
    const bool fullFrameHasEdgeNr = fullFrameConfigNeedEdgeNrLocked();
    KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: smId=0x%x smNeedEdgeNr=%d smNeedAe=%d fullFrameConfigHasEdgeNr=%d",
              "doesSmMatchToFullFrame", smId, smNeedEdgeNr, smNeedAe, fullFrameHasEdgeNr);
    // Equality is what counts: a feature without edge and noise reduction matches a full frame
    // that has none either. KYV_CAPTURE_HDR never matches, because needAeBySmId() is false for it.
    return smNeedEdgeNr == fullFrameHasEdgeNr && smNeedAe;
}

bool KyvConfig::isSettingMatchedForSceneFallback(const Kyv_scene_mode_params_t& params, float zoomRatio) {
    // Only a KYV_SCENE_FAST_NORMAL scene whose original type was another one needs the check; the
    // rest pass without locking.
    if (params.sceneType != KYV_SCENE_FAST_NORMAL || params.origSceneType == KYV_SCENE_FAST_NORMAL) return true;
    std::lock_guard<std::mutex> lock(mLock);
    Kyv_scene_mode_params_t fallback;
    Kyv_StateMachine_external_criteria_t criteria;
    criteria.zoomRatio = zoomRatio;
    // The actions are looked up for the original scene type at the given zoom. One action that
    // doesn't match the full frame gives false, and an empty list gives true.
    getCaptureActionModeLocked(params.origSceneType, fallback, criteria);
    for (const Kyv_state_machine_def_t& action : fallback.actions) {
        if (!doesSmMatchToFullFrameLocked(action.feature)) return false;
    }
    return true;
}

bool KyvConfig::isFrameHistPixelMetablockEnabled() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFrameHistPixelMetablockEnabled;
}

}  // namespace kyv
