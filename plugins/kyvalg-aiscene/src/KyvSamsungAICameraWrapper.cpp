// KyvSamsungAICameraWrapper: the 320 x 240 working frame, the library call and the thresholds.
#include "KyvSamsungAICameraWrapper.h"

#include "KyvAlgDebugIndex.h"
#include "KyvAlgorithmIds.h"
#include "KyvSaturatedMath.h"
#include "KyvBufferTypes.h"
#include "KyvUtils.h"
#include "SamsungAICamera.h"

#define LOG_TAG "KyvSamsungAICameraWrapper"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int32_t kWorkFrameType = 10;

}  // namespace

KyvSamsungAICameraWrapper::KyvSamsungAICameraWrapper(KyvAlgWrapperParent* parent,
                                                     std::shared_ptr<const Kyv_SS_AICam_config_t> config,
                                                     std::shared_ptr<Kyv_SSAICam_results_t> results)
    : KyvAlgorithmWrapperBase(parent, KYV_ALGO_AI_SCENE, "KyvSamsungAICameraWrapper", "00.00.000"),
      mDownscaledFrame(KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, kWorkFrameType, KYV_COLOR_SPACE_NV21,
                                                         0, kWorkWidth, kWorkHeight, kWorkWidth)),
      mResults(std::move(results)),
      mConfig(std::move(config)) {
    mMinInputFrames = 1;
    mMinOutputFrames = 0;
    KYV_LOGAD(KYV_LOGAD_SCENE_DETECT, "%s: E: ", __func__);
}

KyvSamsungAICameraWrapper::~KyvSamsungAICameraWrapper() = default;

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvSamsungAICameraWrapper::prepare() {
    KYV_LOGAD(KYV_LOGAD_SCENE_DETECT, "%s: E: ", __func__);
    if (mInputFrames.empty() || mInputFrames[0] == nullptr) {
        KYV_LOGE("%s, not enough input frames, size=%zu", __func__, mInputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    prepareDownscaledFrame();
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvSamsungAICameraWrapper::process() {
    if (mInputFrames.empty() || mInputFrames[0] == nullptr) {
        KYV_LOGE("%s, not enough input frames, size=%zu", __func__, mInputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    processDownscaledFrame();
    return KYV_ALG_SUCCESS;
}

void KyvSamsungAICameraWrapper::prepareDownscaledFrame() {
    if (mDownscaledFrame == nullptr) return;
    KyvUtils::downscaleToFitDimensions(mInputFrames[0], mDownscaledFrame);
    mDownscaledFrame->setTimestamp(mInputFrames[0]->getTimestamp());
}

void KyvSamsungAICameraWrapper::processDownscaledFrame() {
    if (mDownscaledFrame == nullptr || mDownscaledFrame->checkAndMapBuffers() != 0) {
        KYV_LOGE("%s: null downscaled frame", __func__);
        return;
    }
    const sp<KyvAdvBuffer> lumaBuffer = mDownscaledFrame->getLumaBuffer();
    const sp<KyvAdvBuffer> chromaBuffer = mDownscaledFrame->getChromaBuffer();
    if (lumaBuffer == nullptr || chromaBuffer == nullptr) {
        KYV_LOGE("%s: null downscaled frame", __func__);
        return;
    }
    const unsigned char* luma = lumaBuffer->getData();
    const unsigned char* chroma = chromaBuffer->getData();
    const unsigned char* u = nullptr;
    const unsigned char* v = nullptr;
    switch (mDownscaledFrame->getColorSpace()) {
        case KYV_COLOR_SPACE_NV21: u = chroma + 1; v = chroma; break;
        case KYV_COLOR_SPACE_NV12: u = chroma; v = chroma + 1; break;
        default:
            KYV_LOGE("%s: bad colorspace on downscaled frame.  aborting process.", __func__);
            return;
    }
    const int32_t width = mDownscaledFrame->getWidth();
    const int32_t height = mDownscaledFrame->getHeight();
    if (width != kWorkWidth || height != kWorkHeight) {
        KYV_LOGE("%s: bad frame dimensions: %dx%d", __func__, width, height);
        return;
    }
    const int64_t timestamp = mDownscaledFrame->getTimestamp();
    const scene_t result = SamsungAICamera::processFrame(luma, u, v, kWorkWidth, kWorkHeight, 2, 2, 2,
                                                         static_cast<unsigned long>(timestamp));
    if (result.scene == -1) {
        KYV_LOGAD(KYV_LOGAD_SCENE_DETECT, "%s: scene index returned signaled error.", __func__);
        return;
    }
    KYV_LOGAD(KYV_LOGAD_SCENE_DETECT, "%s: scene index returned valid result, index: %d", __func__, result.scene);
    if (mResults == nullptr) return;
    mResults->timestamp = timestamp;
    getSceneConfidenceFromSSAICamResult(result, mResults->scene);
}

void KyvSamsungAICameraWrapper::getSceneConfidenceFromSSAICamResult(scene_t result,
                                                                    Kyv_Scene_Confidence_t& record) const {
    KYV_LOGAD(KYV_LOGAD_SCENE_DETECT, "%s: translating results ss", __func__);
    const int32_t confidence = kyvIntFromDouble<int32_t>(result.confidence * 1000.0f);
    if (result.scene == 0) {
        record = {KYV_AI_SCENE_NONE, confidence};
        return;
    }
    const auto threshold = mConfig != nullptr ? mConfig->confidenceThresholds.find(result.scene)
                                              : std::map<int32_t, int32_t>::const_iterator();
    if (mConfig == nullptr || threshold == mConfig->confidenceThresholds.end() || threshold->second > confidence) {
        record = {KYV_AI_SCENE_NONE, 0};
        return;
    }
    record = {KYV_AI_SCENE_NONE, confidence};
    for (const Kyv_SSAICamScene_t& scene : KYV_SS_AICAM_SCENES) {
        if (scene.code == result.scene) record.sceneIndex = scene.scene;
    }
}

}  // namespace kyv
