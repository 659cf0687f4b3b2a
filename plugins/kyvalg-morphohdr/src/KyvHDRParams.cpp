// KyvHDRInParams, KyvHDROutParams: debug lines.
#include "KyvHDRParams.h"

#include <sstream>
#include <string>

// Writes one debug line for each HDR parameter object, with fallbacks for a missing configuration.
#define LOG_TAG "KyvAlgMorphoHDRConfig"
#include "KyvLog.h"

namespace kyv {

void KyvHDRInParams::DEBUG_logInfo() const {
    // mConfig may be null, and the values below are read through it, so this case logs its own
    // line and returns.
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
    // "( id) luma;" for each frame, in stream form.
    std::ostringstream lumas;
    // Frame number 7 with luma 41.5 adds "( 7) 41.5;"; slots never written show 0.
    for (size_t i = 0; i < kFrames; ++i) lumas << "( " << frameNumber[i] << ") " << luma[i] << ";";
    KYV_LOGD("%s: KyvHDROutParams: status=%d, processingTime=%d, luma: %s", "DEBUG_logInfo", status, processingTime,
             lumas.str().c_str());
}

}  // namespace kyv
