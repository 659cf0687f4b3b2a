// KyvOfflineFaceDetectConfig: configuration into the plug-in's parameters, one detection, the faces into the results.
#include "KyvOfflineFaceDetectConfig.h"

#include "KyvAlgorithmIds.h"
#include "KyvDebugGlobals.h"

// Adapts one offline face detection to the algorithm framework. The constructor turns the
// configuration record into input parameters, creates the output object, and builds an interface
// over both and a wrapper over the interface. The caller then runs init(), prepare() and process()
// in that order: prepare() hands the frames to the wrapper, process() runs it, and
// translateResults() moves what it left in the output object into the framework's results. Without
// a configuration no wrapper exists, and prepare() and process() succeed without doing anything.
#define LOG_TAG "KyvOfflineFaceDetectConfig"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr int kOfflineFaceDetectDebugIndex = 7;
}  // namespace

KyvOfflineFaceDetectConfig::KyvOfflineFaceDetectConfig(
        KyvStateMachineBase* stateMachine, std::shared_ptr<const Kyv_OfflineFaceDetectConfig_Vndr1_t> config,
        const std::vector<sp<KyvPixelFrameData>>& frames)
    : KyvAnalysisAlgConfig(nullptr, KYV_ALGO_OFFLINE_FACE_DETECT, "OfflineFaceDetectConfig", "01.00.000",
                           std::move(config)),
      mStateMachine(stateMachine),
      mFrames(frames) {
    KYV_LOGAD(kOfflineFaceDetectDebugIndex, "%s", "KyvOfflineFaceDetectConfig");
    // Each step depends on the one before: no configuration means no parameters, no parameters
    // means no interface, and no interface means no wrapper. A null mWrapper is therefore the one
    // sign the later phases test.
    if (mAlgParams) initWrapper(mAlgParams, mInParams, mOutParams);
    if (mInParams != nullptr && mOutParams != nullptr) {
        KYV_LOGD("%s: KyvFaceDetectOffline2InputParams: enabled=%d, useDownScale=%d,                     "
                 "debugDrawFaces=%d, sortSizeEnable=%d, vendor=%d, maxNumFaces=%d,                     "
                 "downscaleFactor=%d",
                 __func__, mInParams->enable, mInParams->useDownscale, mInParams->debugDraw, mInParams->sortBySize,
                 mInParams->vendor, mInParams->maxNumFaces, mInParams->downscaleFactor);
        mOutParams->DEBUG_logInfo();
        mInterface = sp<Interface>::make(KYV_ALGO_OFFLINE_FACE_DETECT, "OfflineFaceDetectConfig", "01.00.000",
                                         mInParams, mOutParams);
    }
    if (mInterface != nullptr) {
        mWrapper = sp<KyvFaceDetectOffline2Wrapper>::make(this, mInterface);
        mAlgWrapper = mWrapper;
        setMinInputs(mWrapper->mMinInputFrames);
        setRequiredOutputs(mWrapper->mMinOutputFrames);
    }
    setResults(std::make_shared<Kyv_OfflineFaceDetectResults_Vndr1_t>());
}

KyvOfflineFaceDetectConfig::~KyvOfflineFaceDetectConfig() {
    // Both handles refer to the same wrapper, which was built on the interface, so both are let go
    // before the interface is.
    mWrapper.clear();
    mAlgWrapper.clear();
    mInterface.clear();
}

void KyvOfflineFaceDetectConfig::initWrapper(const std::shared_ptr<const Kyv_OfflineFaceDetectConfig_Vndr1_t>& config,
                                             sp<KyvFaceDetectOffline2InputParams>& in,
                                             sp<KyvFaceDetectOffline2Results>& out) {
    in = sp<KyvFaceDetectOffline2InputParams>::make();
    out = sp<KyvFaceDetectOffline2Results>::make();
    translateInput(config, in);
}

void KyvOfflineFaceDetectConfig::translateInput(
        const std::shared_ptr<const Kyv_OfflineFaceDetectConfig_Vndr1_t>& config,
        const sp<KyvFaceDetectOffline2InputParams>& in) {
    if (!config || in == nullptr) {
        KYV_LOGE("%s: Invalid parameters", "translateInput");
        return;
    }
    in->enable = config->enable;
    in->debugDraw = config->debugDrawFaces;
    in->useDownscale = config->useDownscale;
    in->sortBySize = config->sortSizeEnable;
    in->vendor = config->vendor;
    in->maxNumFaces = config->maxNumFaces;
    in->downscaleFactor = config->downscaleFactor;
}

int32_t KyvOfflineFaceDetectConfig::init() {
    KYV_LOGAD(kOfflineFaceDetectDebugIndex, "%s", __func__);
    return KYV_OK;
}

int32_t KyvOfflineFaceDetectConfig::prepare() {
    // Repeats the copy made at construction, so that values changed in the shared record since
    // then reach the plug-in.
    translateInput(mAlgParams, mInParams);
    clearInputFrames();
    if (mWrapper == nullptr) return KYV_OK;
    // The size is compared as a signed number, because getMinInputs() would otherwise be converted
    // to unsigned and a negative value would become a huge minimum.
    if (static_cast<int64_t>(mFrames.size()) < getMinInputs()) {
        KYV_LOGE("%s: Not enough input frames required=%d, found=%zu", __func__, getMinInputs(), mFrames.size());
        return KYV_FAILED;
    }
    addInputFrame(mFrames);
    mWrapper->clearInputFrames();
    mWrapper->mInputFrames = selectInputFrames();
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvOfflineFaceDetectConfig::process() {
    KYV_LOGAD(kOfflineFaceDetectDebugIndex, "%s", __func__);
    if (mWrapper == nullptr) return KYV_OK;
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->process());
}

bool KyvOfflineFaceDetectConfig::logActive() { return kyvAlgorithmDebugEnabled(kOfflineFaceDetectDebugIndex); }

void KyvOfflineFaceDetectConfig::translateResults(Kyv_OfflineFaceDetectResults_Vndr1_t& results) {
    // The flag is overwritten but the faces are appended, so a results record that already holds
    // faces keeps them in front of the new ones.
    results.mValid = mOutParams->valid;
    results.mFaces.insert(results.mFaces.end(), mOutParams->faces.begin(), mOutParams->faces.end());
}

}  // namespace kyv
