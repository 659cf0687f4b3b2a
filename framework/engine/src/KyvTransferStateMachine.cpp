// KyvTransferStateMachine: creates its transfer thread and starts builds on it.
#include "KyvTransferStateMachine.h"

#include <utility>

#include "KyvDebugGlobals.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvStateMachineBase.h"

#define LOG_TAG "KyvTransferStateMachine"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr uint32_t kLogStateMachine = KYV_LOGDD_STATE_MACHINE;
}  // namespace

KyvTransferStateMachine::KyvTransferStateMachine() : mThread(sp<KyvTransferThread>::make()) {
    KYV_LOGDD(kLogStateMachine, "KyvTransferStateMachine");
}

KyvTransferStateMachine::~KyvTransferStateMachine() { KYV_LOGDD(kLogStateMachine, "~KyvTransferStateMachine"); }

int32_t KyvTransferStateMachine::startBuildTransferToJMS(const sp<KyvStateMachineBase>& sm,
                                                         const std::vector<sp<KyvFrameData_t>>& frames,
                                                         const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                                                         KyvTransferThread::Completion completion) {
    KYV_LOGDD(kLogStateMachine, "%s: Start transfer", __func__);
    return mThread->start(sm, frames, identifier, std::move(completion));
}

}  // namespace kyv
