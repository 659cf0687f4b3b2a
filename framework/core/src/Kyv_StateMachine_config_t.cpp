// Kyv_StateMachine_config_t: reading of the "state-machine" section, its members and their HDR, super-night and ZodArize tables.
#include "Kyv_StateMachine_config_t.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include <rapidjson/document.h>

// Builds the capture settings of one imager from JSON, one block for each capture feature.
// parseJson reads the section's own keys, then calls a parser for each member; most go through
// readMember and a MemberReader that remembers failures. Nothing partly read gets out: one failed
// member makes the whole result null. After that the record is only read, through featureConfig,
// setCapabilities and the log.
#define LOG_TAG "KYV_SMConfig"
#include "KyvCapabilities.h"
#include "KyvCoreMaps.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "KyvTime.h"

namespace kyv {
namespace {

using rapidjson::Value;

// Smallest product of gain and exposure accepted for an anchor after the first; anything below it
// counts as zero.
constexpr double kMinAnchorExposure = 1e-4;

// The member named key of the section, or null after the missing-value
// message with the reader's name.
const Value* findMember(const Value& section, const char* key, const char* reader) {
    // The pointer returned leads into the parsed document, so it may be used only while that
    // document lives and is unchanged. FindMember needs an object, which the caller has to make
    // sure of.
    const auto it = section.FindMember(key);
    if (it == section.MemberEnd()) {
        KYV_LOGE("%s: Error: missing JSON value: %s", reader, key);
        return nullptr;
    }
    return &it->value;
}

// The line of a value present in the wrong shape, in the form of the key
// readers' own: names the key, what it should be and the imager.
void logNotValid(const char* reader, const char* key, const char* what, int32_t sensorIndex) {
    KYV_LOGE("%s: \"%s\" is not a valid %s for imager %d", reader, key, what, sensorIndex);
}

// The member key of the section when it is an object; null after the
// missing-value line, or after a line naming the key when it is something
// else.
const Value* objectMember(const Value& section, const char* key, const char* reader, int32_t sensorIndex) {
    // findMember has already logged an absent key, so only the wrong type needs a message here.
    // Callers get null in both cases and must not log the same fault again.
    const Value* member = findMember(section, key, reader);
    if (member != nullptr && !member->IsObject()) {
        logNotValid(reader, key, "object", sensorIndex);
        return nullptr;
    }
    return member;
}

// Unknown text is no parse failure: it logs a warning and falls back to KYV_BG_PROCESS_NORMAL. A
// misspelled target therefore changes behaviour without rejecting the section.
Kyv_BgProcessTarget_e toEnum(const std::string& text) {
    const auto it = sBgProcessTargetMap.find(text);
    if (it == sBgProcessTargetMap.end()) {
        KYV_LOGW("%s: Kyv_BgProcessTarget_e toEnum() unknown target: %s", __func__, text.c_str());
        return KYV_BG_PROCESS_NORMAL;
    }
    return it->second;
}

// Reads keys of one member object, remembering whether every read succeeded;
// adds the section's own two conversions.
class MemberReader : public KyvJsonKeyReader {
public:
    using KyvJsonKeyReader::KyvJsonKeyReader;

    // Milliseconds in the document, nanoseconds in the record.
    void readMsAsNs(const char* key, int64_t& out) {
        // Read into a local, so that out keeps its default when the key fails. A value of 250 is
        // stored as 250000000.
        int32_t ms = 0;
        if (read(key, ms)) out = ms2ns(ms);
    }
    // A frame count: 0 .. kKyvFrameCountMax.
    bool readCount(const char* key, int32_t& out) { return readInRange(key, out, 0, kKyvFrameCountMax); }
    // A retry count: at most kKyvRetryCountMax; 0 or less makes no retry.
    bool readRetries(const char* key, int32_t& out) {
        // The lowest int32 as lower bound leaves only the upper limit in force, so negative counts
        // are accepted.
        return readInRange(key, out, std::numeric_limits<int32_t>::min(), kKyvRetryCountMax);
    }
    // A retry delay in microseconds: at most kKyvRetryDelayMaxUs; 0 or less
    // posts the retry at once.
    bool readDelay(const char* key, int64_t& out) {
        return readInRange(key, out, std::numeric_limits<int64_t>::min(), kKyvRetryDelayMaxUs);
    }
    // The text of "bg-process-target" mapped to its value.
    void readTarget(Kyv_BgProcessTarget_e& out) {
        // Only a key that can't be read counts as a failure in the reader; text that toEnum
        // doesn't know still sets the fallback target.
        std::string text;
        if (read("bg-process-target", text)) out = toEnum(text);
    }
};

// The shared part of a member record: the keys most members share, in
// their usual order.
void readTargetKeys(MemberReader& r, Kyv_stateMachineSubConfig_t& c) {
    // Members that split their frame count over several keys call this after reading their own
    // counts. The target has to be text, since it passes through toEnum.
    r.readTarget(c.bgProcessTarget);
    r.read("bg-process-thresh", c.bgProcessThresh);
    r.read("streaming-cache-enable", c.streamingCacheEnable);
}

// For members with a single "frames-required" key. The order of the keys affects only the order of
// messages, because a failed read doesn't stop the next one.
void readCountTargetKeys(MemberReader& r, Kyv_stateMachineSubConfig_t& c) {
    r.readCount("frames-required", c.framesRequired);
    r.readRetries("request-filter-retries", c.filterRetries);
    readTargetKeys(r, c);
}

// The common rule of a member reader: a missing member fails with a message,
// a member that is not an object fails quietly, an "enable" read as false
// ends the read successfully (unless every key is needed anyway), otherwise
// every key of readKeys must read.
enum class Disabled { SKIPS_KEYS, READS_KEYS };

// Config is the record's own type, so readKeys can reach fields that a derived block adds. Values
// are written straight into config, and a failed read can leave it half filled. That is harmless
// only because parseJson drops the whole record when a member fails.
template <typename Config, typename ReadKeys>
bool readMember(const Value& section, const char* key, const char* reader, int32_t sensorIndex, Config& config,
                ReadKeys&& readKeys, Disabled disabled = Disabled::SKIPS_KEYS, bool trace = true) {
    if (trace) KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", reader);
    const Value* member = objectMember(section, key, reader, sensorIndex);
    if (member == nullptr) return false;
    MemberReader r(*member, sensorIndex, reader);
    const bool enableRead = r.read("enable", config.enable);
    // Both conditions matter: if "enable" itself can't be read, the other keys are still tried so
    // that their faults show up, and r.ok() then returns false because the reader remembers the
    // first failure.
    if (enableRead && !config.enable && disabled == Disabled::SKIPS_KEYS) return true;
    readKeys(r, config);
    return r.ok();
}

// The member key of value as it is written, or null when value is not an
// object or has no such member.
const Value* plainMember(const Value& value, const char* key) {
    // RapidJSON asserts when FindMember is called on a value that is not an object, so the type is
    // tested first. No message is logged here; reporting is left to the caller.
    if (!value.IsObject()) return nullptr;
    const auto it = value.FindMember(key);
    return it != value.MemberEnd() ? &it->value : nullptr;
}

// The member key of value when it is an array, else null.
const Value* arrayMember(const Value& value, const char* key) {
    // Gives null both for an absent key and for a value of another type. A caller that must tell
    // the two apart asks plainMember as well, as parseHdrLuxBrackets does.
    const Value* member = plainMember(value, key);
    return member != nullptr && member->IsArray() ? member : nullptr;
}

// A number of a JSON value narrowed to float; false when it is not a number
// or lies outside the float range.
bool toFloat(const Value& v, float& out) {
    // GetDouble accepts whole numbers as well as fractions, so both 50 and 50.5 pass as long as
    // the value is a number.
    if (!v.IsNumber()) return false;
    const double d = v.GetDouble();
    // Converting a finite double that doesn't fit a float is undefined, so 1e39 is refused here
    // and out keeps its value. Infinity and NaN have a float form and are let through.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX)) return false;
    out = static_cast<float>(d);
    return true;
}

// "exp-curve-anchors": {"gains": [...], "exposures": [...]}, paired by index.
// Taken as written: one object for every imager.
bool parseExpCurveAnchors(const Value& value, const char* reader, int32_t sensorIndex,
                          std::vector<Kyv_expInfo>& anchors) {
    // An absent key is told apart from one of the wrong type, so that each gets its own message.
    if (!KyvJsonUtils::checkExists(value, "exp-curve-anchors")) {
        KYV_LOGE("%s: Error: missing JSON value: %s", reader, "exp-curve-anchors");
        return false;
    }
    const Value* curve = plainMember(value, "exp-curve-anchors");
    if (curve == nullptr || !curve->IsObject()) {
        // A value that is not an object has no "gains".
        logNotValid(reader, "exp-curve-anchors", "object", sensorIndex);
        KYV_LOGE("%s: Error: missing JSON value: %s", reader, "gains");
        return false;
    }
    const Value* gains = findMember(*curve, "gains", reader);
    if (gains == nullptr) return false;
    const Value* exposures = findMember(*curve, "exposures", reader);
    if (exposures == nullptr) return false;
    // The type tests stand before the size test because Size() is valid only on an array. Three
    // gains with two exposures fail here, since an anchor needs one of each. Two empty lists pass
    // and give no anchors.
    if (!gains->IsArray() || !exposures->IsArray() || gains->Size() != exposures->Size()) {
        if (!gains->IsArray() || !exposures->IsArray()) {
            logNotValid(reader, gains->IsArray() ? "exposures" : "gains", "list of numbers", sensorIndex);
        }
        KYV_LOGE("%s: Missing expected array type or mismatched array sizes for exp-curve-anchors", reader);
        return false;
    }
    // Anchors from an earlier read are dropped. A failure further down leaves those read so far in
    // the vector, so the caller must not use it after a false result.
    anchors.clear();
    for (rapidjson::SizeType i = 0; i < gains->Size(); ++i) {
        const Value& gain = (*gains)[i];
        const Value& exposure = (*exposures)[i];
        if (!gain.IsNumber() || !exposure.IsNumber()) {
            // Names the list that holds the wrong value; when both entries at this index are
            // wrong, "gains" is named.
            logNotValid(reader, gain.IsNumber() ? "exposures" : "gains", "list of numbers", sensorIndex);
            KYV_LOGE("%s: Incorrect data type for exp-curve-anchors", reader);
            return false;
        }
        Kyv_expInfo anchor;
        anchor.gain = gain.GetDouble();
        // The document has no boost of its own, so each anchor gets the neutral factor 1.0.
        anchor.boost = 1.0;
        anchor.time = exposure.GetDouble();
        anchors.push_back(anchor);
        // Only the first anchor may have a total exposure of zero. A later one with gain 2 and
        // exposure 0.00001 has a product of 0.00002, which is below the limit and fails the list.
        if (i > 0 && std::fabs(anchor.gain * anchor.time) < kMinAnchorExposure) {
            KYV_LOGE("%s: Nonzero total exposure required for index > 0 in exp-curve-anchors", reader);
            return false;
        }
    }
    return true;
}

// "vendor-tags": [tag name, 32-bit value], the same for every imager.
bool readVendorTags(const Value& member, const char* reader, int32_t sensorIndex,
                    Kyv_stateMachineNormalOnDemandConfig_t& config) {
    // The key is optional: without it the read succeeds and the tag fields keep their defaults.
    // Once present, it must have the right shape.
    if (!KyvJsonUtils::checkExists(member, "vendor-tags")) return true;
    const Value* tags = arrayMember(member, "vendor-tags");
    // The size is tested before the elements are indexed. IsInt holds only for whole numbers in
    // the int32 range, so 5 passes while 5.5 and 3000000000 don't.
    if (tags == nullptr || tags->Size() != 2 || !(*tags)[0].IsString() || !(*tags)[1].IsInt()) {
        logNotValid(reader, "vendor-tags", "tag name and int32 pair", sensorIndex);
        return false;
    }
    // Copies the text, so the record doesn't depend on the document's memory. The explicit length
    // also keeps a name that contains a zero character whole.
    config.vendorTagName.assign((*tags)[0].GetString(), (*tags)[0].GetStringLength());
    config.vendorTagValue = (*tags)[1].GetInt();
    return true;
}

// Finds the member and leaves its keys to parseNormalCommon, which works on the member itself. An
// absent or mistyped member has been logged by objectMember and fails here without another line.
bool parseNormalMember(const Value& section, const char* key, const char* reader, int32_t sensorIndex,
                       Kyv_stateMachineNormalConfig_t& config, bool trace = true) {
    if (trace) KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", reader);
    const Value* member = objectMember(section, key, reader, sensorIndex);
    return member != nullptr && Kyv_StateMachine_config_t::parseNormalCommon(*member, sensorIndex, config);
}

}  // namespace

Kyv_StateMachine_config_t::~Kyv_StateMachine_config_t() = default;

// Reads the section for one imager into a new record and returns it only when every required part
// was read. The sensor index is handed down to each parser, because the readers pick and report
// values by imager.
std::shared_ptr<Kyv_StateMachine_config_t> Kyv_StateMachine_config_t::parseJson(const Value& value,
                                                                                int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_StateMachine_config_t>();
    if (!value.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    // These keys stand directly in the section, beside the members. They have no enable flag in
    // front of them, so each of them is required.
    MemberReader common(value, sensorIndex, __func__);
    common.read("time-limit", record->timeLimit);
    common.readRetries("request-filter-retries", record->requestFilterRetries);
    common.readDelay("req-filter-retries-delay-us", record->reqFilterRetriesDelayUs);
    common.readRetries("cache-wait-retries", record->cacheWaitRetries);
    common.readDelay("cache-wait-timeout-us", record->cacheWaitTimeoutUs);
    common.read("control-jpeg-encode-crop", record->controlJpegEncodeCrop);
    bool ok = common.ok();

    // The call stands to the right of &=, so it runs even when ok is already false. With && the
    // first fault would hide those of the later members.
    ok &= parseNormal(value, record, sensorIndex);
    ok &= parseSFBokeh(value, record, sensorIndex);
    ok &= parseSFDepth(value, record, sensorIndex);
    ok &= parseEnhanceNormal(value, record, sensorIndex);

    // The on-demand members end the read at once when absent.
    const Value* onDemand = findMember(value, "normal-onDemand", __func__);
    // Returns before the remaining members are read and without the closing message, so the line
    // from findMember is the last one logged for this section.
    if (onDemand == nullptr) return nullptr;
    // A member of the wrong type doesn't end the read. It is logged here because
    // parseNormalOnDemand returns false for it without naming the key.
    if (!onDemand->IsObject()) logNotValid(__func__, "normal-onDemand", "object", sensorIndex);
    ok &= parseNormalOnDemand(*onDemand, record->normalOnDemandConfig, sensorIndex);
    const Value* slsiSr = findMember(value, "slsi-sr", __func__);
    if (slsiSr == nullptr) return nullptr;
    if (!slsiSr->IsObject()) logNotValid(__func__, "slsi-sr", "object", sensorIndex);
    // Uses the same parser as "normal-onDemand" with another target block, so a key added there
    // applies to both members.
    ok &= parseNormalOnDemand(*slsiSr, record->slsiSrConfig, sensorIndex);

    // Every member is read, whatever failed before.
    ok &= parseHDR(value, record, sensorIndex);
    // The only member that may be absent. A section without any of the others is rejected as a
    // whole.
    ok &= parseZodarize(value, record, sensorIndex);
    ok &= parseFlash(value, record, sensorIndex);
    ok &= parseFlashREC(value, record, sensorIndex);
    ok &= parseLowLightFusion(value, record, sensorIndex);
    ok &= parseLowLightFrameStack(value, record, sensorIndex);
    ok &= parsePsCsFusion(value, record, sensorIndex);
    ok &= parseDisplayFlash(value, record, sensorIndex);
    ok &= parseSuperResolution(value, record, sensorIndex);
    ok &= parseDepthRender(value, record, sensorIndex);
    ok &= parseBestShot(value, record, sensorIndex);
    ok &= parseBlinkAvoidance(value, record, sensorIndex);
    ok &= parseZslDepthRender(value, record, sensorIndex);
    ok &= parseSuperNight(value, record, sensorIndex);
    ok &= parseAutoCapture(value, record, sensorIndex);
    ok &= parseBlur(value, record, sensorIndex);

    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse state machine JSON node", __func__);
        return nullptr;
    }
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

// Reads the keys that the normal, sf-bokeh, sf-depth and test-blur members have in common. It
// expects the member itself, not the section around it, and returns false without a message when
// given something other than an object.
bool Kyv_StateMachine_config_t::parseNormalCommon(const Value& value, int32_t sensorIndex,
                                                  Kyv_stateMachineNormalConfig_t& config) {
    if (!value.IsObject()) return false;
    MemberReader r(value, sensorIndex, __func__);
    // A disabled member succeeds with the remaining fields at their defaults. When the flag can't
    // be read, the keys below are still tried, but r.ok() ends up false.
    if (r.read("enable", config.enable) && !config.enable) return true;
    readCountTargetKeys(r, config);
    // The document holds milliseconds and preTouchTimeLimit holds nanoseconds, so code that
    // compares this limit with a time has to use nanoseconds.
    r.readMsAsNs("pretouch-time-limit", config.preTouchTimeLimit);
    r.read("sharpness-thresh", config.sharpnessThresh);
    r.read("touchsharpness-thresh", config.touchSharpnessThresh);
    return r.ok();
}

bool Kyv_StateMachine_config_t::parseNormal(const Value& section, Record& record, int32_t sensorIndex) {
    return parseNormalMember(section, "normal", __func__, sensorIndex, record->normalConfig);
}

bool Kyv_StateMachine_config_t::parseSFBokeh(const Value& section, Record& record, int32_t sensorIndex) {
    return parseNormalMember(section, "sf-bokeh", __func__, sensorIndex, record->sfBokehConfig);
}

bool Kyv_StateMachine_config_t::parseSFDepth(const Value& section, Record& record, int32_t sensorIndex) {
    // The last argument switches off the trace line that the other normal-type members log on
    // entry.
    return parseNormalMember(section, "sf-depth", __func__, sensorIndex, record->sfDepthConfig, false);
}

bool Kyv_StateMachine_config_t::parseBlur(const Value& section, Record& record, int32_t sensorIndex) {
    return parseNormalMember(section, "test-blur", __func__, sensorIndex, record->blurConfig);
}

// This member has no "frames-required" key. Its count is split into frames before and after, so it
// reads the retries itself and takes only the target keys from the shared helpers.
bool Kyv_StateMachine_config_t::parseEnhanceNormal(const Value& section, Record& record, int32_t sensorIndex) {
    return readMember(section, "enhance-normal", __func__, sensorIndex, record->enhanceNormalConfig,
                      [](MemberReader& r, Kyv_stateMachineEnhanceNormalConfig_t& c) {
                          r.readRetries("request-filter-retries", c.filterRetries);
                          readTargetKeys(r, c);
                          r.readMsAsNs("pretouch-time-limit", c.preTouchTimeLimit);
                          r.readMsAsNs("posttouch-time-limit", c.postTouchTimeLimit);
                          r.read("sharpness-thresh", c.sharpnessThresh);
                          r.read("touchsharpness-thresh", c.touchSharpnessThresh);
                          r.readCount("frames-required-pre", c.framesRequiredPre);
                          r.readCount("frames-required-post", c.framesRequiredPost);
                          r.read("zoom-ondemand-thresh", c.zoomOnDemandThresh);
                      });
}

// Takes the member's value directly, unlike the parsers that get the section and look up their
// key. This lets "normal-onDemand" and "slsi-sr" share it, each filling its own block.
bool Kyv_StateMachine_config_t::parseNormalOnDemand(const Value& value,
                                                    Kyv_stateMachineNormalOnDemandConfig_t& record,
                                                    int32_t sensorIndex) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", __func__);
    if (!value.IsObject()) return false;
    MemberReader r(value, sensorIndex, __func__);
    if (r.read("enable", record.enable) && !record.enable) return true;
    readCountTargetKeys(r, record);
    // Covers the keys read through r. The two optional parts below don't go through that reader,
    // so their results have to be joined to ok by hand.
    bool ok = r.ok();
    // Asks for existence first, so that an absent key gives the default while a key present with
    // an unreadable value fails the member.
    if (KyvJsonUtils::checkExists(value, "need-preview")) {
        ok &= KyvJsonUtils::parseValue(value, "need-preview", record.needPreview, sensorIndex) == KYV_JSON_OK;
    } else {
        // Written out so that an absent key means true whatever the block held before.
        record.needPreview = true;
    }
    ok &= readVendorTags(value, __func__, sensorIndex, record);
    return ok;
}

bool Kyv_StateMachine_config_t::parseHDR(const Value& section, Record& record, int32_t sensorIndex) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", __func__);
    const Value* member = objectMember(section, "hdr", __func__, sensorIndex);
    if (member == nullptr) return false;
    // Collects everything in a scratch block and moves it into the record only on full success, so
    // HDRConfig is never left with tables from a failed read.
    Kyv_stateMachineSubConfigHdr_t scratch;
    MemberReader r(*member, sensorIndex, __func__);
    // Returns before scratch is stored, so for a disabled member the record's HDR block keeps its
    // defaults, the enable flag included.
    if (r.read("enable", scratch.enable) && !scratch.enable) return true;
    // Has to come before parseHdrConfig, which checks the length of the EV tables against the
    // framesRequired read here.
    readCountTargetKeys(r, scratch);
    r.read("reuse-frame-enabled", scratch.reuseFrameEnabled);
    // The tables are read whatever the keys gave, so every fault is reported.
    const bool tables = parseHdrConfig(*member, sensorIndex, scratch);
    if (!r.ok() || !tables) return false;
    record->HDRConfig = std::move(scratch);
    return true;
}

bool Kyv_StateMachine_config_t::parseHdrConfig(const Value& value, int32_t sensorIndex,
                                               Kyv_stateMachineSubConfigHdr_t& hdr) {
    MemberReader r(value, sensorIndex, __func__);
    // The default EV list comes first because its length is the cheapest check of the frame count.
    // Without it the bracket tables are not tried.
    if (!r.read("frame-ev-default", hdr.frameEvDefault)) return false;
    // The negative test guards the cast to size_t, which would turn -1 into a huge number. With
    // frames-required at 3, the list needs exactly three values.
    if (hdr.framesRequired < 0 || hdr.frameEvDefault.size() != static_cast<size_t>(hdr.framesRequired)) {
        KYV_LOGE("%s: frames-ev size (%zu) does not match frames-required (%d)", __func__, hdr.frameEvDefault.size(),
                 hdr.framesRequired);
        KYV_LOGE("%s: \"%s\" has %zu values, frames-required is %d", __func__, "frame-ev-default",
                 hdr.frameEvDefault.size(), hdr.framesRequired);
        return false;
    }
    // The two required tables are named when absent; the blue-sky table is optional.
    for (const char* table : {"frame-ev-auto-lux", "frame-ev-on-lux"}) {
        // parseHdrLuxBrackets returns false without a message for an absent key, so absence is
        // reported here. Both tables are looked up before either is parsed.
        if (!KyvJsonUtils::checkExists(value, table)) {
            KYV_LOGE("%s: Error: missing JSON value: %s", __func__, table);
            return false;
        }
    }
    // The table is appended to a vector of the fresh scratch block, and a fault in it fails the
    // whole HDR member.
    if (!parseHdrLuxBrackets(value, "frame-ev-auto-lux", sensorIndex, hdr.frameEvAutoLux, hdr.framesRequired)) {
        return false;
    }
    // The blue-sky table is optional: a table that does not read stays empty.
    if (!parseHdrLuxBrackets(value, "frame-ev-auto-bluesky-lux", sensorIndex, hdr.frameEvAutoBlueSkyLux,
                             hdr.framesRequired)) {
        // Rows are appended as they are read, so a fault in the third row would leave two behind.
        // Clearing makes the table either complete or empty.
        hdr.frameEvAutoBlueSkyLux.clear();
    }
    if (!parseHdrLuxBrackets(value, "frame-ev-on-lux", sensorIndex, hdr.frameEvOnLux, hdr.framesRequired)) {
        return false;
    }
    if (!r.read("ae-restore-required", hdr.aeRestoreRequired)) return false;
    return parseExpCurveAnchors(value, __func__, sensorIndex, hdr.expCurveAnchors);
}

// Turns each element into one row of a lux value and its EV steps. With count 3, {"lux": 50, "ev":
// [-2, 0, 2]} gives a row with three steps. Rows are appended in document order without sorting or
// clearing, so the caller passes an empty vector and drops it after a false result.
bool Kyv_StateMachine_config_t::parseHdrLuxBrackets(const Value& value, const char* key, int32_t sensorIndex,
                                                    std::vector<Kyv_LuxBracket_t>& rows, int32_t count) {
    const Value* table = arrayMember(value, key);
    if (table == nullptr) {
        // An absent key stays silent, which suits the optional table; only a value of the wrong
        // type is logged.
        if (plainMember(value, key) != nullptr) logNotValid(__func__, key, "array", sensorIndex);
        return false;
    }
    if (table->Empty()) {
        KYV_LOGE("%s: Empty array for %s", __func__, key);
        return false;
    }
    for (const Value& element : table->GetArray()) {
        if (!KyvJsonUtils::checkExists(element, "lux")) {
            KYV_LOGE("%s: Error: missing JSON value: %s", __func__, "lux");
            return false;
        }
        Kyv_LuxBracket_t row;
        // The lux value is narrowed to float, so a number too large for a float fails the table
        // just as text does.
        if (!toFloat(element["lux"], row.lux)) {
            KYV_LOGE("%s: Failed to parse lux in lux setting", __func__);
            return false;
        }
        // Added before its steps are read, because the loop below fills rows.back(). A fault in
        // the steps therefore leaves an incomplete row at the end.
        rows.push_back(row);
        if (!KyvJsonUtils::checkExists(element, "ev")) {
            KYV_LOGE("%s: Error: missing JSON value: %s", __func__, "ev");
            return false;
        }
        const Value& ev = element["ev"];
        if (!ev.IsArray()) {
            KYV_LOGE("%s: EV bracket array is wrong type in %s", __func__, key);
            return false;
        }
        // Each row needs one step per frame. The negative test comes first because the cast to the
        // unsigned size type would otherwise make a large number of a negative count.
        if (count < 0 || ev.Size() != static_cast<rapidjson::SizeType>(count)) {
            KYV_LOGE("%s: Missing ev bracket array in lux setting", __func__);
            return false;
        }
        for (const Value& step : ev.GetArray()) {
            if (!step.IsNumber()) {
                KYV_LOGE("%s: Invalid type for ev bracket array in lux setting", __func__);
                return false;
            }
            // The step is passed on straight from GetDouble, so it has no float range check like
            // the one for lux.
            rows.back().ev.push_back(step.GetDouble());
        }
    }
    return true;
}

bool Kyv_StateMachine_config_t::parseZodarize(const Value& section, Record& record, int32_t sensorIndex) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", __func__);
    // An absent or non-object member leaves ZodArize disabled.
    const auto it = section.FindMember("zodarize");
    // The value is looked up directly and not through objectMember, which would log an error for a
    // member that is allowed to be absent.
    if (it == section.MemberEnd() || !it->value.IsObject()) return true;
    const Value& member = it->value;
    // Filled first and moved into the record only when all keys have read, as for HDR. A disabled
    // member returns before the move and leaves the record's block at its defaults.
    Kyv_stateMachineSubConfigZodArize_t scratch;
    MemberReader r(member, sensorIndex, __func__);
    if (r.read("enable", scratch.enable) && !scratch.enable) return true;
    r.readCount("frames-required", scratch.framesRequired);
    r.readRetries("request-filter-retries", scratch.filterRetries);
    // Runs even when a count above has failed, so that a fault in these keys is reported in the
    // same pass. It uses its own reader, hence the two separate results in the check below.
    const bool focus = parseZodArizeConfig(member, sensorIndex, scratch);
    if (!r.ok() || !focus) return false;
    record->zodArizeConfig = std::move(scratch);
    return true;
}

bool Kyv_StateMachine_config_t::parseZodArizeConfig(const Value& value, int32_t sensorIndex,
                                                    Kyv_stateMachineSubConfigZodArize_t& zodArize) {
    // The first key that fails ends the read.
    MemberReader r(value, sensorIndex, __func__);
    std::string target;
    // Read here and not through readTarget, which returns nothing: this method has to know at once
    // whether the key failed.
    if (!r.read("bg-process-target", target)) return false;
    zodArize.bgProcessTarget = toEnum(target);
    // The && chain stops at the first failing key, so one pass reports at most one of these keys,
    // and the fields after it keep their defaults.
    return r.read("lens-focus-distance", zodArize.lensFocusDistance) &&
           r.read("min-focus-distance", zodArize.minFocusDistance) &&
           r.readCount("frames-to-request", zodArize.framesToRequest) &&
           r.read("bg-process-thresh", zodArize.bgProcessThresh) &&
           r.read("streaming-cache-enable", zodArize.streamingCacheEnable) &&
           r.read("subject-motion-score", zodArize.subjectMotionScore) &&
           r.read("device-motion-count", zodArize.deviceMotionCount) &&
           r.read("flat-scene-threshold", zodArize.flatSceneThreshold) &&
           r.read("motion-duration", zodArize.motionDuration);
}

// Needs only the shared keys. Since the default rule applies, a flash member with enable false may
// leave them all out.
bool Kyv_StateMachine_config_t::parseFlash(const Value& section, Record& record, int32_t sensorIndex) {
    return readMember(section, "flash", __func__, sensorIndex, record->flashConfig,
                      [](MemberReader& r, Kyv_stateMachineSubConfig_t& c) { readCountTargetKeys(r, c); });
}

// Fills recConfig, which featureConfig hands out for the red-eye capture feature. It reads the
// same keys as the flash member.
bool Kyv_StateMachine_config_t::parseFlashREC(const Value& section, Record& record, int32_t sensorIndex) {
    return readMember(section, "flash-rec", __func__, sensorIndex, record->recConfig,
                      [](MemberReader& r, Kyv_stateMachineSubConfig_t& c) { readCountTargetKeys(r, c); });
}

// After the shared keys it reads four flags, and each is required once the member is enabled:
// leaving out one of them fails the member and with it the whole section.
bool Kyv_StateMachine_config_t::parseLowLightFusion(const Value& section, Record& record, int32_t sensorIndex) {
    return readMember(section, "lowlight-fusion", __func__, sensorIndex, record->lowlightFusionConfig,
                      [](MemberReader& r, Kyv_stateMachineSubConfig_t& c) {
                          readCountTargetKeys(r, c);
                          r.read("use-reprocess", c.useReprocess);
                          r.read("dual-alt-af-meta", c.dualAltAfMeta);
                          r.read("dual-alt-ae-meta", c.dualAltAeMeta);
                          r.read("reuse-frame-enabled", c.reuseFrameEnabled);
                      });
}

// The block type is shared with the display-flash member, but the last three keys are read only
// here. A new key in that type has to be added to each of the two parsers that need it.
bool Kyv_StateMachine_config_t::parseLowLightFrameStack(const Value& section, Record& record, int32_t sensorIndex) {
    return readMember(section, "low-light-frame-stack", __func__, sensorIndex, record->lowLightFrameStackConfig,
                      [](MemberReader& r, Kyv_stateMachineSubConfigLowLight_t& c) {
                          readCountTargetKeys(r, c);
                          r.read("lux-in", c.luxIn);
                          r.read("lux-out", c.luxOut);
                          r.read("alg-name", c.algName);
                          r.read("reuse-frame-enabled", c.reuseFrameEnabled);
                          r.read("need-edge-nr-applied", c.needEdgeNrApplied);
                          r.read("need-edge-nr-for-final", c.needEdgeNrForFinal);
                          r.read("ondemand-capture", c.ondemandCapture);
                          // Stored exactly as read, without the conversion to nanoseconds that
                          // "pretouch-time-limit" gets in the normal members. The key is also
                          // spelled differently, with a hyphen after "pre".
                          r.read("pre-touch-time-limit", c.preTouchTimeLimit);
                          r.read("update-request-config", c.updateRequestConfig);
                      });
}

// Names its count and retry keys itself instead of calling readCountTargetKeys, and takes just the
// target keys from the helper. A change to the shared count rule there doesn't reach this member.
bool Kyv_StateMachine_config_t::parsePsCsFusion(const Value& section, Record& record, int32_t sensorIndex) {
    return readMember(section, "pscs-fusion", __func__, sensorIndex, record->pscsFusionConfig,
                      [](MemberReader& r, Kyv_stateMachineSubConfigPsCs_t& c) {
                          r.readCount("frames-required", c.framesRequired);
                          r.readRetries("request-filter-retries", c.filterRetries);
                          r.read("lux-in", c.luxIn);
                          // Kept only: no capture counts frames by it.
                          r.read("alt-frames-required", c.altFramesRequired);
                          readTargetKeys(r, c);
                          r.read("use-reprocess", c.useReprocess);
                          r.read("dual-alt-af-meta", c.dualAltAfMeta);
                          r.read("dual-alt-ae-meta", c.dualAltAeMeta);
                      });
}

// Uses the low-light block type but reads fewer keys, so ondemandCapture, preTouchTimeLimit and
// updateRequestConfig keep their defaults for display flash.
bool Kyv_StateMachine_config_t::parseDisplayFlash(const Value& section, Record& record, int32_t sensorIndex) {
    return readMember(section, "display-flash", __func__, sensorIndex, record->displayFlashConfig,
                      [](MemberReader& r, Kyv_stateMachineSubConfigLowLight_t& c) {
                          readCountTargetKeys(r, c);
                          r.read("lux-in", c.luxIn);
                          r.read("lux-out", c.luxOut);
                          r.read("alg-name", c.algName);
                          r.read("reuse-frame-enabled", c.reuseFrameEnabled);
                          r.read("need-edge-nr-applied", c.needEdgeNrApplied);
                          r.read("need-edge-nr-for-final", c.needEdgeNrForFinal);
                      });
}

// needEdgeNrApplied read here is also what setCapabilities publishes later, so this key has an
// effect beyond the capture itself.
bool Kyv_StateMachine_config_t::parseSuperResolution(const Value& section, Record& record, int32_t sensorIndex) {
    return readMember(section, "super-resolution", __func__, sensorIndex, record->superResolutionConfig,
                      [](MemberReader& r, Kyv_stateMachineSubConfigSR_t& c) {
                          readCountTargetKeys(r, c);
                          r.read("streaming-capture-enable", c.streamingCaptureEnable);
                          r.read("reuse-frame-enabled", c.reuseFrameEnabled);
                          r.read("need-edge-nr-applied", c.needEdgeNrApplied);
                          r.read("need-edge-nr-for-final", c.needEdgeNrForFinal);
                          r.read("use-zsl-crop", c.useZslCrop);
                          r.read("base-zoom", c.baseZoom);
                          // The key states nanoseconds and the value is stored without conversion,
                          // unlike the limits that go through readMsAsNs.
                          r.read("streaming-cap-exposure-threshold-ns", c.streamingCapExposureThresholdNs);
                      });
}

namespace {

// The part that the two depth members share. Each of the four counts is checked against the limit
// on its own; their sum is not.
void readDepthCounts(MemberReader& r, Kyv_stateMachineSubConfigDepth_t& c) {
    r.readCount("frames-required-pri", c.framesRequiredPri);
    r.readCount("frames-required-aux", c.framesRequiredAux);
    r.readCount("extra-frames-required-pri", c.extraFramesRequiredPri);
    r.readCount("extra-frames-required-aux", c.extraFramesRequiredAux);
    r.readRetries("request-filter-retries", c.filterRetries);
    r.read("use-reprocess", c.useReprocess);
}

}  // namespace

// Besides the counts it reads the full set of target keys, including "streaming-cache-enable",
// which the ZSL member does without.
bool Kyv_StateMachine_config_t::parseDepthRender(const Value& section, Record& record, int32_t sensorIndex) {
    return readMember(section, "depth-render", __func__, sensorIndex, record->depthRenderConfig,
                      [](MemberReader& r, Kyv_stateMachineSubConfigDepth_t& c) {
                          readDepthCounts(r, c);
                          readTargetKeys(r, c);
                          r.read("reuse-frame-enabled", c.reuseFrameEnabled);
                      });
}

// Reads the target and its threshold one by one because readTargetKeys would also demand
// "streaming-cache-enable". streamingCacheEnable therefore keeps its default in this block.
bool Kyv_StateMachine_config_t::parseZslDepthRender(const Value& section, Record& record, int32_t sensorIndex) {
    return readMember(section, "zsl-depth-render", __func__, sensorIndex, record->zslDepthRenderConfig,
                      [](MemberReader& r, Kyv_stateMachineSubConfigDepth_t& c) {
                          readDepthCounts(r, c);
                          r.readTarget(c.bgProcessTarget);
                          r.read("bg-process-thresh", c.bgProcessThresh);
                          r.read("reuse-frame-enabled", c.reuseFrameEnabled);
                      });
}

// Passes READS_KEYS, so all keys are needed even when "enable" is false. A switched-off member
// that lacks "frames-required-pre", for example, makes the whole section fail.
bool Kyv_StateMachine_config_t::parseBestShot(const Value& section, Record& record, int32_t sensorIndex) {
    return readMember(
            section, "bestshot", __func__, sensorIndex, record->bestshotConfig,
            [](MemberReader& r, Kyv_stateMachineSubConfig_t& c) {
                r.readCount("frames-required", c.framesRequired);
                r.readRetries("request-filter-retries", c.filterRetries);
                r.read("zoom-ondemand-thresh", c.zoomOnDemandThresh);
                r.readCount("frames-required-pre", c.framesRequiredPre);
                r.readCount("frames-required-post", c.framesRequiredPost);
                readTargetKeys(r, c);
            },
            Disabled::READS_KEYS);
}

bool Kyv_StateMachine_config_t::parseBlinkAvoidance(const Value& section, Record& record, int32_t sensorIndex) {
    const Value* member = objectMember(section, "blink-avoidance", __func__, sensorIndex);
    if (member == nullptr) return false;
    // A reference into the record, so the values land there directly. A failed read is not undone
    // here; parseJson discards the record.
    Kyv_stateMachineSubConfig_t& c = record->blinkAvoidanceConfig;
    MemberReader r(*member, sensorIndex, __func__);
    // A disabled member (also one without "enable") needs nothing more, but
    // "enable" itself must have been read.
    r.read("enable", c.enable);
    // Tests the field and not the result of the read. If "enable" failed and the default is false,
    // this returns false through r.ok(); a flag properly read as false returns true.
    if (!c.enable) return r.ok();
    r.readCount("frames-required-pre", c.framesRequiredPre);
    r.readCount("frames-required-post", c.framesRequiredPost);
    r.readCount("frames-required", c.framesRequired);
    r.readRetries("request-filter-retries", c.filterRetries);
    return r.ok();
}

bool Kyv_StateMachine_config_t::parseSuperNight(const Value& section, Record& record, int32_t sensorIndex) {
    const Value* member = objectMember(section, "super-night", __func__, sensorIndex);
    if (member == nullptr) return false;
    // Keeps the values apart until all of them have read, so a failure or a disabled member leaves
    // superNightConfig at its defaults.
    Kyv_stateMachineSubConfigSuperNight_t scratch;
    MemberReader r(*member, sensorIndex, __func__);
    if (r.read("enable", scratch.enable) && !scratch.enable) return true;
    r.readCount("frames-required", scratch.framesRequired);
    r.readRetries("request-filter-retries", scratch.filterRetries);
    r.read("use-zsl-crop", scratch.useZslCrop);
    r.read("bg-process-thresh", scratch.bgProcessThresh);
    // This member mixes keys with underscores and keys with hyphens. The names must match the
    // document letter by letter, so they can't be brought to one style on this side alone.
    r.read("exp_boost_ratio", scratch.expBoostRatio);
    r.read("exp_suppress_ratio", scratch.expSuppressRatio);
    r.read("extreme_night_thres", scratch.extremeNightThres);
    r.read("max_iso_cap", scratch.maxIsoCap);
    r.read("input_frame_postprocess", scratch.inputFramePostprocess);
    r.read("streaming-cache-enable", scratch.streamingCacheEnable);
    r.read("reuse-frame-enabled", scratch.reuseFrameEnabled);
    r.read("ae-restore-required", scratch.aeRestoreRequired);
    // Called whatever the keys above gave, so that faults in the lists are reported together with
    // those in the single values.
    const bool lists = parseSuperNightConfig(*member, sensorIndex, scratch);
    std::string target;
    const bool targetRead = r.read("bg-process-target", target);
    if (!r.ok() || !lists || !targetRead) return false;
    // Converted only after every read has succeeded, so the warning about an unknown target is not
    // logged for a member that is rejected anyway.
    scratch.bgProcessTarget = toEnum(target);
    // The lists' lengths are not compared here: the super-night request
    // filter refuses lists its exposure plan cannot use.
    record->superNightConfig = std::move(scratch);
    return true;
}

bool Kyv_StateMachine_config_t::parseSuperNightConfig(const Value& value, int32_t sensorIndex,
                                                      Kyv_stateMachineSubConfigSuperNight_t& superNight) {
    MemberReader r(value, sensorIndex, __func__);
    // The chain stops at the first list that fails, and the lists after it are not tried in this
    // pass.
    const bool read = r.read("lux_exp_threshold_range", superNight.luxExpThresholdRange) &&
                      r.read("lux_exp_threshold_value", superNight.luxExpThresholdValue) &&
                      r.read("lux_iso_threshold_range", superNight.luxIsoThresholdRange) &&
                      r.read("lux_iso_threshold_value", superNight.luxIsoThresholdValue) &&
                      r.read("frame-ev-default", superNight.frameEvDefault) &&
                      r.read("frame-ev-step", superNight.frameEvStep);
    // The anchors are parsed only when all six keys have read. They use the same format and the
    // same exposure rule as the HDR member.
    return read && parseExpCurveAnchors(value, __func__, sensorIndex, superNight.expCurveAnchors);
}

// Like bestshot, it needs its keys even when disabled, so the member can't be cut down to its
// "enable" flag.
bool Kyv_StateMachine_config_t::parseAutoCapture(const Value& section, Record& record, int32_t sensorIndex) {
    return readMember(
            section, "auto-capture", __func__, sensorIndex, record->autoCaptureConfig,
            [](MemberReader& r, Kyv_stateMachineSubConfig_t& c) { readCountTargetKeys(r, c); },
            Disabled::READS_KEYS);
}

// Maps a feature to its settings block. The pointer leads into this record and is not owned by the
// caller, so the record must outlive its use. Blocks with more fields are returned as their common
// base, and the result can be null, which a caller has to check.
const Kyv_stateMachineSubConfig_t* Kyv_StateMachine_config_t::featureConfig(Kyv_capture_features_e feature) const {
    switch (feature) {
        case KYV_CAPTURE_NORMAL:
            return &normalConfig;
        case KYV_CAPTURE_HDR:
            return &HDRConfig;
        case KYV_CAPTURE_FLASH:
            return &flashConfig;
        case KYV_CAPTURE_LOW_LIGHT_STACK:
            return &lowLightFrameStackConfig;
        case KYV_CAPTURE_BEST_SHOT:
            return &bestshotConfig;
        case KYV_CAPTURE_LOW_LIGHT_FUSION:
            return &lowlightFusionConfig;
        case KYV_CAPTURE_DEPTH_RENDER:
        case KYV_CAPTURE_ZSL_DEPTH:  // the "depth-render" flag, not the ZSL block's own
            return &depthRenderConfig;
        // The block comes from the "flash-rec" member, not from the separate face or blink
        // settings.
        case KYV_CAPTURE_RED_EYE:
            return &recConfig;
        case KYV_CAPTURE_ENHANCE_NORMAL:
            return &enhanceNormalConfig;
        case KYV_CAPTURE_NORMAL_ON_DEMAND:
            return &normalOnDemandConfig;
        case KYV_CAPTURE_ZODARIZE:
            return &zodArizeConfig;
        case KYV_CAPTURE_SUPER_RESOLUTION:
            return &superResolutionConfig;
        case KYV_CAPTURE_SF_BOKEH:
            return &sfBokehConfig;
        case KYV_CAPTURE_DISPLAY_FLASH:
            return &displayFlashConfig;
        case KYV_CAPTURE_PSCS_FUSION:
            return &pscsFusionConfig;
        case KYV_CAPTURE_AUTO_CAPTURE:
            return &autoCaptureConfig;
        // Has its own block, though it is the same type as the normal on-demand one and is read by
        // the same parser.
        case KYV_CAPTURE_SLSI_SR_ON_DEMAND:
            return &slsiSrConfig;
        case KYV_CAPTURE_SUPER_NIGHT:
            return &superNightConfig;
        case KYV_CAPTURE_SF_DEPTH:
            return &sfDepthConfig;
        case KYV_CAPTURE_BLUR:
            return &blurConfig;
        case KYV_CAPTURE_BLINK_AVOIDANCE:
            return &blinkAvoidanceConfig;
        default:  // chain-only features and anything else
            return nullptr;
    }
}

void Kyv_StateMachine_config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& capabilities) const {
    if (!capabilities) return;
    // Publishes a value only while the feature is enabled. An absent entry thus differs from a 0,
    // which means that the feature is on but its edge flag is off.
    if (lowLightFrameStackConfig.enable) {
        capabilities->setIntArrCaps(
                KYV_CAPS_LOW_LIGHT_EDGE_NR,
                std::make_shared<std::vector<int32_t>>(1, lowLightFrameStackConfig.needEdgeNrApplied ? 1 : 0));
    }
    // Judged separately from the low-light entry, so either of the two capabilities can be
    // published without the other.
    if (superResolutionConfig.enable) {
        capabilities->setIntArrCaps(
                KYV_CAPS_SUPER_RESOLUTION_EDGE_NR,
                std::make_shared<std::vector<int32_t>>(1, superResolutionConfig.needEdgeNrApplied ? 1 : 0));
    }
}

void Kyv_StateMachine_config_t::DEBUG_logInfo() const {
    // The arguments must stay in the order of the format string, since the text names each value.
    // The time limits are cast to long to match %ld, and flags are passed as 1 or 0 for %d.
    KYV_LOGD("%s: timeLimit: %d,requestFilterRetries: %d, normalConfig.filterRetries: %d, "
             "normalConfig.preTouchTimeLimit: %ld, normalConfig.sharpnessThresh: %f, "
             "normalConfig.touchSharpnessThresh: %f, enhanceNormalConfig.filterRetries: %d, "
             "enhanceNormalConfig.preTouchTimeLimit: %ld, enhanceNormalConfig.postTouchTimeLimit: %ld, "
             "enhanceNormalConfig.sharpnessThresh: %f, enhanceNormalConfig.touchSharpnessThresh: %f, "
             "HDRConfig.framesRequired: %d, HDRConfig.filterRetries: %d, flashConfig.framesRequired: %d, "
             "flashConfig.filterRetries: %d, recConfig.framesRequired: %d, recConfig.filterRetries: %d, "
             "bestshotConfig.framesRequired: %d, bestshotConfig.filterRetries: %d, blinkAvoidanceConfig.enable: %d, "
             "blinkAvoidanceConfig.framesRequiredPre: %d, blinkAvoidanceConfig.framesRequiredPost: %d, "
             "blinkAvoidanceConfig.framesRequired: %d",
             __func__, timeLimit, requestFilterRetries, normalConfig.filterRetries,
             static_cast<long>(normalConfig.preTouchTimeLimit), normalConfig.sharpnessThresh,
             normalConfig.touchSharpnessThresh, enhanceNormalConfig.filterRetries,
             static_cast<long>(enhanceNormalConfig.preTouchTimeLimit),
             static_cast<long>(enhanceNormalConfig.postTouchTimeLimit), enhanceNormalConfig.sharpnessThresh,
             enhanceNormalConfig.touchSharpnessThresh, HDRConfig.framesRequired, HDRConfig.filterRetries,
             flashConfig.framesRequired, flashConfig.filterRetries, recConfig.framesRequired, recConfig.filterRetries,
             bestshotConfig.framesRequired, bestshotConfig.filterRetries, blinkAvoidanceConfig.enable ? 1 : 0,
             blinkAvoidanceConfig.framesRequiredPre, blinkAvoidanceConfig.framesRequiredPost,
             blinkAvoidanceConfig.framesRequired);
    // The EV list has no fixed length, so it is joined into one string first and logged as a
    // single line. Two values give "EV[0]=" and "EV[1]=" parts, each followed by a comma and a
    // space.
    std::string evs;
    for (size_t i = 0; i < HDRConfig.frameEvDefault.size(); ++i) {
        evs += "EV[" + std::to_string(i) + "]=" + std::to_string(HDRConfig.frameEvDefault[i]) + ", ";
    }
    KYV_LOGD("%s: %s", __func__, evs.c_str());
    std::string anchors;
    // Writes gain and exposure of an anchor under the same index, as they are paired in the
    // document. The boost is left out because the parser sets it to 1.0 for each anchor.
    for (size_t i = 0; i < HDRConfig.expCurveAnchors.size(); ++i) {
        const std::string n = std::to_string(i);
        anchors += "gain[" + n + "]=" + std::to_string(HDRConfig.expCurveAnchors[i].gain) + " exp[" + n +
                   "]=" + std::to_string(HDRConfig.expCurveAnchors[i].time) + ", ";
    }
    KYV_LOGD("%s: %s", __func__, anchors.c_str());
    KYV_LOGD("%s: lowlightFusionConfig(framesRequired=%d, filterRetries=%d, useReprocess=%d)", __func__,
             lowlightFusionConfig.framesRequired, lowlightFusionConfig.filterRetries,
             lowlightFusionConfig.useReprocess ? 1 : 0);
}

}  // namespace kyv
