// KyvImageRefinerInParams, KyvImageRefinerOutParams: their debug lines.
#include "KyvImageRefinerParams.h"

#define LOG_TAG "KyvAlgImageRefiner"
#include "KyvLog.h"

namespace kyv {

void KyvImageRefinerInParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvImageRefinerInParams: enable =%d cameraId:%s quality =%d", "DEBUG_logInfo", enable ? 1 : 0,
             cameraId.c_str(), quality);
}

void KyvImageRefinerOutParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvImageRefinerOutParams: valid=%d, status=%d, time=%d (ms)", "DEBUG_logInfo", valid ? 1 : 0,
             status, time);
}

}  // namespace kyv
