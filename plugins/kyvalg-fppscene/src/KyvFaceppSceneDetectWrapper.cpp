// KyvFaceppSceneDetectWrapper: set-up on the first ready run, one classification per run, the thresholds on the item list.
#include "KyvFaceppSceneDetectWrapper.h"

#include "KyvAlgDebugIndex.h"
#include "KyvAlgorithmIds.h"
#include "KyvSaturatedMath.h"

// Turns one preview frame per run into an AI scene with a confidence. init creates the classifier
// object, prepare sets it up once the model information has arrived, and process classifies the
// first input frame, parses the list and hands it back. setOrientation has to come before process,
// which passes the stored code to the classifier. The outcome goes into a results record shared
// with the caller.
#define LOG_TAG "KyvFaceppSceneDetectWrapper"
#include "KyvLog.h"

namespace kyv {

KyvFaceppSceneDetectWrapper::KyvFaceppSceneDetectWrapper(KyvAlgWrapperParent* parent,
                                                         std::shared_ptr<const Kyv_FPP_SceneDetectConfig_t> config,
                                                         std::shared_ptr<Kyv_FPP_SceneDetectResults_t> results)
    : KyvAlgorithmWrapperBase(parent, KYV_ALGO_AI_SCENE, "Kyv_FPP_SceneDetect_Wrapper", "00.00.000"),
      mResults(std::move(results)),
      mConfig(std::move(config)) {
    // One frame is enough, and no output frame is needed because the answer goes into mResults.
    mMinInputFrames = 1;
    mMinOutputFrames = 0;
}

KyvFaceppSceneDetectWrapper::~KyvFaceppSceneDetectWrapper() = default;

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvFaceppSceneDetectWrapper::init() {
    KYV_LOGE("%s wrapper init", __func__);
    // A repeated init keeps the existing classifier and its handle. Without a configuration no
    // object is made, which prepare then reports as missing.
    if (mPreview == nullptr && mConfig != nullptr) mPreview = std::make_unique<FaceppSceneDetectPreview>();
    return KYV_ALG_SUCCESS;
}

void KyvFaceppSceneDetectWrapper::setOrientation(int degrees) {
    switch (degrees) {
        case 0: mOrientation = 0; break;
        case 90: mOrientation = 1; break;
        case 180: mOrientation = 2; break;
        case 270: mOrientation = 3; break;
        default:
            KYV_LOGE("%s: poor orientation number received: %d", __func__, degrees);
            mOrientation = 1;
            break;
    }
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvFaceppSceneDetectWrapper::initializeAlgo() {
    if (mPreview == nullptr || mConfig == nullptr) return KYV_ALG_CANCELLED;
    const int32_t status =
            mPreview->init(mConfig->ability, mConfig->fps, mConfig->dps, mConfig->useSnpe, mConfig->bindSmallCpu);
    // Missing model bytes and vendor errors all become the same status here; the exact code is not
    // passed on.
    return status != 0 ? KYV_ALG_CANCELLED : KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvFaceppSceneDetectWrapper::prepare() {
    if (mInputFrames.empty() || mInputFrames[0] == nullptr) {
        KYV_LOGE("%s, not enough input frames, size=%zu", __func__, mInputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (mPreview == nullptr) {
        KYV_LOGE("%s: algorithm was never instantiated.", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    // Has to precede the test of mInitAttempted: after a successful set-up that flag is true as
    // well, and later runs would be refused.
    if (mPreview->isFullyInitialized()) return KYV_ALG_SUCCESS;
    if (mInitAttempted) return KYV_ALG_FRAME_COUNT_MISMATCH;
    if (FaceppSceneDetectPreview::isReadyToInit()) {
        // Raised before the try, so a failure uses it up too. A run without model information
        // leaves it false, and the next prepare asks again.
        mInitAttempted = true;
        return initializeAlgo();
    }
    KYV_LOGE("%s Model or Handle object is not ready to load", __func__);
    return KYV_ALG_NOT_READY;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvFaceppSceneDetectWrapper::process() {
    const sp<KyvPixelFrameData> frame = mInputFrames.empty() ? nullptr : mInputFrames[0];
    if (frame == nullptr) {
        KYV_LOGE("%s Error: pixelFrame is nullptr", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (mPreview == nullptr || !mPreview->isFullyInitialized()) {
        KYV_LOGE("%s: classifier not set up", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // The classification's answer does not change the outcome: the results
    // get the frame's timestamp and the parsed list either way. A failed
    // call leaves its list undefined, so an empty list is parsed in its place
    // (no scene, confidence 1000) and nothing is handed back to the library.
    MGSCItems items{0, nullptr};
    const bool classified = mPreview->process(frame, &items, mOrientation) == 0;
    if (!classified) items = MGSCItems{0, nullptr};
    if (mResults != nullptr) mResults->timestamp = frame->getTimestamp();
    parseResults(items);
    // Comes after parseResults, since the item array and its names must not be read once the
    // library has taken the list back.
    mPreview->clear(classified ? &items : nullptr);
    return KYV_ALG_SUCCESS;
}

void KyvFaceppSceneDetectWrapper::parseResults(const MGSCItems& items) {
    if (mResults == nullptr) return;
    if (items.count == 0) {
        mResults->sceneIndex = KYV_AI_SCENE_NONE;
        mResults->confidence = 1000;
        return;
    }
    // These starting values are also the answer when no item passes its threshold or the item
    // array is null: NONE with 0.
    int32_t best = 0;
    int32_t scene = KYV_AI_SCENE_NONE;
    if (items.count > 0 && items.items != nullptr && mConfig != nullptr) {
        for (int32_t i = 0; i < items.count; ++i) {
            const MGSCItem& item = items.items[i];
            if (item.name == nullptr) continue;
            // Brings the library's fraction to the thousandths used by the thresholds: 0.75
            // becomes 750.
            const int32_t confidence = kyvIntFromDouble<int32_t>(item.confidence * 1000.0f);
            const auto threshold = mConfig->confidenceThresholds.find(item.name);
            // The end test guards the iterator read after it. With 750 over a threshold of 700 the
            // item is taken, 900 under a threshold of 950 is skipped, and a later 750 over 600
            // replaces the first because only a lower confidence than best is rejected.
            if (confidence < best || threshold == mConfig->confidenceThresholds.end() ||
                threshold->second >= confidence) {
                continue;
            }
            KYV_LOGAD(KYV_LOGAD_SCENE_DETECT, "%s: scene: %s, confidence: %d", __func__, item.name, confidence);
            const auto label = sceneNameToIndexMap.find(item.name);
            // best rises only together with a scene, so a name without a label cannot shut out a
            // weaker item that has one.
            if (label != sceneNameToIndexMap.end()) {
                scene = label->second;
                best = confidence;
            }
        }
    }
    mResults->sceneIndex = scene;
    mResults->confidence = best;
}

}  // namespace kyv
