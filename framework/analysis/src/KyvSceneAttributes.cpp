// KyvSceneAttributes: the flat-scene threshold, the per-frame update and the flat-scene property on a change.
#include "KyvSceneAttributes.h"

#include "KyvConfig.h"
#include "KyvSceneEngineIntf.h"
#include "Kyv_sceneClassifier_config_t.h"

// Tracks whether the scene is flat and reports it only on a change. init() takes the threshold
// from the engine's scene classifier configuration; after that update() runs on each new frame and
// getFlatSceneProp() is asked after it. While the threshold is kDisabled, update() only moves the
// timestamp on.
#define LOG_TAG "KyvSceneAttributes"
#include "KyvLog.h"

namespace kyv {

KyvSceneAttributes::KyvSceneAttributes(KyvSceneEngineIntf* engine) : mEngine(engine) {}

void KyvSceneAttributes::init() {
    if (mEngine == nullptr) {
        KYV_LOGE("%s engine is nullptr", __func__);
        return;
    }
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    if (!config) {
        KYV_LOGE("%s missing config", __func__);
        return;
    }
    const auto classifier = config->getSceneClassifierConfig();
    if (!classifier) {
        KYV_LOGE("%s getSceneClassifierConfig is nullptr", __func__);
        return;
    }
    mFlat.init(classifier->flatSceneThreshold);
}

void KyvSceneAttributes::reset() {
    mTimestamp = 0;
    mPreviousFlag = false;
    mFlat.reset();
}

void KyvSceneAttributes::update(const sp<KyvFrameData_t>& frame) {
    if (frame == nullptr) return;
    if (mFlat.getThreshold() != KyvFlatSceneAttribute::kDisabled) {
        // Saved before the detector runs, so getFlatSceneProp() sees a difference only for the
        // frame that flipped the flag: false, true, true gives one property, on the second frame.
        mPreviousFlag = mFlat.isFlat();
        mFlat.update(frame);
    }
    mTimestamp = frame->mTimestamp.load();
}

std::shared_ptr<KyvScenePropertyFlatScene> KyvSceneAttributes::getFlatSceneProp() const {
    if (mFlat.getThreshold() == KyvFlatSceneAttribute::kDisabled) return nullptr;
    if (mFlat.isFlat() == mPreviousFlag) return nullptr;
    return std::make_shared<KyvScenePropertyFlatScene>(mFlat.isFlat());
}

}  // namespace kyv
