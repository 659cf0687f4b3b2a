// KyvBlurFilterParams, KyvBlurFilterOutParams: their debug lines.
#include "KyvBlurFilterParams.h"

#define LOG_TAG "KyvAlgBlurFilterConfig"
#include "KyvLog.h"

namespace kyv {

void KyvBlurFilterParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvBlurFilterParams: radius=%d, inputType=%d, effectType=%d", "DEBUG_logInfo", radius,
             inputType, effectType);
}

void KyvBlurFilterOutParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvBlurFilterOutParams: status=%d", "DEBUG_logInfo", status);
}

}  // namespace kyv
