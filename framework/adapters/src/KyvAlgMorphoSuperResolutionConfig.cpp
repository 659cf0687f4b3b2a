// KyvAlgMorphoSuperResolutionConfig: the super-resolution adapter: sharpness while collecting, the merge, and its job parameters.
//
// The adapter of algorithm 14. During collection the state machine's
// request filter scores frames on the ring buffer thread through
// calcSharpness (the plug-in's sharpness calculator, made at construction
// for the capture's zoom) and hands the kept frames' scores over with
// setSharpnessScores. prepare ends that phase (the calculator goes), fills
// the In parameters with the burst's exposure and the region centre and sets
// the plug-in up; process merges into the first output frame.
#include "KyvAlgMorphoSuperResolutionConfig.h"

#include <utility>

#include "KyvAlgorithmIds.h"
#include "KyvFrameData.h"
#include "KyvMorphoSRFunctionTable.h"
#include "KyvPixelFrameData.h"
#include "KyvSaturatedMath.h"
#include "KyvStateMachineSuperResolution.h"
#include "KyvStatus.h"
#include "KyvVendorTagId.h"

// Scores frames while a burst is collected, then merges it, with one set of In parameters serving
// both the plug-in and the serialised job. mCalculatorLock guards only the calculator's pointer:
// methods copy or move it under the lock and do the slow work outside. prepare and
// buildAlgoParametersToJMS both go through refreshInParams, which reads the exposure from the
// owner and the region centre from the first input frame, so the inputs must be set before either
// is called.
#define LOG_TAG "KyvAlgSuperResolutionConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr size_t kRegionValues = 4;  // left, top, width, height

// (offset + extent / 2) * frameExtent / arrayExtent, 0 for a zero divisor.
// Taken in 64 bits and held at the int32 limits: a region the camera gives
// far beyond its array maps to a centre at the limit instead of wrapping.
int32_t mapCentre(int32_t offset, int32_t extent, int32_t frameExtent, int32_t arrayExtent) {
    // A zero extent gives 0 here, since the division below would otherwise be undefined.
    if (arrayExtent == 0) return 0;
    // The cast makes the whole sum 64-bit. It stays within 3 * 2^30 and the factor within 2^31, so
    // the product fits. Offset 1000, extent 2000, frame 4000 and array 8000 give 2000 * 4000 /
    // 8000 = 1000.
    const int64_t product = (static_cast<int64_t>(offset) + extent / 2) * frameExtent;
    return kyvInt32Saturated(product / arrayExtent);
}

}  // namespace

KyvAlgMorphoSuperResolutionConfig::KyvAlgMorphoSuperResolutionConfig(KyvStateMachineBase* owner,
                                                                     std::shared_ptr<const Kyv_SRConfig_t> config)
    : KyvAlgConfig(owner, static_cast<Kyv_algorithms_e>(KyvMorphoSRWrapper::algorithmID),
                   KyvMorphoSRWrapper::algorithmName, KyvMorphoSRWrapper::algorithmVersion, std::move(config)) {
    KYV_LOGAD(kDebugIndex, "%s: E", "KyvAlgMorphoSuperResolutionConfig");
    // Everything below hangs on the config: without it there are no parameter objects, hence no
    // interface, no wrapper and no calculator.
    if (mAlgParams != nullptr) {
        mAlgParams->DEBUG_logInfo();
        initWrapper(mAlgParams, mInParams, mOutParams);
    }
    if (mInParams != nullptr && mOutParams != nullptr) {
        mInParams->DEBUG_logInfo();
        mInterface = sp<KyvSuperResolutionInterface>::make(KyvMorphoSRWrapper::algorithmID,
                                                           KyvMorphoSRWrapper::interfaceName,
                                                           KyvMorphoSRWrapper::interfaceVersion, mInParams, mOutParams);
    }
    if (mInterface != nullptr && mInParams != nullptr) {
        mWrapper = sp<KyvMorphoSRWrapper>::make(this, mInterface);
        // The zoom ratio comes from the owner, so an adapter without one gets a wrapper but no
        // calculator. The ratio is read once and given to both the In parameters and the
        // calculator, so scoring and merging work with the same zoom.
        if (owner != nullptr) {
            mInParams->mZoomRatio = owner->getSRZoomRatio();
            mCalculator = sp<KyvMorphoSRSharpnessCalculatorWrapper>::make(mAlgParams->workingThreads,
                                                                          mInParams->mZoomRatio);
        }
    }
    // The wrapper knows how many frames the merge needs, so its minimums become the adapter's own
    // frame requirements.
    if (mWrapper != nullptr) {
        setMinInputs(mWrapper->mMinInputFrames);
        setRequiredOutputs(mWrapper->mMinOutputFrames);
    }
    KYV_LOGAD(kDebugIndex, "%s: X", "KyvAlgMorphoSuperResolutionConfig");
}

KyvAlgMorphoSuperResolutionConfig::~KyvAlgMorphoSuperResolutionConfig() {
    KYV_LOGAD(kDebugIndex, "%s: X", "~KyvAlgMorphoSuperResolutionConfig");
    mWrapper.clear();
    sp<KyvMorphoSRSharpnessCalculatorWrapper> calculator;
    {
        std::lock_guard<std::mutex> lock(mCalculatorLock);
        // The pointer is taken out under the lock and released after it, so the calculator's
        // destructor never runs while another thread waits for the lock.
        calculator = std::move(mCalculator);
    }
    calculator.clear();
    mInterface.clear();
    mOutParams.clear();
    mInParams.clear();
}

void KyvAlgMorphoSuperResolutionConfig::initWrapper(const std::shared_ptr<const Kyv_SRConfig_t>& config,
                                                    sp<KyvSuperResolutionInParams>& in,
                                                    sp<KyvSuperResolutionOutParams>& out) {
    KYV_LOGAD(kDebugIndex, "%s: E", "initWrapper");
    in = sp<KyvSuperResolutionInParams>::make();
    out = sp<KyvSuperResolutionOutParams>::make();
    // The settings are copied one by one, and a null config leaves the In object as it was
    // constructed.
    if (config != nullptr) {
        in->mFrameDump = config->frameDump;
        in->mMinMergeFrames = config->minMergeFrames;
        in->mWorkingThreads = config->workingThreads;
        in->mDoUnsharpFactor = config->doUnsharpFactor;
    }
    KYV_LOGAD(kDebugIndex, "%s: X", "initWrapper");
}

int32_t KyvAlgMorphoSuperResolutionConfig::init() {
    KYV_LOGAD(kDebugIndex, "%s: E", "init");
    // The plug-in library is checked here and not in the constructor, so an adapter can be built
    // without it and reports KYV_LIBRARY_MISSING at this phase.
    if (KyvMorphoSRLib::get() == nullptr) {
        KYV_LOGE("%s: Morpho SR Lib failed to dlopen.", "init");
        return KYV_LIBRARY_MISSING;
    }
    return KYV_OK;
}

// The answer can be outdated once the lock is released, because prepare may take the calculator
// right after. calcSharpness therefore makes its own null check and does not rely on this one.
bool KyvAlgMorphoSuperResolutionConfig::hasSharpnessCalculator() const {
    std::lock_guard<std::mutex> lock(mCalculatorLock);
    return mCalculator != nullptr;
}

int32_t KyvAlgMorphoSuperResolutionConfig::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", "prepare");
    sp<KyvMorphoSRSharpnessCalculatorWrapper> calculator;
    {
        std::lock_guard<std::mutex> lock(mCalculatorLock);
        // Moving leaves mCalculator null, which ends scoring for good: no method creates another
        // one. This comes before the checks below, so the calculator goes even when there is no
        // wrapper or the frame setup fails.
        calculator = std::move(mCalculator);
    }
    calculator.clear();  // outside the lock: its destructor ends the engine's calculator
    if (mWrapper == nullptr) return KYV_OK;
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, "prepare");
    if (setup != KYV_OK) return setup;
    // Done after the frame setup and before the wrapper's prepare, so the plug-in is set up with
    // the values of this burst.
    refreshInParams();
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    KYV_LOGAD(kDebugIndex, "%s: X", "prepare");
    return result;
}

void KyvAlgMorphoSuperResolutionConfig::refreshInParams() {
    if (mInParams == nullptr) return;
    const sp<KyvStateMachineBase> owner = getOwner();
    // Under an owner of another type, ISO and exposure time keep their previous values. The region
    // centre is refreshed either way.
    if (const auto* sr = dynamic_cast<const KyvStateMachineSuperResolution*>(owner.get())) {
        KyvStateMachineSuperResolution::Kyv_SuperResolution_Parameters_t params;
        sr->getFrameParam(params);
        mInParams->mIso = params.iso;
        mInParams->mExpTime = params.expTime;
    }
    getRoiCenter(mInParams->mCenterX, mInParams->mCenterY);
}

int32_t KyvAlgMorphoSuperResolutionConfig::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", "process");
    if (mWrapper == nullptr) return KYV_OK;
    const int32_t result = recordStatus(*mWrapper, mWrapper->process());
    KYV_LOGAD(kDebugIndex, "%s: X", "process");
    return result;
}

void KyvAlgMorphoSuperResolutionConfig::cancelAsync(bool wait) {
    cancelWithWrapper(mWrapper, wait, CancelScope::AdapterAndWrapper);
}

bool KyvAlgMorphoSuperResolutionConfig::logActive() { return kyvAlgorithmDebugEnabled(kDebugIndex); }

int32_t KyvAlgMorphoSuperResolutionConfig::buildAlgoParametersToJMS(Allocator& allocator,
                                                                    rapidjson::Value& parameters) {
    if (mInParams == nullptr) {
        KYV_LOGE("%s: no super-resolution parameters", __func__);
        return KYV_OBJECT_MISSING;
    }
    // Refreshed here as well, so the serialised job does not depend on prepare having run before.
    refreshInParams();
    return mInParams->serialize(allocator, parameters);
}

// Finds the centre of the snapshot crop in pixels of the first input frame. The result is (0, 0)
// without a frame, the image centre when the camera gave no usable regions, and the mapped crop
// centre otherwise.
void KyvAlgMorphoSuperResolutionConfig::getRoiCenter(int32_t& x, int32_t& y) {
    const FrameList inputs = getInputFrames();
    const sp<KyvPixelFrameData> first = inputs.empty() ? nullptr : inputs.front();
    if (first == nullptr) {
        KYV_LOGE("%s: no input frame, ROI centre (0, 0)", __func__);
        x = 0;
        y = 0;
        return;
    }
    first->checkAndMapBuffers();
    const int32_t width = first->getWidth();
    const int32_t height = first->getHeight();
    // The image centre is set first, so the early returns below leave a usable result: a 4000 x
    // 3000 frame gives (2000, 1500).
    x = width / 2;
    y = height / 2;
    const FrameDataList records = getInputFramesData();
    const sp<KyvFrameData_t> record = records.empty() ? nullptr : records.front();
    // The capture result is looked up under the record's own camera, the one that took this frame.
    const std::shared_ptr<KyvCameraMetadata> result = record != nullptr ? record->getCaptureResult(record->mCameraId)
                                                                        : nullptr;
    std::vector<int32_t> crop;
    // The null test must come first, as the other conditions read through result. The size must
    // match exactly because elements up to index 3 are read below.
    if (result == nullptr || !result->getVector(KYV_VENDOR_TAG_SNAPSHOT_CROP_REGION, crop) ||
        crop.size() != kRegionValues) {
        KYV_LOGAD(kDebugIndex, "%s, QUORIN_SNAPSHOT_CROP_REGION not available, defaulting SR ROI to center of image",
                  __func__);
        return;
    }
    std::vector<int32_t> active;
    if (!result->getVector(KYV_VENDOR_TAG_ACTIVE_ARRAY_REGION, active) || active.size() != kRegionValues) {
        KYV_LOGAD(kDebugIndex, "%s, QUORIN_ACTIVE_ARRAY_REGION not available, defaulting SR ROI to center of image",
                  __func__);
        return;
    }
    // With crop {1000, 500, 2000, 1500}, an active array of 8000 x 6000 and a 4000 x 3000 frame, x
    // is 2000 * 4000 / 8000 = 1000 and y is 1250 * 3000 / 6000 = 625.
    x = mapCentre(crop[0], crop[2], width, active[2]);
    y = mapCentre(crop[1], crop[3], height, active[3]);
}

int32_t KyvAlgMorphoSuperResolutionConfig::calcSharpness(const sp<KyvPixelFrameData>& frame, double& sharpness) {
    KYV_LOGAD(kDebugIndex, "%s: E", "calcSharpness");
    if (KyvMorphoSRLib::get() == nullptr) {
        KYV_LOGE("%s: Failed to dlopen Morpho Super Resolution library", "calcSharpness");
        return KYV_LIBRARY_MISSING;
    }
    // A reference of our own: prepare may drop the adapter's meanwhile.
    sp<KyvMorphoSRSharpnessCalculatorWrapper> calculator;
    {
        std::lock_guard<std::mutex> lock(mCalculatorLock);
        calculator = mCalculator;
    }
    // A request arriving after prepare has taken the calculator ends here. sharpness is not
    // written on this path, so callers must look at the status before using it.
    if (calculator == nullptr) {
        KYV_LOGE("%s: sharpness calculator is null", "calcSharpness");
        return KyvMorphoSRSharpnessCalculatorWrapper::KYV_SR_CALC_NULL_FRAME;
    }
    // The calculation runs without the lock, so prepare can take the member away without waiting
    // for it. The local reference keeps the calculator alive until this call returns.
    return calculator->sharpnessCalculatorCalc(frame, sharpness);
}

void KyvAlgMorphoSuperResolutionConfig::setSharpnessScores(std::shared_ptr<ScoreMap> scores) {
    if (mInParams == nullptr) return;
    // The new map replaces the former one as a whole, and scores from an earlier call are not
    // merged in. A null pointer leaves the In parameters without a map.
    mInParams->mSharpnessScoreMap = std::move(scores);
}

}  // namespace kyv
