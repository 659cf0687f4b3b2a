// KyvBestShotVideoWrapper: the best-shot-video plug-in wrapper (algorithm 40), its parameters and its pending-clip records.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvAnalysisData_t.h"
#include "KyvBestShotVideo.h"
#include "Kyv_Analysis_t.h"
#include "Kyv_eventStamp_t.h"
#include "RefBase.h"

namespace kyv {

// Filled by the owner: the settings from the configuration once, the mode
// and the motion lists before every run.
class KyvBestShotVideoInputParams : public RefBase {
public:
    bool enable = false;
    int32_t mode = 0;  // Kyv_Mode_e: 1 On (the whole window), 2 Auto (decided from the motion)
    int64_t mTimeBeforeCapNS = 1000000000;
    int64_t mTimeAfterCapNS = 1000000000;
    int64_t minVideoDurationNS = 1000000000;
    int64_t sensorDelayBeginTsNs = 0;
    int64_t sensorDelayEndTsNs = 150000000;
    int32_t startMotionThresh = 3;
    int32_t stopMotionThresh = 2;
    // One list of samples per queued snapshot, in queue order.
    std::vector<std::vector<KyvAnalysisData_t>> motionData;
    // One per queued snapshot: the newest sample timestamp available, 0 when
    // the snapshot's window held no sample.
    std::vector<int64_t> latestTimestamps;
};

// Nothing: the decisions go to the owner's callback.
class KyvBestShotVideoOutputParams : public RefBase {};

using KyvBestShotVideoInterface = KyvAlgorithmInterface<KyvBestShotVideoInputParams, KyvBestShotVideoOutputParams>;

// A job whose clip start is known while its stop is not yet.
struct Kyv_BSV_Notification_t {
    int32_t jobId = 0;
    int64_t start = 0;
    int64_t stop = 0;
};

// Decides, for every still capture, the video clip around it and reports it
// to the owner (postCallbackBestShotVideo: start, stop, job; 0 and 0 when no
// clip follows). Snapshots wait in a queue until their window is decided.
// Runs on the owner's long-term analysis thread: processDoSnapshot and
// processCancelSnapshot with each snapshot event, process after every new
// analysis sample. The snapshot queue has a lock of its own (the owner copies
// it with getSnapshotQueue); the pending notifications are touched by the
// analysis thread only.
class KYV_ALG_EXPORT KyvBestShotVideoWrapper
        : public KyvAlgorithmWrapper<KyvBestShotVideoInputParams, KyvBestShotVideoOutputParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static const char* const interfaceName;
    static const char* const interfaceVersion;

    // The decision settings come from the interface's input parameters.
    KyvBestShotVideoWrapper(KyvAlgWrapperParent* parent, sp<KyvBestShotVideoInterface> interface);
    ~KyvBestShotVideoWrapper() override;

    // 0; 5 without input parameters or when the queue and the motion lists
    // differ in length (every queued job then ends without a clip).
    Kyv_algStatus_t process() override;
    // Queues the stamp, or ends its job without a clip at once in the HDR,
    // flash and depth scene modes. 0.
    virtual Kyv_algStatus_t processDoSnapshot(const Kyv_eventStamp_t& stamp);
    // Forgets the job: its queued stamps and its pending notification. 0.
    virtual Kyv_algStatus_t processCancelSnapshot(const Kyv_eventStamp_t& stamp);
    virtual int32_t getMemRequired();

    // Any thread. A copy of the queued stamps, oldest first.
    void getSnapshotQueue(std::vector<Kyv_eventStamp_t>& out);
    // Reports (start, stop) for the job when enabled and the mode is not
    // off, and removes the job from the queue.
    void notifyVideoInfo(int32_t jobId, int64_t start, int64_t stop);
    void setAnalysisOutput(sp<Kyv_Analysis_t> analysis) { mAnalysis = std::move(analysis); }
    const sp<KyvBestShotVideoInputParams>& getInputParam() const;

    const KyvBestShotVideo& getEngine() const { return *mVideo; }
    size_t getPendingNotificationCount() const { return mNotifications.size(); }

private:
    // Ends the job without a clip (0, 0).
    void endWithoutVideo(int32_t jobId) { deliver(jobId, 0, 0); }
    // Posts (start, stop, job) when the decisions reach the owner, then
    // removes the job from the snapshot queue; no log line of its own.
    void deliver(int32_t jobId, int64_t start, int64_t stop);
    // Whether a decision reaches the owner at all.
    bool reports() const;
    void queueNotification(int32_t jobId, int64_t start, int64_t stop);
    std::shared_ptr<Kyv_BSV_Notification_t> getNotificationByJobId(int32_t jobId) const;
    void removeNotificationByJobId(int32_t jobId);
    void removeSnapshotByJobId(int32_t jobId);
    // One Auto-mode decision for stamp i of the run.
    void decideAuto(const Kyv_eventStamp_t& stamp, const std::vector<KyvAnalysisData_t>& samples, int64_t latest,
                    const KyvBestShotVideoInputParams& in);

    sp<Kyv_Analysis_t> mAnalysis;  // kept for the owner, not read
    std::unique_ptr<KyvBestShotVideo> mVideo;
    std::vector<std::shared_ptr<Kyv_BSV_Notification_t>> mNotifications;  // the analysis thread
    std::mutex mQueueLock;  // guards mSnapshots; a leaf lock, never held while calling out
    std::vector<Kyv_eventStamp_t> mSnapshots;
};

}  // namespace kyv
