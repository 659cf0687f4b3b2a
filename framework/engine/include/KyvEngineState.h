// Kyv_engineState_e: the lifecycle states of the engine and their names.
#pragma once

#include <cstdint>

namespace kyv {

// created --init--> initialised --start--> started --stop--> stopping --> initialised
// deinit takes created or initialised back to created. The engine is ready
// (isReadyState) exactly while started.
enum Kyv_engineState_e : int32_t {
    KYV_ENGINE_STATE_CREATED = 0,
    KYV_ENGINE_STATE_INITIALISED = 1,
    KYV_ENGINE_STATE_STARTED = 2,
    KYV_ENGINE_STATE_STOPPING = 3,
};

// "created", "initialised", "started", "stopping"; "unknown" otherwise.
inline const char* toString(Kyv_engineState_e state) {
    switch (state) {
        case KYV_ENGINE_STATE_CREATED: return "created";
        case KYV_ENGINE_STATE_INITIALISED: return "initialised";
        case KYV_ENGINE_STATE_STARTED: return "started";
        case KYV_ENGINE_STATE_STOPPING: return "stopping";
    }
    return "unknown";
}

}  // namespace kyv
