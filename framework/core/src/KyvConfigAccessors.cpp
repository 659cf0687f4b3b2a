// KyvConfig: section accessors of the active imager, JPEG and auto-capture settings, debug masks.
#define LOG_TAG "KyvConfig"

#include "KyvConfig.h"

#include <utility>
#include <vector>

#include "KyvAlgParametersBase.h"
#include "KyvConfigRecords.h"
#include "KyvDebugGlobals.h"
#include "KyvLog.h"
#include "KyvProperties.h"
#include "KyvUtils.h"

namespace kyv {

namespace {

constexpr int kConfigAccessorsDebugMaskToggles = 2;
constexpr int kDebugMaskLtStats = 4;

}  // namespace

// ---- Sections of the active imager.

std::shared_ptr<const Kyv_fullFrame_config_t> KyvConfig::getFullFrameConfig(Kyv_streamType_e type) {
    // The slots are a fixed array indexed without a bounds check, so the range is tested first. A
    // valid type can still give an empty pointer when its slot was never filled.
    if (type < 0 || type >= KYV_STREAM_TYPE_COUNT) {
        KYV_LOGE("%s: invalid stream type %d", __func__, type);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mLock);
    return activeRecordLocked().fullFrameConfig[type];
}

// Like the other getters for the active imager, this copies the shared pointer under mLock. The
// caller keeps that record even if the active sensor changes or the section is replaced, so it
// should ask again to see a newer one.
std::shared_ptr<Kyv_sceneClassifier_config_t> KyvConfig::getSceneClassifierConfig() {
    std::lock_guard<std::mutex> lock(mLock);
    return activeRecordLocked().sceneClassifierConfig;
}

std::shared_ptr<Kyv_PreviewQueue_config_t> KyvConfig::getPreviewQueueConfig() {
    std::lock_guard<std::mutex> lock(mLock);
    return activeRecordLocked().previewQueueConfig;
}

std::shared_ptr<Kyv_StateMachine_config_t> KyvConfig::getStateMachineConfig() {
    std::lock_guard<std::mutex> lock(mLock);
    return activeRecordLocked().stateMachineConfig;
}

std::shared_ptr<Kyv_Mode_config_t> KyvConfig::getNormalModeConfig() {
    std::lock_guard<std::mutex> lock(mLock);
    return activeRecordLocked().normalModeConfig;
}

std::shared_ptr<Kyv_Mode_config_t> KyvConfig::getDualModeConfig() {
    std::lock_guard<std::mutex> lock(mLock);
    return activeRecordLocked().dualModeConfig;
}

std::shared_ptr<Kyv_Mode_config_t> KyvConfig::getDepthDualModeConfig() {
    std::lock_guard<std::mutex> lock(mLock);
    return activeRecordLocked().depthDualModeConfig;
}

std::shared_ptr<Kyv_Mode_config_t> KyvConfig::getZslDepthDualModeConfig() {
    std::lock_guard<std::mutex> lock(mLock);
    return activeRecordLocked().zslDepthDualModeConfig;
}

// Looks the imager up by camera id, independent of the active one. The pointer is copied while the
// record is still protected by mLock; an unknown id gives null, and so does a record without this
// section.
std::shared_ptr<Kyv_Mode_config_t> KyvConfig::getNormalModeConfig(const std::string& cameraId) {
    std::lock_guard<std::mutex> lock(mLock);
    const KyvSensorConfig_t* record = findRecordByCameraIdLocked(cameraId);
    return record != nullptr ? record->normalModeConfig : nullptr;
}

std::shared_ptr<Kyv_Mode_config_t> KyvConfig::getDualModeConfig(const std::string& cameraId) {
    std::lock_guard<std::mutex> lock(mLock);
    const KyvSensorConfig_t* record = findRecordByCameraIdLocked(cameraId);
    return record != nullptr ? record->dualModeConfig : nullptr;
}

std::shared_ptr<Kyv_Mode_config_t> KyvConfig::getDepthDualModeConfig(const std::string& cameraId) {
    std::lock_guard<std::mutex> lock(mLock);
    const KyvSensorConfig_t* record = findRecordByCameraIdLocked(cameraId);
    return record != nullptr ? record->depthDualModeConfig : nullptr;
}

std::shared_ptr<Kyv_Mode_config_t> KyvConfig::getZslDepthDualModeConfig(const std::string& cameraId) {
    std::lock_guard<std::mutex> lock(mLock);
    const KyvSensorConfig_t* record = findRecordByCameraIdLocked(cameraId);
    return record != nullptr ? record->zslDepthDualModeConfig : nullptr;
}

std::shared_ptr<const Kyv_Jpeg_config_t> KyvConfig::getJpegConfig() {
    std::lock_guard<std::mutex> lock(mLock);
    return mJpegConfig;
}

std::shared_ptr<KyvMlModelParametersBase> KyvConfig::getModelParams(Kyv_algorithms_e id) {
    std::lock_guard<std::mutex> lock(mLock);
    // The lookup inserts an empty entry for an unknown id, so a missing model is logged and
    // returned as null instead of failing.
    auto model = activeRecordLocked().modelMap[id];
    if (!model) KYV_LOGE("%s: missing model parameters: %d", __func__, id);
    return model;
}

std::shared_ptr<KyvAlgParametersBase> KyvConfig::getAlgDDMConfig() {
    std::lock_guard<std::mutex> lock(mLock);
    // The algorithm id is a device-wide choice, while the record found under it belongs to the
    // active imager.
    auto record = activeAlgorithmLocked(mDepthRenderAlgorithmId);
    if (!record) KYV_LOGE("%s: missing DDM config", __func__);
    return record;
}

std::shared_ptr<Kyv_QCClearSight_t> KyvConfig::getAlgClearSightConfig() {
    std::shared_ptr<KyvAlgParametersBase> record;
    {
        // The lock covers only the copy of the pointer; the cast and the error message need no
        // shared state.
        std::lock_guard<std::mutex> lock(mLock);
        record = activeAlgorithmLocked(KYV_ALGO_CLEARSIGHT);
    }
    // Gives null both when the record is absent and when it has another type, and both cases log
    // the same message.
    auto config = std::dynamic_pointer_cast<Kyv_QCClearSight_t>(record);
    if (!config) KYV_LOGE("%s: missing Kyv_QCClearSight_t config", __func__);
    return config;
}

std::shared_ptr<KyvAutoCaptureParameters> KyvConfig::getAutoCaptureParams() {
    std::shared_ptr<KyvParametersBase> record;
    {
        std::lock_guard<std::mutex> lock(mLock);
        record = activeParametersLocked(KYV_PARAMETERS_AUTO_CAPTURE);
    }
    auto parameters = std::dynamic_pointer_cast<KyvAutoCaptureParameters>(record);
    if (!parameters) KYV_LOGE("%s: missing auto-capture parameters", __func__);
    return parameters;
}

// Reports whether the active imager's section is enabled, not whether a trigger or a user mode is
// on. The local shared pointer keeps the record alive for the read after mLock is released.
bool KyvConfig::isAutoCaptureCapable() {
    std::shared_ptr<KyvParametersBase> record;
    {
        std::lock_guard<std::mutex> lock(mLock);
        record = activeParametersLocked(KYV_PARAMETERS_AUTO_CAPTURE);
    }
    auto parameters = std::dynamic_pointer_cast<KyvAutoCaptureParameters>(record);
    if (!parameters) {
        KYV_LOGE("%s: missing auto-capture parameters", __func__);
        return false;
    }
    return parameters->enable;
}

std::shared_ptr<Kyv_DebugParams_config_t> KyvConfig::getDebugParamsConfig() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDebugParams;
}

void KyvConfig::setJpegConfig(const Kyv_Jpeg_config_t& jpeg) {
    std::lock_guard<std::mutex> lock(mLock);
    // Settings are taken only when a JPEG record already exists; without one the call is ignored.
    if (!mJpegConfig) return;
    // The old record is replaced, never edited, so a thread that got it from getJpegConfig keeps a
    // consistent set of values.
    mJpegConfig = std::make_shared<const Kyv_Jpeg_config_t>(jpeg);
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_CONFIG_DUMP) != 0) mJpegConfig->DEBUG_logInfo();
}

void KyvConfig::setJpegOrientation(int32_t orientation) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mJpegConfig) return;
    // Copies the current record, changes one field and publishes the copy. The copy and the
    // publication share one lock, so a concurrent setJpegConfig cannot be lost in between.
    auto next = std::make_shared<Kyv_Jpeg_config_t>(*mJpegConfig);
    next->jpegOrientation = orientation;
    mJpegConfig = std::move(next);
}

// Applies the mode to every imager that has an auto-capture record, so the choice survives a
// sensor switch. For smiles the engine's background face analysis is switched first, before mLock
// is taken: off for KYV_MODE_OFF, on for any other mode.
void KyvConfig::setAutoCaptureParams(Kyv_autoCaptureType_e type, Kyv_Mode_e mode) {
    // Smiles are detected by the background face analysis.
    if (type == KYV_AUTO_CAPTURE_SMILE && mEngine != nullptr) {
        mEngine->setBgAnalysisEnabled(KYV_ALGO_BG_FACE_ANALYSIS, mode != KYV_MODE_OFF);
    }
    std::lock_guard<std::mutex> lock(mLock);
    for (auto& [name, record] : mSensorConfigs) {
        auto it = record.parametersMap.find(KYV_PARAMETERS_AUTO_CAPTURE);
        if (it == record.parametersMap.end()) continue;
        // The cast yields null for an empty entry as well as for another type, so both are passed
        // over.
        if (auto* parameters = dynamic_cast<KyvAutoCaptureParameters*>(it->second.get())) {
            parameters->setAutoCaptureParams(type, mode);
        }
    }
}

// ---- Debug masks.

void KyvConfig::setDebugParamsMode(int bitmask, int index) {
    // The decision is made under mLock but the engine is called after it is released, so the
    // engine call does not run with the configuration locked.
    bool forwardToLtStats = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mDebugParams) {
            KYV_LOGE("%s: missing debug parameters", __func__);
            return;
        }
        KYV_LOGD("%s: bitmask=0x%x, index=%d", __func__, bitmask, index);
        mDebugParams->setDebugParamMask(bitmask, index);
        const int old = mDebugParams->getOldDebugParamMask(index);
        // An unchanged mask has no further effect: no toggles, no engine call.
        if (bitmask != old) forwardToLtStats = handleDebugParamsChangeLocked(bitmask, old, index);
    }
    if (forwardToLtStats && mEngine != nullptr) mEngine->setLtStatsDebugOptions(bitmask & 0xff);
}

// Applies a mask change without recording it in mDebugParams, so it works without a session's
// debug object. The caller supplies the old mask and is responsible for it being right.
void KyvConfig::handleDebugParamsChange(int bitmask, int oldBitmask, int index) {
    bool forwardToLtStats = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        forwardToLtStats = handleDebugParamsChangeLocked(bitmask, oldBitmask, index);
    }
    if (forwardToLtStats && mEngine != nullptr) mEngine->setLtStatsDebugOptions(bitmask & 0xff);
}

// Returns true when the caller must forward the mask to the engine once mLock is free. That
// happens only for index 4 with a non-zero low byte: 0x1ff is forwarded as 0xff, while 0x100 is
// not forwarded.
bool KyvConfig::handleDebugParamsChangeLocked(int bitmask, int oldBitmask, int index) {
    KYV_LOGD("%s: bitmask=0x%x, oldbitmask=0x%x, index=%d", "handleDebugParamsChange", bitmask, oldBitmask, index);
    if (index == kConfigAccessorsDebugMaskToggles) {
        // Each toggle gets the new and old state of its own bit. Going from 0x1 to 0x6 passes
        // (false, true) for best shot and (true, false) for flash eye, and the flag below becomes
        // true from bit 0x4.
        toggleAlgoLocked((bitmask & 0x1) != 0, (oldBitmask & 0x1) != 0, KYV_ALGO_BEST_SHOT, false);
        toggleAlgoLocked((bitmask & 0x2) != 0, (oldBitmask & 0x2) != 0, KYV_ALGO_FLASH_EYE, false);
        mFrameHistPixelMetablockEnabled = (bitmask & 0x4) != 0;
        return false;
    }
    return index == kDebugMaskLtStats && (bitmask & 0xff) != 0;
}

int KyvConfig::getDebugParamsMode(int index) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mDebugParams) {
        KYV_LOGE("%s: missing debug parameters", __func__);
        return 0;
    }
    return mDebugParams->getDebugParamMask(index);
}

// Bits are only ever added: 0x1 followed by 0x4 leaves both set, and a mask of 0 returns at once
// instead of clearing. Selector 0 addresses the general log mask and 2 the ML one; selector 1
// belongs to the overload that takes a list of ids.
void KyvConfig::setDebugLogMask(int selector, int mask) {
    if (mask == 0) return;
    if (selector == 0) {
        gKyvLogDD.fetch_or(static_cast<uint32_t>(mask));
    } else if (selector == 2) {
        gKyvLogML.fetch_or(static_cast<uint32_t>(mask));
    } else {
        KYV_LOGD("%s: Invalid setting %d", __func__, selector);
    }
    KYV_LOGD("%s: Setting debug log %d:0x%x", __func__, selector, mask);
}

// Rebuilds the per-algorithm flags from the system property and the given ids together. Unlike the
// mask overload it starts from zero, so an id from an earlier call does not stay on unless it is
// named again.
void KyvConfig::setDebugLogMask(int selector, const std::vector<int>& ids) {
    if (selector != 1) {
        KYV_LOGD("%s: Invalid setting %d", __func__, selector);
        return;
    }
    for (auto& flag : gKyvAlgorithmDebugFlags) flag.store(0);
    std::string property = KyvProperties::get("debug.kyv.logad");
    if (property.empty()) property = "0";
    std::vector<int> selected;
    KyvUtils::parseNumStringToArray(property, " ,", selected);
    // Ids from the caller add to those of the property and do not replace them. With 5 from the
    // property and 3 from the caller, flags 5 and 3 are both set; duplicates are harmless.
    selected.insert(selected.end(), ids.begin(), ids.end());
    for (int id : selected) {
        // The ids come from a property and a caller, so those outside the flag array are ignored
        // instead of indexing past it.
        if (id >= 0 && id < KYV_ALGORITHM_DEBUG_FLAG_COUNT) gKyvAlgorithmDebugFlags[id].store(1);
    }
}

}  // namespace kyv
