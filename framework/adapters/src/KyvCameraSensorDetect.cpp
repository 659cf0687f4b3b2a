// KyvCameraSensorDetect: the master sensor name of the newest capture result to the configuration.
#include "KyvCameraSensorDetect.h"

#include <string>

#include "KyvAlgorithmIds.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvStatus.h"

#define LOG_TAG "KyvCameraSensorDetect"
#include "KyvLog.h"

namespace kyv {

KyvCameraSensorDetect::KyvCameraSensorDetect(KyvAlgOwnerIntf* owner)
    : KyvAlgConfigBase(owner, KYV_ALGO_SENSOR_DETECT, nullptr, nullptr) {}

int32_t KyvCameraSensorDetect::process() {
    KyvEngine* engine = getEngine();
    if (engine == nullptr) {
        KYV_LOGE("%s: engine is NULL", __func__);
        return KYV_FAILED;
    }
    const std::shared_ptr<KyvFrameHist> hist = engine->getFrameHist();
    if (hist == nullptr) {
        KYV_LOGE("%s: Frame History is NULL", __func__);
        return KYV_FAILED;
    }
    const std::shared_ptr<KyvConfig> config = engine->getConfig();
    if (config == nullptr) {
        KYV_LOGE("%s: missing config", __func__);
        return KYV_FAILED;
    }
    const sp<KyvFrameData> record = hist->findValidRecentFrameData(KYV_FRAME_EVENT_KEY_RESULT);
    if (record == nullptr || record->getData() == nullptr) return KYV_OK;
    const std::string name = record->getData()->getMasterSensorName();
    if (!name.empty()) config->setActiveSensorName(name);
    return KYV_OK;
}

}  // namespace kyv
