// KyvBestShotVideoConfig: the settings from the configuration, the motion windows of the queued snapshots and the wrapper's runs.
#include "KyvBestShotVideoConfig.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "KyvAlgorithmIds.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvLtAnalysis.h"
#include "KyvStatus.h"

// Feeds the best-shot video wrapper with settings and with the motion data around each queued
// snapshot. fillParams() reads the settings once at construction, while prepare() rereads the
// mode, asks the wrapper for its snapshot queue and collects a window of analysis records for each
// entry. The records and their newest timestamps travel in two lists that follow the order of that
// queue. Snapshot and cancel events bypass this cycle and go directly to the wrapper.
#define LOG_TAG "KyvBestShotVideoConfig"
#include "KyvLog.h"

namespace kyv {
namespace {

// Per-algorithm debug flag of best-shot video.
constexpr int kBsvDebugIndex = 20;

}  // namespace

KyvBestShotVideoConfig::KyvBestShotVideoConfig(KyvLtAnalysis* owner,
                                               std::shared_ptr<const Kyv_BestShotVideo_config_t> config)
    : KyvAlgConfig(static_cast<KyvAlgOwnerIntf*>(owner), KYV_ALGO_BEST_SHOT_VIDEO, "BestShotVideoConfig",
                   "00.00.000", std::move(config)) {
    if (mAlgParams != nullptr) mConfig = mAlgParams;
    // Must precede makeWrapper(), which receives the parameter objects created here.
    fillParams();
    mWrapper = makeWrapper<KyvBestShotVideoWrapper>(KYV_ALGO_BEST_SHOT_VIDEO, mInParams, mOutParams,
                                                    KyvBestShotVideoWrapper::interfaceName,
                                                    KyvBestShotVideoWrapper::interfaceVersion, true, mInterface);
}

// The settings come from the engine's configuration, looked up by algorithm id, and not from the
// record given to the constructor. On either failure it returns before creating anything, so
// mInParams and mOutParams stay unset together.
void KyvBestShotVideoConfig::fillParams() {
    const std::shared_ptr<KyvConfig> kyvConfig = getEngineConfig();
    if (kyvConfig == nullptr) {
        KYV_LOGE("%s: kyvEngine/config is null", __func__);
        return;
    }
    std::shared_ptr<const KyvAlgParametersBase> params;
    kyvConfig->getParametersByID(params, KYV_ALGO_BEST_SHOT_VIDEO);
    // The lookup delivers a base class pointer. The cast gives null both when nothing was found
    // and when the record has another type, so one test covers both.
    const auto record = std::dynamic_pointer_cast<const Kyv_BestShotVideo_config_t>(params);
    if (record == nullptr) {
        KYV_LOGE("%s: Failed cast pointer to Kyv_BestShotVideo_config_t", __func__);
        return;
    }
    auto in = sp<KyvBestShotVideoInputParams>::make();
    in->enable = record->enable;
    in->mode = kyvConfig->getBestShotVideoMode();
    in->mTimeBeforeCapNS = record->timeBeforeCapNs;
    in->mTimeAfterCapNS = record->timeAfterCapNs;
    in->minVideoDurationNS = record->minVideoDurationNs;
    in->sensorDelayBeginTsNs = record->sensorDelayBeginNs;
    in->sensorDelayEndTsNs = record->sensorDelayEndNs;
    in->startMotionThresh = record->startMotionThresh;
    in->stopMotionThresh = record->stopMotionThresh;
    KYV_LOGAD(kBsvDebugIndex,
              "%s: BestShotVideo enable:%d mode:%d mTimeBeforeCapNS:%ld, mTimeAfterCapNS:%ld, "
              "minVideoDurationNS:%ld,sensorDelayBeginTsNs:%ld,sensorDelayEndTsNs:%ld, startMotionThresh:%d, "
              "stopMotionThresh:%d",
              __func__, in->enable ? 1 : 0, in->mode, static_cast<long>(in->mTimeBeforeCapNS),
              static_cast<long>(in->mTimeAfterCapNS), static_cast<long>(in->minVideoDurationNS),
              static_cast<long>(in->sensorDelayBeginTsNs), static_cast<long>(in->sensorDelayEndTsNs),
              in->startMotionThresh, in->stopMotionThresh);
    // Assigned only after every field is filled, so the member never refers to a partly filled
    // object.
    mInParams = std::move(in);
    mOutParams = sp<KyvBestShotVideoOutputParams>::make();
}

int32_t KyvBestShotVideoConfig::init() {
    if (mWrapper == nullptr) return KYV_FAILED;
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->init());
}

int32_t KyvBestShotVideoConfig::prepare() {
    // Having no wrapper counts as nothing to prepare and succeeds, unlike init() and process(),
    // which fail in that case.
    if (mWrapper == nullptr) return KYV_OK;
    if (mInParams != nullptr) {
        const std::shared_ptr<KyvConfig> kyvConfig = getEngineConfig();
        if (kyvConfig == nullptr) {
            KYV_LOGE("%s: Cannot not get mode: kyvEngine/config is null", __func__);
            return KYV_INVALID_OPERATION;
        }
        // The mode is read again at each prepare, so a change made after construction takes
        // effect. The other settings keep the values from fillParams().
        mInParams->mode = kyvConfig->getBestShotVideoMode();
    }
    std::vector<Kyv_eventStamp_t> stamps;
    mWrapper->getSnapshotQueue(stamps);
    std::vector<std::vector<KyvAnalysisData_t>> motion;
    std::vector<int64_t> latest;
    motion.reserve(stamps.size());
    latest.reserve(stamps.size());
    // Without input parameters both margins are zero and the window shrinks to the single
    // timestamp of the snapshot.
    const int64_t before = mInParams != nullptr ? mInParams->mTimeBeforeCapNS : 0;
    const int64_t after = mInParams != nullptr ? mInParams->mTimeAfterCapNS : 0;
    for (const Kyv_eventStamp_t& stamp : stamps) {
        const int64_t ts = stamp.touchUp.timestamp;
        int64_t t0 = 0;
        int64_t t1 = 0;
        // Signed overflow is undefined in C++, so the window ends saturate instead. For example, a
        // timestamp 10 below INT64_MAX with a margin of 100 gives INT64_MAX as the end.
        if (__builtin_sub_overflow(ts, before, &t0)) t0 = INT64_MIN;
        if (__builtin_add_overflow(ts, after, &t1)) t1 = INT64_MAX;
        std::vector<KyvAnalysisData_t> records;
        int64_t newest = 0;
        // A failed lookup is reported to the wrapper for that job with zeros, and the loop carries
        // on with the other snapshots.
        if (!getDataCollectorAnalysis(t0, t1, records, newest)) {
            KYV_LOGE("%s: unable to retrieve motion data from data collector", __func__);
            mWrapper->notifyVideoInfo(stamp.jobId, 0, 0);
        }
        // Pushed after a failed lookup too. Skipping the entry would shift the later ones, and
        // position k would no longer belong to snapshot k.
        motion.push_back(std::move(records));
        latest.push_back(newest);
    }
    if (mInParams != nullptr) {
        // Replaces the lists of the previous run as a whole, before the wrapper's prepare() is
        // called.
        mInParams->motionData = std::move(motion);
        mInParams->latestTimestamps = std::move(latest);
    }
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvBestShotVideoConfig::process() {
    KYV_LOGAD(kBsvDebugIndex, "%s", "process");
    if (mWrapper == nullptr) {
        KYV_LOGE("%s: BSV: mBestShotVideoWrapper is NULL", __func__);
        return KYV_FAILED;
    }
    return processWrapper(mWrapper.get());
}

// Goes to the wrapper at once, independent of the prepare and process cycle, and the wrapper's
// code is translated to a KYV status.
int32_t KyvBestShotVideoConfig::processDoSnapshot(const Kyv_eventStamp_t& stamp) {
    KYV_LOGAD(kBsvDebugIndex, "%s: BSV jobId:%x, ts:%ld, sceneMode:%d", __func__, static_cast<unsigned>(stamp.jobId),
              static_cast<long>(stamp.touchUp.timestamp), stamp.sceneMode);
    if (mWrapper == nullptr) {
        KYV_LOGE("%s: BSV: mBestShotVideoWrapper is NULL", __func__);
        return KYV_FAILED;
    }
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->processDoSnapshot(stamp));
}

// Takes the same kind of stamp as processDoSnapshot() and passes it on whole, so the wrapper has
// the job id as well as the timestamp.
int32_t KyvBestShotVideoConfig::processCancelSnapshot(const Kyv_eventStamp_t& stamp) {
    KYV_LOGAD(kBsvDebugIndex, "%s: BSV jobId:%x, ts:%ld, sceneMode:%d", __func__, static_cast<unsigned>(stamp.jobId),
              static_cast<long>(stamp.touchUp.timestamp), stamp.sceneMode);
    if (mWrapper == nullptr) {
        KYV_LOGE("%s: BSV: mBestShotVideoWrapper is NULL", __func__);
        return KYV_FAILED;
    }
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->processCancelSnapshot(stamp));
}

bool KyvBestShotVideoConfig::logActive() { return kyvAlgorithmDebugEnabled(kBsvDebugIndex); }

}  // namespace kyv
