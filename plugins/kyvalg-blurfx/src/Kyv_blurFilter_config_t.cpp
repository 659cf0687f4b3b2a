// Kyv_blurFilter_config_t: parsing, capabilities and text form of the blur configuration.
#include "Kyv_blurFilter_config_t.h"

#include <vector>

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgInterface_BlurFilter"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {


// The configuration name of a kernel, or null when it has none.
const char* filterTypeName(Kyv_blurFilter_type_e type) {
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
    auto record = std::make_shared<Kyv_blurFilter_config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    if (!record->enable) return nullptr;

    bool ok = true;
    std::string typeName;
    ok &= KyvJsonUtils::parseValue(node, "type", typeName, sensorIndex) == KYV_JSON_OK;
    const auto type = mFilterTypeJsonMap.find(typeName);
    if (type == mFilterTypeJsonMap.end()) {
        KYV_LOGE("%s: filter type %s not recognized", __func__, typeName.c_str());
        ok = false;
    } else {
        record->type = type->second;
    }
    ok &= KyvJsonUtils::parseValue(node, "strength", record->strength, sensorIndex) == KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "debugDraw", record->debugDraw, sensorIndex) == KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "debugDemo", record->debugDemo, sensorIndex) == KYV_JSON_OK;
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }

    record->initDynamicParams();
    record->userMode.store(1);
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_blurFilter_config_t::initDynamicParams() {
    activeMode.store(enable ? 1 : 0);
}

void Kyv_blurFilter_config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_BLUR, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 0}));
}

std::string Kyv_blurFilter_config_t::toString() const {
    const char* name = filterTypeName(type);
    return "{enable=" + std::string(enable ? "1" : "0") + ",type=" + (name != nullptr ? name : "unknown") +
           ",strength=" + std::to_string(strength) + ",debugDraw=" + (debugDraw ? "1" : "0") +
           ",debugDemo=" + (debugDemo ? "1" : "0") + ",base=" + KyvAlgParametersBase::toString() + "}";
}

void Kyv_blurFilter_config_t::DEBUG_logInfo() const {
    const char* name = filterTypeName(type);
    KYV_LOGD("%s: enabled=%d, type=%s(%d), strength=%d", __func__, enable ? 1 : 0,
             name != nullptr ? name : "", static_cast<int>(type), strength);
}

}  // namespace kyv
