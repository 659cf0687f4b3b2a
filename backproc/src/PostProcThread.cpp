// PostProcThread: job submission and cancellation with job tracking, the worker's messages, the client callbacks.
#include "PostProcThread.h"

#include <algorithm>
#include <limits>

#include "JobBlock.h"
#include "KyvDebugGlobals.h"
#include "KyvStatus.h"
#include "PostProc.h"
#include "PostProcEngine.h"
#include "PostProcStatus.h"

// Accepts jobs and cancels from callers, passes them as messages to a worker that runs them
// through PostProc, and reports completion and progress to the engine's client. mTrackedJobs lists
// the jobs in flight by jobNum and is guarded by mTrackLock. A cancel that arrives before its job
// leaves a placeholder, an item without a job, which the next job of that number takes over. Each
// placeholder also has an entry in mPlaceholderOrder and mPlaceholderAt, and the three must change
// together. The client is called with its own mutex held and mTrackLock released.
#define LOG_TAG "PostProcThread"
#include "KyvLog.h"

namespace kyv {

// PostProc receives a raw pointer to this thread and reaches the engine through it, so it must not
// be used once the thread is gone.
PostProcThread::PostProcThread(PostProcEngine* engine, int32_t priority)
    : KyvProcessThread("PostProcThread", priority), mEngine(engine) {
    KYV_LOGE("PostProcThread");
    mPostProc = std::make_shared<PostProc>(this);
    if (mPostProc == nullptr) KYV_LOGW("%s: Unable to create post-proc", __func__);
}

PostProcThread::~PostProcThread() {
    KYV_LOGE("~PostProcThread");
}

// The caller holds mTrackLock and has found no entry for jobNum, so a number never has two
// placeholders.
void PostProcThread::addPlaceholderLocked(int64_t jobNum) {
    mTrackedJobs[jobNum].push_back(std::make_shared<TrackJob_Item_t>(TrackJob_Item_t{nullptr, true}));
    // Keeping the position lets a placeholder be removed by number without a search through the
    // order. It relies on positions staying valid while other entries come and go.
    mPlaceholderAt[jobNum] = mPlaceholderOrder.insert(mPlaceholderOrder.end(), jobNum);
    if (mPlaceholderOrder.size() <= kMaxPlaceholders) return;
    // Only a client that cancels numbers it never submits gets here.
    const int64_t oldest = mPlaceholderOrder.front();
    KYV_LOGE("%s: %zu cancel placeholders kept, dropping the oldest, jobNum=%lld", __func__, kMaxPlaceholders,
             static_cast<long long>(oldest));
    removePlaceholderLocked(oldest);
}

// Undoes addPlaceholderLocked under the same lock and leaves real jobs of that number in place. A
// number without a placeholder changes nothing.
void PostProcThread::removePlaceholderLocked(int64_t jobNum) {
    auto at = mPlaceholderAt.find(jobNum);
    if (at == mPlaceholderAt.end()) return;
    // The position is read from the map entry, so it has to be used before that entry is erased.
    mPlaceholderOrder.erase(at->second);
    mPlaceholderAt.erase(at);
    auto entry = mTrackedJobs.find(jobNum);
    if (entry == mTrackedJobs.end()) return;
    ItemList& items = entry->second;
    auto placeholder = std::find_if(items.begin(), items.end(), [](const auto& item) { return item->job == nullptr; });
    if (placeholder != items.end()) items.erase(placeholder);
    // An empty list must not stay behind: postProcessJobCancel takes any entry as a known job and
    // would then leave no placeholder.
    if (items.empty()) mTrackedJobs.erase(entry);
}

// Tracks the job and posts it in one locked section, so a cancel from another thread comes either
// wholly before, as a placeholder, or wholly after, when it finds the job.
void PostProcThread::postProcessJob(const sp<JobBlock>& job) {
    if (job == nullptr) return;
    std::lock_guard<std::mutex> lock(mTrackLock);
    ItemList& items = mTrackedJobs[job->mJobId.jobNum];
    // A placeholder left by an earlier cancel gives this job its flag and goes.
    auto placeholder = std::find_if(items.begin(), items.end(), [](const auto& item) { return item->job == nullptr; });
    if (placeholder != items.end()) {
        job->mCanceled.store((*placeholder)->canceled);
        items.erase(placeholder);
        // The bookkeeping is cleared here and not through removePlaceholderLocked, which would
        // erase the list once it is empty while items still refers to it.
        auto at = mPlaceholderAt.find(job->mJobId.jobNum);
        if (at != mPlaceholderAt.end()) {
            mPlaceholderOrder.erase(at->second);
            mPlaceholderAt.erase(at);
        }
    }
    // A job of that number that is still tracked and canceled cancels this one too.
    if (std::any_of(items.begin(), items.end(), [](const auto& item) { return item->canceled; })) {
        job->mCanceled.store(true);
    }
    items.push_back(std::make_shared<TrackJob_Item_t>(TrackJob_Item_t{job, job->mCanceled.load()}));

    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatJob, sp<KyvHandler>(this));
    msg->setObject("job", job);
    // The priority is posted negated: 5 goes out as -5. The smallest int32 has no positive
    // counterpart, so it maps to the largest value instead of overflowing.
    const int32_t priority = job->mJobId.priority == std::numeric_limits<int32_t>::min()
                                     ? std::numeric_limits<int32_t>::max()
                                     : -job->mJobId.priority;
    if (job->mJobId.useFifo) {
        msg->post(0, priority);
    } else {
        msg->postLIFO(priority);
    }
}

// For an unknown number the cancel is only remembered. A second cancel for it finds the
// placeholder and takes the path below, so no second placeholder appears.
void PostProcThread::postProcessJobCancel(const JobId_t& id) {
    std::lock_guard<std::mutex> lock(mTrackLock);
    auto entry = mTrackedJobs.find(id.jobNum);
    if (entry == mTrackedJobs.end()) {
        addPlaceholderLocked(id.jobNum);
        return;
    }
    // Every job of that number is stopped.
    for (const auto& item : entry->second) {
        // The flags are set at once and not when the message is handled, so a job that is already
        // running can see them. The item's own flag also reaches later jobs of that number.
        item->canceled = true;
        if (item->job != nullptr) item->job->mCanceled.store(true);
    }
    // JobId_t travels field by field; each key and type here must match its counterpart in
    // onMessageReceived.
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatCancel, sp<KyvHandler>(this));
    msg->setInt32("clientId", id.clientId);
    msg->setInt64("jobNum", id.jobNum);
    msg->setInt64("taskNum", id.taskNum);
    msg->setInt32("sourceId", id.sourceId);
    msg->setInt32("targetId", id.targetId);
    msg->setInt32("priority", id.priority);
    msg->setBool("useFifo", id.useFifo);
    msg->setString("comment", id.comment);
    msg->post(0, std::numeric_limits<int32_t>::max());
}

// The message carries the job and not the numbers, which are read when it is handled. Two quick
// steps may therefore both be reported with the later value.
void PostProcThread::postProcessJobProgress(const sp<JobBlock>& job) {
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatProgress, sp<KyvHandler>(this));
    msg->setObject("job", job);
    msg->post(0, 0);
}

void PostProcThread::haltThreadSync() {
    if (mPostProc == nullptr) {
        KYV_LOGE("%s: missing post-proc", __func__);
        return;
    }
    KYV_LOGE("haltThreadSync");
    mPostProc->haltSync();
}

int32_t PostProcThread::handleProcessJob(const sp<JobBlock>& job) {
    return mPostProc != nullptr ? mPostProc->processJob(job) : KYV_OBJECT_MISSING;
}

int32_t PostProcThread::handleProcessJobCancel(JobId_t& id) {
    return mPostProc != nullptr ? mPostProc->processJobCancel(id) : KYV_OBJECT_MISSING;
}

void PostProcThread::onMessageReceived(const sp<KyvMessage>& msg) {
    // Comes before the dispatch: when it returns true, the message is dropped without being
    // handled.
    if (checkCleanupAndAbort(msg)) return;
    switch (msg->what()) {
        case kWhatJob:
            handleProcessJob(msg->findObjectAs<JobBlock>("job"));
            break;
        case kWhatCancel: {
            JobId_t id;
            msg->findInt32("clientId", &id.clientId);
            msg->findInt64("jobNum", &id.jobNum);
            msg->findInt64("taskNum", &id.taskNum);
            msg->findInt32("sourceId", &id.sourceId);
            msg->findInt32("targetId", &id.targetId);
            msg->findInt32("priority", &id.priority);
            msg->findBool("useFifo", &id.useFifo);
            msg->findString("comment", &id.comment);
            handleProcessJobCancel(id);
            break;
        }
        case kWhatProgress:
            handleProcessJobProgress(msg->findObjectAs<JobBlock>("job"));
            break;
        default:
            break;
    }
}

// Ends the tracking of a job and tells the client. Untracking also serves as a once-only check: a
// second completion of the same job no longer finds it and returns without a callback.
void PostProcThread::handleProcessJobComplete(const sp<JobBlock>& job) {
    if (job == nullptr) {
        KYV_LOGE("%s: missing job", __func__);
        return;
    }
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mTrackLock);
        auto entry = mTrackedJobs.find(job->mJobId.jobNum);
        if (entry == mTrackedJobs.end()) return;
        ItemList& items = entry->second;
        // Compared by pointer, since several jobs may share one jobNum.
        auto item = std::find_if(items.begin(), items.end(), [&job](const auto& i) { return i->job == job; });
        if (item == items.end()) return;
        items.erase(item);
        if (items.empty()) mTrackedJobs.erase(entry);
        KYV_LOGD("%s: jobId=%s status=%d #frames=%zu #auxFrames=%zu #jpeg=%zu, #jobsRemaining=%zu", __func__,
                 job->mJobId.toString().c_str(), job->mStatus, job->mClientFrames.size(), job->mClientAuxFrames.size(),
                 job->mClientJpegs.size(), mTrackedJobs.size());
    }
    // The flag is read as late as possible, so a cancel that arrived during the work overrides
    // even a successful status.
    if (job->mCanceled.load()) job->mStatus = KYV_CANCELED;
    // The client is called under its own mutex only: it may submit or cancel from here.
    {
        std::lock_guard<std::mutex> lock(mEngine->getClientLock());
        const std::shared_ptr<PostProcClientIntf> client = mEngine->getClient_locked();
        if (client != nullptr) {
            // The info text is passed only for KYV_OK, whereas the frame and JPEG maps are handed
            // over whatever the status.
            client->onJobComplete(job->mJobId, job->mStatus, job->mStatus == KYV_OK ? job->mInfo : std::string(),
                                  job->mClientFrames, job->mClientAuxFrames, job->mClientJpegs);
        }
    }
    KYV_LOGD("%s: clearing JobBlock, jobId=%s", __func__, job->mJobId.toString().c_str());
}

void PostProcThread::handleProcessJobProgress(const sp<JobBlock>& job) {
    if (job == nullptr) {
        KYV_LOGE("%s: missing job", __func__);
        return;
    }
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return;
    }
    KYV_LOGD("%s: jobId=%s progress=%d/%d", __func__, job->mJobId.toString().c_str(), job->mProgressCurrent,
             job->mProgressTotal);
    // Held across the call as well, so the client cannot be exchanged under this mutex while it is
    // being notified.
    std::lock_guard<std::mutex> lock(mEngine->getClientLock());
    const std::shared_ptr<PostProcClientIntf> client = mEngine->getClient_locked();
    if (client != nullptr) client->onJobProgress(job->mJobId, job->mProgressCurrent, job->mProgressTotal);
}

// Placeholders are left out: one canceled number with no job yet plus two jobs of another number
// count as 2.
size_t PostProcThread::trackedJobCount() const {
    std::lock_guard<std::mutex> lock(mTrackLock);
    size_t count = 0;
    for (const auto& entry : mTrackedJobs) {
        count += std::count_if(entry.second.begin(), entry.second.end(),
                               [](const auto& i) { return i->job != nullptr; });
    }
    return count;
}

size_t PostProcThread::placeholderCount() const {
    std::lock_guard<std::mutex> lock(mTrackLock);
    // The order holds one element for each placeholder, so its size is the count and mTrackedJobs
    // need not be walked.
    return mPlaceholderOrder.size();
}

}  // namespace kyv
