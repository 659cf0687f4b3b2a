// Kyv_BeautyConfigBase_t: the keys, activity and capabilities both beauty records share.
#include "Kyv_BeautyConfigBase_t.h"

#include <initializer_list>
#include <vector>

#include <rapidjson/document.h>

#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"

namespace kyv {
namespace {

std::shared_ptr<std::vector<int32_t>> beautyCapsList(std::initializer_list<int32_t> values) {
    return std::make_shared<std::vector<int32_t>>(values);
}

}  // namespace

Kyv_BeautyConfigBase_t::Kyv_BeautyConfigBase_t(Kyv_algorithms_e id) : KyvAlgParametersBase(id) {}

Kyv_BeautyConfigBase_t::~Kyv_BeautyConfigBase_t() = default;

bool Kyv_BeautyConfigBase_t::parseEnable(const rapidjson::Value& node, int32_t sensorIndex) {
    return KyvJsonUtils::parseValue(node, "enable", enable, sensorIndex) == KYV_JSON_OK && enable;
}

bool Kyv_BeautyConfigBase_t::parseSharedKeys(const rapidjson::Value& node, int32_t sensorIndex) {
    struct Key {
        const char* name;
        int32_t Kyv_BeautyConfigBase_t::*field;
    };
    static constexpr Key kKeys[] = {
            {"limit-fps-need", &Kyv_BeautyConfigBase_t::limitFpsNeed},
            {"second-limit-fps-need", &Kyv_BeautyConfigBase_t::secondLimitFpsNeed},
            {"hdr-beauty-supported", &Kyv_BeautyConfigBase_t::hdrBeautySupported},
            {"bokeh-beauty-supported", &Kyv_BeautyConfigBase_t::bokehBeautySupported},
            {"max-fps", &Kyv_BeautyConfigBase_t::maxFps},
            {"second-max-fps", &Kyv_BeautyConfigBase_t::secondMaxFps},
            {"analysTimeDifMs", &Kyv_BeautyConfigBase_t::analysTimeDifMs},
            {"perf-beauty-threshold", &Kyv_BeautyConfigBase_t::perfBeautyThreshold},
    };
    bool ok = true;
    for (const Key& key : kKeys) {
        ok &= KyvJsonUtils::parseValue(node, key.name, this->*key.field, sensorIndex) == KYV_JSON_OK;
    }
    return ok;
}

void Kyv_BeautyConfigBase_t::initDynamicParams() {
    KyvAlgParametersBase::initDynamicParams();
    activeMode = enable ? 1 : 0;
}

void Kyv_BeautyConfigBase_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_BEAUTY, beautyCapsList({0, 1, 2}));
    caps->setIntArrCaps(KYV_CAPS_BEAUTY_LIMIT_FPS_NEED, beautyCapsList({limitFpsNeed, secondLimitFpsNeed}));
    caps->setIntArrCaps(KYV_CAPS_BEAUTY_MAX_FPS, beautyCapsList({maxFps, secondMaxFps}));
    caps->setIntArrCaps(KYV_CAPS_BEAUTY_HDR, beautyCapsList({hdrBeautySupported}));
    caps->setIntArrCaps(KYV_CAPS_BEAUTY_BOKEH, beautyCapsList({bokehBeautySupported}));
}

bool Kyv_BeautyConfigBase_t::isConfigEnable() {
    return enable;
}

}  // namespace kyv
