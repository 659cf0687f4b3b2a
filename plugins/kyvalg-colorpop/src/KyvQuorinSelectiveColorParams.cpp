// KyvQuorinSelectiveColorInParams, KyvQuorinSelectiveColorOutParams: debug lines.
#include "KyvQuorinSelectiveColorParams.h"

// Writes the input parameters to the debug log, with the touch point beside the size of the view
// it was made in; the output parameters have nothing to print.
#define LOG_TAG "KYV_QuorinSelectiveColorWrapper"
#include "KyvLog.h"

namespace kyv {

void KyvQuorinSelectiveColorInParams::DEBUG_logInfo() const {
    // The casts spell out the double that %f takes.
    KYV_LOGD("%s: threshold=%f luma=%f cr=%f cb=%f touch=(%d, %d) %dx%d", "DEBUG_logInfo",
             static_cast<double>(mColorSettings.threshold), static_cast<double>(mColorSettings.lumaSelection),
             static_cast<double>(mColorSettings.redDifferenceSelection),
             static_cast<double>(mColorSettings.blueDifferenceSelection), mTouchEvent.x, mTouchEvent.y,
             mTouchEvent.xSize, mTouchEvent.ySize);
}

void KyvQuorinSelectiveColorOutParams::DEBUG_logInfo() const {}

}  // namespace kyv
