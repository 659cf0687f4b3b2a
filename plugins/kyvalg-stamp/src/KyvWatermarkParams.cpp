// KyvWatermarkInParams, KyvWatermarkOutParams: their debug lines.
#include "KyvWatermarkParams.h"

#define LOG_TAG "KyvAlgWatermarkConfig"
#include "KyvLog.h"

namespace kyv {

void KyvWatermarkInParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvWatermarkInParams: enable =%d cameraId:%s waterMarkEnabled=%d", "DEBUG_logInfo", enable ? 1 : 0,
             cameraId.c_str(), waterMarkEnabled ? 1 : 0);
}

void KyvWatermarkOutParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvWatermarkOutParams: valid=%d, status=%d, time=%d (ms)", "DEBUG_logInfo", valid ? 1 : 0, status,
             time);
}

}  // namespace kyv
