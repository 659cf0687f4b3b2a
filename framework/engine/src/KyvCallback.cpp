// KyvCallbackBase and its kinds: building the JSON texts and handing them to the host.
#include "KyvCallback.h"

#include <cmath>
#include <sstream>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "KyvAbstractServicesIntf.h"
#include "KyvCallbackEngineIntf.h"
#include "KyvDebugGlobals.h"
#include "KyvStatus.h"
#include "Kyv_Model_Results_t.h"

// Turns each kind of callback into a JSON text and hands it to the host. A kind's constructor
// calls init and then appendMember with one named object, so mData holds the inside of a JSON
// object without its braces. toJson adds the braces and wraps the result with the kind's name, and
// post sends it. Building a callback sends nothing until post is called.
#define LOG_TAG "KyvCallbackBase"
#include "KyvLog.h"

namespace kyv {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The text of one JSON object written by fill.
template <typename Fill>
std::string objectText(Fill fill) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    fill(writer);
    writer.EndObject();
    // Everything fill opens it must also close, because EndObject above ends whichever object is
    // innermost at that point.
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The text of s up to its first NUL.
std::string upToNul(const std::string& s) { return s.substr(0, s.find('\0')); }

}  // namespace

// With no default case, a compiler can warn when a new kind lacks a name; a value outside the
// cases falls through to UNDEFINED.
const char* toString(const Kyv_callback_e& kind) {
    switch (kind) {
        case KYV_CALLBACK_BEST_SHOT_VIDEO_TRIGGER: return "BEST_SHOT_VIDEO_TRIGGER";
        case KYV_CALLBACK_REAL_TIME_DEPTH_STATUS: return "REAL_TIME_DEPTH_STATUS";
        case KYV_CALLBACK_MODEL_RESULTS: return "MODEL_RESULTS";
        case KYV_CALLBACK_MODEL_LOAD_COMPLETE: return "MODEL_LOAD_COMPLETE";
        case KYV_CALLBACK_AUTO_CAPTURE: return "AUTO_CAPTURE";
        case KYV_CALLBACK_AI_SCENE: return "AI_SCENE";
    }
    return "UNDEFINED";
}

// These names are part of the text the host receives and differ from the enumerators, so changing
// one changes what the host reads. A model without a case is still reported, as UNKNOWN.
const char* modelName(Kyv_Model_e model) {
    switch (model) {
        case KYV_MODEL_IMAGE_CLASSIFICATION: return "INCEPTION";
        case KYV_MODEL_OBJECT_DETECTION: return "SSDMOBILENET";
        case KYV_MODEL_HAND_DETECTION: return "HANDSSSD";
        case KYV_MODEL_GESTURE: return "GESTURE_MV1";
        default: return "UNKNOWN";
    }
}

const char* sceneName(KyvSceneIndex_e scene) {
    // Indexed by the scene's numeric value, so the order must follow KyvSceneIndex_e and a new
    // scene needs its name at the matching place. There are 15 names: 14 gives BLUE_SKY, while 15
    // or -1 gives NONE.
    static const char* const kNames[] = {"NONE",          "FOOD",           "TEXT",     "PET_STILL",
                                         "PET_MOTION",    "TODDLER_STILL",  "TODDLER_MOTION",
                                         "PORTRAIT",      "NIGHT",          "HOLIDAY_LIGHTS",
                                         "SUNRISE_SUNSET", "MOON",          "FIREWORKS", "MACRO",
                                         "BLUE_SKY"};
    const int32_t index = static_cast<int32_t>(scene);
    if (index < 0 || index >= static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]))) return "NONE";
    return kNames[index];
}

// A null engine is accepted here and only reported when post runs.
void KyvCallbackBase::init(KyvCallbackEngineIntf* engine, Kyv_callback_e kind) {
    mEngine = engine;
    mKind = kind;
}

// The key is quoted and escaped here, but jsonValue is copied as it stands and must already be
// valid JSON. Key a with value 1, then key b with value 2, leaves "a":1,"b":2 in mData. Repeated
// keys are not merged.
void KyvCallbackBase::appendMember(const std::string& key, const std::string& jsonValue) {
    if (!mFirstMember) mData += ",";
    mFirstMember = false;
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.String(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
    mData.append(buffer.GetString(), buffer.GetSize());
    mData += ":";
    mData += jsonValue;
}

std::string KyvCallbackBase::toJson() const {
    const std::string data = "{" + mData + "}";
    return objectText([&](Writer& w) {
        w.Key("type");
        w.String(toString(mKind));
        w.Key("data");
        // RawValue inserts the object unquoted; String would escape it into one long string. For a
        // night scene at timestamp 5 the whole text is
        // {"type":"AI_SCENE","data":{"ai-scene":{"scene":"NIGHT","refTimestampNs":5}}}.
        w.RawValue(data.c_str(), data.size(), rapidjson::kObjectType);
    });
}

// Calls the host directly on the caller's thread, so a caller should not hold a lock that the
// host's callback may need. KYV_OK says only that the host was called; a missing engine or host
// gives KYV_OBJECT_MISSING and the text is dropped.
int KyvCallbackBase::post() {
    const std::string text = toJson();
    if (mEngine == nullptr) {
        KYV_LOGE("%s: unable to send, engine missing", __func__);
        return KYV_OBJECT_MISSING;
    }
    KyvAbstractServicesIntf* host = mEngine->getHost();
    if (host == nullptr) {
        KYV_LOGE("%s: unable to send, abstract missing", __func__);
        return KYV_OBJECT_MISSING;
    }
    KYV_LOGDD(KYV_LOGDD_CALLBACK, "%s: callback: %s", __func__, text.c_str());
    host->onCallback(text);
    return KYV_OK;
}

// The timestamps are written as whole 64-bit integers; a reader that parses JSON numbers as
// doubles loses exactness above 2^53.
KyvCallbackBestShotVideo::KyvCallbackBestShotVideo(KyvCallbackEngineIntf* engine, int64_t videoStartTs,
                                                   int64_t videoStopTs, int32_t jobId) {
    init(engine, KYV_CALLBACK_BEST_SHOT_VIDEO_TRIGGER);
    appendMember("best-shot-video-trigger", objectText([&](Writer& w) {
                     w.Key("videoStartTs");
                     w.Int64(videoStartTs);
                     w.Key("videoStopTs");
                     w.Int64(videoStopTs);
                     w.Key("jobId");
                     w.Int(jobId);
                 }));
}

KyvCallbackRTDepth::KyvCallbackRTDepth(KyvCallbackEngineIntf* engine, int32_t status) {
    init(engine, KYV_CALLBACK_REAL_TIME_DEPTH_STATUS);
    appendMember("real-time-depth-status", objectText([&](Writer& w) {
                     w.Key("status");
                     w.Int(status);
                 }));
}

KyvCallbackModelResults::KyvCallbackModelResults(KyvCallbackEngineIntf* engine, const Kyv_Model_Results_t& results) {
    init(engine, KYV_CALLBACK_MODEL_RESULTS);
    // Cuts the version at its first NUL, as is done for each label below; otherwise the writer
    // would put the rest into the text as escaped characters.
    const std::string version = upToNul(results.version);
    appendMember("model-results", objectText([&](Writer& w) {
                     w.Key("model");
                     w.String(modelName(results.model));
                     w.Key("version");
                     w.String(version.c_str(), static_cast<rapidjson::SizeType>(version.size()));
                     w.Key("status");
                     w.Int(results.status);
                     w.Key("timestamp");
                     w.Int64(results.timestamp);
                     w.Key("results");
                     w.StartArray();
                     for (const Kyv_Model_Results_t::Kyv_Model_Result_t& item : results.results) {
                         const std::string label = upToNul(item.label);
                         w.StartObject();
                         w.Key("label");
                         w.String(label.c_str(), static_cast<rapidjson::SizeType>(label.size()));
                         w.Key("score");
                         // A stream's default float text (six significant digits).
                         std::ostringstream score;
                         // JSON has no NaN or infinity, so such a score is sent as 0. A score of
                         // 0.12345678 becomes 0.123457.
                         score << (std::isfinite(item.score) ? item.score : 0.0f);
                         const std::string scoreText = score.str();
                         // Written raw to keep the short text: Double would widen the float first,
                         // turning 0.1f into 0.10000000149011612.
                         w.RawValue(scoreText.c_str(), scoreText.size(), rapidjson::kNumberType);
                         w.Key("bounding-valid");
                         // Sent as the string "true" or "false", not as a JSON boolean, so a
                         // reader has to compare text.
                         w.String(item.boundingValid ? "true" : "false");
                         w.Key("bounding");
                         w.StartArray();
                         // Position alone gives these four numbers their meaning: left, top,
                         // right, bottom. They are written even when bounding-valid is "false".
                         w.Int(item.bounding.left);
                         w.Int(item.bounding.top);
                         w.Int(item.bounding.right);
                         w.Int(item.bounding.bottom);
                         w.EndArray();
                         w.EndObject();
                     }
                     w.EndArray();
                 }));
}

KyvCallbackModelLoadComplete::KyvCallbackModelLoadComplete(KyvCallbackEngineIntf* engine, Kyv_Model_e model,
                                                           const std::string& version, int32_t status) {
    init(engine, KYV_CALLBACK_MODEL_LOAD_COMPLETE);
    const std::string shortVersion = upToNul(version);
    appendMember("model-load-complete", objectText([&](Writer& w) {
                     w.Key("model");
                     w.String(modelName(model));
                     w.Key("version");
                     w.String(shortVersion.c_str(), static_cast<rapidjson::SizeType>(shortVersion.size()));
                     w.Key("status");
                     w.Int(status);
                 }));
    // Logs during construction, so the line appears even if the callback is never posted. It is
    // controlled by its own bit in gKyvLogML, apart from the log line in post.
    if ((gKyvLogML.load() & 0x4) != 0) {
        KYV_LOGD("%s: callback: %s", "KyvCallbackModelLoadComplete", getData().c_str());
    }
}

KyvCallbackAutoCapture::KyvCallbackAutoCapture(KyvCallbackEngineIntf* engine, Kyv_autoCaptureType_e type,
                                               uint32_t action, int64_t refTimestampNs) {
    init(engine, KYV_CALLBACK_AUTO_CAPTURE);
    appendMember("auto-capture", objectText([&](Writer& w) {
                     w.Key("type");
                     // The type goes out as its number, unlike models and scenes, so renumbering
                     // Kyv_autoCaptureType_e would change what the host receives.
                     w.Uint(static_cast<uint32_t>(type));
                     w.Key("action");
                     w.Uint(action);
                     w.Key("refTimestampNs");
                     w.Int64(refTimestampNs);
                 }));
}

KyvCallbackAIScene::KyvCallbackAIScene(KyvCallbackEngineIntf* engine, KyvSceneIndex_e scene, int64_t refTimestampNs) {
    init(engine, KYV_CALLBACK_AI_SCENE);
    appendMember("ai-scene", objectText([&](Writer& w) {
                     w.Key("scene");
                     // Sent by name, so a scene outside the name table reaches the host as NONE,
                     // just like a real report of no scene.
                     w.String(sceneName(scene));
                     w.Key("refTimestampNs");
                     w.Int64(refTimestampNs);
                 }));
}

}  // namespace kyv
