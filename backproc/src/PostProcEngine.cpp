// PostProcEngine: the exported interface: debug globals, the worker's life, the client, the file root, jobs and cancels.
#include "PostProcEngine.h"

#include <vector>

#include "JobBlock.h"
#include "KyvDebugGlobals.h"
#include "KyvProperties.h"
#include "KyvStatus.h"
#include "KyvUtils.h"
#include "PostProcStatus.h"
#include "PostProcThread.h"

// Holds the current worker and the client, each behind its own lock, and passes jobs and cancels
// on to the worker. initialize must come before processJob, or the job is dropped with an error
// line. Callers take a counted reference to the worker and use it outside the lock, so replacing
// or releasing it does not pull it away from a call in progress. Shutdown removes the client
// first, then halts the worker.
#define LOG_TAG "PostProcEngine"
#include "KyvLog.h"

namespace kyv {

namespace {

// Android priority of the worker thread.
constexpr int32_t kWorkerPriority = 10;

bool gated() {
    return (gKyvLogDD.load() & KYV_PP_LOG_MASK) != 0;
}

// Empty or unreadable text gives 0, and "0x10" gives 16. The cast keeps the low 32 bits, so
// 0x100000001 becomes 1.
uint32_t readMask(const char* name) {
    std::string text = KyvProperties::get(name);
    if (text.empty()) text = "0";
    int64_t value = 0;
    return KyvProperties::parseCInteger(text, &value) ? static_cast<uint32_t>(value) : 0;
}

}  // namespace

PostProcEngine::PostProcEngine() {
    if (gated()) KYV_LOGD("%s", "PostProcEngine");
    gKyvLogDD.store(0);
    gKyvLogML.store(0);
    gKyvLogDD.store(readMask("debug.kyv.logdd"));
    gKyvLogML.store(readMask("debug.kyv.logml"));
    std::string algorithms = KyvProperties::get("debug.kyv.logad");
    if (algorithms.empty()) algorithms = "0";
    std::vector<int> indexes;
    KyvUtils::parseNumStringToArray(algorithms, " ,", indexes);
    for (int index : indexes) {
        // The range test keeps a property value from writing outside the array. Flags are only set
        // here, so one set earlier in the process stays on.
        if (index >= 0 && index < KYV_ALGORITHM_DEBUG_FLAG_COUNT) gKyvAlgorithmDebugFlags[index].store(1);
    }
}

PostProcEngine::~PostProcEngine() {
    if (gated()) KYV_LOGD("~PostProcEngine");
    releaseWorker();
}

sp<PostProcThread> PostProcEngine::thread() const {
    std::lock_guard<std::mutex> lock(mThreadLock);
    return mThread;
}

int32_t PostProcEngine::initialize(const std::string& name, const uint8_t* /*data*/, size_t /*size*/) {
    if (gated()) KYV_LOGD("%s: E", __func__);
    sp<PostProcThread> worker = sp<PostProcThread>::make(this, kWorkerPriority);
    // Runs before the worker is published below, so thread() cannot return one whose init has not
    // run.
    worker->init();
    sp<PostProcThread> previous;
    {
        std::lock_guard<std::mutex> lock(mThreadLock);
        previous = mThread;
        mThread = worker;
        mName = name;
    }
    if (previous != nullptr) {
        // Done outside mThreadLock so that other calls are not blocked while the old worker stops;
        // new jobs already go to its replacement.
        previous->haltThreadSync();
        previous->deinit();
    }
    if (gated()) KYV_LOGD("%s: X", __func__);
    return KYV_OK;
}

int32_t PostProcEngine::setClient(const std::shared_ptr<PostProcClientIntf>& client) {
    if (gated()) KYV_LOGD("%s: E client=%p", __func__, static_cast<const void*>(client.get()));
    // Declared outside the locked block: if this is the last reference, the old client is
    // destroyed after mClientLock is free, and its destructor may call getClient without deadlock.
    std::shared_ptr<PostProcClientIntf> previous;
    {
        std::lock_guard<std::mutex> lock(mClientLock);
        previous = mClient;
        mClient = client;
    }
    if (gated()) KYV_LOGD("%s: X", __func__);
    return KYV_OK;
}

std::shared_ptr<PostProcClientIntf> PostProcEngine::getClient() {
    std::lock_guard<std::mutex> lock(mClientLock);
    return mClient;
}

int32_t PostProcEngine::setFileRoot(const std::string& directory) {
    const int result = mFileRoot.setRoot(directory);
    if (result != 0) {
        KYV_LOGE("%s: \"%s\" is not an existing absolute directory (%d)", __func__, directory.c_str(), result);
        // The code from setRoot goes to the log only; callers get this one status for each kind of
        // failure.
        return KYV_OBJECT_MISSING;
    }
    KYV_LOGD("%s: job files below \"%s\"", __func__, mFileRoot.getRoot().c_str());
    return KYV_OK;
}

int32_t PostProcEngine::processJob(JobId_t id, std::string description) {
    if (gated()) KYV_LOGD("%s: E jobId=%s", __func__, id.toString().c_str());
    const sp<PostProcThread> worker = thread();
    if (worker != nullptr) {
        // Only hands the job over, so the KYV_OK below says nothing about its outcome.
        worker->postProcessJob(sp<JobBlock>::make(id, description));
    } else {
        KYV_LOGE("%s: not initialized, jobId=%s dropped", __func__, id.toString().c_str());
    }
    if (gated()) KYV_LOGD("%s: X", __func__);
    return KYV_OK;
}

int32_t PostProcEngine::processJobCancel(JobId_t& id) {
    if (gated()) KYV_LOGD("%s: E jobid=%s", __func__, id.toString().c_str());
    if (const sp<PostProcThread> worker = thread()) worker->postProcessJobCancel(id);
    if (gated()) KYV_LOGD("%s: X", __func__);
    return KYV_OK;
}

int32_t PostProcEngine::deinitialize() {
    releaseWorker();
    KYV_LOGD("%s: X", __func__);
    return KYV_OK;
}

// A second call finds both members empty and does nothing, so the destructor may follow
// deinitialize.
void PostProcEngine::releaseWorker() {
    std::shared_ptr<PostProcClientIntf> client;
    {
        std::lock_guard<std::mutex> lock(mClientLock);
        // From here getClient returns null, even while the worker is still stopping. The local
        // reference keeps the client alive until the worker has been halted and deinitialized.
        client.swap(mClient);
    }
    sp<PostProcThread> worker;
    {
        std::lock_guard<std::mutex> lock(mThreadLock);
        worker = mThread;
        mThread.clear();
    }
    if (worker != nullptr) {
        worker->haltThreadSync();
        worker->deinit();
    }
}

}  // namespace kyv
