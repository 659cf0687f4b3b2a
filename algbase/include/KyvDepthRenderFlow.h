// KyvDepthRenderFlow: what the dual-camera depth plug-ins do alike: frame and parameter checks, the depth-then-render chain, their results and the dumps of their inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KyvAlgorithmWrapperBase.h"
#include "KyvPixelFrameData.h"
#include "KyvUtils.h"
#include "KyvVendorData.h"
#include "StrongPointer.h"
#include "android/log.h"

namespace kyv {

// A depth plug-in computes a depth map from the primary (input) and
// auxiliary (alternate input) frames with its library, then renders an
// effect of it into output 2. Each keeps its library's calls in a depth step
// and a render step of its own; these functions are the rest, run on the
// wrapper's thread. The plug-ins' parameter objects share the field names
// used here: In has depthParams (enable, instanceId, dumpEnable, calibrationData,
// the two scaleCropRotationData texts, focalLengthPrimaryCamera) and
// renderParams (enable, instanceId, focusPoint, depthMap, primaryImageSize,
// goodROI, copyGeometryFrom); Out
// has depth (valid, status, depthMap) and render. Lines go out under the
// plug-in's tag, named by the operation that calls.
namespace KyvDepthRenderFlow {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;

// Whether a w x h region at (x, y) lies inside a width x height picture.
inline bool inside(int64_t x, int64_t y, int64_t w, int64_t h, int64_t width, int64_t height) {
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= width && y + h <= height;
}

// prepare's frame counts: at least minInputs input and alternate input
// frames, and minOutputs output frames. A shortfall logs "%s: Too few input
// buffers (color=%zu, mono=%zu)" or "%s: No output images", sets the
// metablock status 1 through setStatus and answers
// KYV_ALG_FRAME_COUNT_MISMATCH; else KYV_ALG_SUCCESS.
template <typename SetStatus>
Status checkFrameCounts(const char* tag, const char* operation, size_t inputs, size_t altInputs, size_t outputs,
                        int32_t minInputs, int32_t minOutputs, SetStatus&& setStatus) {
    const size_t minimum = static_cast<size_t>(minInputs);
    if (inputs < minimum || altInputs < minimum) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: Too few input buffers (color=%zu, mono=%zu)", operation,
                            inputs, altInputs);
        setStatus(1);
        return KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (outputs < static_cast<size_t>(minOutputs)) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: No output images", operation);
        setStatus(1);
        return KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    return KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
}

// process's start: at least minOutputs output frames, the first one there
// (else "%s: missing output frame data", the metablock status 2 through
// setStatus and KYV_ALG_INVALID_INPUT, the only path that answers it), then
// the In and Out parameters ("%s: input parameters null", "%s: output
// parameters null": KYV_ALG_FRAME_COUNT_MISMATCH). KYV_ALG_SUCCESS otherwise.
template <typename In, typename Out, typename SetStatus>
Status checkProcessInputs(const char* tag, const char* operation, const std::vector<sp<KyvPixelFrameData>>& outputs,
                          int32_t minOutputs, const sp<In>& in, const sp<Out>& out, SetStatus&& setStatus) {
    if (outputs.empty() || outputs.size() < static_cast<size_t>(minOutputs) || outputs[0] == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: missing output frame data", operation);
        setStatus(2);
        return KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT;
    }
    if (in == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: input parameters null", operation);
        return KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (out == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: output parameters null", operation);
        return KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    return KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
}

// process's copy of the first input frame into the first output frame; a
// missing input or a failed copy logs "%s: cannot copy the <frameName> frame
// into the output", sets the metablock status KYV_ALG_FRAME_COUNT_MISMATCH
// through setStatus and answers it. KYV_ALG_SUCCESS otherwise.
template <typename SetStatus>
Status copyFirstInput(const char* tag, const char* operation, const char* frameName,
                      const std::vector<sp<KyvPixelFrameData>>& inputs, const sp<KyvPixelFrameData>& output,
                      SetStatus&& setStatus) {
    if (inputs.empty() || inputs[0] == nullptr || output->copyBuffers(inputs[0]) != 0) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: cannot copy the %s frame into the output", operation,
                            frameName);
        setStatus(KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
        return KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    return KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
}

// process's chain: the depth step (depth(in.depthParams, out.depth)) when
// depth is on; with render on too, the depth result's geometry and map go to
// the render's parameters when the depth result is valid, else "%s:
// depthParams: failed and render is invalid" and the render runs on what it
// has; then the render step (render(in.renderParams, out.render)) when render
// is on. A step that fails logs "%s: DDM depth aborting: %d" or "%s: DDM
// render aborting: %d" and ends the chain, leaving the metablock status as
// prepare wrote it: false, result its status. Else true, result
// KYV_ALG_INVALID_INPUT when neither step is on, KYV_ALG_SUCCESS otherwise.
template <typename In, typename Out, typename Depth, typename Render>
bool depthThenRender(const char* tag, const char* operation, In& in, Out& out, Depth&& depth, Render&& render,
                     Status& result) {
    result = KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT;
    if (in.depthParams.enable != 0) {
        const Status rc = depth(in.depthParams, out.depth);
        if (rc != KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS) {
            __android_log_print(ANDROID_LOG_ERROR, tag, "%s: DDM depth aborting: %d", operation, rc);
            result = rc;
            return false;
        }
        result = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
        if (in.renderParams.enable != 0) {
            if (out.depth.valid == 0 || out.depth.status != 0) {
                __android_log_print(ANDROID_LOG_ERROR, tag, "%s: depthParams: failed and render is invalid",
                                    operation);
            } else {
                in.renderParams.copyGeometryFrom(out.depth);
                in.renderParams.depthMap = out.depth.depthMap;
            }
        }
    }
    if (in.renderParams.enable != 0) {
        const Status rc = render(in.renderParams, out.render);
        if (rc != KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS) {
            __android_log_print(ANDROID_LOG_ERROR, tag, "%s: DDM render aborting: %d", operation, rc);
            result = rc;
            return false;
        }
        result = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
    }
    return true;
}

// The render step's frames: the primary (first input), the target (second
// output) and the depth map of params must be there ("%s: input
// primaryFrame is null", "%s: Output frame is null", "%s: Depth map is
// null": KYV_ALG_FRAME_COUNT_MISMATCH) and mapped (else KYV_ALG_NO_MEMORY,
// after "%s: frames cannot be mapped" when logUnmapped); the primary must be
// of the depth result's size ("%s: mismatch in width %d,%d and height %d %d")
// and the good region set ("%s: Invalid ROI"), both else
// KYV_ALG_FRAME_COUNT_MISMATCH. KYV_ALG_SUCCESS when all hold.
template <typename RenderIn>
Status checkRenderInputs(const char* tag, const char* operation, const RenderIn& params,
                         const sp<KyvPixelFrameData>& primary, const sp<KyvPixelFrameData>& target,
                         bool logUnmapped) {
    const sp<KyvPixelFrameData>& depthMap = params.depthMap;
    if (primary == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: input primaryFrame is null", operation);
        return KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (target == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: Output frame is null", operation);
        return KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (depthMap == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: Depth map is null", operation);
        return KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (primary->checkAndMapBuffers() != 0 || target->checkAndMapBuffers() != 0 ||
        depthMap->checkAndMapBuffers() != 0) {
        if (logUnmapped) __android_log_print(ANDROID_LOG_ERROR, tag, "%s: frames cannot be mapped", operation);
        return KyvAlgorithmWrapperBase::KYV_ALG_NO_MEMORY;
    }
    const int32_t pw = primary->getWidth(), ph = primary->getHeight();
    if (pw != params.primaryImageSize.width || ph != params.primaryImageSize.height) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: mismatch in width %d,%d and height %d %d", operation, pw,
                            params.primaryImageSize.width, ph, params.primaryImageSize.height);
        return KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const auto& roi = params.goodROI;
    if (roi.x == 0 && roi.y == 0 && roi.width == 0 && roi.height == 0) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: Invalid ROI", operation);
        return KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    return KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
}

// The depth step's result: valid, status 0, a primary of width x height at
// the origin, the good region (x, y, w, h) of it, the step's time in
// milliseconds and its depth map.
template <typename DepthOut>
void setDepthResult(DepthOut& results, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h,
                    int32_t timeMs, const sp<KyvPixelFrameData>& depthMap) {
    results.valid = 1;
    results.status = 0;
    results.imageOrigin[0] = results.imageOrigin[1] = 0;
    results.primaryImageSize = {width, height};
    results.imageSize = {width, height};
    results.goodROI = {x, y, w, h};
    results.time = timeMs;
    results.depthMap = depthMap;
}

// getVendorData: a new container holding the metablock of the last prepare;
// null after "%s: mMetablock is null" before any.
template <typename Metablock>
std::shared_ptr<KyvVendorData> vendorDataOf(const char* tag, const char* operation,
                                            const std::shared_ptr<Metablock>& metablock) {
    if (!metablock) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: mMetablock is null", operation);
        return nullptr;
    }
    auto vendorData = std::make_shared<KyvVendorData>();
    vendorData->add(std::shared_ptr<const KyvMetablock>(metablock));
    return vendorData;
}

// The depth step's inputs as files: both frames as JPEG
// ("PrimaryFrame-forDepth_id_<instanceId>", "Auxiliary-forDepth_..."), then the
// calibration, the two crop texts and the focal length as binary files
// "otp_", "primary_", "aux_", "focal_" + "id_<instanceId>_<primary's timestamp>.bin".
template <typename DepthIn>
void dumpDepthInputs(const DepthIn& params, const sp<KyvPixelFrameData>& primary,
                     const sp<KyvPixelFrameData>& auxiliary) {
    const std::string id = "id_" + std::to_string(params.instanceId);
    const int64_t ts = primary->getTimestamp();
    const std::string tail = id + "_" + std::to_string(ts) + ".bin";
    KyvUtils::jpegEncodeToFile("PrimaryFrame-forDepth_" + id, nullptr, primary, ts);
    KyvUtils::jpegEncodeToFile("Auxiliary-forDepth_" + id, nullptr, auxiliary, ts);
    KyvUtils::dumpBinaryData("otp_" + tail, params.calibrationData.data(), params.calibrationData.size());
    KyvUtils::dumpBinaryData("primary_" + tail, params.scaleCropRotationDataPrimaryCamera.data(),
                             params.scaleCropRotationDataPrimaryCamera.size());
    KyvUtils::dumpBinaryData("aux_" + tail, params.scaleCropRotationDataAuxiliaryCamera.data(),
                             params.scaleCropRotationDataAuxiliaryCamera.size());
    char focal[64];
    const int n = std::snprintf(focal, sizeof(focal), "Focal length is %f", params.focalLengthPrimaryCamera);
    KyvUtils::dumpBinaryData("focal_" + tail, focal, n > 0 ? static_cast<size_t>(n) : 0);
}

// The render's focus point "x,y" as the binary file
// "xy_id_<instanceId>_<primary's timestamp>.bin".
template <typename RenderIn>
void dumpRenderInputs(const RenderIn& params, const sp<KyvPixelFrameData>& primary) {
    const std::string xy = std::to_string(params.focusPoint[0]) + "," + std::to_string(params.focusPoint[1]);
    KyvUtils::dumpBinaryData("xy_id_" + std::to_string(params.instanceId) + "_" + std::to_string(primary->getTimestamp()) +
                                     ".bin",
                             xy.data(), xy.size());
}

}  // namespace KyvDepthRenderFlow

}  // namespace kyv
