// KyvAlgMorphoHDRConfig: the HDR merge's phases and the maker notes of a successful merge.
#include "KyvAlgMorphoHDRConfig.h"

#include <string>

#include "KyvAlgorithmIds.h"
#include "KyvFrameData.h"
#include "KyvMakernoteTags.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"

// Runs an HDR merge through a plug-in wrapper and publishes its measurements as vendor data.
// Construction builds the In and Out parameter objects first, since the wrapper is made from them.
// prepare hands over the frames and their records, then process merges and, on KYV_OK only, fills
// the mVendorData that getVendorData returns. An adapter without a wrapper answers KYV_OK from
// both phases and does nothing.
#define LOG_TAG "KyvAlgMorphoHDRConfig"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr const char* kMorphoHDRName = "MorphoHDRConfig";
constexpr const char* kMorphoHDRVersion = "00.00.000";
constexpr const char* kMorphoHDRInterfaceName = "KyvMorphoHDRInterface";
}  // namespace

// config is moved into the base class, so the body must read mAlgParams. Without a config no
// parameter objects are built and makeWrapper receives null ones.
KyvAlgMorphoHDRConfig::KyvAlgMorphoHDRConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_Morpho_HDR_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_HDR, kMorphoHDRName, kMorphoHDRVersion, std::move(config)) {
    KYV_LOGAD(kDebugIndex, "%s: E", "KyvAlgMorphoHDRConfig");
    if (mAlgParams != nullptr) {
        mAlgParams->DEBUG_logInfo();
        initWrapper(mAlgParams, mInParams, mOutParams);
        const Kyv_Morpho_HDR_t& c = *mAlgParams;
        KYV_LOGD("%s: KyvHDRInParams: enable=%d, debugDraw=%d, debugDemo%d\n                 numFrames=%d, "
                 "frameDump=%d",
                 "DEBUG_logInfo", c.enable, c.debugDraw, c.debugDemo, c.numFrames, c.frameDump);
        KYV_LOGD("%s: KyvHDRInParams Morpho: ghost_detection_sen_level=%d\n,                ghost_rate_thres=%d, "
                 "contract_level=%d\n                 dr_check_params=%d, saturation_level=%d\n                 "
                 "ghost_rem_strength_level=%d, rel_rect_rate_thres=%d\n                 shrink_ration=%d",
                 "DEBUG_logInfo", c.ghostDetSenLevel, c.ghostRateThres, c.contrastLevel, c.drCheckParams,
                 c.saturationLevel, c.ghostRemStrengthLevel, c.relRectRateThres, c.shrinkRatio);
        mOutParams->DEBUG_logInfo();
    }
    // This has to follow initWrapper, which creates the two parameter objects passed here.
    mWrapper = makeWrapper<KyvMorphoHDRWrapper>(KYV_ALGO_HDR, mInParams, mOutParams, kMorphoHDRInterfaceName,
                                                kMorphoHDRVersion, true, mInterface);
    mVendorData = std::make_shared<KyvVendorData>();
    KYV_LOGAD(kDebugIndex, "%s: X", "KyvAlgMorphoHDRConfig");
}

// Each clear drops this adapter's reference only. A caller that kept the pointer from
// getVendorData still holds the maker notes after the adapter is gone.
KyvAlgMorphoHDRConfig::~KyvAlgMorphoHDRConfig() {
    KYV_LOGAD(kDebugIndex, "%s: E", "~KyvAlgMorphoHDRConfig");
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mWrapper.clear();
    KYV_LOGAD(kDebugIndex, "%s: X", "~KyvAlgMorphoHDRConfig");
    mVendorData.reset();
}

void KyvAlgMorphoHDRConfig::initWrapper(std::shared_ptr<const Kyv_Morpho_HDR_t> config, sp<KyvHDRInParams>& in,
                                        sp<KyvHDROutParams>& out) {
    KYV_LOGAD(kDebugIndex, "%s: E", "initWrapper");
    in = sp<KyvHDRInParams>::make();
    out = sp<KyvHDROutParams>::make();
    // The In object shares the const config with the adapter. config is a by-value parameter, so
    // moving from it leaves the constructor's mAlgParams set.
    in->mConfig = std::move(config);
    KYV_LOGAD(kDebugIndex, "%s: X", "initWrapper");
}

// Construction has already made the parameters and the wrapper, so no work is left for this phase.
int32_t KyvAlgMorphoHDRConfig::init() {
    KYV_LOGAD(kDebugIndex, "%s: E", "init");
    return KYV_OK;
}

int32_t KyvAlgMorphoHDRConfig::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", "prepare");
    if (mWrapper == nullptr) return KYV_OK;
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, "prepare");
    if (setup != KYV_OK) return setup;
    // The records join the wrapper after the frame setup has succeeded and before its own prepare
    // runs, so that prepare finds both frames and records in place.
    mWrapper->mInputFramesData.append(getInputFramesData());
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    KYV_LOGAD(kDebugIndex, "%s: X", "prepare");
    return result;
}

int32_t KyvAlgMorphoHDRConfig::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", "process");
    if (mWrapper == nullptr) return KYV_OK;
    const int32_t result = recordStatus(*mWrapper, mWrapper->process());
    if (result == KYV_OK) {
        // The difference is divided by 1000 and the cast drops the fraction: 12345 between start
        // and end is kept as 12.
        mWrapper->mProcessingTime =
                static_cast<uint32_t>(static_cast<double>(mWrapper->mProcEnd - mWrapper->mProcStart) / 1000.0);
        KYV_LOGD("Time to process %s is: %d", mWrapper->mName.c_str(), static_cast<int32_t>(mWrapper->mProcessingTime));
        auto mergeTime = std::make_shared<MakernoteHdrMergeTime>();
        mergeTime->setOStringStream(mWrapper->mProcessingTime);
        auto luma = std::make_shared<MakernoteLaFrameAvg>();
        luma->setString(mWrapper->getLuma());
        auto covariance = std::make_shared<MakernoteHdrYHistCovariance>();
        covariance->setString(mWrapper->getYHistCovariance());
        // The notes are added after all of them have been filled, and only for a successful merge,
        // so a failed one leaves mVendorData as it was.
        mVendorData->add(mergeTime);
        mVendorData->add(luma);
        mVendorData->add(covariance);
    }
    KYV_LOGAD(kDebugIndex, "%s: X", "process");
    return result;
}

void KyvAlgMorphoHDRConfig::cancelAsync(bool wait) {
    cancelWithWrapper(mWrapper, wait, CancelScope::AdapterAndWrapper);
}

// The object is the adapter's own, shared and not copied. It exists from construction on, but
// process adds the merge's notes only after a success.
std::shared_ptr<KyvVendorData> KyvAlgMorphoHDRConfig::getVendorData() { return mVendorData; }

bool KyvAlgMorphoHDRConfig::logActive() { return kyvAlgorithmDebugEnabled(kDebugIndex); }

}  // namespace kyv
