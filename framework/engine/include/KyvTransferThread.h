// KyvTransferThread: the one-shot thread that builds a state machine's background job description.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvProfiler.h"
#include "KyvStatus.h"
#include "StrongPointer.h"
#include "Thread.h"

namespace kyv {

class KyvInstanceIdentifierBase;
class KyvStateMachineBase;
struct KyvFrameData_t;

// One pass per start: the state machine builds its job description
// (KyvStateMachineBase::buildTransferToJMS), then the completion gets the
// status and the text. The thread holds the state machine and its frames
// from start until the pass has called the completion, and nothing after.
//
// Threads: start on the snapshot management thread (any thread but the
// pass's own); the pass and the completion on this thread. mLock guards the
// stored members; it is a leaf lock, never held while the state machine builds
// or the completion runs.
class KyvTransferThread : public Thread {
public:
    using Completion = std::function<void(Kyv_status_e status, std::string text)>;

    KyvTransferThread();
    ~KyvTransferThread() override;

    // Starts the pass on a thread named "BuildTransferToJMS-" and the
    // identifier's text. 0 when it runs; KYV_FAILED when the thread cannot
    // start (nothing is kept, the completion is never called).
    int32_t start(const sp<KyvStateMachineBase>& sm, const std::vector<sp<KyvFrameData_t>>& frames,
                  const std::shared_ptr<KyvInstanceIdentifierBase>& identifier, Completion completion);
    // The same build on the calling thread, timed; its status. frames is not used.
    int32_t buildTransferToJMS(const sp<KyvStateMachineBase>& sm, const std::vector<sp<KyvFrameData_t>>& frames,
                               const std::shared_ptr<KyvInstanceIdentifierBase>& identifier, std::string& json);
    // Any thread. Whether a state machine or frames are held (from start to
    // the end of the pass).
    bool holdsWork();
    // The name of the last thread started; empty before.
    std::string getThreadName();

protected:
    bool threadLoop() override;
    // Starts the operating-system thread; 0 or a negative errno.
    virtual int runThread(const std::string& name);

private:
    KyvProfiler mProfiler;
    std::mutex mLock;
    Completion mCompletion;
    sp<KyvStateMachineBase> mStateMachine;
    std::vector<sp<KyvFrameData_t>> mFrames;
    std::shared_ptr<KyvInstanceIdentifierBase> mIdentifier;
    std::string mThreadName;
};

}  // namespace kyv
