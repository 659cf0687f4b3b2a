// KyvEvents: the mode and parameter events, which change the shared configuration.
#include "KyvEvents.h"

#include <cmath>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "FaceppSceneDetectPreview.h"
#include "KyvAlgorithmIds.h"
#include "KyvCaptureFeatures.h"
#include "KyvConfig.h"
#include "KyvConfigTypes.h"
#include "KyvEventsEngineIntf.h"
#include "KyvEventsValues.h"
#include "Kyv_Location_t.h"

// Applies the app's mode and parameter events, mostly by calling one setter of the shared
// configuration. Plain mode events are rows of a table that addModeHandlers adds to the handler
// map; the others have a handler each, which reads its members into locals and calls the setter
// only when the required ones are there. A rejected event therefore leaves the configuration as it
// was. The configuration is fetched from the engine for each event, and without one nothing is
// set.
#define LOG_TAG "KyvEvents"
#include "KyvLog.h"

namespace kyv {

using events::member;
using events::readInt;
using events::readOrLog;
using events::readString;

namespace {

// The one capability id that handleSetAlgorithmMode applies.
constexpr int32_t kCompositionCapabilityId = 52;

using ModeSetter = void (KyvConfig::*)(Kyv_Mode_e);

// A mode-member event: the value is an object with a mode string, and
// possibly an integer, under the given keys. False (logged) when it is not
// applicable.
bool readModeMember(const rapidjson::Value& value, const char* modeKey, const char* levelKey, const char* caller,
                    Kyv_Mode_e& mode, int32_t& level) {
    // A null levelKey means the event has no integer; level is then left alone, as in
    // applyModeMember.
    if (!value.IsObject()) return false;
    // A missing member is parsed as a null value, which parseModeValue refuses.
    static const rapidjson::Value kMissing;
    // The null value is static because modeValue is a reference and is still used after this
    // statement. Going through parseModeValue gives a missing mode the same refusal as one of the
    // wrong type.
    const rapidjson::Value* found = member(value, modeKey);
    const rapidjson::Value& modeValue = found != nullptr ? *found : kMissing;
    const int rc = KyvEvents::parseModeValue(modeValue, mode);
    // The rc in the log tells the two failures apart: -1 means the mode was refused, 0 means the
    // mode was fine and the integer could not be read.
    if (rc != 0 || (levelKey != nullptr && !readInt(value, levelKey, level))) {
        KYV_LOGE("%s: Failed to parse application event rc = %d", caller, rc);
        return false;
    }
    // GetString needs a string value, which parseModeValue has established by this point.
    KYV_LOGD("%s: modeValue=%s", caller, modeValue.GetString());
    return true;
}

// Serves the events whose object carries a mode and nothing else; setter is the member function of
// the configuration that receives it.
void applyModeMember(KyvEvents& events, const rapidjson::Value& value, const char* modeKey, const char* caller,
                     ModeSetter setter) {
    Kyv_Mode_e mode = KYV_MODE_OFF;
    int32_t unused = 0;
    if (!readModeMember(value, modeKey, nullptr, caller, mode, unused)) return;
    // The configuration is dereferenced first because ->* is not defined for a shared_ptr. The
    // inner parentheses are needed, as a call binds tighter than .* does.
    if (const auto config = events.engine()->getConfig()) ((*config).*setter)(mode);
}

// Reads an optional number member of a location into out; false when it is
// present but not a number.
template <typename T>
bool readLocationNumber(const rapidjson::Value& object, const char* key, T& out) {
    // An absent member counts as success and leaves out at its default. Integers and fractions
    // both pass, so 12 and 12.5 are read alike, while "12" in quotes fails.
    const rapidjson::Value* v = member(object, key);
    if (v == nullptr) return true;
    if (!v->IsNumber()) return false;
    out = static_cast<T>(v->GetDouble());
    return true;
}

}  // namespace

// ---- Mode events: the value is a mode string, handed to one setter of the
// configuration. One row each.

namespace {

// The rows hold pointers to string literals and to member functions, so they own nothing and can
// be constants.
struct ModeEvent {
    const char* name;       // the event
    const char* handler;    // the handler's name in the log
    const char* valueName;  // the value's name in the debug line
    ModeSetter setter;
};

// A new event that only carries a mode string needs just a row here, with a setter that takes one
// Kyv_Mode_e. The handler name is log text and does not follow from the event: "AISceneMode" logs
// as handleSetAISceneMode.
constexpr ModeEvent kModeEvents[] = {
    {"SuperNightMode", "handleSuperNightMode", "modeValue", &KyvConfig::setSuperNightMode},
    {"ZodarizeMode", "handleZodarizeMode", "modeValue", &KyvConfig::setZodArizeMode},
    {"FlashMode", "handleFlashMode", "data", &KyvConfig::setFlashMode},
    {"HdrMode", "handleHdrMode", "data", &KyvConfig::setHdrMode},
    {"BarcodeMode", "handleBarcodeMode", "data", &KyvConfig::setBarcodeMode},
    {"SuperResolutionMode", "handleSuperResolutionMode", "data", &KyvConfig::setSuperResolutionMode},
    {"RTBokehMode", "handleRTBokehMode", "data", &KyvConfig::setRTBokehMode},
    {"SegmentationMode", "handleSegmentationMode", "data", &KyvConfig::setSegmentationMode},
    {"ChromaMode", "handleChromaMode", "data", &KyvConfig::setChromaMode},
    {"AISceneMode", "handleSetAISceneMode", "data", &KyvConfig::setAISceneMode},
};

// The value itself is the mode string, unlike the mode-member events, which wrap it in an object.
// A refused value returns before the configuration is fetched, so the mode set earlier stays in
// force.
void applyMode(KyvEvents& events, const rapidjson::Value& value, const ModeEvent& row) {
    Kyv_Mode_e mode = KYV_MODE_OFF;
    if (KyvEvents::parseModeValue(value, mode) != 0) {
        KYV_LOGE("%s: Failed to parse application event", row.handler);
        return;
    }
    KYV_LOGD("%s: %s=%s", row.handler, row.valueName, value.GetString());
    if (const auto config = events.engine()->getConfig()) ((*config).*row.setter)(mode);
}

}  // namespace

void KyvEvents::addModeHandlers() {
    for (const ModeEvent& row : kModeEvents) {
        // The row is captured by reference and the lambda is kept in the map. That works because
        // row refers to an element of kModeEvents, which lives as long as the program; a reference
        // to a local copy would dangle.
        mHandlers.emplace(row.name, [&row](KyvEvents& events, const rapidjson::Value& value) {
            applyMode(events, value, row);
        });
    }
}

// ---- Mode-member events.

void KyvEvents::handleBeautificationParams(KyvEvents& events, const rapidjson::Value& value) {
    Kyv_Mode_e mode = KYV_MODE_OFF;
    int32_t level = 0;
    // Mode and level are both required: {"beauty-mode": "On"} without a level changes nothing.
    if (!readModeMember(value, "beauty-mode", "beauty-level", __func__, mode, level)) return;
    if (const auto config = events.engine()->getConfig()) config->setBeautificationParams(mode, level);
}

// The level is required and passed on even when the mode is Off. The configuration is tested
// before the engine is told anything, so without one the background analysis is not switched
// either.
void KyvEvents::handleSFBokehParams(KyvEvents& events, const rapidjson::Value& value) {
    Kyv_Mode_e mode = KYV_MODE_OFF;
    int32_t level = 0;
    if (!readModeMember(value, "mode", "level", __func__, mode, level)) return;
    const auto config = events.engine()->getConfig();
    if (!config) return;
    // Auto counts as Off.
    const bool on = mode == KYV_MODE_ON;
    // The order differs by direction. Turning on stores the parameters before the analysis is
    // switched on, and turning off switches the analysis off before the parameters say Off, so
    // they are in place at both calls to the engine. "Auto" with level 3 switches the analysis off
    // and then stores Off with 3.
    if (on) config->setSFBokehParams(KYV_MODE_ON, level);
    (void)events.engine()->setBgAnalysisAlgorithm(KYV_ALGO_MORPHO_BOKEH_SEGMENTATION, on);
    if (!on) config->setSFBokehParams(KYV_MODE_OFF, level);
}

void KyvEvents::handleSelectiveColorParams(KyvEvents& events, const rapidjson::Value& value) {
    applyModeMember(events, value, "selective-color-mode", __func__, &KyvConfig::setSelectiveColorParams);
}

void KyvEvents::handleRelightingMode(KyvEvents& events, const rapidjson::Value& value) {
    applyModeMember(events, value, "relighting-mode", __func__, &KyvConfig::setRelightingMode);
}

void KyvEvents::handleBestShotVideoParams(KyvEvents& events, const rapidjson::Value& value) {
    applyModeMember(events, value, "bestshotvideo-mode", __func__, &KyvConfig::setBestShotVideoParams);
}

// ---- Parameter events.

void KyvEvents::handleLocation(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    const auto config = events.engine()->getConfig();
    if (!config) {
        KYV_LOGE("%s: missing config", __func__);
        return;
    }
    // The flag is mandatory and must be a real JSON boolean; 1 or "true" is refused, and the
    // location set before remains.
    const rapidjson::Value* valid = member(value, "valid");
    if (valid == nullptr) {
        KYV_LOGE("%s: Location valid is missing.", __func__);
        return;
    }
    if (!valid->IsBool()) {
        KYV_LOGE("%s: Location valid is not a boolean", __func__);
        return;
    }
    Kyv_Location_t location;
    location.valid = valid->GetBool();
    // With valid false the other members are not read, and a location holding only defaults is
    // stored, which replaces the earlier one.
    if (location.valid) {
        (void)readString(value, "provider", location.provider);
        // Each number may be absent, but one of another type rejects the whole event. A latitude
        // of "48.1" in quotes stops the chain there, and nothing is stored, not even the provider
        // already read.
        const bool numbers = readLocationNumber(value, "latitude", location.latitude) &&
                             readLocationNumber(value, "longitude", location.longitude) &&
                             readLocationNumber(value, "accuracy", location.accuracy) &&
                             readLocationNumber(value, "altitude", location.altitude) &&
                             readLocationNumber(value, "altitudeAccuracy", location.altitudeAccuracy) &&
                             readLocationNumber(value, "speed", location.speed) &&
                             readLocationNumber(value, "speedAccuracy", location.speedAccuracy) &&
                             readLocationNumber(value, "bearing", location.bearing) &&
                             readLocationNumber(value, "bearingAccuracy", location.bearingAccuracy);
        if (!numbers) {
            KYV_LOGE("%s: Location value is not a number", __func__);
            return;
        }
    }
    // Reached only with a complete local copy, so the configuration does not see a half-read
    // location.
    config->setLocation(location);
}

void KyvEvents::handleRelightingTypeParams(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) return;
    std::string type;
    // The text is passed on as it came; no list of known types is consulted here.
    if (!readOrLog(value, "relighting-light-mode", type, __func__)) return;
    if (const auto config = events.engine()->getConfig()) config->setRelightingType(type);
}

void KyvEvents::handleRelightingFilesParams(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) return;
    std::string capture, preview, relight, cache;
    constexpr const char* kName = "model path";
    // All four paths are required and go to the configuration in one call, so it does not end up
    // with models of one event and the cache path of another.
    if (!readOrLog(value, "captureModelPath", capture, __func__, kName) ||
        !readOrLog(value, "previewModelPath", preview, __func__, kName) ||
        !readOrLog(value, "relightModelPath", relight, __func__, kName) ||
        !readOrLog(value, "cachePath", cache, __func__, kName)) {
        return;
    }
    if (const auto config = events.engine()->getConfig()) {
        config->setRelightingFilesParams(capture, preview, relight, cache);
    }
}

void KyvEvents::handleRelightingFdsParams(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) return;
    // The order of the keys is the order of the setter's arguments: index 3, "previewModelFd",
    // becomes the fourth. Change keys, array size, loop bound and call together.
    static const char* const kKeys[] = {"captureModelFd",  "captureModelOffset", "captureModelSize",
                                        "previewModelFd",  "previewModelOffset", "previewModelSize",
                                        "relightModelFd",  "relightModelOffset", "relightModelSize"};
    // The descriptors are handled as plain numbers; nothing here opens, duplicates or closes them.
    int32_t v[9] = {};
    for (size_t i = 0; i < 9; ++i) {
        if (!readOrLog(value, kKeys[i], v[i], __func__)) return;
    }
    std::string cache;
    if (!readOrLog(value, "cachePath", cache, __func__)) return;
    if (const auto config = events.engine()->getConfig()) {
        config->setRelightingFdsParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], cache);
    }
}

void KyvEvents::handleFppAISDModelFD(KyvEvents& /*events*/, const rapidjson::Value& value) {
    // The model information is kept once per process: the first complete
    // event wins, later ones change nothing.
    if (FaceppSceneDetectPreview::isReadyToInit()) return;
    if (!value.IsObject()) return;
    int32_t fd = 0, offset = 0, size = 0;
    constexpr const char* kName = "model descriptor";
    // An incomplete event returns before setModelInfo, so it does not use up the single chance and
    // a later complete one can still be taken.
    if (!readOrLog(value, "modelFD", fd, __func__, kName) ||
        !readOrLog(value, "modelOffset", offset, __func__, kName) ||
        !readOrLog(value, "modelSize", size, __func__, kName)) {
        return;
    }
    FaceppSceneDetectPreview::setModelInfo(fd, offset, size);
}

void KyvEvents::handleSelectiveColorThreshold(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) return;
    int32_t threshold = 0;
    // The threshold is read before the configuration is fetched, so a missing member is reported
    // even when there is no configuration.
    if (!readOrLog(value, "selective-color-threshold", threshold, __func__)) return;
    const auto config = events.engine()->getConfig();
    if (!config) {
        KYV_LOGD("%s: selective color - didnt get configuration", __func__);
        return;
    }
    KYV_LOGD("%s: selective color - sending to config: %d", __func__, threshold);
    config->setSelectiveColorThreshold(threshold);
}

void KyvEvents::handleSelectiveColorSelection(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) return;
    int32_t r = 0, g = 0, b = 0;
    constexpr const char* kName = "selective colour";
    // The three components belong to one colour: if one is missing, the previous selection stays
    // as it was.
    if (!readOrLog(value, "selective-color-R", r, __func__, kName) ||
        !readOrLog(value, "selective-color-G", g, __func__, kName) ||
        !readOrLog(value, "selective-color-B", b, __func__, kName)) {
        return;
    }
    const auto config = events.engine()->getConfig();
    if (!config) {
        KYV_LOGD("%s: selective color selection - didnt get configuration", __func__);
        return;
    }
    KYV_LOGD("%s: selective color selection - got configuration", __func__);
    config->setSelectiveColorSelection(r, g, b);
}

void KyvEvents::handleMLrnGroundTruths(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsString()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    // parseString ends the text at its first NUL, so the log line and the configuration get the
    // same text.
    const std::string truths = parseString(value);
    KYV_LOGD("%s: data=%s", __func__, truths.c_str());
    if (const auto config = events.engine()->getConfig()) config->setMLrnGroundTruths(truths);
}

void KyvEvents::handleRTBokehBlurLevel(KyvEvents& events, const rapidjson::Value& value) {
    // The value is the bare level, and it must be written as an integer of 32 bits: 2 is taken,
    // 2.0 and "2" are refused.
    if (!value.IsInt()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    KYV_LOGD("%s: data=%d", __func__, value.GetInt());
    const auto config = events.engine()->getConfig();
    if (!config) {
        KYV_LOGE("%s: config nullptr", __func__);
        return;
    }
    config->setRTBokehBlurLevel(value.GetInt());
}

void KyvEvents::handleOrientationParams(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) return;
    int32_t orientation = 0;
    // The orientation goes to the engine, not to the configuration, so this event has an effect
    // without one. It is separate from the orientation of a DoSnapshot event, which travels with
    // that shot.
    if (!readInt(value, "orientation", orientation)) {
        KYV_LOGE("%s: Failed to parse application event", __func__);
        return;
    }
    (void)events.engine()->setDeviceOrientation(orientation);
}

void KyvEvents::handleSceneMode(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    int32_t scene = 0;
    // The scene arrives as a number here, so the scene name table used by DoSnapshot plays no
    // part.
    if (!readOrLog(value, "mode", scene, __func__)) return;
    if (const auto config = events.engine()->getConfig()) {
        config->setSceneModeOverride(static_cast<Kyv_scene_type_features_e>(scene));
    }
}

void KyvEvents::handleSetFullFrameStreamingMode(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    int32_t mode = 0;
    if (!readOrLog(value, "mode", mode, __func__)) return;
    const auto config = events.engine()->getConfig();
    std::string cameraId;
    // A missing configuration or camera id ends the event without a log line. The id is needed
    // because the mode is stored per camera.
    if (!config || !readString(value, "cameraId", cameraId)) return;
    KYV_LOGD("%s: Setting ZSL Streaming mode[%s] = %d", __func__, cameraId.c_str(), mode);
    // A mode above 1 (non-ZSL) is not applied.
    if (mode > KyvStreamConfig_t::KYV_STREAM_NON_ZSL) return;
    // A mode of 0 or 1 arrives here and is applied to the named camera only; a mode of 2 has
    // already returned above.
    config->setZSLStreamingMode(cameraId, static_cast<KyvStreamConfig_t::KyvStreamMode>(mode));
}

void KyvEvents::handleSetBSBokehConfig(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    std::string path;
    // Only the path is handed over; the file behind it is not opened or checked here.
    if (!readOrLog(value, "configPath", path, __func__)) return;
    if (const auto config = events.engine()->getConfig()) config->setBSBokehConfig(path);
}

void KyvEvents::handleAutoCapture(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) return;
    int32_t type = 0;
    Kyv_Mode_e mode = KYV_MODE_OFF;
    // Both members are read before anything is applied, so a type without a mode does not change
    // the auto-capture settings.
    if (!readOrLog(value, "type", type, __func__) || !readOrLog(value, "mode", mode, __func__)) return;
    const auto config = events.engine()->getConfig();
    if (!config) {
        KYV_LOGE("%s: config missing", __func__);
        return;
    }
    KYV_LOGD("%s: Setting AutoCapture: type=%d mode=%d", __func__, type, mode);
    config->setAutoCaptureParams(static_cast<Kyv_autoCaptureType_e>(type), mode);
}

void KyvEvents::handleSetAlgorithmMode(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) return;
    int32_t capability = 0;
    Kyv_Mode_e mode = KYV_MODE_OFF;
    // The mode is read before the id is judged, so an event with an unsupported id and no mode is
    // reported for the missing mode.
    if (!readOrLog(value, "algorithmCapId", capability, __func__, "type") ||
        !readOrLog(value, "mode", mode, __func__)) {
        return;
    }
    const auto config = events.engine()->getConfig();
    if (!config) {
        KYV_LOGE("%s: config missing", __func__);
        return;
    }
    KYV_LOGD("%s: Setting Algorithm capabilities id(%d) = %d", __func__, capability, mode);
    // An id of 52 continues to setUserMode; 51, for example, is logged as unsupported and changes
    // nothing. The id is not translated into an algorithm, so supporting another one takes a
    // mapping as well as a wider test.
    if (capability != kCompositionCapabilityId) {
        KYV_LOGE("%s: Algorithm capabilities id(%d) not supported", __func__, capability);
        return;
    }
    config->setUserMode(KYV_ALGO_COMPOSITION, mode);
}

}  // namespace kyv
