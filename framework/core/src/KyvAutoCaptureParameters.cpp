// KyvAutoCaptureParameters: reading of "auto-capture", trigger modes, capabilities and text forms.
#include "KyvAutoCaptureParameters.h"

#include <sstream>

#include <rapidjson/document.h>

// The section's messages are written without a tag.
#define LOG_TAG nullptr
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// Both trigger parsers return this for a missing member as well as for a failed key. parseJson
// only tests for 0, so the value itself carries no further distinction there.
constexpr int kTriggerFailed = -2;

// The initializer_list type is spelled out because make_shared cannot deduce a bare braced list
// through its forwarding parameters. Each call builds a new vector, so the smile and gesture
// capabilities never share one.
std::shared_ptr<std::vector<int32_t>> userModes() {
    return std::make_shared<std::vector<int32_t>>(std::initializer_list<int32_t>{0, 1, 2});
}

// The trigger member, or null after the missing-value message. A member
// that is not an object is named here; its reads then fail as they do.
const rapidjson::Value* trigger(const rapidjson::Value& value, const char* key, const char* reader,
                                int32_t sensorIndex) {
    // The existence check has to come before the lookup below: operator[] on a rapidjson object
    // requires the key to be present.
    if (!KyvJsonUtils::checkExists(value, key)) {
        KYV_LOGE("%s: Error: missing JSON value: %s", reader, key);
        return nullptr;
    }
    const rapidjson::Value& member = value[key];
    if (!member.IsObject()) {
        KYV_LOGE("%s: \"%s\" is not a valid %s for imager %d", reader, key, "object", sensorIndex);
    }
    // The pointer refers into the caller's document and is valid only as long as that document is;
    // the two parsers use it only within their own call.
    return &member;
}

}  // namespace

// userMode is read with load() because it can change while the text is built; the other fields are
// those set by parsing. Flags print as 0 or 1, so an enabled smile trigger in mode 2 starts with
// "{enable=1,userMode=2".
std::string KyvAutoCaptureParameters::AutoCaptureSmileParameters_t::toString() const {
    std::ostringstream text;
    text << "{enable=" << enable << ",userMode=" << userMode.load() << ",mSmileRatingThresh=" << mSmileRatingThresh
         << ",minSmileRatio=" << minSmileRatio << ",periodMs=" << periodMs << "}";
    return text.str();
}

std::string KyvAutoCaptureParameters::AutoCaptureGestureParameters_t::toString() const {
    std::ostringstream text;
    text << "{enable=" << enable << ",userMode=" << userMode.load() << ",triggerLabel=" << triggerLabel
         << ",triggerScore=" << triggerScore << ",periodMs=" << periodMs << "}";
    return text.str();
}

KyvAutoCaptureParameters::~KyvAutoCaptureParameters() = default;

// Builds the record in two stages: "enable" is read first, and the triggers only when it is true.
// A section with "enable" false therefore gives a valid, disabled record even if "smile" and
// "gesture" are absent, while an enabled one needs both members. An empty result means the node
// was not an object or some required key failed.
std::shared_ptr<KyvAutoCaptureParameters> KyvAutoCaptureParameters::parseJson(const rapidjson::Value& value,
                                                                              int32_t sensorIndex) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    auto record = std::make_shared<KyvAutoCaptureParameters>();
    bool ok = KyvJsonKeyReader(value, sensorIndex, __func__).read("enable", record->enable);
    if (ok && record->enable) {
        // The &= does not short-circuit, so a bad "smile" still lets "gesture" be parsed and both
        // sets of errors reach the log in one load. Either failure rejects the whole record below.
        ok &= parseJsonSmile(value, "smile", sensorIndex, record->smile) == 0;
        ok &= parseJsonGesture(value, "gesture", sensorIndex, record->gesture) == 0;
    }
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse auto-capture config JSON node", __func__);
        return nullptr;
    }
    // Dynamic modes are set after parsing and before the dump, so the logged user modes are the
    // starting ones.
    record->initDynamicParams();
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

// Returns 0 on success. A trigger whose own "enable" is false also succeeds, with its thresholds
// left at their defaults, so the thresholds mean something only when smile.enable is true.
int KyvAutoCaptureParameters::parseJsonSmile(const rapidjson::Value& value, const char* key, int32_t sensorIndex,
                                             AutoCaptureSmileParameters_t& smile) {
    const rapidjson::Value* member = trigger(value, key, __func__, sensorIndex);
    if (member == nullptr) return kTriggerFailed;
    bool ok = KyvJsonKeyReader(*member, sensorIndex, __func__).read("enable", smile.enable);
    if (ok && smile.enable) {
        // The three reads are joined with &=, so one missing threshold does not hide the messages
        // for the others.
        KyvJsonKeyReader reader(*member, sensorIndex, __func__);
        ok &= reader.read("smile-rating", smile.mSmileRatingThresh);
        ok &= reader.read("min-smile-ratio", smile.minSmileRatio);
        ok &= reader.read("period-ms", smile.periodMs);
    }
    return ok ? 0 : kTriggerFailed;
}

// Follows the same contract as parseJsonSmile: 0 for a disabled trigger or a complete one,
// kTriggerFailed for a missing member or a failed read.
int KyvAutoCaptureParameters::parseJsonGesture(const rapidjson::Value& value, const char* key, int32_t sensorIndex,
                                               AutoCaptureGestureParameters_t& gesture) {
    const rapidjson::Value* member = trigger(value, key, __func__, sensorIndex);
    if (member == nullptr) return kTriggerFailed;
    bool ok = KyvJsonKeyReader(*member, sensorIndex, __func__).read("enable", gesture.enable);
    if (ok && gesture.enable) {
        KyvJsonKeyReader reader(*member, sensorIndex, __func__);
        ok &= reader.read("trigger-label", gesture.triggerLabel);
        ok &= reader.read("trigger-score", gesture.triggerScore);
        ok &= reader.read("period-ms", gesture.periodMs);
    }
    return ok ? 0 : kTriggerFailed;
}

// Const although it stores a mode: the user modes are the mutable part of a record whose parsed
// thresholds stay fixed. KyvConfig::setAutoCaptureParams calls this for the auto-capture record of
// each imager. An unknown type is logged and changes nothing.
void KyvAutoCaptureParameters::setAutoCaptureParams(int32_t type, Kyv_Mode_e mode) const {
    switch (type) {
        case KYV_AUTO_CAPTURE_SMILE:
            smile.userMode = mode;
            break;
        case KYV_AUTO_CAPTURE_GESTURE:
            gesture.userMode = mode;
            break;
        default:
            KYV_LOGE("%s: invalid auto-capture type: %d", __func__, type);
            break;
    }
}

void KyvAutoCaptureParameters::initDynamicParams() {
    userMode = 0;
    smile.userMode = 0;
}

// Advertises modes 0, 1 and 2 for each enabled trigger. With the section disabled, or without a
// capabilities object, nothing is written; with only smile enabled, the gesture entry is left as
// it was.
void KyvAutoCaptureParameters::setCapabilities(std::shared_ptr<KyvCapabilities>& capabilities) const {
    if (!capabilities || !enable) return;
    if (smile.enable) capabilities->setIntArrCaps(KYV_CAPS_AUTO_CAPTURE_SMILE, userModes());
    if (gesture.enable) capabilities->setIntArrCaps(KYV_CAPS_AUTO_CAPTURE_GESTURE, userModes());
}

void KyvAutoCaptureParameters::DEBUG_logInfo() const {
    KYV_LOGD("%s: auto-capture enabled: %d", __func__, enable ? 1 : 0);
    KYV_LOGD("%s: user mode: %d", __func__, userMode.load());
    KYV_LOGD("%s: smile: %s", __func__, smile.toString().c_str());
    KYV_LOGD("%s: gesture: %s", __func__, gesture.toString().c_str());
}

}  // namespace kyv
