// Kyv_smState_e: the nine states of a capture state machine.
#pragma once

#include <cstdint>

namespace kyv {

// Each state is entered only through its setter on KyvStateMachineBase.
enum Kyv_smState_e : uint32_t {
    KYV_SM_STATE_INITIAL = 0,
    KYV_SM_STATE_PREPARED = 1,
    KYV_SM_STATE_FRAME_COLLECTION = 2,
    KYV_SM_STATE_FRAME_PROCESS = 3,
    KYV_SM_STATE_REPROCESS = 4,
    KYV_SM_STATE_ALGORITHM_PROCESS = 5,
    KYV_SM_STATE_REPROCESS_FINAL = 6,
    KYV_SM_STATE_CANCEL = 7,
    KYV_SM_STATE_DONE = 8,
};

inline const char* toString(Kyv_smState_e state) {
    switch (state) {
        case KYV_SM_STATE_INITIAL: return "initial";
        case KYV_SM_STATE_PREPARED: return "prepared";
        case KYV_SM_STATE_FRAME_COLLECTION: return "frame collection";
        case KYV_SM_STATE_FRAME_PROCESS: return "frame process";
        case KYV_SM_STATE_REPROCESS: return "reprocess";
        case KYV_SM_STATE_ALGORITHM_PROCESS: return "algorithm process";
        case KYV_SM_STATE_REPROCESS_FINAL: return "reprocess final";
        case KYV_SM_STATE_CANCEL: return "cancel";
        case KYV_SM_STATE_DONE: return "done";
    }
    return "unknown";
}

}  // namespace kyv
