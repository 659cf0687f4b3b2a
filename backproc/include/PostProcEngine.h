// PostProcEngine: the background post-processing engine the application's background service drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "JobId_t.h"
#include "JpegCollection_t.h"
#include "KyvConfinedDir.h"
#include "PostProcClientIntf.h"
#include "RefBase.h"

namespace kyv {

class PostProcThread;

// Runs job descriptions written by the main library: each job is queued on
// one worker thread, which reads its input frames, runs its algorithms in
// "sequence" order through the linked plug-ins and reports the job's end to
// the client once (onJobComplete) with its NV12 frames and JPEG outputs.
//
// Call order (any service thread): constructor, initialize, setClient,
// setFileRoot, any number of processJob and processJobCancel,
// deinitialize, destructor. Every operation answers 0; a job's outcome
// reaches the client only through onJobComplete.
//
// Files named by a description (input frames, metadata files) are used only
// below the directory given to setFileRoot; until it is set none is used.
//
// Lock order: the worker's tracking mutex, then mClientLock. The worker
// never calls the client with the tracking mutex held.
class PostProcEngine {
public:
    // Sets the debug globals from "debug.kyv.logdd", "debug.kyv.logml" and
    // "debug.kyv.logad".
    PostProcEngine();
    virtual ~PostProcEngine();
    PostProcEngine(const PostProcEngine&) = delete;
    PostProcEngine& operator=(const PostProcEngine&) = delete;

    // Starts the worker. data and size are not used.
    int32_t initialize(const std::string& name, const uint8_t* data, size_t size);
    int32_t setClient(const std::shared_ptr<PostProcClientIntf>& client);
    // Names the directory the job files lie in: an existing absolute
    // directory, resolved once. 0; 8 (the root unchanged) when it is not one.
    int32_t setFileRoot(const std::string& directory);
    // Queues a job; its result comes through onJobComplete.
    int32_t processJob(JobId_t id, std::string description);
    // Cancels every tracked job with id's jobNum, or the next one to come.
    int32_t processJobCancel(JobId_t& id);
    // Drops the client, flags the running job canceled, stops the worker.
    int32_t deinitialize();

    // The client mutex, and the client (the caller holds the mutex).
    std::mutex& getClientLock() { return mClientLock; }
    std::shared_ptr<PostProcClientIntf> getClient_locked() const { return mClient; }
    // Any thread. A copy of the client taken under the client mutex.
    std::shared_ptr<PostProcClientIntf> getClient();
    // The confined job directory.
    const KyvConfinedDir& getFileRoot() const { return mFileRoot; }

private:
    // The worker, taken under mThreadLock by every operation (a leaf lock,
    // never held while calling the worker).
    sp<PostProcThread> thread() const;
    // Drops the client, then halts, stops and releases the worker, if any.
    void releaseWorker();

    std::string mName;
    mutable std::mutex mThreadLock;  // guards mThread
    sp<PostProcThread> mThread;
    std::mutex mClientLock;  // guards mClient
    std::shared_ptr<PostProcClientIntf> mClient;
    KyvConfinedDir mFileRoot;
};

}  // namespace kyv
