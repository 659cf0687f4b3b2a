// Kyv_streamState_e: the states of a camera stream in the ring buffer and their names.
#pragma once

#include <cstdint>

namespace kyv {

// closed --open--> open; close erases the stream (closed again), the ring's
// deinit resets every stream to closed. Frames, previews and capture results
// are taken only while open.
enum Kyv_streamState_e : uint32_t {
    KYV_STREAM_STATE_CLOSED = 0,
    KYV_STREAM_STATE_OPEN = 1,
};

// "closed", "open"; "unknown" otherwise.
inline const char* toString(Kyv_streamState_e state) {
    switch (state) {
        case KYV_STREAM_STATE_CLOSED: return "closed";
        case KYV_STREAM_STATE_OPEN: return "open";
    }
    return "unknown";
}

}  // namespace kyv
