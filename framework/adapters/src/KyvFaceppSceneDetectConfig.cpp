// KyvFaceppSceneDetectConfig: wrapper life with enable and disable, one run over the preview, the offer of its result.
#include "KyvFaceppSceneDetectConfig.h"

#include "KyvConfig.h"

// Runs a scene classifier over one preview frame and offers the scene it settles on. Wrapper and
// result record are built together by init() or enable() and dropped together by disable();
// mConstructed tells which state holds, and mLock guards all three. prepare() gives the wrapper
// the preview and the device orientation, process() runs it, turns the raw scene index into the
// final one and sends the offer. Both phases give up when there is no wrapper, as after disable().
#define LOG_TAG "KyvFaceppSceneDetectConfig"
#include "KyvLog.h"

namespace kyv {
KyvFaceppSceneDetectConfig::KyvFaceppSceneDetectConfig(KyvAlgOwnerIntf* owner,
                                                       std::shared_ptr<const Kyv_AISD_config_t> config)
    : KyvAISDAlgConfig(owner, std::move(config)) {
    KYV_LOGD("%s: E", __func__);
}

KyvFaceppSceneDetectConfig::~KyvFaceppSceneDetectConfig() {
    std::lock_guard<std::mutex> lock(mLock);
    mWrapper.clear();
    mFppResults.reset();
}

bool KyvFaceppSceneDetectConfig::isConstructed() {
    std::lock_guard<std::mutex> lock(mLock);
    return mConstructed;
}

// The caller must hold mLock, as init() and enable() do. Once mConstructed is set, later calls
// build nothing until disable() clears it.
int32_t KyvFaceppSceneDetectConfig::constructMembers() {
    const auto config = std::dynamic_pointer_cast<const Kyv_FPP_SceneDetectConfig_t>(mAlgParams);
    mFppResults = std::make_shared<Kyv_FPP_SceneDetectResults_t>();
    // The result record is shared with the wrapper; process() reads the scene from it after the
    // run.
    mWrapper = sp<KyvFaceppSceneDetectWrapper>::make(this, config, mFppResults);
    setMinInputs(mWrapper->mMinInputFrames);
    setRequiredOutputs(mWrapper->mMinOutputFrames);
    mConstructed = true;
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->init());
}

int32_t KyvFaceppSceneDetectConfig::init() {
    const int32_t status = KyvAISDAlgConfig::init();
    if (status != KYV_OK) {
        KYV_LOGE("%s: base initialization error, X", __func__);
        return status;
    }
    std::lock_guard<std::mutex> lock(mLock);
    // enable() may have built the members already; a second build would replace a wrapper in use.
    return mConstructed ? KYV_OK : constructMembers();
}

void KyvFaceppSceneDetectConfig::enable() {
    KyvAlgConfigBase::enable();
    std::lock_guard<std::mutex> lock(mLock);
    if (!mConstructed) constructMembers();
}

void KyvFaceppSceneDetectConfig::disable() {
    KyvAlgConfigBase::disable();
    sp<KyvFaceppSceneDetectWrapper> wrapper;
    {
        std::lock_guard<std::mutex> lock(mLock);
        wrapper = std::move(mWrapper);
        mWrapper.clear();
        mFppResults.reset();
        mConstructed = false;
    }
    // The wrapper (and the vendor handle with it) goes outside the lock.
    wrapper.clear();
}

int32_t KyvFaceppSceneDetectConfig::prepare() {
    int32_t status = KYV_OK;
    // Without a preview the phase ends with the status the helper set, or KYV_OK if it set none.
    const sp<KyvPixelFrameData> preview = prepareClassifiedPreview(status);
    if (preview == nullptr) return status;
    const std::shared_ptr<KyvConfig> config = getEngineConfig();
    std::lock_guard<std::mutex> lock(mLock);
    if (mWrapper == nullptr) {
        KYV_LOGE("%s: null wrapper, abandoning", __func__);
        return KYV_NOT_READY;
    }
    mWrapper->setOrientation(config != nullptr ? config->getDeviceOrientation() : 0);
    mWrapper->clearInputFrames();
    mWrapper->mInputFrames.push_back(preview);
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvFaceppSceneDetectConfig::process() {
    // Held for the whole run, so disable() cannot take the wrapper away before the result has been
    // read and offered.
    std::lock_guard<std::mutex> lock(mLock);
    if (mWrapper == nullptr) {
        KYV_LOGD("%s: abandoning process(), null wrapper", __func__);
        return KYV_OBJECT_MISSING;
    }
    const int32_t status = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->process());
    if (status != KYV_OK || mFppResults == nullptr) {
        KYV_LOGD("%s: no results from algorithm.  ts=%ld", __func__,
                  static_cast<long>(mFppResults != nullptr ? mFppResults->timestamp : 0));
        return status;
    }
    const auto vendor = static_cast<KyvSceneIndex_e>(mFppResults->sceneIndex);
    KYV_LOGD("%s: Scene: %s, Confidence: %d", __func__, kyvAISceneName(vendor),
              mFppResults->confidence);
    const KyvSceneIndex_e final = getFinalSceneIndex(vendor);
    KYV_LOGD("%s: Final Scene: %s", __func__, kyvAISceneName(final));
    sendOffer(final, mFppResults->timestamp);
    return KYV_OK;
}

}  // namespace kyv
