// BgDebugParams: reading the frame-dump switches.
#include "BgDebugParams.h"

#include "KyvProperties.h"

// Reads four integer properties into the frame-dump switches, where any value other than 0 means
// on, then derives the overall switch and logs all five.
#define LOG_TAG "PostProc"
#include "KyvLog.h"

namespace kyv {

void BgDebugParams::getProp() {
    jpegEnable = KyvProperties::getInt("debug.bg.debugparams.jpegEnable") != 0;
    yuvEnable = KyvProperties::getInt("debug.bg.debugparams.yuvEnable") != 0;
    inputEnable = KyvProperties::getInt("debug.bg.debugparams.inputEnable") != 0;
    outputEnable = KyvProperties::getInt("debug.bg.debugparams.outputEnable") != 0;
    // One switch is enough: inputEnable alone gives enable=1 even with both file formats off.
    enable = jpegEnable || yuvEnable || inputEnable || outputEnable;
    KYV_LOGD("BG Service Debugging: enable=%d, jpegEnable=%d, yuvEnable=%d, inputEnable=%d, outputEnable=%d",
             enable ? 1 : 0, jpegEnable ? 1 : 0, yuvEnable ? 1 : 0, inputEnable ? 1 : 0, outputEnable ? 1 : 0);
}

}  // namespace kyv
