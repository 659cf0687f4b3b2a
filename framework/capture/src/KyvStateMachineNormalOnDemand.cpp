// KyvStateMachineNormalOnDemand: the on-demand request, its retry and the choice among the frames captured for the job.
#include "KyvStateMachineNormalOnDemand.h"

#include <cinttypes>
#include <utility>

#include "KyvCaptureManagerIntf.h"
#include "KyvConfig.h"
#include "KyvFeatureSteps.h"
#include "KyvFrameData.h"
#include "KyvRequestFilterBase.h"
#include "KyvRequestFilterNormalOnDemand.h"
#include "KyvSequence.h"

// Takes a still from frames requested specially for the job, for the plain on-demand feature and
// for others that share its flow. Construction copies the configuration section matching the
// feature into mConfig, and mHasConfig tells whether that worked. prepareRequestFilters and the
// retry both build their filter through prepareRequestFilterHelper, so the frames of either
// attempt go through the same gathering and selection. frameSelection picks one settled frame and
// logs the memory of the frames before and after the choice.
#define LOG_TAG "KYV_NORMAL_ONDEMAND_STATE_MACHINE"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr Kyv_algorithms_e kFrameStatisticsAlgorithm = static_cast<Kyv_algorithms_e>(33);

// "MEM FRAME ..." diagnostics, at error priority so that release logs keep
// them: the key-stream full frame's timestamp and luma plane.
void logFrameMemory(const char* what, const sp<KyvFrameData_t>& frame, const std::string& keyStream) {
    const sp<KyvPixelFrameData> full = frame->getFullFrame(keyStream);
    if (full == nullptr) {
        KYV_LOGE("%s: MEM FRAME %s warning no full frame", "frameSelection", what);
        return;
    }
    // A missing luma buffer is logged as a null address and does not suppress the line.
    const sp<KyvAdvBuffer> luma = full->getLumaBuffer();
    KYV_LOGE("%s: MEM FRAME %s ts=%" PRId64 " addr=%p", "frameSelection", what, full->getTimestamp(),
             luma != nullptr ? static_cast<const void*>(luma->getData()) : nullptr);
}

}  // namespace

// Called in the constructors' initializer lists before the base exists, so it must not depend on
// any object state. A feature outside the named cases gets its number appended: 12 would give
// OnDemand-State-Machine12.
std::string KyvStateMachineNormalOnDemand::nameOf(Kyv_capture_features_e feature) {
    switch (feature) {
        case KYV_CAPTURE_NORMAL_ON_DEMAND: return "Normal-OnDemand-State-Machine";
        case KYV_CAPTURE_SLSI_SR_ON_DEMAND: return "SLSI-SR-State-Machine";
        default: return "OnDemand-State-Machine" + std::to_string(static_cast<int32_t>(feature));
    }
}

KyvStateMachineNormalOnDemand::KyvStateMachineNormalOnDemand(int32_t instance, Kyv_capture_features_e feature,
                                                             KyvSequence* sequence)
    : KyvStateMachineBase(feature, instance, sequence, nameOf(feature).c_str(), "00.00.000") {
    // This needs the base class's configuration and therefore runs in the body. It has to precede
    // init, which reads mHasConfig and mConfig.
    mHasConfig = takeSubConfig(feature);
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineNormalOnDemand");
    init();
}

KyvStateMachineNormalOnDemand::KyvStateMachineNormalOnDemand(int32_t instance, Kyv_capture_features_e feature,
                                                             KyvSequence* sequence, const AlgParamsList& algParams)
    : KyvStateMachineBase(feature, instance, sequence, nameOf(feature).c_str(), "00.00.000", algParams) {
    mHasConfig = takeSubConfig(feature);
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineNormalOnDemand");
    init();
}

KyvStateMachineNormalOnDemand::~KyvStateMachineNormalOnDemand() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: destructor", "~KyvStateMachineNormalOnDemand");
}

bool KyvStateMachineNormalOnDemand::takeSubConfig(Kyv_capture_features_e feature) {
    const auto& smConfig = getStateMachineConfig();
    if (!smConfig) {
        KYV_LOGE("%s missing state machine config", "getStateMachineConfig");
        return false;
    }
    // The section is copied, so later steps use the values from construction time. Every feature
    // except the SLSI one takes the normal on-demand section.
    mConfig = feature == KYV_CAPTURE_SLSI_SR_ON_DEMAND ? smConfig->slsiSrConfig : smConfig->normalOnDemandConfig;
    return true;
}

void KyvStateMachineNormalOnDemand::init() {
    // A null section tells applySubConfig that there is nothing to apply, where the address of
    // mConfig would pass off its unfilled values as a real configuration.
    applySubConfig(mHasConfig ? &mConfig : nullptr, KYV_SUB_CONFIG_ALL | KYV_SUB_CONFIG_RETRY_SETTER, LOG_TAG);
}

void KyvStateMachineNormalOnDemand::prepareRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "prepareRequestFilters");
    prepareRequestFilterHelper(KYV_FILTER_ON_DEMAND);
}

// Builds and installs the on-demand filter for the first attempt and for the retry. If the
// configuration or the section is missing, it returns without adding a filter and the caller gets
// no status.
void KyvStateMachineNormalOnDemand::prepareRequestFilterHelper(uint32_t filterId) {
    const std::shared_ptr<KyvConfig> config =
            kyvCheckedConfiguration(*this, captureManager(), __func__, "%s missing config", LOG_TAG);
    if (!config) return;
    if (!mHasConfig) {
        KYV_LOGE("%s missing state machine config", __func__);
        return;
    }
    const sp<KyvRequestFilterNormalOnDemand> filter =
            sp<KyvRequestFilterNormalOnDemand>::make(this, config, filterId);
    // The flags are positional, so a change to the parameter order of constructRequest must be
    // repeated here. The vendor tag value is narrowed to 8 bits: 255 survives, while 256 would
    // arrive as 0.
    filter->constructRequest({config->getKeyStream()}, static_cast<uint32_t>(mConfig.framesRequired), filterId, true,
                             true, false, true, true, true, true, false, mConfig.needPreview,
                             std::make_pair(mConfig.vendorTagName, static_cast<uint8_t>(mConfig.vendorTagValue)));
    addRequestFilter(filter);
}

int32_t KyvStateMachineNormalOnDemand::processRequestFilters() {
    return collectAndSelect(FrameCollection(LOG_TAG));
}

void KyvStateMachineNormalOnDemand::gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters,
                                                 const FrameCollection& how, std::vector<sp<KyvFrameData_t>>& out) {
    // Any filter other than the on-demand one is read through its best-effort requests.
    const uint32_t requestId =
            getFilterId() == KYV_FILTER_ON_DEMAND ? KYV_FILTER_ON_DEMAND : static_cast<uint32_t>(KYV_FILTER_BEST_EFFORT);
    gatherRequests(requestsOf(filters.front(), {requestId}), how, out);
}

void KyvStateMachineNormalOnDemand::logFrameLeftOut(const sp<KyvFrameData_t>& frame,
                                                    const std::string& cameraId) const {
    logFrameLeftOutAs(LOG_TAG, "processRequestFilters", frame, cameraId);
}

sp<KyvFrameData_t> KyvStateMachineNormalOnDemand::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    KyvCaptureManagerIntf* manager = captureManager();
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    // This check comes before the filter id is looked at, so even a best-effort selection returns
    // null without a manager or a configuration.
    if (manager == nullptr || !config) {
        KYV_LOGE("%s missing engine", __func__);
        return nullptr;
    }
    if (getFilterId() != KYV_FILTER_ON_DEMAND) return KyvStateMachineBase::frameSelection(frames);

    const std::string keyStream = config->getKeyStream();
    for (const auto& frame : frames) logFrameMemory("CANDIDATE", frame, keyStream);
    // Without frame statistics every frame has the same sharpness: the last
    // settled frame then wins.
    bool analysisThread = false;
    const bool statistics = manager->isFgAnalysisAlgorithmEnabled(kFrameStatisticsAlgorithm, analysisThread);
    // acceptAny becomes true in one case: the analysis thread is reported on while the statistics
    // algorithm is off. If both are on, or the thread is off, it stays false. The flag must be
    // read after the call above, which is given the variable to fill.
    const bool acceptAny = analysisThread && !statistics;
    const sp<KyvFrameData_t> chosen = chooseBestFrame(frames, Kyv_range64_t{}, 0.0f, true, acceptAny);
    // With no suitable frame, nothing is added and null is returned, but the logging below still
    // runs.
    if (chosen != nullptr) {
        addCandidateFrame(chosen);
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: best frame chosen, ts=%" PRId64 ", frameId=%" PRIu64, __func__,
                  chosen->mTimestamp.load(), chosen->mFrameId.load());
    }
    for (const auto& candidate : getCandidateFrames()) logFrameMemory("SELECTION", candidate, keyStream);
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0) {
        DEBUG_collectedFrames(frames);
        DEBUG_candidateFrames();
    }
    // The same candidates are logged again after the debug dumps, so timestamps and buffer
    // addresses can be compared across them.
    for (const auto& candidate : getCandidateFrames()) logFrameMemory("SELECTION POST-DUMP", candidate, keyStream);
    return chosen;
}

void KyvStateMachineNormalOnDemand::prepareBestEffortRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "prepareBestEffortRequestFilters");
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: clear current request filters", __func__);
    // The old filters are removed first, so that the new one does not end up behind them:
    // gatherFrames looks just at the front filter.
    clearRequestFilters();
    // The retry keeps the on-demand id, so gatherFrames and frameSelection treat its frames like
    // those of the first attempt.
    prepareRequestFilterHelper(KYV_FILTER_ON_DEMAND);
    // The base version of this method is not called, so the attempt has to be counted here. It
    // counts even if the helper returned early without a filter.
    countBestEffortAttempt();
}

// Both factories return the base type, so callers can create this machine without depending on its
// class. The second one also passes on algorithm parameters.
sp<KyvStateMachineBase> makeKyvStateMachineNormalOnDemand(int32_t instance, Kyv_capture_features_e feature,
                                                          KyvSequence* sequence) {
    return sp<KyvStateMachineNormalOnDemand>::make(instance, feature, sequence);
}

sp<KyvStateMachineBase> makeKyvStateMachineNormalOnDemand(int32_t instance, Kyv_capture_features_e feature,
                                                          KyvSequence* sequence,
                                                          const KyvStateMachineBase::AlgParamsList& algParams) {
    return sp<KyvStateMachineNormalOnDemand>::make(instance, feature, sequence, algParams);
}

}  // namespace kyv
