// KyvAlgRefocusImageConfig: the depth adapter over the refocus-image plug-in: the vendor library's name, the capture's faces and orientation.
#include "KyvAlgRefocusImageConfig.h"

#include <vector>

#include "camera_face_t.h"
#include "KyvAlgDepthConfigImpl.h"

#define LOG_TAG "KyvAlgRefocusImageConfig"
#include "KyvLog.h"

namespace kyv {

template <>
sp<KyvArcsoftRefocusImageWrapper> KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::makePluginWrapper() {
    if (mInterface == nullptr) return nullptr;
    return sp<KyvArcsoftRefocusImageWrapper>::make(this, mInterface);
}

void KyvArcsoftRefocusImageParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvArcsoftRefocusImageParams: enable =%d, debugDraw=%d debugDemo=%d", __func__, enable, debugDraw,
             debugDemo);
    KYV_LOGD("%s: KyvArcsoftRefocusImageParams: depthParams: enable=%d, sensorConfiguration=%d,                "
             "focalLengthPrimaryCamera =%.2f",
             __func__, depthParams.enable, depthParams.sensorConfiguration,
             static_cast<double>(depthParams.focalLengthPrimaryCamera));
    KYV_LOGD("%s: KyvArcsoftRefocusImageParams: depthParams:                scaleCropRotationDataPrimaryCamera=%s",
             __func__, depthParams.scaleCropRotationDataPrimaryCamera.c_str());
    KYV_LOGD("%s: KyvArcsoftRefocusImageParams: depthParams:                scaleCropRotationDataAuxiliaryCamera=%s",
             __func__, depthParams.scaleCropRotationDataAuxiliaryCamera.c_str());
    KYV_LOGD("%s: KyvArcsoftRefocusImageParams: renderParams: enable=%d, effectType=%d,            intensity=%.2f, "
             "primaryImageSize(%d,%d), goodROI(%d, %d, %d, %d), focusPoint(%d,%d)",
             __func__, renderParams.enable, renderParams.effectType, static_cast<double>(renderParams.intensity),
             renderParams.primaryImageSize.width, renderParams.primaryImageSize.height, renderParams.goodROI.x,
             renderParams.goodROI.y, renderParams.goodROI.width, renderParams.goodROI.height,
             renderParams.focusPoint[0], renderParams.focusPoint[1]);
}

template <>
void KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::logParams(const KyvArcsoftRefocusImageParams& in,
                                                              const KyvArcsoftRefocusImageOutParams& out) {
    in.DEBUG_logInfo();
    KYV_LOGD("%s: KyvArcsoftRefocusImageOutParams: depth: valid=%d, status=%d,                "
             "primaryImageSize(%d,%d), Good ROI(%d, %d, %d, %d), time=%d (ms)",
             "DEBUG_logInfo", out.depth.valid, out.depth.status, out.depth.primaryImageSize.width,
             out.depth.primaryImageSize.height, out.depth.goodROI.x, out.depth.goodROI.y, out.depth.goodROI.width,
             out.depth.goodROI.height, out.depth.time);
    KYV_LOGD("%s: KyvArcsoftRefocusImageOutParams: render: valid=%d, status=%d, time=%d (ms)", "DEBUG_logInfo",
             out.render.valid, out.render.status, out.render.time);
}

template <>
void KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::initDepthExtra(const Kyv_ArcsoftRefocus_param_t& config,
                                                                   KyvArcsoftRefocusImageParams::DDM_depth_t& depth) {
    depth.sensorDegree = config.sensorDegree;
}

template <>
void KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::initPluginParams(const Kyv_ArcsoftRefocus_param_t& config,
                                                                     KyvArcsoftRefocusImageParams& in) {
    // The vendor library is opened by this name when the wrapper is made.
    in.libName = config.libName;
    in.rotateDepthmap = config.rotateDepthmap ? 1 : 0;
}

template <>
void KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::preparePluginParams(KyvArcsoftRefocusImageParams& in) {
    in.rotation = getOrientation();
}

template <>
int32_t KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::prepareCaptureInfo(const FrameList& inputs) {
    constexpr const char* kOperation = "prepare";
    // The faces come with the first input frame's capture.
    const sp<KyvPixelFrameData> first = inputs.empty() ? nullptr : inputs.front();
    if (first == nullptr) {
        KYV_LOGE("%s: no input frame to take the faces from", kOperation);
        return KYV_NOT_READY;
    }
    // In frame pixels only: none when the result has no crop region or the
    // faces do not map into the frame.
    std::vector<camera_face_t> faces;
    float focusDistance = 0.0f;
    getMetaFromInput(faces, focusDistance, false);
    mWrapper->setFaceInfo(faces);
    int32_t orientation = 0;
    if (getOrientation(orientation)) {
        mWrapper->mDeviceOrientation = orientation;
    } else {
        KYV_LOGE("%s: can't get orientation", kOperation);
    }
    return KYV_OK;
}

template <>
void KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::prepareDepthExtra(
        const Kyv_ArcsoftRefocus_param_t& config, KyvArcsoftRefocusImageParams::DDM_depth_t& depth) {
    depth.refocusMode = config.renderEnable.load() && config.removeBGinOrg.load() ? 1 : 0;
}

template class KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>;

}  // namespace kyv
