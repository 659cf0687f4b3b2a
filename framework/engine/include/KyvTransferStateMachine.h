// KyvTransferStateMachine: a state machine's holder of its transfer thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvTransferThread.h"
#include "StrongPointer.h"

namespace kyv {

class KyvInstanceIdentifierBase;
class KyvStateMachineBase;
struct KyvFrameData_t;

// Owned by its state machine; the thread it holds lives as long as it does
// (and, while a pass runs, as long as the pass).
class KyvTransferStateMachine {
public:
    KyvTransferStateMachine();
    virtual ~KyvTransferStateMachine();
    KyvTransferStateMachine(const KyvTransferStateMachine&) = delete;
    KyvTransferStateMachine& operator=(const KyvTransferStateMachine&) = delete;

    // Snapshot management thread. Starts building sm's job description on the
    // transfer thread; 0, or KYV_FAILED when the thread cannot start.
    int32_t startBuildTransferToJMS(const sp<KyvStateMachineBase>& sm, const std::vector<sp<KyvFrameData_t>>& frames,
                                    const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                                    KyvTransferThread::Completion completion);

    const sp<KyvTransferThread>& getThread() const { return mThread; }

private:
    const sp<KyvTransferThread> mThread;
};

}  // namespace kyv
