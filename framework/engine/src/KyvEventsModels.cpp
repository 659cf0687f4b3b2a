// KyvEvents: the model events (LoadModel, ConfigureModel, UnloadModel) turned into requests for the machine-learning thread.
#include "KyvEvents.h"

#include <cctype>
#include <charconv>
#include <string>

#include <rapidjson/document.h>

#include "KyvAlgNameTables.h"
#include "KyvAlgParametersBase.h"
#include "KyvConfig.h"
#include "KyvEventsEngineIntf.h"
#include "KyvEventsValues.h"
#include "KyvMlModelParametersBase.h"
#include "Kyv_Model_t.h"

// Turns the "model-list" array of a model event into one request per element and posts it to the
// engine. The three public handlers differ only in the ModelEvent they pass to handleModelEvent,
// which checks the engine, the machine-learning framework and the configuration once and then
// walks the list. handleElement resolves the name, reads what that kind of event needs and posts,
// provided the model is enabled. A malformed element ends the list, but requests already posted
// stay posted.
#define LOG_TAG "KyvEvents"
#include "KyvLog.h"

namespace kyv {

namespace {

// Selects both the members handleElement demands and the post call it makes: a load needs
// "parameters", a configure needs a mode and three numbers, an unload only the model name.
enum class ModelEvent { kLoad, kConfigure, kUnload };

// How one element of "model-list" ended.
enum class ElementEnd { kDone, kRefused };

// Null covers an element that is no object, a missing member and a member of another type. The
// object test must come first, as FindMember requires an object. The result points into the parsed
// document and is valid only as long as that is.
const rapidjson::Value* stringMember(const rapidjson::Value& element, const char* name) {
    if (!element.IsObject()) return nullptr;
    const auto it = element.FindMember(name);
    if (it == element.MemberEnd() || !it->value.IsString()) return nullptr;
    return &it->value;
}

// A decimal integer at the start of text: white space, an optional sign,
// then digits up to the first other character ("500ms" gives 500). False
// when no digit starts it or the number does not fit 32 bits.
bool leadingInt32(const std::string& text, int32_t& out) {
    size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) ++pos;
    // from_chars takes a minus sign but not a plus, so a plus is stepped over by hand. "+5" gives
    // 5, while "+-5" fails the digit test below.
    const bool plus = pos < text.size() && text[pos] == '+';
    if (plus) ++pos;
    if (pos >= text.size()) return false;
    const bool negative = !plus && text[pos] == '-';  // one sign at most
    const size_t digits = negative ? pos + 1 : pos;
    if (digits >= text.size() || std::isdigit(static_cast<unsigned char>(text[digits])) == 0) return false;
    // Parsing starts at the minus sign, so "-2147483648" fits although its digits alone would not.
    // "2147483648" is out of range, and out keeps its old value.
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    (void)end;
    if (ec != std::errc()) return false;
    out = value;
    return true;
}

// Reads one of the numeric strings of a configure element; false (logged) refuses it.
bool readNumberString(const rapidjson::Value& element, const char* name, const char* missing, const char* caller,
                      int32_t& out) {
    const rapidjson::Value* value = stringMember(element, name);
    if (value == nullptr) {
        // The text in missing is itself the format string, so it must hold exactly one %s, which
        // caller fills.
        KYV_LOGE(missing, caller);
        return false;
    }
    const std::string text = events::wholeText(*value);
    if (!leadingInt32(text, out)) {
        KYV_LOGE("%s: %s is not a 32-bit decimal integer: %s", caller, name, text.c_str());
        return false;
    }
    return true;
}

// The gate: the model has parameters in the active imager and they are enabled.
bool gateOpen(KyvConfig& config, Kyv_Model_e model) {
    // The model is first mapped to its algorithm, whose parameters decide. The null test comes
    // first, so isConfigEnable is asked only about parameters that exist.
    const std::shared_ptr<const KyvAlgParametersBase> params = config.getModelParams(kyvMlAlgorithmOfModel(model));
    return params != nullptr && isConfigEnable(params);
}

// kRefused makes the caller give up the rest of the list, so it is kept for malformed elements. A
// disabled model returns kDone, and the next element is still handled.
ElementEnd handleElement(KyvEventsEngineIntf& engine, KyvConfig& config, const rapidjson::Value& element,
                         ModelEvent kind, const char* caller) {
    const rapidjson::Value* name = stringMember(element, "model");
    if (name == nullptr) {
        KYV_LOGE("%s: missing Model string.", caller);
        return ElementEnd::kRefused;
    }
    const std::string modelName = events::wholeText(*name);
    const auto model = sModelIdByName.find(modelName);
    if (model == sModelIdByName.end()) {
        KYV_LOGE("%s: Model LUT is undefined: %s", caller, modelName.c_str());
        return ElementEnd::kRefused;
    }
    Kyv_Model_t request;
    request.model = model->second;
    // These values stay as they are for a load or an unload; only a configure replaces the mode
    // and all three -1 values.
    request.mode = KYV_MODE_OFF;
    request.periodMs = -1;
    request.priority = -1;
    request.performance = -1;
    if (kind == ModelEvent::kLoad) {
        const rapidjson::Value* parameters = stringMember(element, "parameters");
        if (parameters == nullptr) {
            KYV_LOGE("%s: missing Parameters string.", caller);
            return ElementEnd::kRefused;
        }
        request.parameters = events::wholeText(*parameters);
    }
    if (kind == ModelEvent::kConfigure) {
        const rapidjson::Value* mode = stringMember(element, "mode");
        if (mode == nullptr) {
            KYV_LOGE("%s: missing Mode string.", caller);
            return ElementEnd::kRefused;
        }
        Kyv_Mode_e parsed = KYV_MODE_OFF;
        const int rc = KyvEvents::parseModeValue(*mode, parsed);
        if (rc != 0) {
            KYV_LOGE("%s: Failed to parse mode, rc=%d", caller, rc);
            return ElementEnd::kRefused;
        }
        request.mode = parsed;
        // The numbers arrive as JSON strings, so "33" is read and a bare 33 counts as missing.
        // They are written straight into the request, which is discarded when one of them fails.
        if (!readNumberString(element, "periodMs", "%s: missing PeriodMs string.", caller, request.periodMs) ||
            !readNumberString(element, "priority", "%s: missing Priority string.", caller, request.priority) ||
            !readNumberString(element, "performance", "%s: missing Performance string.", caller,
                              request.performance)) {
            return ElementEnd::kRefused;
        }
    }
    KYV_LOGD("%s: model: %s", caller, request.toString().c_str());
    // The gate comes after the parsing, so a malformed element ends the list even if its model is
    // disabled.
    if (!gateOpen(config, request.model)) return ElementEnd::kDone;
    // The results are dropped: a request the engine turns down does not stop the elements after
    // it.
    switch (kind) {
        case ModelEvent::kLoad: (void)engine.postLoadModel(request); break;
        case ModelEvent::kConfigure: (void)engine.postConfigureModel(request); break;
        case ModelEvent::kUnload: (void)engine.postUnloadModel(request); break;
    }
    return ElementEnd::kDone;
}

// The value is checked first, then the engine and what it offers, so no element is read when there
// is nowhere to send it.
void handleModelEvent(KyvEventsEngineIntf* engine, const rapidjson::Value& value, ModelEvent kind,
                      const char* caller) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Application event received with wrong data type", caller);
        return;
    }
    if (engine == nullptr) {
        KYV_LOGE("%s: missing engine", caller);
        return;
    }
    if (!engine->hasMlFramework()) {
        KYV_LOGE("%s: missing ML framework", caller);
        return;
    }
    // Held for the whole loop, so every element is gated by the same configuration object.
    const std::shared_ptr<KyvConfig> config = engine->getConfig();
    if (config == nullptr) {
        KYV_LOGE("%s: missing config", caller);
        return;
    }
    const auto list = value.FindMember("model-list");
    if (list == value.MemberEnd() || !list->value.IsArray()) {
        KYV_LOGE("%s: missing Model list array.", caller);
        return;
    }
    for (const rapidjson::Value& element : list->value.GetArray()) {
        // With three elements of which the second names an unknown model, the first is posted, the
        // second is logged and the third is not looked at.
        if (handleElement(*engine, *config, element, kind, caller) == ElementEnd::kRefused) return;
    }
}

}  // namespace

void KyvEvents::handleLoadModel(KyvEvents& events, const rapidjson::Value& value) {
    handleModelEvent(events.mEngine, value, ModelEvent::kLoad, __func__);
}

void KyvEvents::handleConfigureModel(KyvEvents& events, const rapidjson::Value& value) {
    handleModelEvent(events.mEngine, value, ModelEvent::kConfigure, __func__);
}

void KyvEvents::handleUnloadModel(KyvEvents& events, const rapidjson::Value& value) {
    handleModelEvent(events.mEngine, value, ModelEvent::kUnload, __func__);
}

}  // namespace kyv
