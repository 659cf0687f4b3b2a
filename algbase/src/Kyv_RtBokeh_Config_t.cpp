// Kyv_RtBokeh_Config_t: reading of "rt-bokeh", run-time reset and published capabilities.
#include "Kyv_RtBokeh_Config_t.h"

#include <rapidjson/document.h>

#define LOG_TAG "Kyv_RtBokeh_Config_t"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {


std::shared_ptr<std::vector<int32_t>> rtBokehCapsList(std::initializer_list<int32_t> values) {
    return std::make_shared<std::vector<int32_t>>(values);
}

}  // namespace

Kyv_RtBokeh_Config_t::Kyv_RtBokeh_Config_t(Kyv_algorithms_e id) : KyvAlgParametersBase(id) {}

Kyv_RtBokeh_Config_t::~Kyv_RtBokeh_Config_t() = default;

std::shared_ptr<Kyv_RtBokeh_Config_t> Kyv_RtBokeh_Config_t::parseJson(const rapidjson::Value& node,
                                                                      int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_RtBokeh_Config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    using J = KyvJsonUtils;
    if (J::parseValue(node, "enable", record->enable, sensorIndex) != KYV_JSON_OK || !record->enable) {
        return nullptr;
    }
    // "segmentation-enable" is optional: its outcome does not count.
    (void)J::parseValue(node, "segmentation-enable", record->segmentationEnable, sensorIndex);
    int failed = 0;
    // Every key is read, also after a failure.
    failed |= J::parseValue(node, "chroma-enable", record->chromaEnable, sensorIndex);
    failed |= J::parseValue(node, "max-fps", record->maxFps, sensorIndex);
    failed |= J::parseValue(node, "resolution", record->resolution, sensorIndex);
    failed |= J::parseValue(node, "disparity-offset", record->disparityOffset, sensorIndex);
    failed |= J::parseValue(node, "chroma-disparity-offset", record->chromaDisparityOffset, sensorIndex);
    failed |= J::parseValue(node, "disparity-too-far", record->disparityTooFar, sensorIndex);
    failed |= J::parseValue(node, "disparity-too-close", record->disparityTooClose, sensorIndex);
    failed |= J::parseValue(node, "low-light-lux", record->lowLightLux, sensorIndex);
    failed |= J::parseValue(node, "pixel-capability", record->pixelCapability, sensorIndex);
    failed |= J::parseValue(node, "blur-strength-ratio", record->blurStrengthRatio, sensorIndex);
    failed |= J::parseValue(node, "blur-strength", record->blurStrength, sensorIndex);
    failed |= J::parseValue(node, "bokeh-tuning-lut", record->bokehTuningLut, sensorIndex);
    failed |= J::parseValue(node, "depth-every-n-frame", record->depthEveryNFrame, sensorIndex);
    failed |= J::parseValue(node, "depth-downsample-rate", record->depthDownsampleRate, sensorIndex);
    failed |= J::parseValue(node, "bokeh-blur-level-mapping", record->bokehBlurLevelMapping, sensorIndex);
    failed |= J::parseValue(node, "bokeh-default-blur-level", record->defaultBlurLevel, sensorIndex);
    failed |= J::parseValue(node, "dual-camera-cal", record->dualCameraCal, sensorIndex);
    failed |= J::parseValue(node, "isp-mirror-flip-setting", record->ispMirrorFlipSetting, sensorIndex);
    failed |= J::parseValue(node, "disparity-positive", record->disparityPositive, sensorIndex);
    failed |= J::parseValue(node, "1d-y-disparity", record->oneDYDisparity, sensorIndex);
    failed |= J::parseValue(node, "performance-mask", record->performanceMask, sensorIndex);
    failed |= J::parseValue(node, "dual-luma-offset", record->dualLumaOffset, sensorIndex);
    if (failed != 0) {
        KYV_LOGE("%s: Failed to fully parse RT Bokeh config JSON node", __func__);
        return nullptr;
    }
    record->initDynamicParams();
    record->needCheckUserMode = true;
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_RtBokeh_Config_t::initDynamicParams() {
    KyvAlgParametersBase::initDynamicParams();
    userMode = 0;
    activeMode = enable ? 1 : 0;
    currentBlurLevel = defaultBlurLevel;
    maxBlurLevel = static_cast<int32_t>(bokehBlurLevelMapping.size());
}

void Kyv_RtBokeh_Config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH, rtBokehCapsList({0, 1}));
    if (segmentationEnable) caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_SEGMENTATION, rtBokehCapsList({0, 1}));
    if (chromaEnable) caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_CHROMA, rtBokehCapsList({0, 1}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_MAX_FPS, rtBokehCapsList({maxFps}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_RESOLUTION, rtBokehCapsList({resolution}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_PIXEL_CAPABILITY, rtBokehCapsList({pixelCapability}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_MAX_BLUR_LEVEL, rtBokehCapsList({maxBlurLevel.load()}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_DEFAULT_BLUR_LEVEL, rtBokehCapsList({defaultBlurLevel}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_MODE, rtBokehCapsList({bokehMode}));
}

void Kyv_RtBokeh_Config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: static config: %d", __func__, enable ? 1 : 0);
    KYV_LOGD("%s: user mode: %d", __func__, userMode.load());
}

}  // namespace kyv
