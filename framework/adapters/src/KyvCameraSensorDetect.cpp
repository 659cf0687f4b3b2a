// KyvCameraSensorDetect: the master sensor name of the newest capture result to the configuration.
#include "KyvCameraSensorDetect.h"

#include <string>

#include "KyvAlgStreamQueries.h"
#include "KyvAlgorithmIds.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvStatus.h"

// Takes the newest capture result from the shared stream query and, when its record carries data
// with a master sensor name, stores that name in the configuration as the active one.
#define LOG_TAG "KyvCameraSensorDetect"
#include "KyvLog.h"

namespace kyv {

KyvCameraSensorDetect::KyvCameraSensorDetect(KyvAlgOwnerIntf* owner)
    : KyvAlgConfigBase(owner, KYV_ALGO_SENSOR_DETECT, nullptr, nullptr) {}

int32_t KyvCameraSensorDetect::process() {
    std::shared_ptr<KyvConfig> config;
    sp<KyvFrameData> record;
    const int32_t found = KyvAlgStreamQueries::getNewestKeyResult(*this, LOG_TAG, __func__, config, record);
    if (found != KYV_OK) return found;
    if (record == nullptr || record->getData() == nullptr) return KYV_OK;
    const std::string name = record->getData()->getMasterSensorName();
    // An empty name is not stored, so it cannot overwrite the active name the configuration
    // already holds.
    if (!name.empty()) config->setActiveSensorName(name);
    return KYV_OK;
}

}  // namespace kyv
