// KyvEvents: batch parsing, the event table, the value parsers and the snapshot, touch and model events.
#include "KyvEvents.h"

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <utility>

#include <rapidjson/document.h>

#include "KyvConfig.h"
#include "KyvEventsEngineIntf.h"
#include "KyvEventsValues.h"
#include "KyvJsonUtils.h"
#include "KyvSequenceParams.h"
#include "KyvSnapshotEvent.h"
#include "Kyv_Jpeg_config_t.h"
#include "Kyv_TEvent_t.h"

// Turns one JSON batch into calls on the engine. handleJsonEvents parses the text and walks its
// "params" array, handleEvent takes the first member of an element as event name and value, and
// the map filled by the constructor picks the handler. The handlers here read the value member by
// member and post a touch or snapshot event to the engine; those for models and modes are
// registered in the same map. A rejected element is dropped alone, and the ones after it still
// run. The shutter press allowance is set before a batch runs and spent by handleDoSnapshot.
#define LOG_TAG "KyvEvents"
#include "KyvLog.h"

namespace kyv {

using events::member;
using events::readBool;
using events::readInt;
using events::readInt64;
using events::readOrLog;
using events::readString;
using events::TouchTime;
using events::WholeText;

namespace {

using Document = rapidjson::Document;

// Strict grammar (no comments, trailing commas or NaN; a NUL byte ends
// nothing early), strings taken as they are, and nesting no deeper than
// KyvEvents::kMaxDepth.
Kyv_jsonParseOptions_t batchOptions() {
    // Only the depth is set here; the rest of the grammar comes from the defaults of the options
    // type.
    Kyv_jsonParseOptions_t options;
    options.maxDepth = KyvEvents::kMaxDepth;
    return options;
}

// One row of the scene table. sceneModeConvert scans the rows for a name, and sceneModeNames
// returns the names in row order, so moving a row changes that list.
struct SceneName {
    const char* name;
    int32_t value;
};

// Apart from DEFAULT, each value is a single bit, and some bits in between, such as 256, have no
// name here. Names are compared exactly, so "HDR" is found and "hdr" is not.
constexpr SceneName kSceneNames[] = {
    {"DEFAULT", 0},          {"NORMAL", 1},          {"HDR", 2},           {"FLASH", 4},
    {"LOW_LIGHT", 8},        {"FUSION", 16},         {"FUSION_LOW_LIGHT", 32}, {"DEPTH_RENDER", 64},
    {"FAST_NORMAL", 128},    {"SUPER_RESOLUTION", 512}, {"SF_BOKEH", 1024}, {"RELIGHTING", 32768},
    {"SUPER_NIGHT", 65536},  {"TEST_BLUR", 131072},
};

// The name of the first manual-exposure value outside what a sensor takes
// (kKyvManualExposureTimeMaxNs and its neighbours), or null when all three
// are within.
const char* manualExposureFault(int64_t expTime, int32_t sensitivity, int32_t boost) {
    // Both ends of each range are allowed, so zero passes for all three. The checks run in this
    // order and the first hit wins: with expTime -1 and boost -1 the result is "expTime".
    if (expTime < 0 || expTime > kKyvManualExposureTimeMaxNs) return "expTime";
    if (sensitivity < 0 || sensitivity > kKyvManualSensitivityMax) return "sensitivity";
    if (boost < 0 || boost > kKyvManualBoostMax) return "boost";
    return nullptr;
}

}  // namespace

// One wording for both cases: the log does not tell a member that is absent from one that has the
// wrong type or value.
void events::logMissingOrInvalid(const char* caller, const char* name) {
    KYV_LOGE("%s: %s missing or invalid", caller, name);
}

// Writes to out only when the result is kTaken, so the caller's default survives the other two. A
// member of the wrong type counts as absent, not as refused. Only a refusal is logged here;
// whether absence deserves a line is left to the caller.
events::FloatMember events::readFloat(const rapidjson::Value& object, const char* key, float& out,
                                      const char* caller) {
    const rapidjson::Value* v = member(object, key);
    if (v == nullptr || !v->IsNumber()) return FloatMember::kAbsent;
    // A parsed number is finite; only its size can be too much for a float.
    const double number = v->GetDouble();
    // Compared as double, before the cast, because converting a double outside the float range is
    // undefined in C++. The magnitude is tested, so both signs are covered: 1e39 and -1e39 are
    // refused, while -3e38 passes.
    if (std::fabs(number) > static_cast<double>(FLT_MAX)) {
        KYV_LOGE("%s: %s=%g is beyond the float range", caller, key, number);
        return FloatMember::kRefused;
    }
    // Precision may be lost here, as a float keeps about seven decimal digits.
    out = static_cast<float>(number);
    return FloatMember::kTaken;
}

// The engine pointer is only stored and may be null; handleEvent tests it before a handler runs.
KyvEvents::KyvEvents(KyvEventsEngineIntf* engine) : mEngine(engine) {
    // The event names are what the app sends and are matched byte for byte, including the small
    // first letter of "setBSBokehConfig". A name need not resemble its handler: "SetDebugMask"
    // runs handleDebugParamsMode, so search this table before renaming either side.
    const std::pair<const char*, Handler> table[] = {
        {"TouchDown", &KyvEvents::handleTouchDown},
        {"TouchUp", &KyvEvents::handleTouchUp},
        {"TouchCancel", &KyvEvents::handleTouchCancel},
        {"DoSnapshot", &KyvEvents::handleDoSnapshot},
        {"CancelSnapshot", &KyvEvents::handleCancelSnapshot},
        {"Location", &KyvEvents::handleLocation},
        {"LoadModel", &KyvEvents::handleLoadModel},
        {"ConfigureModel", &KyvEvents::handleConfigureModel},
        {"UnloadModel", &KyvEvents::handleUnloadModel},
        {"BeautificationParams", &KyvEvents::handleBeautificationParams},
        {"SFBokehParams", &KyvEvents::handleSFBokehParams},
        {"SelectiveColorParams", &KyvEvents::handleSelectiveColorParams},
        {"RelightingMode", &KyvEvents::handleRelightingMode},
        {"RelightingType", &KyvEvents::handleRelightingTypeParams},
        {"RelightingFilesParams", &KyvEvents::handleRelightingFilesParams},
        {"RelightingFdsParams", &KyvEvents::handleRelightingFdsParams},
        {"FppAISDModelFD", &KyvEvents::handleFppAISDModelFD},
        {"SetDebugMask", &KyvEvents::handleDebugParamsMode},
        {"SetDebugLogMask", &KyvEvents::handleDebugLogMask},
        {"SetDebugLogMaskStr", &KyvEvents::handleDebugLogMaskStr},
        {"SetJpegConfig", &KyvEvents::handleJpegConfig},
        {"SetDDMConfig", &KyvEvents::handleConfigDDM},
        {"TouchROI", &KyvEvents::handleTouchROI},
        {"TouchROICancel", &KyvEvents::handleTouchROICancel},
        {"TouchROIFlush", &KyvEvents::handleTouchROIFlush},
        {"SetSceneMode", &KyvEvents::handleSceneMode},
        {"SetFullFrameStreamingMode", &KyvEvents::handleSetFullFrameStreamingMode},
        {"RTBokehBlurLevel", &KyvEvents::handleRTBokehBlurLevel},
        {"SelectiveColorThreshold", &KyvEvents::handleSelectiveColorThreshold},
        {"SelectiveColorSelection", &KyvEvents::handleSelectiveColorSelection},
        {"BestShotVideoParams", &KyvEvents::handleBestShotVideoParams},
        {"SetOrientation", &KyvEvents::handleOrientationParams},
        {"GroundTruths", &KyvEvents::handleMLrnGroundTruths},
        {"setBSBokehConfig", &KyvEvents::handleSetBSBokehConfig},
        {"AutoCapture", &KyvEvents::handleAutoCapture},
        {"SetAlgorithmMode", &KyvEvents::handleSetAlgorithmMode},
    };
    // emplace does not replace an existing key. If a name appeared twice, the earlier row would
    // win, and a row of this table would win over one that addModeHandlers adds afterwards.
    for (const auto& [name, handler] : table) mHandlers.emplace(name, handler);
    addModeHandlers();
}

KyvEvents::~KyvEvents() = default;

bool KyvEvents::hasHandler(const std::string& name) const {
    return mHandlers.count(name) != 0;
}

// The parsed document lives only for this call, and handlers receive references into it. Whatever
// has to outlast the batch must be copied out by the handler.
void KyvEvents::handleJsonEvents(const std::string& json) {
    Document document;
    Kyv_jsonParseError_t error;
    if (!KyvJsonUtils::parseDocument(json, document, batchOptions(), error)) {
        // A depth failure gets this extra line in front of the general one, which carries the
        // parser's code and the position in the text.
        if (error.tooDeep) KYV_LOGE("%s: JSON nested deeper than %d", __func__, kMaxDepth);
        KYV_LOGE("%s: JSON parse failed, err=%d at location=%zu", __func__, error.code, error.offset);
        return;
    }
    const rapidjson::Value* params = member(document, "params");
    if (params == nullptr || !params->IsArray()) {
        KYV_LOGE("%s: no param array found in JSON", __func__);
        return;
    }
    // Elements run in array order on the calling thread. An empty array is accepted and does
    // nothing.
    for (const auto& element : params->GetArray()) handleEvent(element);
}

// The engine is tested again for each element, so if it stops accepting events halfway through a
// batch, the remaining elements are dropped with one log line each. The touch and snapshot
// handlers use mEngine without a null check and depend on the one made here.
void KyvEvents::handleEvent(const rapidjson::Value& element) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: Event handler, engine is null", __func__);
        return;
    }
    if (!mEngine->acceptsEvents()) {
        KYV_LOGE("%s: Event handler, engine is not ready", __func__);
        return;
    }
    if (!element.IsObject()) {
        KYV_LOGE("%s: non-object value detected in param array", __func__);
        return;
    }
    // An empty object is passed over without a log line. The check must come before MemberBegin is
    // dereferenced, as there is no first member to read.
    if (element.MemberCount() == 0) return;
    // Further members are not looked at: {"TouchCancel": 5, "HdrMode": "On"} runs TouchCancel
    // only. Two events need two elements.
    const auto& first = *element.MemberBegin();
    // Built with its length, so a NUL inside the name stays part of the key. "HdrMode" followed by
    // a NUL and more text then finds no handler, where a C string would have matched "HdrMode".
    const std::string name(first.name.GetString(), first.name.GetStringLength());
    const auto it = mHandlers.find(name);
    if (it == mHandlers.end()) {
        KYV_LOGE("%s: Event handler not found in map for key=%s", __func__, parseString(first.name).c_str());
        return;
    }
    it->second(*this, first.value);
}

// Spends one press of the allowance and returns whether the shot may go on. With an allowance of
// 2, two calls return true and leave 1 and then 0, and the third returns false. Whoever set the
// allowance reads back what is left and gives it back to the engine, so call this once for a press
// that will be posted.
bool KyvEvents::takeShutterPress() {
    if (mShutterPressAllowance == 0) return false;
    // The unbounded value is a marker, not a count. Decrementing it would turn it into an ordinary
    // limit.
    if (mShutterPressAllowance != kUnboundedShutterPresses) --mShutterPressAllowance;
    return true;
}

// Returns 0 or -1, and accepts exactly "Off", "On" and "Auto"; "on" or a JSON true is refused.
int KyvEvents::parseModeValue(const rapidjson::Value& value, Kyv_Mode_e& mode) {
    // Set before any check, so a refused value leaves Off in mode, not what the caller had there.
    mode = KYV_MODE_OFF;
    if (!value.IsString()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return -1;
    }
    const std::string text(value.GetString(), value.GetStringLength());
    if (text == "Off") {
        mode = KYV_MODE_OFF;
    } else if (text == "On") {
        mode = KYV_MODE_ON;
    } else if (text == "Auto") {
        mode = KYV_MODE_AUTO;
    } else {
        KYV_LOGE("%s: Invalid mode type (%s)", __func__, text.c_str());
        return -1;
    }
    return 0;
}

// A value that is not a string gives an empty string, so callers that must tell the two apart
// check the type first. Text ends at its first NUL: "ab", a NUL and "cd" give "ab".
std::string KyvEvents::parseString(const rapidjson::Value& value) {
    if (!value.IsString()) return std::string();
    const char* text = value.GetString();
    // The search for a NUL is bounded by the JSON length, so it does not run past the string.
    return std::string(text, strnlen(text, value.GetStringLength()));
}

// An unknown name gives 0, which is also the value of DEFAULT. The caller cannot tell them apart
// from the result; only the log line shows the difference.
int32_t KyvEvents::sceneModeConvert(std::string name) {
    for (const auto& scene : kSceneNames) {
        if (name == scene.name) return scene.value;
    }
    KYV_LOGE("%s JAVA sceneMode: %s not supported", __func__, name.c_str());
    return 0;
}

std::vector<std::string> KyvEvents::sceneModeNames() {
    std::vector<std::string> names;
    for (const auto& scene : kSceneNames) names.emplace_back(scene.name);
    return names;
}

// ---- Touch and snapshot events.

void KyvEvents::handleTouch(KyvEvents& events, const rapidjson::Value& value, int32_t touch, const char* caller) {
    // The log lines use caller because __func__ would print handleTouch for both a touch down and
    // a touch up.
    if (!value.IsObject()) {
        KYV_LOGE("%s: Application event received with wrong data type", caller);
        return;
    }
    Kyv_TEvent_t event;
    event.touch = touch;
    TouchTime time;
    // The time is the one member a touch cannot do without; when it cannot be read, nothing is
    // posted.
    if (!readOrLog(value, "timeStamp", time, caller, "timestamp")) return;
    event.timestamp = time.ns;
    // Read into locals first so that the event takes all four numbers or none. With x, y and xSize
    // present but ySize missing, region is not set and the event is still posted, with its time
    // only.
    int32_t x = 0, y = 0, xSize = 0, ySize = 0;
    if (readInt(value, "x", x) && readInt(value, "y", y) && readInt(value, "xSize", xSize) &&
        readInt(value, "ySize", ySize)) {
        event.region = true;
        event.x = x;
        event.y = y;
        event.xSize = xSize;
        event.ySize = ySize;
    }
    KYV_LOGD("%s: ts=%" PRId64 ", rValid=%d, x=%d, y=%d, xSize=%d, ySize=%d", caller, event.timestamp,
             event.region ? 1 : 0, event.x, event.y, event.xSize, event.ySize);
    // Without a snapshot management thread there is nothing to do.
    (void)events.mEngine->postTouchEvent(event);
}

void KyvEvents::handleTouchDown(KyvEvents& events, const rapidjson::Value& value) {
    handleTouch(events, value, KYV_TOUCH_DOWN, __func__);
}

void KyvEvents::handleTouchUp(KyvEvents& events, const rapidjson::Value& value) {
    handleTouch(events, value, KYV_TOUCH_UP, __func__);
}

// The value is the bare time stamp, not an object as for TouchDown and TouchUp, and no region is
// read.
void KyvEvents::handleTouchCancel(KyvEvents& events, const rapidjson::Value& value) {
    // Only a number written as an integer that fits 64 bits passes; 5.0 is parsed as a double and
    // refused.
    if (!value.IsInt64()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    Kyv_TEvent_t event;
    event.touch = KYV_TOUCH_CANCEL;
    event.timestamp = value.GetInt64();
    KYV_LOGD("%s: data=%" PRId64, __func__, event.timestamp);
    (void)events.mEngine->postTouchEvent(event);
}

// Six members are required: jobId, touchUpTime, sceneMode, origSceneMode, orientation and
// bgServiceEnabled. Lacking one drops the press before the allowance is touched, so its
// reservation can still be given back. The members read after takeShutterPress are optional and
// fall back to a default. The configuration is changed only once the press has been taken.
void KyvEvents::handleDoSnapshot(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    Kyv_snapshotEvent_t snapshot;
    TouchTime touchUpTime;
    WholeText sceneMode;
    WholeText origSceneMode;
    // The chain stops at the first member that fails, so the ones behind it are neither read nor
    // logged.
    if (!readOrLog(value, "jobId", snapshot.jobId, __func__) ||
        !readOrLog(value, "touchUpTime", touchUpTime, __func__) ||
        !readOrLog(value, "sceneMode", sceneMode, __func__)) {
        return;
    }
    // Each scene name is converted (an unsupported one logged) before the
    // members after it are looked at; a press dropped for one of them has
    // still logged its scene names.
    snapshot.sceneMode = sceneModeConvert(sceneMode.text);
    if (!readOrLog(value, "origSceneMode", origSceneMode, __func__)) return;
    snapshot.origSceneMode = sceneModeConvert(origSceneMode.text);
    if (!readOrLog(value, "orientation", snapshot.orientation, __func__) ||
        !readOrLog(value, "bgServiceEnabled", snapshot.bgServiceEnabled, __func__)) {
        return;
    }
    // A press beyond those setEvents took of the batch was refused there (the
    // bound on the snapshot jobs pending at once): nothing of it applies.
    if (!events.takeShutterPress()) return;
    // The press is spent from here on and each path below reaches postSnapshotEvent. An early
    // return added below would use up a reservation with no job behind it.
    snapshot.touchUp.touch = KYV_TOUCH_UP;
    snapshot.touchUp.timestamp = touchUpTime.ns;

    // The interval is taken only while the engine reports at least one sequence; otherwise the
    // event keeps its default. An interval of -200 becomes 0, and 200 stays 200.
    int32_t interval = 0;
    if (readInt(value, "snapshotInterval", interval) && events.mEngine->getNumSequences() > 0) {
        // A negative interval would post the message in the past.
        snapshot.snapshotInterval = interval > 0 ? interval : 0;
    }

    // The local shared pointer keeps the configuration alive while it is used. Without a
    // configuration only the orientation update is skipped; the shot is still posted, and it
    // carries the orientation itself.
    const std::shared_ptr<KyvConfig> config = events.mEngine->getConfig();
    if (config) {
        config->setJpegOrientation(snapshot.orientation);
    }

    // A zoom or focus distance beyond the float range is refused as no zoom
    // or distance of the app: as a float it would be an infinity, which no
    // crop, request or job description can carry.
    const events::FloatMember zoom = events::readFloat(value, "zoomRatio", snapshot.zoomRatio, __func__);
    // Absent and refused both end at a zoom of 1.0. Only absence is logged here, since readFloat
    // has already logged a refusal.
    if (zoom != events::FloatMember::kTaken) {
        snapshot.zoomRatio = 1.0f;
        if (zoom == events::FloatMember::kAbsent) KYV_LOGE("%s: zoomRatio missing", __func__);
    }
    (void)readBool(value, "useManualFocus", snapshot.useManualFocus);
    (void)events::readFloat(value, "focusDistance", snapshot.focusDistance, __func__);

    // Manual exposure needs all three values, so they go into locals first. When one is missing,
    // the snapshot keeps its defaults and expValid is not set.
    int64_t expTime = 0;
    int32_t sensitivity = 0, boost = 0;
    if (readInt64(value, "expTime", expTime) && readInt(value, "sensitivity", sensitivity) &&
        readInt(value, "boost", boost)) {
        // A value no sensor takes is invalid: the shot goes on without the
        // manual exposure, as when one of the three is missing.
        const char* invalid = manualExposureFault(expTime, sensitivity, boost);
        // An expTime of -1, for example, logs "expTime" as missing or invalid and leaves the shot
        // on automatic exposure values; sensitivity and boost are then not used either.
        if (invalid != nullptr) {
            events::logMissingOrInvalid(__func__, invalid);
        } else {
            // The flag and the three values are set together, so a set flag means that all of them
            // passed the range check.
            snapshot.expValid = true;
            snapshot.expTime = expTime;
            snapshot.sensitivity = sensitivity;
            snapshot.boost = boost;
        }
    }
    (void)readInt(value, "autoCaptureType", snapshot.autoCaptureType);
    (void)readInt64(value, "autoCaptureRefTimestampNs", snapshot.autoCaptureRefTimestampNs);
    (void)readString(value, "logicalCameraId", snapshot.logicalCameraId);

    // The cast prints the bits of a negative id: -1 appears as 0xffffffff.
    KYV_LOGD("============================jobId(0x%08x)============================",
             static_cast<uint32_t>(snapshot.jobId));
    KYV_LOGD("%s: Snapshot event for jobId=0x%X, touchUpTime=%" PRId64
             " sceneMode=%s(origSceneMode=%s) zoomRatio=%f expValid=%d auto-capture(type=%d,ts=%" PRId64
             "), snapShotIntreval=%d logicalCameraId=%s, bgServiceEnabled=%d",
             __func__, static_cast<uint32_t>(snapshot.jobId), touchUpTime.ns, sceneMode.text.c_str(),
             origSceneMode.text.c_str(), static_cast<double>(snapshot.zoomRatio), snapshot.expValid ? 1 : 0,
             snapshot.autoCaptureType, snapshot.autoCaptureRefTimestampNs, snapshot.snapshotInterval,
             snapshot.logicalCameraId.c_str(), snapshot.bgServiceEnabled ? 1 : 0);

    (void)events.mEngine->postSnapshotEvent(snapshot);
    // The long-term analysis gets the same event, after the main post. The result of that first
    // post is not looked at, so this one is made even if the first was refused.
    if (events.mEngine->hasLongTermAnalysis()) {
        if (kyvAlgorithmDebugEnabled(22)) KYV_LOGD("%s: PostDoSnapshot", __func__);
        (void)events.mEngine->postLongTermSnapshotEvent(snapshot);
    }
}

// The value is the bare job id. The cancel travels through postSnapshotEvent like a shot and is
// told apart by KYV_TOUCH_CANCEL in touchUp; the other fields keep their defaults. It takes
// nothing from the shutter press allowance, so it works when no presses are left.
void KyvEvents::handleCancelSnapshot(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsInt()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    Kyv_snapshotEvent_t snapshot;
    snapshot.jobId = value.GetInt();
    snapshot.touchUp.touch = KYV_TOUCH_CANCEL;
    KYV_LOGD("%s: jobId=0x%X", __func__, static_cast<uint32_t>(snapshot.jobId));
    // The long-term analysis is not told.
    (void)events.mEngine->postSnapshotEvent(snapshot);
}

}  // namespace kyv
