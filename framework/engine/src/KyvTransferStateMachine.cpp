// KyvTransferStateMachine: creates its transfer thread and starts builds on it.
#include "KyvTransferStateMachine.h"

#include <utility>

#include "KyvDebugGlobals.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvStateMachineBase.h"

// Front end for building a job description in the background: it creates one transfer thread for
// its lifetime and passes each start on to it.
#define LOG_TAG "KyvTransferStateMachine"
#include "KyvLog.h"

namespace kyv {

KyvTransferStateMachine::KyvTransferStateMachine() : mThread(sp<KyvTransferThread>::make()) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvTransferStateMachine");
}

KyvTransferStateMachine::~KyvTransferStateMachine() { KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "~KyvTransferStateMachine"); }

// The return value only tells whether the thread could be started. The outcome of the build, its
// status and JSON, reaches the caller through the completion, which runs on the transfer thread.
int32_t KyvTransferStateMachine::startBuildTransferToJMS(const sp<KyvStateMachineBase>& sm,
                                                         const std::vector<sp<KyvFrameData_t>>& frames,
                                                         const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                                                         KyvTransferThread::Completion completion) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Start transfer", __func__);
    return mThread->start(sm, frames, identifier, std::move(completion));
}

}  // namespace kyv
