// Kyv_Morpho_HDR_t: parsing, capabilities and dump of the HDR configuration.
#include "Kyv_Morpho_HDR_t.h"

#include <vector>

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgInterface_MorphoHDR"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_Morpho_HDR_t::Kyv_Morpho_HDR_t() : KyvAlgParametersBase(KYV_ALGO_HDR) {}

Kyv_Morpho_HDR_t::~Kyv_Morpho_HDR_t() = default;

std::shared_ptr<Kyv_Morpho_HDR_t> Kyv_Morpho_HDR_t::parseJson(const rapidjson::Value& node, int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_Morpho_HDR_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    if (!record->enable) return nullptr;

    auto read = [&](const char* key, auto& field) {
        return KyvJsonUtils::parseValue(node, key, field, sensorIndex) == KYV_JSON_OK;
    };
    bool ok = true;
    ok &= read("debugDraw", record->debugDraw);
    ok &= read("debugDemo", record->debugDemo);
    ok &= read("num_frames", record->numFrames);
    ok &= read("frame_dump", record->frameDump);
    ok &= read("ghostSenLel", record->ghostDetSenLevel);
    ok &= read("ghostRate_threadhold", record->ghostRateThres);
    ok &= read("contract_level", record->contrastLevel);
    ok &= read("rel_rect_rate_thres", record->relRectRateThres);
    ok &= read("ghost_rem_strength_level", record->ghostRemStrengthLevel);
    ok &= read("saturation_level", record->saturationLevel);
    ok &= read("shrink_ratio", record->shrinkRatio);
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }
    record->activeMode.store(1);
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_Morpho_HDR_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    auto values = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 0});
    if (auto before = caps->getIntArrCaps(KYV_CAPS_HDR)) values->insert(values->end(), before->begin(), before->end());
    caps->setIntArrCaps(KYV_CAPS_HDR, values);
}

void Kyv_Morpho_HDR_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: enable=%d, debugDraw=%d, debugDemo=%d, numFrames=%d, frameDump=%d", __func__, enable ? 1 : 0,
             debugDraw ? 1 : 0, debugDemo ? 1 : 0, numFrames, frameDump ? 1 : 0);
    KYV_LOGD("%s: ghostDetSenLevel=%d, ghostRateThres=%d, contrastLevel=%d, drCheckParams=%d, saturationLevel=%d, "
             "ghostRemStrengthLevel=%d, relRectRateThres=%d, shrinkRatio=%d",
             __func__, ghostDetSenLevel, ghostRateThres, contrastLevel, drCheckParams, saturationLevel,
             ghostRemStrengthLevel, relRectRateThres, shrinkRatio);
}

}  // namespace kyv
