// KyvMlModelParametersBase: name conversions, the shared model keys, capability and dump of the model records.
#include "KyvMlModelParametersBase.h"

#include <cctype>
#include <charconv>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

// Turns a model's JSON node into typed execution settings, and those settings back into text for
// the logs. parseExecKeys() reads the keys one by one, sending hardware and API names through
// lookup tables and the "exec-dim" text through a small parser. The same tables serve the reverse
// conversions that logInfo() uses. A derived record calls parseExecKeys() first; publishing the
// capability and dumping then work on the filled fields.
#define LOG_TAG "KyvMlModelParametersBase"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// 64 bits wide so that the product with a 32-bit period is computed in 64 bits: 5000 ms gives
// 5000000000 ns, more than 32 bits hold.
constexpr int64_t KYV_NS_PER_MS = 1000000;

// One part of "exec-dim", converted as atoi would: leading blanks, an
// optional sign, then the digits up to the first other character (0 without
// digits). A value beyond 32 bits gives 0 with a warning.
int32_t execDimPart(std::string_view text, const char* tag) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
    // Covers empty text, blanks only, a lone sign and text that starts with another character.
    if (end == i) return 0;
    uint64_t magnitude = 0;
    // from_chars reports a number too large for 64 bits through ec and leaves magnitude at 0, so
    // ec has to be tested as well as the limit.
    const auto result = std::from_chars(text.data() + i, text.data() + end, magnitude);
    // The negative range reaches one further: 2147483648 is accepted after a minus sign, while
    // 2147483647 is the largest value without one.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (result.ec != std::errc() || magnitude > limit) {
        __android_log_print(ANDROID_LOG_WARN, tag, "%s: exec-dim value %.*s out of range", "parseJson",
                            static_cast<int>(text.size()), text.data());
        return 0;
    }
    // Widened to 64 bits before the sign is changed, so that 2147483648 can become -2147483648
    // without overflow.
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

// The largest side of a model's execution window.
constexpr int32_t kMaxExecDimSide = 4096;

// "224x224" -> (224, 224): split at the last 'x'; without one, both parts
// take the whole text's value.
std::pair<int32_t, int32_t> parseExecDim(const std::string& text, const char* tag) {
    // With several separators the last one counts: "1x2x3" splits into "1x2" and "3", and since
    // digits stop at the first other character the result is (1, 3).
    const size_t x = text.rfind('x');
    if (x == std::string::npos) {
        const int32_t value = execDimPart(text, tag);
        return {value, value};
    }
    const std::string_view all(text);
    // An 'x' at the end leaves an empty second part, which gives 0: "224x" becomes (224, 0).
    return {execDimPart(all.substr(0, x), tag), execDimPart(all.substr(x + 1), tag)};
}

}  // namespace

const std::unordered_map<std::string, KyvMlModelExecHw_e> KyvMlModelParametersBase::mExecHwLut{
    {"cpu", KYV_ML_EXEC_HW_CPU},
    {"gpu", KYV_ML_EXEC_HW_GPU},
    {"dsp", KYV_ML_EXEC_HW_DSP},
};
const std::unordered_map<std::string, KyvMlModelExecApi_e> KyvMlModelParametersBase::mExecApiLut{
    {"snpe", KYV_ML_EXEC_API_SNPE},
    {"android", KYV_ML_EXEC_API_ANDROID},
    {"nnlib", KYV_ML_EXEC_API_NNLIB},
};

KyvMlModelParametersBase::KyvMlModelParametersBase(Kyv_algorithms_e id) : KyvAlgParametersBase(id) {}

KyvMlModelParametersBase::~KyvMlModelParametersBase() = default;

// The match is exact and case-sensitive: "gpu" is found, "GPU" gives KYV_ML_EXEC_HW_UNKNOWN with a
// warning.
KyvMlModelExecHw_e KyvMlModelParametersBase::toEnumHw(const std::string& name) {
    const auto it = mExecHwLut.find(name);
    if (it == mExecHwLut.end()) {
        KYV_LOGW("%s: exec HW %s not recognized", __func__, name.c_str());
        return KYV_ML_EXEC_HW_UNKNOWN;
    }
    return it->second;
}

KyvMlModelExecApi_e KyvMlModelParametersBase::toEnumApi(const std::string& name) {
    const auto it = mExecApiLut.find(name);
    if (it == mExecApiLut.end()) {
        KYV_LOGW("%s: exec API %s not recognized", __func__, name.c_str());
        return KYV_ML_EXEC_API_UNKNOWN;
    }
    return it->second;
}

// Searches the table by value, since it is keyed by name. A value without an entry is reported as
// "cpu" after a warning, which is why logInfo() prints the number next to the name.
std::string KyvMlModelParametersBase::toStringHw(KyvMlModelExecHw_e hw) {
    for (const auto& [name, value] : mExecHwLut) {
        if (value == hw) return name;
    }
    KYV_LOGW("%s: exec HW %d not recognized", __func__, static_cast<int>(hw));
    return "cpu";
}

std::string KyvMlModelParametersBase::toStringApi(KyvMlModelExecApi_e api) {
    for (const auto& [name, value] : mExecApiLut) {
        if (value == api) return name;
    }
    KYV_LOGW("%s: exec API %d not recognized", __func__, static_cast<int>(api));
    return "snpe";
}

// Tries every key even after one has failed, so a single pass covers them all; the result is true
// only if each key was read and "exec-dim" is within its limit. Fields already filled stay filled
// on failure.
bool KyvMlModelParametersBase::parseExecKeys(const rapidjson::Value& node, int32_t sensorIndex, const char* tag) {
    bool ok = true;
    std::string text;
    // text is shared by the string keys and is used only after a successful read, so a value left
    // from an earlier key is never taken for the current one.
    if (KyvJsonUtils::parseValue(node, "exec-hw", text, sensorIndex) == KYV_JSON_OK) {
        execHw = toEnumHw(text);
    } else {
        ok = false;
    }
    if (KyvJsonUtils::parseValue(node, "exec-api", text, sensorIndex) == KYV_JSON_OK) {
        execApi = toEnumApi(text);
    } else {
        ok = false;
    }
    // The read stands left of && on purpose: with ok first, an earlier failure would skip it.
    ok = KyvJsonUtils::parseValue(node, "exec-version", execVersion, sensorIndex) == KYV_JSON_OK && ok;
    if (KyvJsonUtils::parseValue(node, "exec-dim", text, sensorIndex) == KYV_JSON_OK) {
        execDim = parseExecDim(text, tag);
        // Each side sizes the frames and buffers the model's input is
        // scaled into, once per run.
        if (execDim.first > kMaxExecDimSide || execDim.second > kMaxExecDimSide) {
            __android_log_print(ANDROID_LOG_ERROR, tag, "%s: \"exec-dim\" is %dx%d, a side above %d for imager %d",
                                "parseJson", execDim.first, execDim.second, kMaxExecDimSide, sensorIndex);
            ok = false;
        }
    } else {
        ok = false;
    }
    ok = KyvJsonUtils::parseValue(node, "exec-thresh", threshold, sensorIndex) == KYV_JSON_OK && ok;
    int32_t periodMs = 0;
    if (KyvJsonUtils::parseValue(node, "period-ms", periodMs, sensorIndex) == KYV_JSON_OK) {
        periodNs = periodMs * KYV_NS_PER_MS;
    } else {
        ok = false;
    }
    ok = KyvJsonUtils::parseValue(node, "priority", priority, sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "performance", performance, sensorIndex) == KYV_JSON_OK && ok;
    return ok;
}

void KyvMlModelParametersBase::publishCapability(std::shared_ptr<KyvCapabilities>& caps, bool enabled,
                                                 int32_t capability, const char* tag) const {
    // Without a capability set, or for a disabled model, nothing is published or logged.
    if (!caps || !enabled) return;
    // The list holds the single mode 1, the value activeMode takes for an enabled record.
    auto modes = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1});
    caps->setIntArrCaps(capability, modes);
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) {
        std::string text = "modes=";
        // Puts a comma before each element but the first.
        for (size_t i = 0; i < modes->size(); ++i) text += (i ? "," : "") + std::to_string((*modes)[i]);
        __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: %s", "setCapabilities", text.c_str());
    }
}

void KyvMlModelParametersBase::logInfo(bool enabled, const char* tag) const {
    __android_log_print(ANDROID_LOG_DEBUG, tag,
                        "%s: enable=%d, hw=%s(%d) api=%s(%d) ver=%s dim=(%d,%d) thresh=%.2f periodNs=%ld "
                        "priority=%d performance=%d",
                        "DEBUG_logInfo", enabled, toStringHw(execHw).c_str(), static_cast<int>(execHw),
                        toStringApi(execApi).c_str(), static_cast<int>(execApi), execVersion.c_str(), execDim.first,
                        execDim.second, static_cast<double>(threshold), static_cast<long>(periodNs), priority,
                        performance);
}

}  // namespace kyv
