// Kyv_fullFrame_config_t: reading of the "color" and "aux" full-frame streams.
#include "Kyv_fullFrame_config_t.h"

#include <rapidjson/document.h>

#define LOG_TAG "KYV_FullFrameConfig"
#include "KyvCoreMaps.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {

// The three map members are references bound to the shared lookup tables, so nothing is copied
// here and this class must not be used to alter them; the const type enforces that.
const std::unordered_map<std::string, Kyv_skipPattern_e>& Kyv_fullFrame_config_t::mSkipPatternJsonMap =
        sSkipPatternJsonMap;
const std::unordered_map<std::string, int32_t>& Kyv_fullFrame_config_t::mNoiseReductionModeJsonMap =
        sNoiseReductionModeJsonMap;
const std::unordered_map<std::string, int32_t>& Kyv_fullFrame_config_t::mEdgeModeJsonMap = sEdgeModeJsonMap;

// Reads "color" first and then "aux", both of them required, and stops at the first one that is
// missing or refused. Entries are stored as they succeed: when "color" parses and "aux" does not,
// the method returns false with the color entry already in configs, so a caller must go by the
// result and not by what the table holds.
bool Kyv_fullFrame_config_t::parseJson(const rapidjson::Value& value, int32_t sensorIndex, Table& configs) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return false;
    }
    struct Stream {
        const char* key;
        Kyv_streamType_e type;
        const char* call;
    } streams[] = {
        {"color", KYV_STREAM_TYPE_COLOR,
         "Kyv_fullFrame_config_t::parseJsonStreamType(params[\"color\"], sensorIndex)"},
        {"aux", KYV_STREAM_TYPE_AUX, "Kyv_fullFrame_config_t::parseJsonStreamType(params[\"aux\"], sensorIndex)"},
    };
    for (const Stream& s : streams) {
        const auto member = value.FindMember(s.key);
        if (member == value.MemberEnd()) {
            KYV_LOGE("%s: Error: missing JSON value: %s", __func__, s.key);
            return false;
        }
        auto config = parseJsonStreamType(member->value, sensorIndex);
        if (!config) {
            KYV_LOGE("%s: Error: parse JSON in %s", __func__, s.call);
            return false;
        }
        // The move hands over the only reference taken here, and an entry already stored for this
        // stream type is replaced.
        configs[s.type] = std::move(config);
    }
    return true;
}

// Gives a record only when all three texts were read and found in their tables; every other
// outcome is an empty pointer with the reason in the log.
std::shared_ptr<Kyv_fullFrame_config_t> Kyv_fullFrame_config_t::parseJsonStreamType(const rapidjson::Value& value,
                                                                                    int32_t sensorIndex) {
    if (!value.IsObject()) {
        KYV_LOGD("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    auto record = std::make_shared<Kyv_fullFrame_config_t>();
    // Every refusal names its key on an error line beside its own, and the
    // text it refuses when that text was read (a failed read has its own line).
    auto readText = [sensorIndex](const rapidjson::Value& node, const char* key, std::string& out) {
        const int status = KyvJsonUtils::parseValue(node, key, out, sensorIndex);
        // Inside a lambda __func__ would name the lambda's call operator, so the method name is
        // passed as a literal here and in the two helpers below.
        if (status == KYV_JSON_MISSING) KYV_LOGE("%s: Error: missing JSON value: %s", "parseJsonStreamType", key);
        return status == KYV_JSON_OK;
    };
    auto notValid = [sensorIndex](const char* key, const char* what) {
        KYV_LOGE("%s: \"%s\" is not a valid %s for imager %d", "parseJsonStreamType", key, what, sensorIndex);
    };
    // The text is printed only when it was really read for this key. After a failed read the
    // buffer still holds an earlier key's text, and printing it would blame the wrong value.
    auto textNotValid = [sensorIndex, &notValid](bool read, const char* key, const std::string& text,
                                                 const char* what) {
        if (!read) {
            notValid(key, what);
            return;
        }
        KYV_LOGE("%s: \"%s\" %s is not a valid %s for imager %d", "parseJsonStreamType", key, text.c_str(), what,
                 sensorIndex);
    };
    // One buffer serves all three keys, so the order of the reads decides what a failed read
    // leaves behind for its lookup.
    std::string text;
    bool read = readText(value, "skipPattern", text);
    // A failed read does not return at once. It is remembered here, so that later keys are still
    // checked and logged before the record is refused.
    bool readFailed = !read;
    const auto skip = mSkipPatternJsonMap.find(text);
    if (skip == mSkipPatternJsonMap.end()) {
        KYV_LOGD("%s: undefined skip pattern %s", __func__, text.c_str());
        textNotValid(read, "skipPattern", text, "skip pattern");
        return nullptr;
    }
    record->skipPattern = skip->second;

    const auto result = value.FindMember("captureResult");
    if (result == value.MemberEnd()) {
        KYV_LOGD("%s: Error: missing JSON value: captureResult", __func__);
        KYV_LOGE("%s: Error: missing JSON value: %s", __func__, "captureResult");
        return nullptr;
    }
    if (!result->value.IsObject()) {
        KYV_LOGD("%s: Object type expected but not found", __func__);
        notValid("captureResult", "object");
        return nullptr;
    }
    // A read that fails leaves the text as it was: its lookup then tests the
    // previous text, and a lookup that succeeds that way still fails the record
    // below.
    read = readText(result->value, "noiseReductionMode", text);
    // Or-assignment keeps an earlier failure: a later read that succeeds cannot clear it.
    readFailed |= !read;
    const auto nr = mNoiseReductionModeJsonMap.find(text);
    if (nr == mNoiseReductionModeJsonMap.end()) {
        KYV_LOGD("%s: undefined nr mode %s", __func__, text.c_str());
        textNotValid(read, "noiseReductionMode", text, "noise reduction mode");
        return nullptr;
    }
    // The flag marks the mode as given, so flag and value have to be written together. The table's
    // int32 is narrowed to 8 bits, which keeps its value only within 0..255.
    record->captureRequest.noiseReductionModeSet = 1;
    record->captureRequest.noiseReductionMode = static_cast<uint8_t>(nr->second);

    read = readText(result->value, "edgeMode", text);
    readFailed |= !read;
    const auto edge = mEdgeModeJsonMap.find(text);
    if (edge == mEdgeModeJsonMap.end()) {
        KYV_LOGD("%s: undefined edge mode %s", __func__, text.c_str());
        textNotValid(read, "edgeMode", text, "edge mode");
        return nullptr;
    }
    record->captureRequest.edgeModeSet = 1;
    record->captureRequest.edgeMode = static_cast<uint8_t>(edge->second);

    // Catches lookups that passed on stale text. If "edgeMode" is missing and the noise reduction
    // name just read also exists in the edge table, the lookup above succeeds and this test alone
    // refuses the record.
    if (readFailed) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }
    return record;
}

}  // namespace kyv
