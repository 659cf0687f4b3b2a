// Kyv_SuperNight_t: parsing, capabilities and user-mode update of the super-night configuration.
#include "Kyv_SuperNight_t.h"

#include <vector>

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgInterface_SuperNight"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_SuperNight_t::Kyv_SuperNight_t() : KyvAlgParametersBase(KYV_ALGO_SUPER_NIGHT) {}

Kyv_SuperNight_t::~Kyv_SuperNight_t() = default;

std::shared_ptr<Kyv_SuperNight_t> Kyv_SuperNight_t::parseJson(const rapidjson::Value& node, int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_SuperNight_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    if (!record->enable) return nullptr;

    bool ok = true;
    ok &= KyvJsonUtils::parseValue(node, "num_frames", record->numFrames, sensorIndex) == KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "frame_dump", record->frameDump, sensorIndex) == KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "frames_to_request", record->framesToRequest, sensorIndex) == KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "num_output_buffers", record->numOutputBuffers, sensorIndex) ==
          KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "brightness", record->brightness, sensorIndex) == KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "contrast", record->contrast, sensorIndex) == KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "sharpness", record->sharpness, sensorIndex) == KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "deviceID", record->deviceID, sensorIndex) == KYV_JSON_OK;
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }
    record->initDynamicParams();
    record->needCheckUserMode = true;
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_SuperNight_t::initDynamicParams() {
    userMode.store(enable ? 1 : 0);
    activeMode.store(enable ? 1 : 0);
}

void Kyv_SuperNight_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_SUPER_NIGHT, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 0}));
}

void Kyv_SuperNight_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvSupernightInParams: enable=%d, numFrames=%d, frameDump=%d", __func__, enable ? 1 : 0,
             numFrames, frameDump ? 1 : 0);
}

void Kyv_SuperNight_t::updateSuperNightParams(Kyv_Mode_e mode) const {
    if (enable) userMode.store(mode);
}

}  // namespace kyv
