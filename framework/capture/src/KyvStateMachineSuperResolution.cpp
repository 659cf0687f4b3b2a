// KyvStateMachineSuperResolution: the burst's filter, its scorer operations, the slave hand-over and the candidates of the merge.
#include "KyvStateMachineSuperResolution.h"

#include "KyvAlgMorphoSuperResolutionConfig.h"
#include "KyvConfig.h"
#include "KyvFeatureSteps.h"
#include "KyvFrameData.h"
#include "KyvMorphoSRSharpnessCalculatorWrapper.h"
#include "KyvRequestFilterSuperResolution.h"
#include "KyvStatus.h"
#include "Kyv_SRConfig_t.h"
#include "Kyv_StateMachine_config_t.h"

// Collects a super-resolution burst, passes the sharpness scores gathered on its request to the
// merge adapter and offers the frames as candidates. Most settings come from the adapter's own
// configuration, which getSRAlgConfig and getSRConfigParam look up afresh on each call, so a
// missing adapter shows up as a fallback value or an error code. processRequestFilters does the
// main work: it reads the frames from the single filter, hands over the scores, settles the
// minimum count and then calls frameSelection. The frame parameters are kept apart from this under
// their own lock.
#define LOG_TAG "KyvStateMachineSuperResolution"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr uint32_t kRequestId = 0;
// A null frame or no adapter to score it with.
constexpr int32_t kNoInput = KyvMorphoSRSharpnessCalculatorWrapper::KYV_SR_CALC_NULL_FRAME;

}  // namespace

KyvStateMachineSuperResolution::KyvStateMachineSuperResolution(int32_t instance, KyvSequence* sequence,
                                                               const AlgParamsList& algParams)
    : KyvStateMachineBase(KYV_CAPTURE_SUPER_RESOLUTION, instance, sequence, "Super-Resolution-State-Machine",
                          "00.00.000", algParams) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineSuperResolution");
    applySubConfig(&Kyv_StateMachine_config_t::superResolutionConfig);
}

KyvStateMachineSuperResolution::~KyvStateMachineSuperResolution() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: destructor", "~KyvStateMachineSuperResolution");
}

// The timestamp is ignored: one set of parameters is kept and each call replaces the previous one.
// The lock covers the whole copy, so getFrameParam cannot return a mix of two sets.
void KyvStateMachineSuperResolution::setFrameParam(int64_t /*timestamp*/, const Kyv_SuperResolution_Parameters_t& params) {
    std::lock_guard<std::mutex> lock(mParamsLock);
    mParams = params;
}

void KyvStateMachineSuperResolution::getFrameParam(Kyv_SuperResolution_Parameters_t& params) const {
    std::lock_guard<std::mutex> lock(mParamsLock);
    params = mParams;
}

sp<KyvAlgMorphoSuperResolutionConfig> KyvStateMachineSuperResolution::getSRAlgConfig() const {
    const sp<KyvAlgConfigBase> adapter = findAlgorithmConfig(KYV_ALGO_SUPER_RESOLUTION);
    // The cast gives null both for a missing adapter and for one of another type, so a single test
    // covers the two cases. The returned strong pointer takes its own reference while adapter
    // still holds one.
    auto* sr = dynamic_cast<KyvAlgMorphoSuperResolutionConfig*>(adapter.get());
    if (sr == nullptr) {
        KYV_LOGE("%s: algBase is nullptr", __func__);
        return nullptr;
    }
    return sp<KyvAlgMorphoSuperResolutionConfig>(sr);
}

std::shared_ptr<const Kyv_SRConfig_t> KyvStateMachineSuperResolution::getSRConfigParam() const {
    const sp<KyvAlgMorphoSuperResolutionConfig> adapter = getSRAlgConfig();
    if (adapter == nullptr) {
        KYV_LOGE("%s: algConfig is nullptr", __func__);
        return nullptr;
    }
    std::shared_ptr<const Kyv_SRConfig_t> config = adapter->getSRConfig();
    if (!config) KYV_LOGE("%s: SRParams is nullptr", __func__);
    return config;
}

// Returns 0 when there is no configuration, so a caller cannot tell that case from a configured
// minimum of 0.
int32_t KyvStateMachineSuperResolution::getMinRequiredFrameCount() {
    const auto config = getSRConfigParam();
    if (!config) {
        KYV_LOGE("%s: SRParams is nullptr", __func__);
        return 0;
    }
    return config->minMergeFrames;
}

float KyvStateMachineSuperResolution::getSharpnessRatioThreshold() {
    const auto config = getSRConfigParam();
    if (!config) {
        KYV_LOGE("%s: SRParams is nullptr", __func__);
        return 0.0f;
    }
    return config->sharpnessRatioThreshold;
}

// Separates two kinds of failure: kNoInput means that scoring was never attempted and sharpness is
// untouched, while KYV_FAILED means that the adapter tried and reported an error. The adapter's
// own code appears only in the log.
int32_t KyvStateMachineSuperResolution::calcSharpness(const sp<KyvPixelFrameData>& frame, double& sharpness) {
    if (frame == nullptr) {
        KYV_LOGE("%s: input is nullptr", __func__);
        return kNoInput;
    }
    const sp<KyvAlgMorphoSuperResolutionConfig> adapter = getSRAlgConfig();
    if (adapter == nullptr) {
        KYV_LOGE("%s: algConfig is nullptr", __func__);
        return kNoInput;
    }
    const int32_t status = adapter->calcSharpness(frame, sharpness);
    if (status != KYV_OK) {
        KYV_LOGE("%s: calc sharpness failed with error %d", __func__, status);
        return KYV_FAILED;
    }
    return KYV_OK;
}

float KyvStateMachineSuperResolution::getBaseZoom() const {
    const auto& smConfig = getStateMachineConfig();
    // Without a configuration the base zoom is 1.0, which leaves the product in getSRZoomRatio
    // equal to the plain zoom ratio.
    return smConfig ? smConfig->superResolutionConfig.baseZoom : 1.0f;
}

float KyvStateMachineSuperResolution::getSRZoomRatio() {
    // The product is formed in double and rounded to float once, at the end. A zoom ratio of 2.0
    // with a base zoom of 1.5 gives 3.0.
    return static_cast<float>(static_cast<double>(getZoomRatio()) * static_cast<double>(getBaseZoom()));
}

void KyvStateMachineSuperResolution::prepareBestEffortRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", __func__);
    KyvStateMachineBase::prepareBestEffortRequestFilters();
}

void KyvStateMachineSuperResolution::prepareRequestFilters() {
    if (captureManager() == nullptr) {
        KYV_LOGE("%s missing engine", __func__);
        return;
    }
    const sp<KyvRequestFilterSuperResolution> filter =
            sp<KyvRequestFilterSuperResolution>::make(this, getKyvConfiguration(), KYV_FILTER_SUPER_RESOLUTION);
    filter->constructRequest();
    addRequestFilter(filter);
}

// Missing objects or a filter count other than one return KYV_OBJECT_MISSING. Too few frames is
// not treated as an error: the candidates are cleared and the result is KYV_OK, so a caller has to
// look at the candidates to tell the two outcomes apart.
int32_t KyvStateMachineSuperResolution::processRequestFilters() {
    const std::shared_ptr<KyvConfig> config =
            kyvCheckedConfiguration(*this, captureManager(), __func__, "%s: missing config", LOG_TAG);
    if (!config) return KYV_OBJECT_MISSING;
    const auto smConfig = getStateMachineConfig();
    if (!smConfig) {
        KYV_LOGE("%s: missing stateMachineConfig", __func__);
        return KYV_OBJECT_MISSING;
    }
    const auto& filters = getRequestFilters();
    if (filters.size() != 1) {
        KYV_LOGE("%s Invalid number of requests %zu", __func__, filters.size());
        return KYV_OBJECT_MISSING;
    }
    if (captureManager() == nullptr) {
        KYV_LOGE("%s: Invalid capture Manager", __func__);
        return KYV_OBJECT_MISSING;
    }
    // This is only the fallback. When the adapter has a configuration, its minMergeFrames replaces
    // the value below. With framesRequired at 8 and minMergeFrames at 5, six frames are enough,
    // but without the adapter's configuration they are not.
    int32_t minimum = smConfig->superResolutionConfig.framesRequired;
    const sp<KyvAlgMorphoSuperResolutionConfig> adapter = getSRAlgConfig();
    std::vector<sp<KyvFrameData_t>> frames;
    const sp<KyvRequestFilterBase>& filter = filters.front();
    if (filter->getFilterId() == KYV_FILTER_SUPER_RESOLUTION) {
        if (const sp<Kyv_request_t> request = filter->getRequest(kRequestId)) {
            for (const auto& frame : request->frames) {
                if (frame != nullptr) frames.push_back(frame);
            }
            if (adapter != nullptr) {
                // The unchecked downcast relies on the filter id test above, because only this
                // filter's requests are taken to be of the derived type. The scores are handed
                // over before the frame count is judged, so the adapter receives them even if the
                // burst turns out too small.
                const auto* sr = static_cast<const KyvRequestFilterSuperResolution::Kyv_SR_request_t*>(request.get());
                adapter->setSharpnessScores(sr->mSharpnessScoreMap);
            }
        }
    } else {
        KYV_LOGE("%s: It is not the required filter", __func__);
    }
    if (adapter != nullptr) {
        if (const auto srConfig = adapter->getSRConfig()) minimum = srConfig->minMergeFrames;
    }
    // The empty test is needed on its own because a minimum of 0 would let an empty burst through.
    // Widening the size to a signed type keeps the comparison with the signed minimum correct. A
    // filter with the wrong id also ends here, since it contributed no frames.
    if (frames.empty() || static_cast<int64_t>(frames.size()) < minimum) {
        KYV_LOGE("%s: not enough frames, got %zu frames, expected min frames %d", __func__, frames.size(), minimum);
        clearCandidateFrames();
        return KYV_OK;
    }
    // The returned frame is not needed; what counts is that the call registers the burst as
    // candidates.
    frameSelection(frames);
    return KYV_OK;
}

sp<KyvFrameData_t> KyvStateMachineSuperResolution::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    if (getFilterId() != KYV_FILTER_SUPER_RESOLUTION) return KyvStateMachineBase::frameSelection(frames);
    addCandidateFrame(frames);
    return frames.empty() ? nullptr : frames.front();
}

}  // namespace kyv
