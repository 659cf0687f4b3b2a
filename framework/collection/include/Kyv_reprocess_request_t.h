// Kyv_reprocess_request_t: what a reprocess filter expects back from the host's reprocessing, and the frames that came.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "KyvCameraMetadata.h"
#include "KyvPixelFrameData.h"
#include "KyvRingBufferThread.h"
#include "StrongPointer.h"

namespace kyv {

// One reprocessed frame: the ring entry's full frame and metadata. The record
// holds its own references, so the ring may drop the entry afterwards.
struct Kyv_reprocess_request_frameSet_t {
    sp<KyvPixelFrameData> fullFrame;
    std::shared_ptr<KyvCameraMetadata> requestMetadata;
    std::shared_ptr<KyvCameraMetadata> resultMetadata;
};

// Built by a reprocess filter on the thread that prepares its state machine,
// then read and filled only by the ring buffer thread while it collects, and
// read again by the state machine's thread once collection completed: no lock.
struct Kyv_reprocess_request_t {
    using RingEntry = KyvRingBufferThread::Kyv_ringBuffer_entry_t;

    bool valid = false;      // invalid records match nothing
    std::string cameraId;    // the camera the frames must come from
    int32_t filterType = 0;  // type of the filter that built the record
    int32_t numFrame = 0;    // frames to collect
    bool completed = false;  // frameSets holds numFrame or more; never cleared
    bool jobIdValid = false;
    uint32_t jobId = 0;  // compared with the tag's bits 16..30, not shifted
    bool instanceIdValid = false;
    uint16_t instanceId = 0;          // the tag's bits 0..15
    std::list<int64_t> timestamps;    // expected timestamps; empty: any
    int32_t frameType = 2;            // logged only
    int32_t colorSpace = 1;           // logged only
    bool checkEdge = false;
    uint8_t edge = 0;
    bool checkNr = false;
    uint8_t nr = 0;
    std::vector<Kyv_reprocess_request_frameSet_t> frameSets;  // arrival order

    // Appends a frame set of the entry's full frame and metadata (a null
    // entry adds nothing; the same entry twice adds two), then checks completion.
    void addFrame(const std::shared_ptr<RingEntry>& entry);
    // completed = true once frameSets holds numFrame or more.
    void checkSetCompleted();
    bool isCompleted() const;
    // True when a frame set's full frame has that timestamp.
    bool findFrame(int64_t timestamp) const;
    std::vector<Kyv_reprocess_request_frameSet_t>& getFrameSet() { return frameSets; }
    int32_t getFilterType() const { return filterType; }
    void DEBUG_logInfo() const;
};

}  // namespace kyv
