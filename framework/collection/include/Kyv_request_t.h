// Kyv_request_t: one group of frames a request filter asks for, with the frames collected for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvFrameData.h"
#include "Kyv_CaptureRequest_t.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvStateMachineBase;

// A request record: a time window, a frame count, the AF/AE conditions a
// frame's capture result must meet, a tag, and, when the frames must be
// captured anew, the capture request for the host.
//
// Built complete by one builder on the thread that prepares the state
// machine, then changed only by the ring buffer thread while it collects
// (addFrameToRequest), and read by the state machine after collection. It
// takes no lock: the hand-over between those threads orders the accesses.
// Collected frames are private deep copies of the ring's records.
struct Kyv_request_t : public RefBase {
    Kyv_request_t() = default;
    Kyv_request_t(const Kyv_request_t&) = delete;
    Kyv_request_t& operator=(const Kyv_request_t&) = delete;

    bool valid = false;                  // built completely; an invalid record matches nothing
    bool completed = false;              // has enough frames; never cleared
    bool descendingSearch = false;       // the ring is scanned newest first
    bool postFramesRequired = false;     // frames come from new captures
    bool completeWithoutFrames = false;  // counts as completed whatever its frames
    bool collectFromStreaming = false;   // frames come from the stream as it reaches the ring
    bool collectFromReserve = false;     // the frame comes from the ring's reserve cache
    uint32_t id = 0;                     // request id within its filter
    int32_t numFrame = 0;                // frames the record needs
    int32_t numFramesToRequest = 0;      // frames to ask the host for
    std::string cameraId;                // camera whose frames the record takes
    bool jobIdValid = false;
    uint32_t jobId = 0;                  // compared with bits 16..30 of a frame tag (not shifted)
    bool instanceIdValid = false;
    uint16_t instanceId = 0;             // compared with bits 0..15 of a frame tag
    int64_t timeLower = -1;              // ns; window of acceptable sensor timestamps
    int64_t timeUpper = -1;
    int32_t frameType = 0;
    bool afFocused = false;
    bool afLensNotMoving = false;
    bool afLock = false;
    bool aeConverged = false;
    bool aeLock = false;
    int64_t reserveTimestamp = -1;       // reserve-cache frame of an auto-capture request
    std::unique_ptr<Kyv_CaptureRequest_t> captureRequest;  // may be null
    std::vector<sp<KyvFrameData_t>> frames;                // collected frames, private copies

    // Ring buffer thread. Sets completed once frames holds numFrame frames or
    // the record completes without frames.
    virtual void checkCompleted();
    // Ring buffer thread. Whether a matched frame may be added; the base
    // accepts every frame.
    virtual bool preCheck(const sp<KyvFrameData_t>& frame, const sp<KyvStateMachineBase>& stateMachine);

    // Ring buffer thread. Adds a frame the ring matched to this record (after
    // preCheck) and tells the state machine.
    void addFrameToRequest(const sp<KyvFrameData_t>& frame, const sp<KyvStateMachineBase>& stateMachine);
    // Ring buffer thread. Appends a private copy unless a frame of the same key
    // timestamp is held already, then checkCompleted.
    void addFrame(const sp<KyvFrameData_t>& frame);
    // Ring buffer thread. The same for a state machine whose frames are cached
    // while they stream in: the copy is handed to a caching front of its own,
    // kept by the state machine. A record with an empty full-frame entry is
    // not added.
    void addFrameForCache(const sp<KyvFrameData_t>& frame, const sp<KyvStateMachineBase>& stateMachine);

    // Any thread that owns the record at the moment (see above). Raises ts to
    // the newest sensor timestamp of a collected frame captured for a tagged
    // request (its request metadata for cameraId carries a tag other than -1);
    // ts stays as it is without such a frame.
    void getLatestTaggedResultTimeStamp(int64_t& ts) const;

    // Three debug lines describing the record (filter debugging).
    void DEBUG_logInfo() const;
    // One debug line per collected frame (filter debugging).
    void DEBUG_requestFrames() const;

protected:
    ~Kyv_request_t() override;
};

}  // namespace kyv
