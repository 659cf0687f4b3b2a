// KyvFaceDetectOffline2Wrapper: the detection image (full size or down-scaled) and the run of the algorithm object.
#include "KyvFaceDetectOffline2Wrapper.h"

#include <algorithm>

#include "KyvAlgDebugIndex.h"
#include "KyvAlgorithmIds.h"
#include "KyvDebugGlobals.h"
#include "KyvFaceDetectOffline2.h"
#include "KyvFcvLib.h"
#include "KyvLibLoader.h"

// Runs face detection on one input frame in two steps. prepare() checks the parameters, takes the
// planes of the first input frame, chooses the image to search and initialises the algorithm
// object; process() then searches that image and puts the faces into the interface's output
// parameters. The steps share mImages, which holds plain pointers into the frame and into
// mDownscaled, and mScale, the factor between the two images. So prepare() has to run first for
// each new frame, and the frame must stay alive until process() returns. When the parameters are
// not enabled, both steps succeed without touching an image.
#define LOG_TAG "KyvFaceDetectOffline2Wrapper"
#include "KyvLog.h"

namespace kyv {

namespace {

using KyvFcvLibContainer = KyvLibLoader::KyvLibContainer<KyvFcvFuncTable_t, &KyvFcvLibPrivate::KyvFcvLibLoader>;

const KyvFcvFuncTable_t* processScalerTable() { return KyvFcvLibContainer::get(); }

}  // namespace

// Two views of one frame, the image searched and the original. They own no pixels, and without a
// shrunk copy both point at the input frame's planes.
struct KyvFaceDetectOffline2Wrapper::Images {
    KyvFaceDetectOffline2::iBuffers_t detection;
    KyvFaceDetectOffline2::iBuffers_t fullSize;
};

KyvFaceDetectOffline2Wrapper::KyvFaceDetectOffline2Wrapper(KyvAlgWrapperParent* parent, sp<Interface> interface)
    : KyvAlgorithmWrapper(parent, interface, KYV_ALGO_OFFLINE_FACE_DETECT, "KyvFaceDetectOffline2", "01.00.000"),
      mInterface2(interface),
      mAlgorithm(std::make_unique<KyvFaceDetectOffline2>()),
      mImages(std::make_unique<Images>()),
      mScalerSource(&processScalerTable) {
    // One frame in and none out: the faces go to the interface's output parameters, not into an
    // image.
    mMinInputFrames = 1;
    mMinOutputFrames = 0;
    setLogTag(LOG_TAG);
}

KyvFaceDetectOffline2Wrapper::~KyvFaceDetectOffline2Wrapper() {
    mDownscaled.clear();
    mInterface2.clear();
}

// Does no set-up of its own: the algorithm object is initialised in prepare(), once the images are
// chosen.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvFaceDetectOffline2Wrapper::init() {
    if (kyvAlgorithmDebugEnabled(KYV_LOGAD_OFFLINE_FACE_DETECT)) KYV_LOGD("%s", __func__);
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvFaceDetectOffline2Wrapper::prepare() {
    const bool debug = kyvAlgorithmDebugEnabled(KYV_LOGAD_OFFLINE_FACE_DETECT);
    if (debug) KYV_LOGD("%s", __func__);
    const sp<KyvFaceDetectOffline2InputParams> in = mInterface != nullptr ? mInterface->getInParams() : nullptr;
    if (in == nullptr) {
        KYV_LOGE("%s: missing input parameters", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    if (!in->enable) {
        if (debug) KYV_LOGD("%s: Not Enabled", __func__);
        return KYV_ALG_SUCCESS;
    }
    if (mInputFrames.empty() || mInputFrames[0] == nullptr) {
        KYV_LOGE("%s: Too few input buffers: %zu %d", __func__, static_cast<size_t>(0), 1);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (mAlgorithm == nullptr) {
        KYV_LOGE("%s: Algorithm instance NULL", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    if (debug) KYV_LOGD("%s: version: %s", __func__, mAlgorithm->getVersion());
    if (in->debugDraw) dumpInputFrames();

    const sp<KyvPixelFrameData>& input = mInputFrames[0];
    KYV_LOGD("%s InputFrame Timestamp:%ld", __func__, static_cast<long>(input->getTimestamp()));
    input->checkAndMapBuffers();
    const sp<KyvAdvBuffer> luma = input->getLumaBuffer(), chroma = input->getChromaBuffer();
    if (luma == nullptr || chroma == nullptr || luma->getData() == nullptr || chroma->getData() == nullptr) {
        KYV_LOGE("%s: input frame has no planes", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    const int32_t width = input->getWidth(), height = input->getHeight(), stride = input->getStride();
    const int32_t identifier = static_cast<int32_t>(input->getFrameNumber() & 0xFFFFFFFF);
    mImages->fullSize = {identifier, luma->getData(), chroma->getData(), width, height, stride};
    // Full size is the default, so each fallback below only has to put mScale back to 1.
    mImages->detection = mImages->fullSize;
    mDownscaled.clear();

    // A factor below 1 would divide by zero or mirror the sides: it counts as 1.
    mScale = in->useDownscale ? std::max(1, in->downscaleFactor) : 1;
    if (mScale != 1) {
        // The shrunk frame's stride is its width, which must hold whole
        // chroma pairs: an odd width is rounded down to even. An odd height
        // is a frame like any other (its last chroma row covers one line).
        const int32_t w = (width / mScale) & ~1, h = height / mScale;
        const KyvFcvFuncTable_t* table = mScalerSource != nullptr ? mScalerSource() : nullptr;
        if (table == nullptr || table->fcvScaleDownu8 == nullptr || table->fcvScaleDownInterleavedu8 == nullptr) {
            KYV_LOGW("%s: no down-scaling table, detecting at full size", __func__);
            mScale = 1;
        } else if (w < 2 || h < 2) {
            // A 640x480 frame with factor 400 gives 640 / 400 = 1, evened to 0, so no image is
            // left. The message prints mScale, so the reset to 1 comes after it.
            KYV_LOGW("%s: %dx%d / %d leaves no image, detecting at full size", __func__, width, height, mScale);
            mScale = 1;
        } else {
            mDownscaled = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_EXTERNAL, input->getFrameType(),
                                                            KYV_COLOR_SPACE_NV21, input->getFrameNumber(), w, h, w);
            uint8_t* newLuma = mDownscaled != nullptr ? mDownscaled->getLumaBuffer()->getData() : nullptr;
            uint8_t* newChroma = mDownscaled != nullptr ? mDownscaled->getChromaBuffer()->getData() : nullptr;
            // The null test comes first so that the scaler is not handed a missing plane. Chroma
            // widths count pairs while strides count bytes: for 1024x1024 by 2, 512x512 pairs
            // shrink to 256x256 with a new stride of 512.
            if (newLuma == nullptr || newChroma == nullptr ||
                table->fcvScaleDownu8(luma->getData(), width, height, stride, newLuma, w, h, w) != 0 ||
                table->fcvScaleDownInterleavedu8(chroma->getData(), width / 2, height / 2, stride, newChroma, w / 2,
                                                 h / 2, w) != 0) {
                KYV_LOGW("%s: down-scaled copy failed, detecting at full size", __func__);
                mDownscaled.clear();
                mScale = 1;
            } else {
                // Switched over only after both planes were copied, so a dropped copy is never
                // left as the detection image.
                mImages->detection = {identifier, newLuma, newChroma, w, h, w};
            }
        }
    }
    if (debug) {
        KYV_LOGD("%s: adding input buffer %d, %p, w=%d, h=%d, s=%d", __func__, mImages->detection.identifier,
                 static_cast<void*>(mImages->detection.luma), mImages->detection.width, mImages->detection.height,
                 mImages->detection.stride);
    }
    const int32_t status = mAlgorithm->init();
    if (status != 0) {
        KYV_LOGE("%s: Init failure (%d)", __func__, status);
        // The object is made in the constructor and not again here, so after a failed init an
        // enabled process() answers KYV_ALG_OBJECT_MISSING.
        mAlgorithm.reset();
        return KYV_ALG_INVALID_INPUT;
    }
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvFaceDetectOffline2Wrapper::process() {
    const bool debug = kyvAlgorithmDebugEnabled(KYV_LOGAD_OFFLINE_FACE_DETECT);
    if (debug) KYV_LOGD("%s", __func__);
    const sp<KyvFaceDetectOffline2InputParams> in = mInterface != nullptr ? mInterface->getInParams() : nullptr;
    const sp<KyvFaceDetectOffline2Results> results = mInterface != nullptr ? mInterface->getOutParams() : nullptr;
    if (in == nullptr || results == nullptr) {
        KYV_LOGE("%s: missing parameters", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    if (!in->enable) {
        if (debug) KYV_LOGD("%s: Not Enabled", __func__);
        return KYV_ALG_SUCCESS;
    }
    if (mAlgorithm == nullptr) {
        KYV_LOGE("%s: algorithm is null", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    // The luma pointer is filled by an enabled prepare(); a null one means that process() was
    // called without it.
    if (mImages->detection.luma == nullptr) {
        KYV_LOGE("%s: not prepared", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    KyvFaceDetectOffline2::iParams_t params;
    params.maxNumFaces = in->maxNumFaces;
    params.debugDraw = in->debugDraw;
    // Works directly on the list inside results, which is why nothing is copied back after the
    // run.
    KyvFaceDetectOffline2::oFaceInfo_t out{results->faces};
    // The scale goes along so that faces found in the shrunk image come back in full-size
    // coordinates: with factor 2, a left edge at 100 is reported as 200.
    const int32_t status = mAlgorithm->processImages(mImages->detection, mImages->fullSize, out, params, mScale);
    if (status != 0) {
        if (debug) KYV_LOGD("%s: processOfflineFD failed ret = %d", __func__, status);
        return KYV_ALG_INVALID_INPUT;
    }
    results->DEBUG_logInfo();
    return KYV_ALG_SUCCESS;
}

}  // namespace kyv
