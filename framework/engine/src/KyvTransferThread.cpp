// KyvTransferThread: one build of a job description per start, and its synchronous form.
#include "KyvTransferThread.h"

#include <cstring>
#include <utility>

#include "KyvDebugGlobals.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvStateMachineBase.h"

// Builds a job description from a state machine, either on its own thread or directly on the
// caller's. For the threaded form, start stores the inputs under mLock and runs the thread, and
// threadLoop makes one pass: it copies the inputs, builds without the lock, drops the stored work
// and then calls the completion. References are released outside the lock where possible, so that
// destructors do not run under it.
#define LOG_TAG "KyvTransferStateMachine"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr const char* kClockBuild = "buildTransferToJMS";
}  // namespace

KyvTransferThread::KyvTransferThread() { KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvTransferThread"); }

KyvTransferThread::~KyvTransferThread() { KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "~KyvTransferThread"); }

int32_t KyvTransferThread::start(const sp<KyvStateMachineBase>& sm, const std::vector<sp<KyvFrameData_t>>& frames,
                                 const std::shared_ptr<KyvInstanceIdentifierBase>& identifier, Completion completion) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "start");
    // A null identifier leaves just the prefix as the thread name.
    const std::string name =
            "BuildTransferToJMS-" + (identifier != nullptr ? identifier->toString() : std::string());
    // What a previous run left goes outside the lock.
    sp<KyvStateMachineBase> previous;
    std::vector<sp<KyvFrameData_t>> previousFrames;
    Completion previousCompletion;
    {
        std::lock_guard<std::mutex> lock(mLock);
        previous = mStateMachine;
        // Swapping with the empty locals clears the members without destroying anything here; the
        // old contents go when start returns.
        previousFrames.swap(mFrames);
        previousCompletion.swap(mCompletion);
        mStateMachine = sm;
        mFrames = frames;
        mIdentifier = identifier;
        mCompletion = std::move(completion);
        mThreadName = name;
    }
    // A previous pass has ended; its thread may still be on its way out.
    join();
    const int rc = runThread(name);
    if (rc != 0) {
        // The error code is negative, so it is negated for strerror: -12 is looked up as 12.
        KYV_LOGE("%s: Failure running thread %s: %s (%d)", "start", name.c_str(), std::strerror(-rc), rc);
        // Declared before the guard and therefore destroyed after it: the lock is released before
        // these references go. The completion is dropped uncalled, so KYV_FAILED is the caller's
        // only notice.
        sp<KyvStateMachineBase> kept;
        std::vector<sp<KyvFrameData_t>> keptFrames;
        Completion keptCompletion;
        std::lock_guard<std::mutex> lock(mLock);
        kept = mStateMachine;
        mStateMachine.clear();
        keptFrames.swap(mFrames);
        keptCompletion.swap(mCompletion);
        mIdentifier.reset();
        return KYV_FAILED;
    }
    return KYV_OK;
}

int KyvTransferThread::runThread(const std::string& name) { return run(name.c_str(), 0, 0); }

bool KyvTransferThread::threadLoop() {
    sp<KyvStateMachineBase> sm;
    std::shared_ptr<KyvInstanceIdentifierBase> identifier;
    Completion completion;
    std::vector<sp<KyvFrameData_t>> frames;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Copied, not taken, so that holdsWork stays true while the build runs.
        sm = mStateMachine;
        identifier = mIdentifier;
    }
    std::string json;
    // Without a state machine the completion still runs, with this status and an empty JSON
    // string.
    int32_t status = KYV_FAILED;
    if (sm != nullptr) {
        mProfiler.startClock(kClockBuild);
        status = sm->buildTransferToJMS(json, identifier);
        mProfiler.stopClock(kClockBuild);
        if ((gKyvLogDD.load() & KYV_LOGDD_STOPWATCH) != 0) mProfiler.logStopWatch();
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStateMachine.clear();  // sm keeps it alive until the completion returned
        frames.swap(mFrames);
        completion.swap(mCompletion);
    }
    // The frames are released before the completion, which may run for long. By then the stored
    // work is gone too, so holdsWork called from inside the completion no longer counts this
    // build.
    frames.clear();
    if (completion) completion(static_cast<Kyv_status_e>(status), json);
    {
        std::lock_guard<std::mutex> lock(mLock);
        mIdentifier.reset();
    }
    // False ends the thread after this single pass; the next build needs a new start.
    return false;
}

// Runs on the calling thread and leaves the stored work alone, so holdsWork does not see it. A
// null state machine gives KYV_OBJECT_MISSING here, while the threaded form reports KYV_FAILED.
int32_t KyvTransferThread::buildTransferToJMS(const sp<KyvStateMachineBase>& sm,
                                              const std::vector<sp<KyvFrameData_t>>& /*frames*/,
                                              const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                                              std::string& json) {
    if (sm == nullptr) return KYV_OBJECT_MISSING;
    mProfiler.startClock(kClockBuild);
    const int32_t status = sm->buildTransferToJMS(json, identifier);
    mProfiler.stopClock(kClockBuild);
    if ((gKyvLogDD.load() & KYV_LOGDD_STOPWATCH) != 0) mProfiler.logStopWatch();
    return status;
}

// The identifier and the completion do not count as work.
bool KyvTransferThread::holdsWork() {
    std::lock_guard<std::mutex> lock(mLock);
    return mStateMachine != nullptr || !mFrames.empty();
}

std::string KyvTransferThread::getThreadName() {
    std::lock_guard<std::mutex> lock(mLock);
    return mThreadName;
}

}  // namespace kyv
