// Kyv_BestShot_config_t: reading the "bestshot" node.
#include "Kyv_BestShot_config_t.h"

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgInterface_BestShot"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "KyvModes.h"

namespace kyv {
Kyv_BestShot_config_t::Kyv_BestShot_config_t() : KyvAlgParametersBase(KYV_ALGO_BEST_SHOT) {}

Kyv_BestShot_config_t::~Kyv_BestShot_config_t() = default;

std::shared_ptr<Kyv_BestShot_config_t> Kyv_BestShot_config_t::parseJson(const rapidjson::Value& node,
                                                                       int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_BestShot_config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    bool ok = KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex) == KYV_JSON_OK;
    ok = KyvJsonUtils::parseValue(node, "min-input-frames", record->minInputFrames, sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "output-frames", record->outputFrames, sensorIndex) == KYV_JSON_OK && ok;
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse best shot JSON node", __func__);
        return nullptr;
    }
    if (record->enable) {
        record->userMode.store(KYV_MODE_ON);
        record->activeMode.store(1);
    }
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_BestShot_config_t::initDynamicParams() {
    activeMode.store(enable ? 1 : 0);
}

void Kyv_BestShot_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: bestshot enabled=%d", __func__, enable);
}

bool Kyv_BestShot_config_t::isConfigEnable() {
    return enable;
}

}  // namespace kyv
