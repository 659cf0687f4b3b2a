// Kyv_RefocusPreview_Config_t: parsing of the refocus preview configuration.
#include "Kyv_RefocusPreview_Config_t.h"

#include <rapidjson/document.h>

// Turns a JSON node into the configuration record that the preview wrapper and engine read.
// parseJson settles the enable flag first, then reads the remaining keys, and gives out a record
// only when each required key was read. Dynamic parameters are set up at the end, on a record that
// is already complete.
#define LOG_TAG "Kyv_RefocusPreview_Config_t"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_RefocusPreview_Config_t::Kyv_RefocusPreview_Config_t() : Kyv_RtBokeh_Config_t(KYV_ALGO_ARCSOFT_REFOCUS_PREVIEW) {}

Kyv_RefocusPreview_Config_t::~Kyv_RefocusPreview_Config_t() = default;

std::shared_ptr<Kyv_RefocusPreview_Config_t> Kyv_RefocusPreview_Config_t::parseJson(const rapidjson::Value& node,
                                                                                    int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_RefocusPreview_Config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    // A disabled entry gives nullptr just as a failed parse does, but without an error log, so the
    // caller cannot tell the two apart by the result.
    if (!record->enable) return nullptr;

    // A new reader is made for each key, so a failure on one key is not carried into the next; the
    // results are gathered in ok instead.
    auto read = [&](const char* key, auto& field) {
        return KyvJsonKeyReader(node, sensorIndex, "parseJson").read(key, field);
    };
    // "segmentation-enable" may be absent or unreadable: the bokeh effect is then the only one.
    KyvJsonUtils::parseValue(node, "segmentation-enable", record->segmentationEnable, sensorIndex);
    // The &= operator does not short-circuit, so the remaining keys are still tried after one has
    // failed.
    bool ok = true;
    ok &= read("chroma-enable", record->chromaEnable);
    ok &= read("max-fps", record->maxFps);
    ok &= read("resolution", record->resolution);
    ok &= read("disparity-offset", record->disparityOffset);
    ok &= read("disparity-too-far", record->disparityTooFar);
    ok &= read("disparity-too-close", record->disparityTooClose);
    // Zero or less switches off the engine's low light gate.
    ok &= read("low-light-lux", record->lowLightLux);
    ok &= read("pixel-capability", record->pixelCapability);
    ok &= read("blur-strength-ratio", record->blurStrengthRatio);
    ok &= read("blur-strength", record->blurStrength);
    ok &= read("bokeh-tuning-lut", record->bokehTuningLut);
    ok &= read("depth-every-n-frame", record->depthEveryNFrame);
    ok &= read("depth-downsample-rate", record->depthDownsampleRate);
    ok &= read("bokeh-blur-level-mapping", record->bokehBlurLevelMapping);
    ok &= read("bokeh-default-blur-level", record->defaultBlurLevel);
    ok &= read("dual-camera-cal", record->dualCameraCal);
    ok &= read("isp-mirror-flip-setting", record->ispMirrorFlipSetting);
    ok &= read("disparity-positive", record->disparityPositive);
    ok &= read("1d-y-disparity", record->oneDYDisparity);
    ok &= read("performance-mask", record->performanceMask);
    ok &= read("3D-calibration-reliable", record->calibrationReliable);
    // A percentage of a 1280x960 preview, which the engine rescales for other sizes.
    ok &= read("faceThresholdForDistance", record->faceThresholdForDistance);
    ok &= read("dual-luma-offset", record->dualLumaOffset);
    // Given on the 0 to 255 luma scale: the engine divides it by 255 before comparing.
    ok &= read("mean-dev-tolerance", record->lensCoverTolerance);
    // The number of successive frames over the tolerance that the engine needs before it reports a
    // covered lens.
    ok &= read("depth-len-cov-threshold", record->lensCoverFrames);
    ok &= read("sensor-degree", record->sensorDegree);
    ok &= read("lib-name", record->libName);
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse arcsoft refocus preview config JSON node", __func__);
        return nullptr;
    }

    // Runs after the reads, so that it works on parsed values and not on defaults.
    record->initDynamicParams();
    record->needCheckUserMode = true;
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

// userMode is atomic and is loaded before it goes to the variadic log call.
void Kyv_RefocusPreview_Config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: static config: %d", __func__, enable ? 1 : 0);
    KYV_LOGD("%s: user mode: %d", __func__, userMode.load());
}

}  // namespace kyv
