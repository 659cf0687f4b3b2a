// Test support for frame collection: a state machine whose filters the test sets, a filter that matches by time window and tag, and request builders.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvCaptureTestSupport.h"
#include "KyvFrameData.h"
#include "KyvRequestFilterBase.h"
#include "KyvSequence.h"
#include "KyvStateMachineBase.h"
#include "Kyv_request_t.h"

namespace kyv {
namespace test {

// A state machine reduced to what the ring reads: the filters the test
// gives it and a best-effort answer the test sets.
class CollectingStateMachine : public KyvStateMachineBase {
public:
    CollectingStateMachine(KyvSequence* sequence, int32_t instance, const char* name = "Collecting-State-Machine")
        : KyvStateMachineBase(1, instance, sequence, name, "01.00.000") {}

    void prepareRequestFilters() override {}
    bool bestEffortRequestRequired() override { return bestEffortWanted.load(); }

    void addFilter(const sp<KyvRequestFilterBase>& filter) { addRequestFilter(filter); }

    std::atomic<bool> bestEffortWanted{false};
};

// Matches a frame whose key timestamp lies in the request's window and,
// when the request carries a job id, whose capture result carries the
// request's tag. Records the timestamps it was offered (ring thread; read
// them once the ring is idle).
class WindowFilter : public KyvRequestFilterBase {
public:
    WindowFilter(KyvStateMachineBase* sm, bool dual = false, Kyv_skipPattern_e skip = KYV_SKIP_PATTERN_DEFAULT)
        : KyvRequestFilterBase(sm, nullptr, dual ? KYV_FILTER_DUAL : KYV_FILTER_NORMAL) {
        setDualCameraMode(dual);
        setSkipPattern(skip);
    }

    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override {
        const int64_t ts = frame->getData()->mTimestamp.load();
        {
            std::lock_guard<std::mutex> lock(mLock);
            mOffered.push_back(ts);
        }
        if (request->jobIdValid) {
            std::shared_ptr<KyvCameraMetadata> result = frame->getData()->getCaptureResult(request->cameraId);
            const int32_t tag = result ? result->getRequestTag() : -1;
            const uint32_t expected = (request->jobId & 0x7FFF0000u) | request->instanceId;
            if (tag == -1 || static_cast<uint32_t>(tag) != expected) return false;
        }
        return ts >= request->timeLower && ts <= request->timeUpper;
    }

    std::vector<int64_t> offered() {
        std::lock_guard<std::mutex> lock(mLock);
        return mOffered;
    }

protected:
    ~WindowFilter() override = default;

private:
    std::mutex mLock;
    std::vector<int64_t> mOffered;
};

// A request for numFrame frames of camera "0" within [lower, upper].
inline sp<Kyv_request_t> windowRequest(uint32_t id, int32_t numFrame, int64_t lower, int64_t upper,
                                       bool descending = false) {
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = id;
    request->numFrame = numFrame;
    request->numFramesToRequest = numFrame;
    request->cameraId = "0";
    request->timeLower = lower;
    request->timeUpper = upper;
    request->descendingSearch = descending;
    return request;
}

// The same, asking the host for numFrame new frames tagged for sm.
inline sp<Kyv_request_t> postFrameRequest(uint32_t id, int32_t numFrame, int64_t lower, int64_t upper,
                                          const KyvStateMachineBase& sm, bool fromStreaming = false) {
    sp<Kyv_request_t> request = windowRequest(id, numFrame, lower, upper);
    request->postFramesRequired = true;
    request->collectFromStreaming = fromStreaming;
    request->jobIdValid = request->instanceIdValid = true;
    request->jobId = static_cast<uint32_t>(sm.getInstanceIdentifier()->getJobId());
    request->instanceId = static_cast<uint16_t>(sm.getInstanceIdentifier()->getInstance());
    request->captureRequest = std::make_unique<Kyv_CaptureRequest_t>();
    request->captureRequest->jobIdValid = request->captureRequest->instanceIdValid = 1;
    request->captureRequest->jobId = request->jobId;
    request->captureRequest->instanceId = request->instanceId;
    return request;
}

// The timestamps a request collected, in order.
inline std::vector<int64_t> collected(const sp<Kyv_request_t>& request) {
    std::vector<int64_t> out;
    for (const auto& frame : request->frames) out.push_back(frame->mTimestamp.load());
    return out;
}

// A job (sequence) with no actions of its own, under a recording capture
// manager, for state machines built by the test.
struct CollectingJob {
    explicit CollectingJob(uint32_t jobId) {
        Kyv_sequenceParams_t params;
        params.jobId = jobId;
        sequence = sp<KyvSequence>::make(&manager, params, 0);
    }
    sp<CollectingStateMachine> makeStateMachine(int32_t instance) {
        auto sm = sp<CollectingStateMachine>::make(sequence.get(), instance);
        sm->setFrameCollectionState();
        return sm;
    }

    FakeCaptureManager manager;
    sp<KyvSequence> sequence;
};

}  // namespace test
}  // namespace kyv
