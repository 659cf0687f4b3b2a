// KyvHDRInParams, KyvHDROutParams: debug lines.
#include "KyvHDRParams.h"

#include <string>

#define LOG_TAG "KyvAlgMorphoHDRConfig"
#include "KyvLog.h"

namespace kyv {

void KyvHDRInParams::DEBUG_logInfo() const {
    if (!mConfig) {
        KYV_LOGD("%s: KyvHDRInParams: no configuration", "DEBUG_logInfo");
        return;
    }
    KYV_LOGD("%s: KyvHDRInParams: ghostSenLel=%d ghostRate_threadhold=%d contract_level=%d saturation_level=%d "
             "rel_rect_rate_thres=%d shrink_ratio=%d frame_dump=%d",
             "DEBUG_logInfo", mConfig->ghostDetSenLevel, mConfig->ghostRateThres, mConfig->contrastLevel,
             mConfig->saturationLevel, mConfig->relRectRateThres, mConfig->shrinkRatio, mConfig->frameDump ? 1 : 0);
}

void KyvHDROutParams::DEBUG_logInfo() const {
    std::string lumas;
    for (size_t i = 0; i < kFrames; ++i) {
        if (i > 0) lumas += ", ";
        lumas += std::to_string(luma[i]);
    }
    KYV_LOGD("%s: KyvHDROutParams: status=%d, processingTime=%d, luma: %s", "DEBUG_logInfo", status, processingTime,
             lumas.c_str());
}

}  // namespace kyv
