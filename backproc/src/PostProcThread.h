// PostProcThread: the background engine's worker thread, its three messages and the job-tracking table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "JobId_t.h"
#include "KyvMessage.h"
#include "KyvProcessThread.h"
#include "RefBase.h"

namespace kyv {

class JobBlock;
class PostProc;
class PostProcEngine;

// Runs every job, one at a time, on its own thread through its executor and
// makes every client callback. Each submitted job is tracked until its one
// completion; a cancel reaches every tracked job of its number, or leaves a
// placeholder that cancels the next job of that number to come. A placeholder
// stays until its job arrives; only past kMaxPlaceholders (far more than any
// client keeps in flight) is the oldest dropped, with an error line.
//
// Lock order: mTrackLock, then the engine's client mutex; no client callback
// runs with mTrackLock held.
class PostProcThread : public KyvProcessThread {
public:
    struct TrackJob_Item_t {
        sp<JobBlock> job;  // empty for a cancel placeholder
        bool canceled = false;
    };

    static constexpr uint32_t kWhatJob = KyvFourCC("pjob");
    static constexpr uint32_t kWhatCancel = KyvFourCC("canc");
    static constexpr uint32_t kWhatProgress = KyvFourCC("prog");
    static constexpr size_t kMaxPlaceholders = 65536;

    // engine is borrowed and outlives the worker.
    PostProcThread(PostProcEngine* engine, int32_t priority);

    // Any thread.
    void postProcessJob(const sp<JobBlock>& job);
    void postProcessJobCancel(const JobId_t& id);
    void postProcessJobProgress(const sp<JobBlock>& job);
    // Any thread but this one. Flags the running job canceled.
    void haltThreadSync();

    // This thread (the executor). Report a job's end or progress to the client.
    void handleProcessJobComplete(const sp<JobBlock>& job);
    void handleProcessJobProgress(const sp<JobBlock>& job);
    int32_t handleProcessJob(const sp<JobBlock>& job);
    int32_t handleProcessJobCancel(JobId_t& id);

    PostProcEngine* getEngine() const { return mEngine; }
    // Any thread (tests): tracked jobs and cancel placeholders.
    size_t trackedJobCount() const;
    size_t placeholderCount() const;

protected:
    ~PostProcThread() override;
    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    using ItemList = std::vector<std::shared_ptr<TrackJob_Item_t>>;

    // Called with mTrackLock held.
    void addPlaceholderLocked(int64_t jobNum);
    // Called with mTrackLock held: drops the placeholder of jobNum, if any.
    void removePlaceholderLocked(int64_t jobNum);

    PostProcEngine* const mEngine;
    std::shared_ptr<PostProc> mPostProc;
    mutable std::mutex mTrackLock;  // guards the members below
    std::unordered_map<int64_t, ItemList> mTrackedJobs;
    std::list<int64_t> mPlaceholderOrder;  // numbers holding a placeholder, oldest first
    std::unordered_map<int64_t, std::list<int64_t>::iterator> mPlaceholderAt;  // number -> its place in the order
};

}  // namespace kyv
