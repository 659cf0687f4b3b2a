// KyvSSAICameraConfig: the wrapper made at init, one run over the preview, the offer of its result.
#include "KyvSSAICameraConfig.h"

// Runs the scene wrapper over one classified preview frame and offers the scene it finds. The
// results object made in the constructor is shared with the wrapper, which gets it in init();
// process() reads the scene and timestamp from it after the run. init() must come first, since the
// wrapper is made there.
#define LOG_TAG "KyvAISceneConfig"
#include "KyvLog.h"

namespace kyv {
KyvSSAICameraConfig::KyvSSAICameraConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_AISD_config_t> config)
    : KyvAISDAlgConfig(owner, std::move(config)), mSsResults(std::make_shared<Kyv_SSAICam_results_t>()) {
    KYV_LOGD("%s: E: ", "KyvSSAICameraConfig");
}

KyvSSAICameraConfig::~KyvSSAICameraConfig() {
    // Both members refer to the same wrapper, so both must be cleared to give up this object's
    // hold on it.
    mWrapper.clear();
    mAlgWrapper.clear();
}

int32_t KyvSSAICameraConfig::init() {
    const int32_t status = KyvAISDAlgConfig::init();
    // The cast gives null when the parameters are of another type, and the wrapper is then made
    // without a configuration.
    mWrapper = sp<KyvSamsungAICameraWrapper>::make(
            this, std::dynamic_pointer_cast<const Kyv_SS_AICam_config_t>(mAlgParams), mSsResults);
    mAlgWrapper = mWrapper;
    setMinInputs(mWrapper->mMinInputFrames);
    setRequiredOutputs(mWrapper->mMinOutputFrames);
    return status;
}

int32_t KyvSSAICameraConfig::prepare() {
    int32_t status = KYV_OK;
    const sp<KyvPixelFrameData> preview = prepareClassifiedPreview(status);
    // With no preview, status alone tells the caller whether that was an error; it stays KYV_OK
    // unless the call above changed it.
    if (preview == nullptr) return status;
    if (mWrapper == nullptr) {
        KYV_LOGE("%s: null wrapper, abandoning", __func__);
        return KYV_NOT_READY;
    }
    mWrapper->clearInputFrames();
    mWrapper->mInputFrames.push_back(preview);
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvSSAICameraConfig::process() {
    if (mWrapper == nullptr) return KYV_OBJECT_MISSING;
    const int32_t status = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->process());
    if (status != KYV_OK || mSsResults == nullptr) {
        KYV_LOGD("%s: no results from algorithm.  ts=%ld", __func__,
                  static_cast<long>(mSsResults != nullptr ? mSsResults->timestamp : 0));
        return status;
    }
    const KyvSceneIndex_e final = getFinalSceneIndex(static_cast<KyvSceneIndex_e>(mSsResults->scene.sceneIndex));
    sendOffer(final, mSsResults->timestamp);
    return status;
}

}  // namespace kyv
