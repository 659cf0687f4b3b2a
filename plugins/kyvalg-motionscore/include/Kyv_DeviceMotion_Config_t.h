// Kyv_DeviceMotion_Config_t: configuration record of the device-motion plug-in (algorithm 39, "quorin-device-motion").
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvCopyableAtomic.h"

namespace kyv {

// The components that may ask for device-motion detection; each has its own
// enable flag in the record. Only best-shot video drives it today.
enum Kyv_motion_detection_user_e : int32_t {
    KYV_MOTION_DETECTION_USER_BEST_SHOT_VIDEO = 0,
    KYV_MOTION_DETECTION_USER_COUNT = 4,
};

// Made by the configuration load from one imager's "quorin-device-motion" node
// and then shared as a constant record; the run-time switches change through
// updateDeviceMotionParams.
class KYV_ALG_EXPORT Kyv_DeviceMotion_Config_t : public KyvAlgParametersBase {
public:
    Kyv_DeviceMotion_Config_t();
    ~Kyv_DeviceMotion_Config_t() override;

    // Any thread. No record when the node is not an object, when "enable" is
    // false or absent (nothing logged), or when "sensorDataMarginUs" cannot be
    // read. The five thresholds are optional: one that is absent or unreadable
    // keeps -1, which makes the motion engine keep its own default. Values may
    // be given per imager (see KyvJsonUtils).
    static std::shared_ptr<Kyv_DeviceMotion_Config_t> parseJson(const rapidjson::Value& node,
                                                                int32_t sensorIndex);

    // The active mode follows "enable".
    void initDynamicParams() override;
    // When enabled, publishes capability 35 as [0, 1].
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    // Any thread. Stores userEnabled as the flag of user; the user mode, the active
    // mode and its copy then follow the flag of the best-shot-video user. A
    // user outside the enumeration is refused with a log line.
    void updateDeviceMotionParams(bool userEnabled, Kyv_motion_detection_user_e user) const;

    bool enable = false;
    float gyroDeltaNoiseThresh = -1.0f;
    float gyroDeltaUnintentThresh = -1.0f;
    float accDeltaNoiseThresh = -1.0f;
    float accDeltaUnintentThresh = -1.0f;
    int32_t orientationThresh = -1;         // degrees
    int32_t sensorDataMarginUs = 0;         // window around a frame's timestamp for its sensor samples
    // Run-time switches, written through the constant record.
    mutable KyvCopyableAtomic<bool> userEnable[KYV_MOTION_DETECTION_USER_COUNT];
    mutable KyvCopyableAtomic<int32_t> activeModeCopy{0};
};

}  // namespace kyv
