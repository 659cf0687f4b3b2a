// KyvArcsoftRefocusImageParams: the debug print of the refocus-image In
// parameters, shared by the adapter and the plug-in.
#include "KyvArcsoftRefocusImageParams.h"

// Written under the refocus-image adapter's tag, whichever side prints it.
#define LOG_TAG "KyvAlgRefocusImageConfig"
#include "KyvLog.h"

namespace kyv {

// Prints the In parameters as five debug lines: the switches, the depth settings, the two
// scale-crop-rotation strings and the render settings. It changes nothing; the wrapper's process()
// calls it after its input checks and before the first frame is copied.
void KyvArcsoftRefocusImageParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvArcsoftRefocusImageParams: enable =%d, debugDraw=%d debugDemo=%d", __func__, enable, debugDraw,
             debugDemo);
    // Calibration size, sensor degree and refocus mode are not part of this print;
    // generateDepthMap() logs them when it uses them.
    KYV_LOGD("%s: KyvArcsoftRefocusImageParams: depthParams: enable=%d, sensorConfiguration=%d,                "
             "focalLengthPrimaryCamera =%.2f",
             __func__, depthParams.enable, depthParams.sensorConfiguration,
             static_cast<double>(depthParams.focalLengthPrimaryCamera));
    KYV_LOGD("%s: KyvArcsoftRefocusImageParams: depthParams:                scaleCropRotationDataPrimaryCamera=%s",
             __func__, depthParams.scaleCropRotationDataPrimaryCamera.c_str());
    KYV_LOGD("%s: KyvArcsoftRefocusImageParams: depthParams:                scaleCropRotationDataAuxiliaryCamera=%s",
             __func__, depthParams.scaleCropRotationDataAuxiliaryCamera.c_str());
    // The focus point appears here as it was given, before renderImage() clamps it to the ROI.
    // Brightness is printed by logRenderInputs() instead.
    KYV_LOGD("%s: KyvArcsoftRefocusImageParams: renderParams: enable=%d, effectType=%d,            intensity=%.2f, "
             "primaryImageSize(%d,%d), goodROI(%d, %d, %d, %d), focusPoint(%d,%d)",
             __func__, renderParams.enable, renderParams.effectType, static_cast<double>(renderParams.intensity),
             renderParams.primaryImageSize.width, renderParams.primaryImageSize.height, renderParams.goodROI.x,
             renderParams.goodROI.y, renderParams.goodROI.width, renderParams.goodROI.height,
             renderParams.focusPoint[0], renderParams.focusPoint[1]);
}

}  // namespace kyv
