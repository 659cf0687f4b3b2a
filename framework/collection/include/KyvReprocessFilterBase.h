// KyvReprocessFilterBase: the reprocess requests of a state machine and how a reprocessed ring entry is matched to them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvRingBufferThread.h"
#include "Kyv_reprocess_request_t.h"

namespace kyv {

class KyvReprocessEngineIntf;
class KyvStateMachineBase;

// A state machine whose frames go through the host's reprocessing before its
// algorithms builds one filter per kind of frame it expects back. The ring
// buffer thread offers every reprocessed entry to the pending filters
// (matchReprocessSignature), adds matched entries to the request and reports
// the state machine's collection complete once checkReprocessFiltersCompleted
// holds.
//
// No lock: the filter is built and its requests updated on the state
// machine's threads before it is registered with the ring and after the
// ring's collection completed; in between only the ring thread uses it.
class KyvReprocessFilterBase {
public:
    using RingEntry = KyvRingBufferThread::Kyv_ringBuffer_entry_t;

    // stateMachine and engine are borrowed and outlive the filter; either may
    // be null (then requests cannot be built).
    KyvReprocessFilterBase(KyvStateMachineBase* stateMachine, KyvReprocessEngineIntf* engine, uint32_t filterType);
    virtual ~KyvReprocessFilterBase();
    KyvReprocessFilterBase(const KyvReprocessFilterBase&) = delete;
    KyvReprocessFilterBase& operator=(const KyvReprocessFilterBase&) = delete;

    // Append requests in order; 0.
    int32_t addReprocess(std::vector<std::shared_ptr<Kyv_reprocess_request_t>>& requests);
    int32_t addReprocess(std::shared_ptr<Kyv_reprocess_request_t> request);

    // A valid record for numFrames frames of cameraId; tagged: the frames must
    // carry the state machine's job and instance ids. ts is not kept: the
    // state machine names the expected timestamps later. Empty without engine.
    std::shared_ptr<Kyv_reprocess_request_t> constructSimpleRequest(std::string cameraId, bool tagged, int64_t ts,
                                                                     unsigned numFrames, bool checkEdge,
                                                                     unsigned char edge, bool checkNr,
                                                                     unsigned char nr);

    // Ring thread. Whether the entry is one the request waits for.
    virtual bool matchReprocessSignature(std::shared_ptr<Kyv_reprocess_request_t> request,
                                         std::shared_ptr<RingEntry>& entry);

    // Camera id, tag, edge and noise-reduction modes, timestamp, in this order.
    bool matchSimpleRequest(const std::shared_ptr<Kyv_reprocess_request_t>& request,
                            const std::shared_ptr<RingEntry>& entry);
    bool matchReprocessCameraId(const std::shared_ptr<Kyv_reprocess_request_t>& request,
                                const std::shared_ptr<RingEntry>& entry);
    bool matchReprocessTag(const std::shared_ptr<Kyv_reprocess_request_t>& request,
                           const std::shared_ptr<RingEntry>& entry);
    bool matchReprocessAlgorithms(const std::shared_ptr<Kyv_reprocess_request_t>& request,
                                  const std::shared_ptr<RingEntry>& entry);
    bool matchReprocessTimestamp(const std::shared_ptr<Kyv_reprocess_request_t>& request,
                                 const std::shared_ptr<RingEntry>& entry);

    // True when every request is completed (also with none).
    bool checkReprocessFiltersCompleted();
    // True when no request holds a frame set (also with none).
    bool areReprocessFiltersFramesEmpty();
    // The frame sets of all requests, request by request.
    std::vector<Kyv_reprocess_request_frameSet_t> getAllFrames();

    const std::vector<std::shared_ptr<Kyv_reprocess_request_t>>& getRequests() const { return mRequests; }
    uint32_t getFilterType() const { return mFilterType; }
    KyvStateMachineBase* getStateMachine() const { return mStateMachine; }

private:
    // The first checks every single test shares; false with the test's line.
    static bool checkRequestAndEntry(const char* test, const std::shared_ptr<Kyv_reprocess_request_t>& request,
                                     const std::shared_ptr<RingEntry>& entry);

    KyvStateMachineBase* const mStateMachine;  // borrowed
    const uint32_t mFilterType;
    KyvReprocessEngineIntf* const mEngine;  // borrowed
    std::vector<std::shared_ptr<Kyv_reprocess_request_t>> mRequests;
};

}  // namespace kyv
