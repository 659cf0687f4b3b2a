// Kyv_Composition_config_t: reading the "composition" node and publishing its capability.
#include "Kyv_Composition_config_t.h"

#include <vector>

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgInterface_Composition"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "KyvModes.h"

namespace kyv {
namespace {

// Capability published by an enabled composition.

}  // namespace

Kyv_Composition_config_t::Kyv_Composition_config_t() : KyvAlgParametersBase(KYV_ALGO_COMPOSITION) {}

Kyv_Composition_config_t::~Kyv_Composition_config_t() = default;

std::shared_ptr<Kyv_Composition_config_t> Kyv_Composition_config_t::parseJson(const rapidjson::Value& node,
                                                                             int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_Composition_config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    bool ok = KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex) == KYV_JSON_OK;
    if (!record->enable) {
        KYV_LOGD("%s: super Kyv_Composition_config_t not enabled on sensor %d", __func__, sensorIndex);
        return nullptr;
    }
    ok = KyvJsonUtils::parseValue(node, "ruleOfThirds-enable", record->ruleOfThirdsEnable, sensorIndex) ==
                 KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "leveler-enable", record->levelerEnable, sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "min-input-frames", record->minInputFrames, sensorIndex) == KYV_JSON_OK &&
         ok;
    ok = KyvJsonUtils::parseValue(node, "output-frames", record->outputFrames, sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "leveler-lower-angle-bound", record->levelerLowerAngleBound,
                                  sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "leveler-upper-angle-bound", record->levelerUpperAngleBound,
                                  sensorIndex) == KYV_JSON_OK && ok;
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse Composition JSON node", __func__);
        return nullptr;
    }
    record->userMode.store(KYV_MODE_ON);
    record->activeMode.store(1);
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_Composition_config_t::initDynamicParams() {
    activeMode.store(enable ? 1 : 0);
}

void Kyv_Composition_config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_COMPOSITION, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{0, 1}));
}

void Kyv_Composition_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: Composition enabled=%d", __func__, enable);
}

bool Kyv_Composition_config_t::isConfigEnable() {
    return enable;
}

}  // namespace kyv
