// Kyv_frameStat_config_t: reading the "frame-stat" node.
#include "Kyv_frameStat_config_t.h"

#include <rapidjson/document.h>

#define LOG_TAG "KYV_AlgInterface_frameStat"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_frameStat_config_t::Kyv_frameStat_config_t() : KyvAlgParametersBase(KYV_ALGO_FRAME_STAT) {}

Kyv_frameStat_config_t::~Kyv_frameStat_config_t() = default;

std::shared_ptr<Kyv_frameStat_config_t> Kyv_frameStat_config_t::parseJson(const rapidjson::Value& node,
                                                                         int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_frameStat_config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    const bool enableRead = KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex) == KYV_JSON_OK;
    if (!record->enable) return nullptr;

    const bool secondDSRead =
            KyvJsonUtils::parseValue(node, "secondDS", record->secondDS, sensorIndex) == KYV_JSON_OK;
    if (!enableRead || !secondDSRead) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }
    record->initDynamicParams();
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_frameStat_config_t::initDynamicParams() {
    activeMode.store(enable ? 1 : 0);
}

void Kyv_frameStat_config_t::DEBUG_logInfo() const {
    KYV_LOGD("enable: %d secondDS %d", enable, secondDS);
}

}  // namespace kyv
