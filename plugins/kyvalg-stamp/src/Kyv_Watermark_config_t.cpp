// Kyv_Watermark_config_t: parsing, capabilities and user-mode update of the watermark configuration.
#include "Kyv_Watermark_config_t.h"

#include <vector>

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgInterface_Watermark"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_Watermark_config_t::Kyv_Watermark_config_t() : KyvAlgParametersBase(KYV_ALGO_WATERMARK) {}

Kyv_Watermark_config_t::~Kyv_Watermark_config_t() = default;

std::shared_ptr<Kyv_Watermark_config_t> Kyv_Watermark_config_t::parseJson(const rapidjson::Value& node,
                                                                          int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_Watermark_config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    const bool ok = KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex) == KYV_JSON_OK;
    if (!record->enable) return nullptr;
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }

    record->initDynamicParams();
    record->needCheckUserMode = true;
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_Watermark_config_t::initDynamicParams() {
    userMode.store(enable ? 1 : 0);
    activeMode.store(enable ? 1 : 0);
}

void Kyv_Watermark_config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_WATERMARK, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1}));
}

void Kyv_Watermark_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvWatermarkInParams: enable=%d", __func__, enable ? 1 : 0);
}

void Kyv_Watermark_config_t::updateWatermarkParams(Kyv_Mode_e mode) const {
    if (enable) userMode.store(mode);
}

}  // namespace kyv
