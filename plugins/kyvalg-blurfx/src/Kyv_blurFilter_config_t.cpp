// Kyv_blurFilter_config_t: parsing, capabilities and text form of the blur configuration.
#include "Kyv_blurFilter_config_t.h"

#include <vector>

#include <rapidjson/document.h>

// Turns a JSON node into a blur configuration and reports it as capabilities, text and log lines.
// parseJson hands parseRecord two callbacks, one that reads the keys and one that derives the
// run-time modes. A single name table serves parsing and printing, so a kernel name that can be
// parsed is also the one printed.
#define LOG_TAG "KyvAlgInterface_BlurFilter"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {


// The configuration name of a kernel, or null when it has none.
const char* filterTypeName(Kyv_blurFilter_type_e type) {
    // Searches the table by value. The returned pointer refers to a key of the static const map,
    // so callers may hold it without copying until the program shuts down.
    for (const auto& [name, value] : Kyv_blurFilter_config_t::mFilterTypeJsonMap) {
        if (value == type) return name.c_str();
    }
    return nullptr;
}

}  // namespace

const std::map<std::string, Kyv_blurFilter_type_e> Kyv_blurFilter_config_t::mFilterTypeJsonMap = {
        {"gaussian", KYV_BLUR_FILTER_GAUSSIAN},
        {"boxfilter", KYV_BLUR_FILTER_BOXFILTER},
        {"pixelation", KYV_BLUR_FILTER_PIXELATION},
};

Kyv_blurFilter_config_t::Kyv_blurFilter_config_t() : KyvAlgParametersBase(KYV_ALGO_BLUR) {}

Kyv_blurFilter_config_t::~Kyv_blurFilter_config_t() = default;

std::shared_ptr<Kyv_blurFilter_config_t> Kyv_blurFilter_config_t::parseJson(const rapidjson::Value& node,
                                                                            int32_t sensorIndex) {
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse JSON node", true, nullptr};
    return parseRecord(
            kFrame, std::make_shared<Kyv_blurFilter_config_t>(), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_blurFilter_config_t& c) {
                std::string typeName;
                r.read("type", typeName);
                const auto type = mFilterTypeJsonMap.find(typeName);
                if (type == mFilterTypeJsonMap.end()) {
                    KYV_LOGE("%s: filter type %s not recognized", "parseJson", typeName.c_str());
                    // Marks the record as failed but does not leave the callback: type keeps the
                    // value it had and the remaining keys are still read.
                    r.fail();
                } else {
                    c.type = type->second;
                }
                // Any whole number: the engine holds the radius it is given
                // (twice the strength) to the window it can blur.
                r.read("strength", c.strength);
                r.read("debugDraw", c.debugDraw);
                r.read("debugDemo", c.debugDemo);
            },
            [](Kyv_blurFilter_config_t& c) {
                // activeMode is derived from enable, so it has to be computed after enable has its
                // final value; changing enable later needs another call.
                c.initDynamicParams();
                c.userMode.store(1);
            });
}

void Kyv_blurFilter_config_t::initDynamicParams() {
    activeMode.store(enable ? 1 : 0);
}

void Kyv_blurFilter_config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    // A disabled blur adds no entry at all, rather than an empty one.
    if (!caps || !enable) return;
    // The inner braces make a two-element list, 1 then 0. The temporary vector is needed because
    // make_shared cannot deduce a bare brace list.
    caps->setIntArrCaps(KYV_CAPS_BLUR, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 0}));
}

std::string Kyv_blurFilter_config_t::toString() const {
    const char* name = filterTypeName(type);
    // The null test is required, as building a std::string from a null pointer is undefined.
    return "{enable=" + std::string(enable ? "1" : "0") + ",type=" + (name != nullptr ? name : "unknown") +
           ",strength=" + std::to_string(strength) + ",debugDraw=" + (debugDraw ? "1" : "0") +
           ",debugDemo=" + (debugDemo ? "1" : "0") + ",base=" + KyvAlgParametersBase::toString() + "}";
}

void Kyv_blurFilter_config_t::DEBUG_logInfo() const {
    const char* name = filterTypeName(type);
    // An unnamed kernel prints as an empty name, and the number beside it still identifies the
    // value.
    KYV_LOGD("%s: enabled=%d, type=%s(%d), strength=%d", __func__, enable ? 1 : 0,
             name != nullptr ? name : "", static_cast<int>(type), strength);
}

}  // namespace kyv
