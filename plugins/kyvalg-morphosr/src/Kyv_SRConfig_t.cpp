// Kyv_SRConfig_t: parsing and capabilities of the super-resolution configuration.
#include "Kyv_SRConfig_t.h"

#include <vector>

#include <rapidjson/document.h>

#define LOG_TAG "KYV_AlgInterface"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_SRConfig_t::Kyv_SRConfig_t() : KyvAlgParametersBase(KYV_ALGO_SUPER_RESOLUTION) {}

Kyv_SRConfig_t::~Kyv_SRConfig_t() = default;

std::shared_ptr<Kyv_SRConfig_t> Kyv_SRConfig_t::parseJson(const rapidjson::Value& node, int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_SRConfig_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    bool ok = KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex) == KYV_JSON_OK;
    if (!record->enable) {
        KYV_LOGD("%s: super resolution not enabled on sensor %d", __func__, sensorIndex);
        return nullptr;
    }
    ok &= KyvJsonUtils::parseValue(node, "frame_dump", record->frameDump, sensorIndex) == KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "min-merge-frames", record->minMergeFrames, sensorIndex) == KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "working-threads", record->workingThreads, sensorIndex) == KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "sharpness-ratio-threshold", record->sharpnessRatioThreshold,
                                   sensorIndex) == KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "do-unsharp-factor", record->doUnsharpFactor, sensorIndex) == KYV_JSON_OK;
    if (!ok) {
        KYV_LOGE("%s:  Failed to fully parse SuperResolution JSON node", __func__);
        return nullptr;
    }
    record->initDynamicParams();
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_SRConfig_t::initDynamicParams() {
    userMode.store(enable ? 1 : 0);
    activeMode.store(enable ? 1 : 0);
}

void Kyv_SRConfig_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_SUPER_RESOLUTION, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1}));
}

void Kyv_SRConfig_t::DEBUG_logInfo() const {
    KYV_LOGD("Kyv_SRConfig_t: mEnable=%d, mFrameDump=%d, mMinMergeFrames=%d, mWorkingThreads=%d", enable ? 1 : 0,
             frameDump ? 1 : 0, minMergeFrames, workingThreads);
}

bool Kyv_SRConfig_t::isConfigEnable() {
    return enable;
}

}  // namespace kyv
