// KyvConfig: construction, shared lookups of the imager records, and the camera session.
#define LOG_TAG "KyvConfig"

#include "KyvConfig.h"

#include <cstring>
#include <unordered_map>
#include <utility>

#include <rapidjson/document.h>

#include "KyvAlgParametersBase.h"
#include "KyvCameraMetadata.h"
#include "KyvCapabilities.h"
#include "KyvConfigRecords.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "KyvVendorTagId.h"

namespace kyv {

namespace {

// The bytes of a vendor-tag text up to its first NUL.
std::string textUpToNul(const std::vector<uint8_t>& bytes) {
    // The scan is bounded by the vector size, so bytes without a terminator are taken whole. For
    // 'a', 'b', 0, 'c' the length stops at 2 and the text is "ab".
    size_t length = 0;
    while (length < bytes.size() && bytes[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

// A JSON string's text up to its first NUL.
std::string jsonTextUpToNul(const rapidjson::Value& value) {
    // A JSON string may contain an escaped NUL, so its stored length can exceed its C-string
    // length. Cutting at the first NUL keeps the names comparable with those built from vendor-tag
    // bytes.
    return std::string(value.GetString(), strnlen(value.GetString(), value.GetStringLength()));
}

}  // namespace

// The engine may be null: setAutoCaptureParams and the debug-mask methods test it before calling,
// and they make those calls without holding mLock.
KyvConfig::KyvConfig(KyvConfigEngineIntf* engine) : mEngine(engine) {}

KyvConfig::~KyvConfig() = default;

// ---- Lookups (mLock held).

KyvSensorConfig_t& KyvConfig::activeRecordLocked() {
    // operator[] creates a default record when the active name is unknown, so the reference is
    // always valid but its sections may be empty. This insertion is why callers need mLock even
    // for what looks like a read.
    return mSensorConfigs[mActiveSensorName];
}

std::shared_ptr<KyvAlgParametersBase> KyvConfig::activeAlgorithmLocked(Kyv_algorithms_e id) {
    // Adds an empty entry when the algorithm is absent, so callers must test the returned pointer.
    // The copy keeps the record alive after mLock is released.
    return activeRecordLocked().algorithmMap[id];
}

std::shared_ptr<KyvParametersBase> KyvConfig::activeParametersLocked(Kyv_parameters_e kind) {
    return activeRecordLocked().parametersMap[kind];
}

// Visits the algorithm's record on every imager that has a non-empty one, not just the active
// imager. The visitor runs with mLock held, and std::mutex is not recursive, so it must not call a
// KyvConfig method that takes the lock.
void KyvConfig::forEachAlgorithmLocked(Kyv_algorithms_e id, const AlgorithmVisitor& visit) {
    for (auto& [name, record] : mSensorConfigs) {
        auto it = record.algorithmMap.find(id);
        if (it == record.algorithmMap.end() || !it->second) continue;
        visit(name, *it->second);
    }
}

// Returns the first record with this camera id, or null. The pointer leads into mSensorConfigs and
// may be used only while mLock is held; callers copy the shared pointer they need before releasing
// it.
const KyvSensorConfig_t* KyvConfig::findRecordByCameraIdLocked(const std::string& cameraId) const {
    for (const auto& [name, record] : mSensorConfigs) {
        if (record.cameraId == cameraId) return &record;
    }
    return nullptr;
}

// ---- Device-wide records.

std::shared_ptr<Kyv_FaceUtils_config_t> KyvConfig::getFaceUtilsConfig() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFaceUtilsConfig;
}

std::shared_ptr<Kyv_Focus_config_t> KyvConfig::getFocusConfig() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFocusConfig;
}

bool KyvConfig::useGameRotationVector() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mUseGameRotationVector;
}

Kyv_algorithms_e KyvConfig::getRTBokehAlgorithmId() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRTBokehAlgorithmId;
}

Kyv_algorithms_e KyvConfig::getDepthRenderAlgorithmId() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDepthRenderAlgorithmId;
}

// ---- Camera session.

std::string KyvConfig::getSensorName() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mActiveSensorName;
}

std::string KyvConfig::getSessionCameraId() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mActiveCameraId;
}

// Stores the camera characteristics, assigns camera ids to the imager records, picks the active
// record, resets its dynamic parameters and renews the debug and calibration objects. The order
// matters, because the fallback by camera id depends on the ids assigned just before. A failed
// start returns before the resets, but the characteristics and camera ids stored by then stay in
// place.
int KyvConfig::startSession(const std::string& cameraId, const std::shared_ptr<KyvCameraMetadata>& characteristics,
                            const std::string& defaultCameraId, const std::string& sensorInfoJson,
                            const std::map<std::string, std::shared_ptr<KyvCameraMetadata>>& otherCameras) {
    // What the session replaces is released after the mutex.
    std::shared_ptr<KyvCameraMetadata> previousCharacteristics = characteristics;
    std::vector<std::shared_ptr<KyvCameraMetadata>> previousOthers;
    std::shared_ptr<Kyv_DebugParams_config_t> previousDebugParams;
    std::shared_ptr<KyvSystemCameraCalibration> previousCalibration;
    // Declared after the previous* locals, so it is destroyed first: the mutex is free before the
    // old objects lose their references.
    std::lock_guard<std::mutex> lock(mLock);
    // The swap puts the new characteristics into the map and leaves the replaced ones in the
    // local, to be released at the end.
    mCharacteristics[cameraId].swap(previousCharacteristics);
    for (const auto& [otherId, otherCharacteristics] : otherCameras) {
        // The session camera's own entry was just written, so a second one under the same id is
        // refused. Empty ids and null characteristics are skipped too, and the remaining cameras
        // are still stored.
        if (otherId.empty() || otherId == cameraId || otherCharacteristics == nullptr) {
            KYV_LOGE("%s: no characteristics kept for camera \"%s\" beside cameraId=%s", __func__, otherId.c_str(),
                     cameraId.c_str());
            continue;
        }
        std::shared_ptr<KyvCameraMetadata>& entry = mCharacteristics[otherId];
        // The old pointer is moved out before the assignment; otherwise the assignment could drop
        // its last reference under mLock.
        previousOthers.push_back(std::move(entry));
        entry = otherCharacteristics;
    }
    mActiveCameraId = cameraId;
    mDefaultCameraId = defaultCameraId;

    std::vector<uint8_t> sensorNameBytes;
    if (characteristics) characteristics->getVector(KYV_VENDOR_TAG_SENSOR_NAME, sensorNameBytes);

    // Must run before the search by camera id below, which compares against the ids this call
    // writes into the records.
    populateCameraIdsLocked(sensorInfoJson);

    if (!sensorNameBytes.empty()) {
        // Record names are the tag's text with the default camera id appended: the text "abc" with
        // default id "0" selects the record "abc0". The default id is used here, not the session's
        // cameraId.
        mActiveSensorName = textUpToNul(sensorNameBytes) + defaultCameraId;
        KYV_LOGD("%s: get sensor name:{%s}", __func__, mActiveSensorName.c_str());
    } else {
        const std::string* found = nullptr;
        for (const auto& [name, record] : mSensorConfigs) {
            if (record.cameraId == cameraId) {
                found = &name;
                break;
            }
        }
        if (found == nullptr) {
            KYV_LOGE("%s: No sensor name found for cameraId=%s, aborting", __func__, cameraId.c_str());
            mActiveSensorName.clear();
            return KYV_FAILED;
        }
        // Without the vendor tag, the name of the first record carrying this camera id is taken as
        // it stands, with nothing appended.
        mActiveSensorName = *found;
        KYV_LOGE("%s: Sensor name vendor tag missing for cameraId=%s, using default=%s", __func__, cameraId.c_str(),
                 mActiveSensorName.c_str());
    }

    // Only a record that the document declared carries the sections a session
    // needs; the default records that lookups create for unknown names do not.
    auto it = mSensorConfigs.find(mActiveSensorName);
    if (it == mSensorConfigs.end() || !it->second.stateMachineConfig) {
        KYV_LOGE("%s: Configuration not found for sensorName=%s", __func__, mActiveSensorName.c_str());
        return KYV_FAILED;
    }
    KyvSensorConfig_t& record = it->second;
    KYV_LOGD("%s: sensorName=%s cameraId %s, defaultCameraId=%s", __func__, mActiveSensorName.c_str(),
             cameraId.c_str(), record.cameraId.c_str());

    // Resets only the active imager's parameter records; those of other imagers keep their current
    // state. Empty entries can exist because the lookups insert them.
    for (auto& [kind, parameters] : record.parametersMap) {
        if (parameters) parameters->initDynamicParams();
    }

    // These stay empty and 0 when there are no characteristics, and the algorithms are then given
    // exactly those values.
    std::string cppCapability;
    uint8_t cppSupported = 0;
    if (characteristics) {
        std::vector<uint8_t> capabilityBytes;
        if (characteristics->getVector(KYV_VENDOR_TAG_CPP_CAPABILITY, capabilityBytes)) {
            cppCapability = textUpToNul(capabilityBytes);
        }
        characteristics->get(KYV_VENDOR_TAG_CPP_SUPPORT, cppSupported);
    }
    for (auto& [id, algorithm] : record.algorithmMap) {
        if (!algorithm) continue;
        algorithm->initDynamicParams();
        algorithm->setCppCapability(cppCapability, cppSupported);
    }

    // Each successful start installs fresh objects, so debug masks from the previous session do
    // not carry over. A holder of the old object keeps it intact.
    previousDebugParams = std::exchange(mDebugParams, std::make_shared<Kyv_DebugParams_config_t>());
    previousCalibration =
        std::exchange(mSystemCameraCalibrationData, std::make_shared<KyvSystemCameraCalibration>());
    return KYV_OK;
}

// Validates the whole document before touching a record, then pairs sensorIds[j] with
// sensorNames[j]. Ids ["0","1"] with names ["a","b"] set record "a" to camera "0" and "b" to "1".
// Records that are not named keep the id they had.
void KyvConfig::populateCameraIdsLocked(const std::string& sensorInfoJson) {
    // The messages use this name because __func__ would give the one with the Locked suffix.
    static constexpr const char* kFunction = "populateCameraIds";
    KYV_LOGD("%s, Sensor Info Json: %s", kFunction, sensorInfoJson.c_str());

    rapidjson::Document document;
    const Kyv_jsonParseOptions_t strict;
    Kyv_jsonParseError_t error;
    if (!KyvJsonUtils::parseDocument(sensorInfoJson, document, strict, error)) {
        if (error.tooDeep) KYV_LOGE("%s: JSON nested deeper than %d", kFunction, strict.maxDepth);
        KYV_LOGE("%s: JSON parse failed, err=%d at location=%zu", kFunction, error.code, error.offset);
        return;
    }

    // Both arrays must be there, of equal length, and hold only strings;
    // anything else changes no camera id.
    const rapidjson::Value* ids = nullptr;
    const rapidjson::Value* names = nullptr;
    if (document.IsObject()) {
        auto info = document.FindMember("SensorInfo");
        if (info != document.MemberEnd() && info->value.IsObject()) {
            auto idsIt = info->value.FindMember("sensorIds");
            auto namesIt = info->value.FindMember("sensorNames");
            if (idsIt != info->value.MemberEnd() && namesIt != info->value.MemberEnd() && idsIt->value.IsArray() &&
                namesIt->value.IsArray() && idsIt->value.Size() == namesIt->value.Size()) {
                ids = &idsIt->value;
                names = &namesIt->value;
                for (rapidjson::SizeType j = 0; j < ids->Size(); ++j) {
                    // One entry that is not a string rejects both arrays; the break on the next
                    // line then keeps the loop condition from dereferencing the null ids.
                    if (!(*ids)[j].IsString() || !(*names)[j].IsString()) ids = names = nullptr;
                    if (ids == nullptr) break;
                }
            }
        }
    }
    if (ids == nullptr) {
        KYV_LOGE("%s: no sensorIds array found in JSON", kFunction);
        return;
    }

    std::unordered_map<std::string, std::string> paired;  // sensor name -> camera id
    for (rapidjson::SizeType j = 0; j < ids->Size(); ++j) {
        const std::string id = jsonTextUpToNul((*ids)[j]);
        const std::string name = jsonTextUpToNul((*names)[j]);
        if (name.empty()) {
            KYV_LOGD("%s: sensor name is empty for sensorId = %s", kFunction, id.c_str());
            continue;
        }
        auto earlier = paired.find(name);
        // The first pairing of a name wins: ids ["0","2"] with names ["a","a"] leave record "a" at
        // "0", and "2" is only logged.
        if (earlier != paired.end()) {
            KYV_LOGD("%s: duplicated sensor name = %s[sid = %s] for sensorId-%s", kFunction, name.c_str(),
                     earlier->second.c_str(), id.c_str());
            continue;
        }
        paired.emplace(name, id);
        // A name the document does not declare adds no record.
        auto record = mSensorConfigs.find(name);
        // find is used instead of operator[] so that an undeclared name cannot create a record.
        if (record != mSensorConfigs.end()) record->second.cameraId = id;
    }
}

// Clears the active name, the characteristics and the debug parameters. Until the next successful
// startSession, getDebugParamsConfig returns an empty pointer and getDebugParamsMode returns 0.
// The imager records themselves stay loaded.
void KyvConfig::stopSession() {
    KYV_LOGD("%s", __func__);
    std::unordered_map<std::string, std::shared_ptr<KyvCameraMetadata>> characteristics;
    std::shared_ptr<Kyv_DebugParams_config_t> debugParams;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mActiveSensorName.clear();
        // The contents move into locals of the outer scope, so their release happens after the
        // mutex is unlocked.
        characteristics.swap(mCharacteristics);
        debugParams = std::move(mDebugParams);
    }
}

// Switches the active imager and then notifies the listeners. A name that is already active or
// that has no record changes nothing and posts nothing, so a listener is told only of real
// switches.
void KyvConfig::setActiveSensorName(const std::string& name) {
    std::set<sp<KyvMessage>> listeners;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (name == mActiveSensorName || mSensorConfigs.find(name) == mSensorConfigs.end()) return;
        KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: switched from sensor %s to %s", __func__, mActiveSensorName.c_str(),
                  name.c_str());
        mActiveSensorName = name;
        // Posting works on a copy, so mLock is not held during post and a listener added or
        // cleared meanwhile does not disturb the loop.
        listeners = mConfigChangeListeners;
    }
    for (const auto& message : listeners) message->post(0);
}

void KyvConfig::addConfigChangeListener(const sp<KyvMessage>& message) {
    if (message == nullptr) return;
    std::lock_guard<std::mutex> lock(mLock);
    // The set keeps one entry per message, so adding the same message twice still gives one post
    // per switch.
    mConfigChangeListeners.insert(message);
}

void KyvConfig::clearConfigChangeListeners() {
    // Declared before the lock so that the swapped-out messages are released after mLock is free.
    std::set<sp<KyvMessage>> listeners;
    std::lock_guard<std::mutex> lock(mLock);
    listeners.swap(mConfigChangeListeners);
}

}  // namespace kyv
