// Kyv_ArcsoftRefocus_param_t: parsing, depth capabilities and blur-level mapping of the refocus configuration.
#include "Kyv_ArcsoftRefocus_param_t.h"

#include <string>
#include <vector>

#include <rapidjson/document.h>

// Builds a refocus configuration record from a JSON node, publishes its depth capabilities and
// turns a blur level into a render intensity. parseJson gives the shared parseRecord routine a new
// record and two steps, one that reads the keys and one that sets the modes. getRenderIntensity
// then works on the record's level mapping and reports an error when that is empty.
#define LOG_TAG "KYV_AlgArcsoftRefocusInterface"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_ArcsoftRefocus_param_t::Kyv_ArcsoftRefocus_param_t() : Kyv_DepthParams_t(KYV_ALGO_ARCSOFT_REFOCUS) {}

Kyv_ArcsoftRefocus_param_t::~Kyv_ArcsoftRefocus_param_t() = default;

std::shared_ptr<Kyv_ArcsoftRefocus_param_t> Kyv_ArcsoftRefocus_param_t::parseJson(const rapidjson::Value& node,
                                                                                  int32_t sensorIndex) {
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse JSON node", true, nullptr};
    return parseRecord(
            kFrame, std::make_shared<Kyv_ArcsoftRefocus_param_t>(), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_ArcsoftRefocus_param_t& c) {
                r.readOptional("sensor-degree", c.sensorDegree);
                // readDepthKeys reports through its return value, so a failure is handed on to the
                // reader explicitly.
                if (!c.readDepthKeys(r.node(), r.imagerIndex())) r.fail();
                r.readOptional("lib-name", c.libName);
                r.readOptional("rotate-depthmap", c.rotateDepthmap);
            },
            [](Kyv_ArcsoftRefocus_param_t& c) {
                // Both modes are set in code and not read from the node.
                c.userMode.store(1);
                c.activeMode.store(1);
            });
}

void Kyv_ArcsoftRefocus_param_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    publishDepthCapabilities(caps, 0);
}

// Atomic fields are read with load, since an atomic object cannot be passed to a variadic call.
// Each is a separate read, so the logged values need not belong to one moment.
void Kyv_ArcsoftRefocus_param_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: Kyv_ArcsoftRefocus_param_t: json enable=%d, minHwRevSupportDepth=%x, "
             "minRamSizeSupportDualStreamDepth=%dGB, debugDraw=%d, debugDemo=%d frameDump=%d",
             __func__, enable ? 1 : 0, static_cast<unsigned>(minHwRevSupportDepth), minRamSizeSupportDualStreamDepth,
             debugDraw ? 1 : 0, debugDemo ? 1 : 0, frameDump ? 1 : 0);
    KYV_LOGD("%s: Kyv_ArcsoftRefocus_param_t: json depth params: enabled=%d, sensorConfiguration=%d, "
             "focalLengthPrimaryCamera=%.2f",
             __func__, depthParam.depthEnable ? 1 : 0, depthParam.sensorConfiguration,
             static_cast<double>(depthParam.focalLengthPrimaryCamera));
    KYV_LOGD("%s: Kyv_ArcsoftRefocus_param_t: depth params: scaleCropRotationDataPrimaryCamera =\n%s", __func__,
             depthParam.scaleCropRotationDataPrimaryCamera.c_str());
    KYV_LOGD("%s: Kyv_ArcsoftRefocus_param_t: depth params: scaleCropRotationDataAuxiliaryCamera =\n%s", __func__,
             depthParam.scaleCropRotationDataAuxiliaryCamera.c_str());
    KYV_LOGD("%s: Kyv_ArcsoftRefocus_param_t: json render params: enabled=%d overrideAppSettings=%d renderType=%d, "
             "intensity=%.2f, focus(%d,%d) removeBGinOrg %d",
             __func__, renderEnable.load() ? 1 : 0, overrideAppSettings ? 1 : 0, renderType.load(),
             static_cast<double>(intensity.load()), focusBlock[0], focusBlock[1], removeBGinOrg.load() ? 1 : 0);
}

// Levels count from 1. With {0.1, 0.4, 0.8}, levels 0 and 1 give 0.1, level 2 gives 0.4 and level
// 3 or more gives 0.8. Level -1 also gives 0.8, but sets blurLevelOff, so a caller must look at
// that flag and not at the intensity to see that blur is off. An empty table returns 8 with an
// intensity of 0.
int32_t Kyv_ArcsoftRefocus_param_t::getRenderIntensity(int32_t level, float& intensityOut) const {
    intensityOut = 0.0f;
    // Updated before the table is checked, so the flag is current even when the call fails.
    blurLevelOff = level == -1;
    if (bokehBlurLevelMapping.empty()) {
        KYV_LOGE("%s: empty LUT for blur render intensity", __func__);
        return 8;
    }
    const size_t count = bokehBlurLevelMapping.size();
    // A negative level, taken as unsigned, is beyond every table.
    const size_t index =
            static_cast<uint32_t>(level) < count ? static_cast<size_t>(std::max(level, 1) - 1) : count - 1;
    intensityOut = bokehBlurLevelMapping[index];
    return 0;
}

}  // namespace kyv
