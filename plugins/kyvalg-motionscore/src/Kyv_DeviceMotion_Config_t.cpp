// Kyv_DeviceMotion_Config_t: reading the "quorin-device-motion" node, its capability and its run-time switches.
#include "Kyv_DeviceMotion_Config_t.h"

#include <vector>

#include <rapidjson/document.h>

#define LOG_TAG "KYV_AlgDeviceMotionInterface"
#include "KyvAlgDebugIndex.h"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// Capability published by an enabled device motion.

}  // namespace

Kyv_DeviceMotion_Config_t::Kyv_DeviceMotion_Config_t() : KyvAlgParametersBase(KYV_ALGO_DEVICE_MOTION) {}

Kyv_DeviceMotion_Config_t::~Kyv_DeviceMotion_Config_t() = default;

// Returns a record just for an enabled node with a readable margin; a node that is no object, a
// disabled one and one without the margin give null, so callers have to test the result.
std::shared_ptr<Kyv_DeviceMotion_Config_t> Kyv_DeviceMotion_Config_t::parseJson(const rapidjson::Value& node,
                                                                               int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_DeviceMotion_Config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    // The thresholds are optional (see the header).
    KyvJsonUtils::parseValue(node, "gyroDeltaNoiseThresh", record->gyroDeltaNoiseThresh, sensorIndex);
    KyvJsonUtils::parseValue(node, "gyroDeltaUnintentThresh", record->gyroDeltaUnintentThresh, sensorIndex);
    KyvJsonUtils::parseValue(node, "accDeltaNoiseThresh", record->accDeltaNoiseThresh, sensorIndex);
    KyvJsonUtils::parseValue(node, "accDeltaUnintentThresh", record->accDeltaUnintentThresh, sensorIndex);
    KyvJsonUtils::parseValue(node, "orientationThresh", record->orientationThresh, sensorIndex);
    // The margin is the one key whose read result is kept, which makes it mandatory for an enabled
    // node.
    const bool marginRead =
            KyvJsonUtils::parseValue(node, "sensorDataMarginUs", record->sensorDataMarginUs, sensorIndex) ==
            KYV_JSON_OK;
    // Tested before the margin, so a disabled node that lacks sensorDataMarginUs returns null
    // without logging an error.
    if (!record->enable) return nullptr;
    if (!marginRead) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }
    // Has to follow the reading of enable, from which it derives the starting mode.
    record->initDynamicParams();
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

// Seeds activeMode alone; userMode and activeModeCopy are first written in this file by
// updateDeviceMotionParams().
void Kyv_DeviceMotion_Config_t::initDynamicParams() {
    activeMode.store(enable ? 1 : 0);
}

// Publishes the values 0 and 1, matching the two modes stored in activeMode. A null caps or a
// disabled record publishes nothing.
void Kyv_DeviceMotion_Config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_DEVICE_MOTION, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{0, 1}));
}

void Kyv_DeviceMotion_Config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s:enable: %d", __func__, enable);
}

// Can be const because it writes just the run-time switches, not the parsed settings. It records
// the caller's wish in that user's slot, then recomputes the mode.
void Kyv_DeviceMotion_Config_t::updateDeviceMotionParams(bool userEnabled,
                                                         Kyv_motion_detection_user_e user) const {
    // The value is used as an array index below, so an unknown user has to leave before any switch
    // changes.
    if (user < 0 || user >= KYV_MOTION_DETECTION_USER_COUNT) {
        KYV_LOGE("%s: unknown motion-detection user %d", __func__, static_cast<int>(user));
        return;
    }
    userEnable[user].store(userEnabled);
    // The mode follows the best-shot-video slot, whoever calls. If another user enables itself
    // while that slot is 0, its own slot becomes 1 but the mode is stored as 0, even if
    // initDynamicParams() had set activeMode to 1.
    const int32_t mode = userEnable[KYV_MOTION_DETECTION_USER_BEST_SHOT_VIDEO].load() ? 1 : 0;
    activeMode.store(mode);
    userMode.store(mode);
    activeModeCopy.store(mode);
    KYV_LOGAD(KYV_LOGAD_MOTION, "%s: BSV user:%d, enable:%d,mActiveMode:%d", __func__,
              static_cast<int>(user), userEnabled, mode);
}

}  // namespace kyv
