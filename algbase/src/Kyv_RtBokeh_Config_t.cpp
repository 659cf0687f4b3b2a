// Kyv_RtBokeh_Config_t: reading of "rt-bokeh", run-time reset and published capabilities.
#include "Kyv_RtBokeh_Config_t.h"

#include <rapidjson/document.h>

// Reads the RT bokeh settings, resets the run-time state from them and publishes the capabilities.
// parseJson leaves the object and enable checks to parseRecord and passes in the key reading and
// the finishing step. The finishing step calls initDynamicParams, which derives the blur levels
// from the keys just read, and setCapabilities publishes those derived values, so the three have
// to run in that order.
#define LOG_TAG "Kyv_RtBokeh_Config_t"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {

Kyv_RtBokeh_Config_t::Kyv_RtBokeh_Config_t(Kyv_algorithms_e id) : KyvAlgParametersBase(id) {}

Kyv_RtBokeh_Config_t::~Kyv_RtBokeh_Config_t() = default;

std::shared_ptr<Kyv_RtBokeh_Config_t> Kyv_RtBokeh_Config_t::parseJson(const rapidjson::Value& node,
                                                                      int32_t sensorIndex) {
    // With true a disabled node gives no record, and the null pointer means that no message is set
    // for it.
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse RT Bokeh config JSON node", true,
                                          nullptr};
    // The results of r.read are dropped because the reader itself remembers a failure, from which
    // the shared frame decides whether a record is returned.
    return parseRecord(
            kFrame, std::make_shared<Kyv_RtBokeh_Config_t>(), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_RtBokeh_Config_t& c) {
                // "segmentation-enable" is optional: its outcome does not count.
                (void)KyvJsonUtils::parseValue(r.node(), "segmentation-enable", c.segmentationEnable,
                                               r.imagerIndex());
                // Every key is read, also after a failure.
                r.read("chroma-enable", c.chromaEnable);
                r.read("max-fps", c.maxFps);
                r.read("resolution", c.resolution);
                r.read("disparity-offset", c.disparityOffset);
                r.read("chroma-disparity-offset", c.chromaDisparityOffset);
                r.read("disparity-too-far", c.disparityTooFar);
                r.read("disparity-too-close", c.disparityTooClose);
                r.read("low-light-lux", c.lowLightLux);
                r.read("pixel-capability", c.pixelCapability);
                r.read("blur-strength-ratio", c.blurStrengthRatio);
                r.read("blur-strength", c.blurStrength);
                r.read("bokeh-tuning-lut", c.bokehTuningLut);
                r.read("depth-every-n-frame", c.depthEveryNFrame);
                r.read("depth-downsample-rate", c.depthDownsampleRate);
                // Its number of entries becomes maxBlurLevel in initDynamicParams, so the length
                // of this list matters as well as its values.
                r.read("bokeh-blur-level-mapping", c.bokehBlurLevelMapping);
                // Also the level the record starts with, as initDynamicParams copies it to
                // currentBlurLevel.
                r.read("bokeh-default-blur-level", c.defaultBlurLevel);
                r.read("dual-camera-cal", c.dualCameraCal);
                r.read("isp-mirror-flip-setting", c.ispMirrorFlipSetting);
                r.read("disparity-positive", c.disparityPositive);
                r.read("1d-y-disparity", c.oneDYDisparity);
                r.read("performance-mask", c.performanceMask);
                r.read("dual-luma-offset", c.dualLumaOffset);
            },
            [](Kyv_RtBokeh_Config_t& c) {
                // Must follow the reads: run earlier, it would take the blur levels from the
                // record's initial values.
                c.initDynamicParams();
                c.needCheckUserMode = true;
            });
}

void Kyv_RtBokeh_Config_t::initDynamicParams() {
    // The base goes first, so that the assignments below have the last word on the fields they
    // share.
    KyvAlgParametersBase::initDynamicParams();
    // User mode starts at 0 while parseJson turns the user mode check on, so an enabled record
    // still waits for a user mode to be set.
    userMode = 0;
    activeMode = enable ? 1 : 0;
    currentBlurLevel = defaultBlurLevel;
    // A mapping of five entries gives a maximum level of 5, an empty one gives 0.
    maxBlurLevel = static_cast<int32_t>(bokehBlurLevelMapping.size());
}

void Kyv_RtBokeh_Config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH, capsList({0, 1}));
    // Segmentation and chroma are left out of the store when switched off, so a reader of the
    // capabilities finds no entry set here and not a list with 0.
    if (segmentationEnable) caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_SEGMENTATION, capsList({0, 1}));
    if (chromaEnable) caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_CHROMA, capsList({0, 1}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_MAX_FPS, capsList({maxFps}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_RESOLUTION, capsList({resolution}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_PIXEL_CAPABILITY, capsList({pixelCapability}));
    // Holds the mapping's size only once initDynamicParams has run.
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_MAX_BLUR_LEVEL, capsList({maxBlurLevel.load()}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_DEFAULT_BLUR_LEVEL, capsList({defaultBlurLevel}));
    // parseJson of this class reads no key for bokehMode, so the value the record already holds is
    // published.
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_MODE, capsList({bokehMode}));
}

void Kyv_RtBokeh_Config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: static config: %d", __func__, enable ? 1 : 0);
    KYV_LOGD("%s: user mode: %d", __func__, userMode.load());
}

}  // namespace kyv
