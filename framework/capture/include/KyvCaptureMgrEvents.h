// Kyv_captureMgrEvents_e: the capture-manager event bits a sequence or a state machine reports to the host.
#pragma once

#include <cstdint>

namespace kyv {

// One bit each. A sequence reports the two sequence bits, a state machine all
// the others; each bit goes to the host at most once per sender.
enum Kyv_captureMgrEvents_e : uint32_t {
    KYV_CAPTURE_MGR_NO_EVENT = 0x0,
    KYV_CAPTURE_MGR_SEQ_START_EVENT = 0x1,
    KYV_CAPTURE_MGR_SEQ_DONE_EVENT = 0x2,
    KYV_CAPTURE_MGR_STATE_MACHINE_START_EVENT = 0x4,
    KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT = 0x8,
    KYV_CAPTURE_MGR_FRAME_COLLECTION_START_EVENT = 0x10,
    KYV_CAPTURE_MGR_FRAME_COLLECTION_DONE_EVENT = 0x20,
    KYV_CAPTURE_MGR_ALGORITHM_START_EVENT = 0x40,
    KYV_CAPTURE_MGR_ALGORITHM_DONE_EVENT = 0x80,
    KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT = 0x100,
    KYV_CAPTURE_MGR_FRAME_COLLECTION_FAILURE_EVENT = 0x200,
    KYV_CAPTURE_MGR_ALGORITHM_FAILURE_EVENT = 0x400,
    KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT = 0x800,
    KYV_CAPTURE_MGR_REPROCESS_START_EVENT = 0x1000,
    KYV_CAPTURE_MGR_REPROCESS_DONE_EVENT = 0x2000,
    KYV_CAPTURE_MGR_REPROCESS_FAILURE_EVENT = 0x4000,
    KYV_CAPTURE_MGR_STATE_MACHINE_BG_START_EVENT = 0x8000,
    KYV_CAPTURE_MGR_TRANSFER_START_EVENT = 0x10000,
};

// True for an event a sequence may report: exactly one of 0x1 and 0x2.
constexpr bool kyvIsSequenceEvent(uint32_t event) {
    return event == KYV_CAPTURE_MGR_SEQ_START_EVENT || event == KYV_CAPTURE_MGR_SEQ_DONE_EVENT;
}

// True for an event a state machine may report: exactly one bit of 0x4 to 0x10000.
constexpr bool kyvIsStateMachineEvent(uint32_t event) {
    return event >= KYV_CAPTURE_MGR_STATE_MACHINE_START_EVENT && event <= KYV_CAPTURE_MGR_TRANSFER_START_EVENT &&
           (event & (event - 1)) == 0;
}

}  // namespace kyv
