// KyvBestShotConfig: the burst and the reference frame to the best-shot plug-in, and its choice to the chain.
#include "KyvBestShotConfig.h"

#include <vector>

// Hands a burst of frames, together with the owner's recent reference frame, to the best-shot
// wrapper and passes the chosen frame records on. prepare() refills the wrapper's lists from this
// configuration's frames and adds the reference if it is not among them. process() runs the
// wrapper and forwards its mOutputFramesData, so it depends on the lists left by prepare().
#define LOG_TAG "KyvBestShotConfig"
#include "KyvAlgorithmIds.h"
#include "KyvFrameData.h"
#include "KyvLog.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

constexpr const char* kBestShotName = "BestShotConfig";
constexpr const char* kBestShotVersion = "01.00.000";

}  // namespace

KyvBestShotConfig::KyvBestShotConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_BestShot_config_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_BEST_SHOT, kBestShotName, kBestShotVersion, std::move(config)) {
    KYV_LOGD("%s: E ", "KyvBestShotConfig");
    // Creates the input and output parameters that makeWrapper() takes on the next line, so it has
    // to run first.
    if (mAlgParams != nullptr) initWrapper(mAlgParams, mInParams, mOutParams);
    mBestShotAlgorithm = makeWrapper<KyvBestShotWrapper>(KYV_ALGO_BEST_SHOT, mInParams, mOutParams, kBestShotName,
                                                         kBestShotVersion, true, mInterface);
    setCdsPassThrough(true);
}

KyvBestShotConfig::~KyvBestShotConfig() {
    KYV_LOGD("%s: E ", "~KyvBestShotConfig");
    mInParams.clear();
    mInterface.clear();
    mBestShotAlgorithm.clear();
    mOutParams.clear();
}

void KyvBestShotConfig::initWrapper(const std::shared_ptr<const Kyv_BestShot_config_t>& config,
                                    sp<KyvBestShotInputParams>& in, sp<KyvBestShotOutputParams>& out) {
    KYV_LOGAD(kDebugIndex, "%s", __func__);
    in = sp<KyvBestShotInputParams>::make();
    // Shares the configuration with the input parameters instead of copying it.
    in->mConfig = config;
    out = sp<KyvBestShotOutputParams>::make();
}

int32_t KyvBestShotConfig::init() {
    KYV_LOGAD(kDebugIndex, "%s", __func__);
    return KYV_OK;
}

int32_t KyvBestShotConfig::prepare() {
    KYV_LOGAD(kDebugIndex, "%s", __func__);
    if (mBestShotAlgorithm == nullptr) {
        KYV_LOGE("%s : mBestShotAlgorithm nullptr", __func__);
        return KYV_FAILED;
    }
    // Passed on at each prepare, so the wrapper works under the same permission that the frame
    // count check below uses.
    mBestShotAlgorithm->mPassThruAllowed = isPassThruAllowed();
    const FrameList inputs = selectInputFrames();
    // An empty input always fails. Too few frames fail only if pass-through is not allowed: with a
    // minimum of 3, two frames are accepted when it is. The reference is added later and does not
    // count towards the minimum.
    if (inputs.empty() || (static_cast<int64_t>(inputs.size()) < getMinInputs() && !isPassThruAllowed())) {
        KYV_LOGE("%s Not enough input buffers (%zu) to perform bestshot min(%d)", __func__, inputs.size(),
                 getMinInputs());
        return KYV_FAILED;
    }
    KyvBestShotWrapper& wrapper = *mBestShotAlgorithm;
    // The wrapper outlives a single run, so its lists are emptied or replaced here; appending
    // alone would let the records of the last burst compete again.
    wrapper.mInputFramesData.clear();
    wrapper.mInputFramesData.append(getInputFramesData());
    wrapper.mInputFrames = inputs;
    wrapper.mAltInputFrames.clear();
    wrapper.mOutputFramesData.clear();
    wrapper.mOutputFrames = selectOutputFrames();
    wrapper.mAltOutputFrames.clear();

    const sp<KyvStateMachineBase> owner = getOwner();
    if (mInParams != nullptr && owner != nullptr) {
        const sp<KyvFrameData_t> reference = owner->getRecentRefFrameData();
        const sp<KyvPixelFrameData> pixels = reference != nullptr ? owner->getKeyStreamPixelFrameData(reference)
                                                                  : nullptr;
        // The reference is used only with both its record and its key stream pixels, since the two
        // lists below each need one of them.
        if (reference != nullptr && pixels != nullptr) {
            mInParams->mReferenceFrameData = reference;
            // The reference always competes, once.
            const int64_t ts = reference->mTimestamp.load();
            // Frames are matched by timestamp. With inputs at 100 and 200, a reference at 200 adds
            // nothing, while one at 300 is appended to the record list and the image list alike.
            bool present = false;
            for (const auto& frame : inputs) {
                if (frame != nullptr && frame->getTimestamp() == ts) present = true;
            }
            if (!present) {
                wrapper.mInputFramesData.push_back(reference);
                wrapper.mInputFrames.push_back(pixels);
            }
        }
    }
    return KyvAlgorithmWrapperBase::translateAlgResult(wrapper.prepare());
}

int32_t KyvBestShotConfig::process() {
    KYV_LOGAD(kDebugIndex, "%s", __func__);
    if (mBestShotAlgorithm == nullptr) {
        KYV_LOGE("%s : mBestShotAlgorithm nullptr", __func__);
        return KYV_FAILED;
    }
    const int32_t result = processWrapper(mBestShotAlgorithm.get());
    // The records are forwarded whatever the result is; the status returned afterwards is what
    // tells the caller whether the run succeeded.
    addOutputFrameData(mBestShotAlgorithm->mOutputFramesData.toVector<KyvFrameData_t>());
    return result;
}

bool KyvBestShotConfig::logActive() {
    return kyvAlgorithmDebugEnabled(kDebugIndex);
}

}  // namespace kyv
