// KyvFrameStatConfig: the frame-statistics plug-in's phases and the copy of its record into the frame's.
#include "KyvFrameStatConfig.h"

#include "KyvAlgorithmIds.h"
#include "KyvCaptureManager.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStatus.h"

// Runs the frame-statistics plug-in and copies its record into the analysis record of the frame.
// The constructor makes the In parameters and the plug-in's own output record, prepare() sets up
// the wrapper's frames, and process() runs the wrapper and then calls updateResult(). That copies
// scores and statistics and also exchanges the histogram with the one the capture manager keeps.
#define LOG_TAG "KyvFrameStatConfig"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int kFrameStatDebugIndex = 1;

}  // namespace

KyvFrameStatConfig::KyvFrameStatConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_frameStat_config_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_FRAME_STAT, "FrameStatConfig", "00.00.000", std::move(config)) {
    // Without algorithm parameters no output record is made here; updateResult() returns early
    // when it finds none.
    if (mAlgParams != nullptr) initWrapper(mAlgParams, mInParams, mOutput);
    mWrapper = makeWrapper<KyvFrameStatWrapper>(KYV_ALGO_FRAME_STAT, mInParams, mOutput,
                                                KyvFrameStatWrapper::interfaceName,
                                                KyvFrameStatWrapper::interfaceVersion, true, mInterface);
}

void KyvFrameStatConfig::initWrapper(const std::shared_ptr<const Kyv_frameStat_config_t>& config,
                                     sp<KyvFrameStatInputParams>& in, sp<Kyv_Analysis_t>& out) {
    in = sp<KyvFrameStatInputParams>::make();
    // Handed over as 1 or 0; a missing configuration counts as off.
    in->secondDS = config != nullptr && config->secondDS ? 1 : 0;
    in->reserved = 0;
    out = sp<Kyv_Analysis_t>::make();
}

int32_t KyvFrameStatConfig::prepare() {
    KYV_LOGDD(KYV_LOGDD_FRAME_STAT, "%s: E", __func__);
    if (mWrapper == nullptr) return KYV_OK;
    const int32_t status = setupWrapperFrames(*mWrapper, LOG_TAG, __func__);
    if (status != KYV_OK) return status;
    const int32_t prepared = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    KYV_LOGDD(KYV_LOGDD_FRAME_STAT, "%s: X", __func__);
    return prepared;
}

int32_t KyvFrameStatConfig::process() {
    KYV_LOGDD(KYV_LOGDD_FRAME_STAT, "%s: E", __func__);
    if (mWrapper == nullptr) return KYV_OK;
    const int32_t status = processWrapper(mWrapper.get());
    updateResult(mAnalysisOutput, mOutput);
    KYV_LOGDD(KYV_LOGDD_FRAME_STAT, "%s: X", __func__);
    return status;
}

bool KyvFrameStatConfig::logActive() { return kyvAlgorithmDebugEnabled(kFrameStatDebugIndex); }

void KyvFrameStatConfig::updateResult(const sp<Kyv_Analysis_t>& dst, const sp<Kyv_Analysis_t>& src) {
    KYV_LOGDD(KYV_LOGDD_FRAME_STAT, "%s E", __func__);
    if (dst == nullptr || src == nullptr) return;
    // Each score is loaded and stored on its own, so the four do not change in one step.
    dst->mFrameScore.store(src->mFrameScore.load());
    dst->mSobelScore.store(src->mSobelScore.load());
    dst->mFaceScore.store(src->mFaceScore.load());
    dst->mBestShotScore.store(src->mBestShotScore.load());
    // One local copy serves both the frame's record and the histogram exchange, so both see the
    // same statistics.
    const Kyv_frameStats_t stats = src->getFrameStats();
    dst->setFrameStats(stats);

    KyvEngine* engine = getEngine();
    // Each step tests the one before it, so a gap anywhere in the chain ends as a null histogram.
    // The scores and statistics are already copied by then; only the exchange is left out.
    const sp<KyvSnapshotManagementThread> thread = engine != nullptr ? engine->getSnapshotManagementThread() : nullptr;
    const sp<KyvCaptureManager> manager = thread != nullptr ? thread->getCaptureManager() : nullptr;
    const std::shared_ptr<KyvCaptureFrameHistogram> histogram =
            manager != nullptr ? manager->getFrameHistogram() : nullptr;
    if (histogram == nullptr) {
        KYV_LOGE("%s getEngine ,getSnapshotManagementE,getCaptureManager,getCaptureFrameHistogram", __func__);
        return;
    }
    Kyv_frameHistogram_t reference = dst->getFrameHistogram();
    // The frame's histogram is worked on as a local copy and stored back after the call.
    histogram->exchange(stats.histogram, stats.histBins, reference);
    dst->setFrameHistogram(reference);
}

}  // namespace kyv
