// KyvBestShotVideoWrapper: the snapshot queue, the per-run decisions of every queued capture and their reports.
#include "KyvBestShotVideoWrapper.h"

#include <algorithm>

// Captures are queued by processDoSnapshot and decided later, when process walks a copy of the
// queue in step with the motion data of the input parameters. In the fixed mode the clip is the
// plain window around the capture; in the automatic mode decideAuto searches the samples for a
// start and a stop and may leave a capture queued for a later run. A start whose stop is still
// open waits in mNotifications under its jobId. Finished clips leave through deliver, which posts
// the callback and then takes the capture off the queue.
#define LOG_TAG "KyvBestShotVideoWrapper"
#include "KyvAlgDebugIndex.h"
#include "KyvAlgorithmIds.h"
#include "KyvCaptureFeatures.h"
#include "KyvDebugGlobals.h"
#include "KyvLog.h"
#include "KyvModes.h"
#include "KyvSaturatedMath.h"

namespace kyv {
namespace {

// The samples must reach this close to the window's end before a decision.
constexpr int64_t kDataReachNs = 100000000;

// Scene modes whose captures never get a clip.
bool withoutVideo(int32_t sceneMode) {
    return sceneMode == KYV_SCENE_HDR || sceneMode == KYV_SCENE_FLASH || sceneMode == KYV_SCENE_DEPTH;
}

}  // namespace

const uint32_t KyvBestShotVideoWrapper::algorithmID = KYV_ALGO_BEST_SHOT_VIDEO;
const char* const KyvBestShotVideoWrapper::algorithmName = "KyvBestShotVideo";
const char* const KyvBestShotVideoWrapper::algorithmVersion = "00.00.000";
const char* const KyvBestShotVideoWrapper::interfaceName = "KyvBestShotVideoInterface";
const char* const KyvBestShotVideoWrapper::interfaceVersion = "00.00.000";

// The interface is moved into the base class, so the body reaches the parameters through
// getInputParam and must not use the moved-from argument.
KyvBestShotVideoWrapper::KyvBestShotVideoWrapper(KyvAlgWrapperParent* parent, sp<KyvBestShotVideoInterface> interface)
    : KyvAlgorithmWrapper(parent, std::move(interface), algorithmID, algorithmName, algorithmVersion),
      mVideo(std::make_unique<KyvBestShotVideo>()) {
    setLogTag(LOG_TAG);
    const sp<KyvBestShotVideoInputParams>& in = getInputParam();
    // Without parameters mVideo keeps the settings it was built with.
    if (in == nullptr) return;
    KyvBestShotVideo::BestShotVideo_config_t config;
    // These five values are handed to mVideo once, here, while decideAuto reads minVideoDurationNS
    // from the parameters again at each decision.
    config.minVideoDurationNs = in->minVideoDurationNS;
    config.sensorDelayBeginNs = in->sensorDelayBeginTsNs;
    config.sensorDelayEndNs = in->sensorDelayEndTsNs;
    config.startMotionThresh = in->startMotionThresh;
    config.stopMotionThresh = in->stopMotionThresh;
    mVideo->setConfig(config);
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO,
              "%s: BSV minVideoDurationNS:%ld, sensorDelayBeginTsNs:%ld, sensorDelayEndTsNs:%ld, "
              "startMotionThresh:%d, stopMotionThresh:%d",
              __func__, static_cast<long>(in->minVideoDurationNS), static_cast<long>(in->sensorDelayBeginTsNs),
              static_cast<long>(in->sensorDelayEndTsNs), in->startMotionThresh, in->stopMotionThresh);
}

KyvBestShotVideoWrapper::~KyvBestShotVideoWrapper() = default;

const sp<KyvBestShotVideoInputParams>& KyvBestShotVideoWrapper::getInputParam() const {
    // The method returns a reference, so the case without an interface needs an empty pointer that
    // outlives the call.
    static const sp<KyvBestShotVideoInputParams> kNone;
    return mInterface != nullptr ? mInterface->getInParams() : kNone;
}

int32_t KyvBestShotVideoWrapper::getMemRequired() { return 0; }

// Gates the callback in deliver and the log line in notifyVideoInfo, but not the decisions: with
// enable off, a capture is still decided and dequeued, just not reported.
bool KyvBestShotVideoWrapper::reports() const {
    const sp<KyvBestShotVideoInputParams>& in = getInputParam();
    return in != nullptr && in->enable && in->mode != KYV_MODE_OFF;
}

// ---------------------------------------------------------------- snapshot queue

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvBestShotVideoWrapper::processDoSnapshot(const Kyv_eventStamp_t& stamp) {
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: BSV jobId:%x, ts:%ld, sceneMode:%d", __func__,
              static_cast<unsigned>(stamp.jobId), static_cast<long>(stamp.touchUp.timestamp), stamp.sceneMode);
    // These captures are settled before the queue is touched, so process does not see them and
    // needs no motion data for them.
    if (withoutVideo(stamp.sceneMode)) {
        endWithoutVideo(stamp.jobId);
        return KYV_ALG_SUCCESS;
    }
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: BSV enqueue snapshot event", __func__);
    std::lock_guard<std::mutex> lock(mQueueLock);
    // The position in the queue matters: process pairs stamp i with entry i of the motion data. A
    // jobId queued twice gives two entries, and one removal by jobId erases both.
    mSnapshots.push_back(stamp);
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvBestShotVideoWrapper::processCancelSnapshot(
        const Kyv_eventStamp_t& stamp) {
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        // remove_if keeps the remaining stamps in their order, so the pairing by index still holds
        // for them. An unknown jobId erases nothing and the call still succeeds.
        mSnapshots.erase(std::remove_if(mSnapshots.begin(), mSnapshots.end(),
                                        [&](const Kyv_eventStamp_t& s) { return s.jobId == stamp.jobId; }),
                         mSnapshots.end());
    }
    // A start left behind here would be taken over by decideAuto if the same jobId were queued
    // again.
    removeNotificationByJobId(stamp.jobId);
    return KYV_ALG_SUCCESS;
}

// Hands out a copy, so process can walk the stamps without the lock while deliver erases from
// mSnapshots during the walk.
void KyvBestShotVideoWrapper::getSnapshotQueue(std::vector<Kyv_eventStamp_t>& out) {
    std::lock_guard<std::mutex> lock(mQueueLock);
    out = mSnapshots;
}

// Takes mQueueLock itself. The mutex is not recursive, so a caller that already holds it would
// deadlock.
void KyvBestShotVideoWrapper::removeSnapshotByJobId(int32_t jobId) {
    std::lock_guard<std::mutex> lock(mQueueLock);
    mSnapshots.erase(std::remove_if(mSnapshots.begin(), mSnapshots.end(),
                                    [jobId](const Kyv_eventStamp_t& s) { return s.jobId == jobId; }),
                     mSnapshots.end());
}

void KyvBestShotVideoWrapper::notifyVideoInfo(int32_t jobId, int64_t start, int64_t stop) {
    if (reports()) {
        KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: BestShotVideo send app video timestamp, start:%ld,stop:%ld, jobId:%x",
                  __func__, static_cast<long>(start), static_cast<long>(stop), static_cast<unsigned>(jobId));
    }
    deliver(jobId, start, stop);
}

// Posts first and dequeues afterwards, outside the lock during the callback. The removal does not
// depend on reports(), otherwise an unreported capture would be decided again on the next run.
// Note the order of arguments: jobId comes first here but last in the callback, and the integer
// types would convert silently if swapped.
void KyvBestShotVideoWrapper::deliver(int32_t jobId, int64_t start, int64_t stop) {
    if (reports() && mParent != nullptr) mParent->postCallbackBestShotVideo(start, stop, jobId);
    removeSnapshotByJobId(jobId);
}

// ---------------------------------------------------------------- pending notifications

void KyvBestShotVideoWrapper::queueNotification(int32_t jobId, int64_t start, int64_t stop) {
    // Appends without looking for an existing entry; decideAuto calls this only when the job has
    // none pending, which keeps one entry per job.
    auto notification = std::make_shared<Kyv_BSV_Notification_t>();
    notification->jobId = jobId;
    notification->start = start;
    notification->stop = stop;
    mNotifications.push_back(std::move(notification));
}

// Null means that no earlier run has stored a start for this job. The caller shares ownership, so
// the entry stays valid even after it is erased from the list.
std::shared_ptr<Kyv_BSV_Notification_t> KyvBestShotVideoWrapper::getNotificationByJobId(int32_t jobId) const {
    for (const auto& notification : mNotifications) {
        if (notification->jobId == jobId) return notification;
    }
    return nullptr;
}

void KyvBestShotVideoWrapper::removeNotificationByJobId(int32_t jobId) {
    mNotifications.erase(std::remove_if(mNotifications.begin(), mNotifications.end(),
                                        [jobId](const auto& n) { return n->jobId == jobId; }),
                         mNotifications.end());
}

// ---------------------------------------------------------------- decisions

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvBestShotVideoWrapper::process() {
    // Copied by value, so this run holds its own reference to the parameters until it returns.
    const sp<KyvBestShotVideoInputParams> in = getInputParam();
    if (in == nullptr) {
        KYV_LOGE("%s: BSV input param null", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    std::vector<Kyv_eventStamp_t> stamps;
    getSnapshotQueue(stamps);
    // Both lists must run parallel to the queue, because the loop below uses one index for all
    // three. With two stamps and one motion list it is unknown which capture the list belongs to,
    // so both captures end without a video. The test comes before the one for an empty queue, so
    // leftover motion data without stamps is a mismatch too.
    if (stamps.size() != in->motionData.size() || stamps.size() != in->latestTimestamps.size()) {
        KYV_LOGE("%s: event(%zu) <-> motion(%zu,%zu) size mismatch", __func__, stamps.size(), in->motionData.size(),
                 in->latestTimestamps.size());
        for (const Kyv_eventStamp_t& stamp : stamps) endWithoutVideo(stamp.jobId);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (stamps.empty()) {
        KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: no snapshot event", __func__);
        return KYV_ALG_SUCCESS;
    }
    for (size_t i = 0; i < stamps.size(); ++i) {
        const Kyv_eventStamp_t& stamp = stamps[i];
        const int64_t capture = stamp.touchUp.timestamp;
        // Saturated arithmetic holds the window at the int64 limits instead of wrapping. A capture
        // at 10 s with 1.5 s before and 1 s after gives 8.5 s to 11 s.
        const int64_t start = kyvSubSaturated(capture, in->mTimeBeforeCapNS);
        const int64_t end = kyvAddSaturated(capture, in->mTimeAfterCapNS);
        switch (in->mode) {
            case KYV_MODE_ON:
                // No samples are consulted, so the capture is reported and dequeued in the first
                // run that sees it.
                deliver(stamp.jobId, start, end);
                KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: BSV jobId:%x, startTs:%ld, endTs:%ld", __func__,
                          static_cast<unsigned>(stamp.jobId), static_cast<long>(start), static_cast<long>(end));
                break;
            case KYV_MODE_AUTO:
                decideAuto(stamp, in->motionData[i], in->latestTimestamps[i], *in);
                break;
            // KYV_MODE_OFF lands here as well, so captures still queued when the mode is switched
            // off are ended and do not pile up.
            default:
                KYV_LOGE("%s: BSV unexpected mode, skip video generation", __func__);
                endWithoutVideo(stamp.jobId);
                break;
        }
    }
    return KYV_ALG_SUCCESS;
}

// Ends in one of three ways: a clip is reported, the capture ends without one, or the method
// returns with the stamp still queued so that the next run tries again.
void KyvBestShotVideoWrapper::decideAuto(const Kyv_eventStamp_t& stamp, const std::vector<KyvAnalysisData_t>& samples,
                                         int64_t latest, const KyvBestShotVideoInputParams& in) {
    const int32_t jobId = stamp.jobId;
    const int64_t capture = stamp.touchUp.timestamp;
    const int64_t start = kyvSubSaturated(capture, in.mTimeBeforeCapNS);
    const int64_t end = kyvAddSaturated(capture, in.mTimeAfterCapNS);
    if (samples.empty()) {
        KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: BSV motion data is empty", __func__);
        return;
    }
    const int64_t lastSample = samples.back().timestamp;
    // Waits while the window's end has not been passed and the samples stop more than 0.1 s short
    // of it. For an end at 11 s and latest at 10.95 s, a last sample at 10.85 s waits and one at
    // 10.9 s goes on. Once latest is beyond the end, waiting stops however old the last sample is.
    if (end >= latest && lastSample < kyvSubSaturated(end, kDataReachNs)) {
        KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: motion endTs: %ld, videoEndTs: %ld, latestTs: %ld", __func__,
                  static_cast<long>(lastSample), static_cast<long>(end), static_cast<long>(latest));
        return;
    }
    const int64_t firstSample = samples.front().timestamp;
    // The samples must cover the capture and leave room for the shortest clip. With a capture at
    // 10 s, 0.3 s after it, a first sample at 9.9 s and a minimum of 0.5 s, only 0.4 s is
    // available and the capture ends without a video.
    if (capture < firstSample ||
        kyvSubSaturated(kyvAddSaturated(capture, in.mTimeAfterCapNS), firstSample) < in.minVideoDurationNS) {
        KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: Video insuficient, can't generate video", __func__);
        endWithoutVideo(jobId);
        return;
    }
    const std::shared_ptr<Kyv_BSV_Notification_t> pending = getNotificationByJobId(jobId);
    int64_t bestStart = 0;
    int64_t bestEnd = 0;
    // A start found in an earlier run is kept, so only the stop is searched again and the start
    // cannot shift between runs.
    if (pending != nullptr) {
        bestStart = pending->start;
    } else {
        mVideo->findBestVideoStartTime(start, capture, samples, bestStart);
    }
    // A start below 1 counts as none, which includes the initial 0; the stamp then stays queued.
    if (bestStart >= 1) {
        mVideo->findBestVideoStopTime(end, capture, samples, bestEnd);
        KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: BSV bestEndTs:%ld, job is: %s", __func__, static_cast<long>(bestEnd),
                  pending != nullptr ? "Pending" : "Not Pending");
        // The stop search gives -1 when it needs more data, so a negative value means undecided.
        if (bestEnd >= 0) {
            // Removed before the vote, so neither outcome leaves a stale start behind.
            removeNotificationByJobId(jobId);
            if (mVideo->needVideo(capture, bestStart, bestEnd, samples)) {
                notifyVideoInfo(jobId, bestStart, bestEnd);
            } else {
                endWithoutVideo(jobId);
            }
        } else if (pending == nullptr) {
            // The stop of 0 is a placeholder: decideAuto reads back only the start. If the first
            // run finds 9.6 s and no stop, the next one takes 9.6 s from here.
            queueNotification(jobId, bestStart, 0);
        }
    }
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: BSV jobId:%x, startTs:%ld, endTs:%ld, bestStartTs:%ld,bestEndTs:%ld", __func__,
              static_cast<unsigned>(jobId), static_cast<long>(start), static_cast<long>(end),
              static_cast<long>(bestStart), static_cast<long>(bestEnd));
}

}  // namespace kyv
