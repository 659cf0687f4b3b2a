// KyvRequestFilterBase: base of the request filters through which a state machine states the frames it needs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KyvCameraMetadata.h"
#include "KyvRange.h"
#include "KyvStreamTypes.h"
#include "Kyv_CaptureRequest_t.h"
#include "Kyv_StateMachine_config_t.h"
#include "Kyv_TEvent_t.h"
#include "Kyv_customAsfWnr_t.h"
#include "Kyv_request_t.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvConfig;
class KyvFrameData;
struct KyvFrameData_t;
class KyvStateMachineBase;

// Filter ids; a state machine names its filter with one of them.
enum Kyv_requestFilterId_e : uint32_t {
    KYV_FILTER_NORMAL = 1,
    KYV_FILTER_HDR = 2,
    KYV_FILTER_FLASH = 4,
    KYV_FILTER_BEST_EFFORT = 8,
    KYV_FILTER_DUAL = 16,
    KYV_FILTER_LOW_LIGHT_FRAME_STACK = 32,
    KYV_FILTER_BEST_SHOT = 64,
    KYV_FILTER_DEPTH_RENDER = 128,
    KYV_FILTER_RED_EYE = 256,
    KYV_FILTER_ENHANCE_NORMAL = 512,
    KYV_FILTER_ON_DEMAND = 1024,
    KYV_FILTER_ZODARIZE = 2048,
    KYV_FILTER_SUPER_RESOLUTION = 4096,
    KYV_FILTER_DISPLAY_FLASH = 8192,
    KYV_FILTER_ZSL_DEPTH_RENDER = 16384,
    KYV_FILTER_AUTO_CAPTURE = 32768,
    KYV_FILTER_SUPER_NIGHT = 65536,
    KYV_FILTER_BLINK_AVOIDANCE = 131072,
};

// A state machine's statement of the frames it needs: a list of request
// records, the matching criteria frames are tested against, and the
// builders of the common request kinds. Feature filters derive from it,
// build their requests in constructRequest and override matchFilterSignature
// where they match differently.
//
// Threads: built and filled on the thread that prepares its state machine
// (snapshot management thread), then used by the ring buffer thread while
// the state machine collects, and read by the state machine after the ring
// reported collection complete. It takes no lock of its own; the
// configuration and the state machine's identifier lock themselves.
class KyvRequestFilterBase : public RefBase {
public:
    using Kyv_request_t = ::kyv::Kyv_request_t;

    enum AntibandingMode_e : int32_t {
        KYV_ANTIBANDING_NONE = 0,
        KYV_ANTIBANDING_50HZ = 1,  // flicker period 10,000,000 ns
        KYV_ANTIBANDING_60HZ = 2,  // flicker period 8,333,333.333 ns
    };

    // stateMachine: the owner, borrowed (it owns this filter); null in
    // isolated use. config: the engine's configuration; empty when the engine
    // or its configuration is missing, and every builder then builds nothing.
    KyvRequestFilterBase(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config, uint32_t filterId);
    // A filter without owner and configuration: it holds what addRequest gives it.
    explicit KyvRequestFilterBase(uint32_t filterId) : KyvRequestFilterBase(nullptr, nullptr, filterId) {}
    KyvRequestFilterBase(const KyvRequestFilterBase&) = delete;
    KyvRequestFilterBase& operator=(const KyvRequestFilterBase&) = delete;

    // Builders of the feature filters; the base adds nothing and answers 0.
    virtual int32_t constructRequest();
    virtual int32_t constructRequest(std::shared_ptr<KyvCameraMetadata> metadata);
    // Ring buffer thread. Whether the frame serves the request: the capture
    // result of the request's camera passes matchSimpleRequest, tag included.
    virtual bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame);

    // ---- Requests.
    int32_t addRequest(const std::vector<sp<Kyv_request_t>>& requests);
    int32_t addRequest(const sp<Kyv_request_t>& request);
    const std::vector<sp<Kyv_request_t>>& getRequests() const { return mRequests; }
    // First request of that id; null when none.
    sp<Kyv_request_t> getRequest(uint32_t id) const;
    Kyv_CaptureRequest_t* getCaptureRequest(uint32_t id) const;
    // True when every request is completed (also without requests); logs the
    // state of the requests up to the first one that is not.
    bool checkRequestsFiltersCompleted() const;
    // The text checkRequestsFiltersCompleted logs.
    std::string describeCompletion() const;
    // True when no request holds a frame.
    bool areRequestFiltersFramesEmpty() const;

    // ---- Identity.
    uint32_t getFilterId() const { return mFilterId; }
    KyvStateMachineBase* getStateMachine() const { return mStateMachine; }
    Kyv_skipPattern_e getSkipPattern() const { return mSkipPattern; }
    bool isDualCameraMode() const { return mDualCameraMode; }

    // ---- Matching (ring buffer thread). Each takes a borrowed metadata that
    // may be null.
    bool matchSimpleRequest(const sp<Kyv_request_t>& request, const KyvCameraMetadata* result, bool checkTag);
    bool matchTimeStampRange(const sp<Kyv_request_t>& request, const KyvCameraMetadata* result);
    bool matchAFRequest_focusState(const KyvCameraMetadata* result);
    bool matchAFRequest_lensNotMoving(const KyvCameraMetadata* result);
    bool matchAFRequest_locked(const KyvCameraMetadata* result);
    bool matchAERequest_converged(const KyvCameraMetadata* result);
    bool matchAERequest_locked(const KyvCameraMetadata* result);
    bool matchEdgeAndNoiseReduction(const std::string& cameraId, const KyvCameraMetadata* result);
    bool isEdgeAndNoiseReductionApplied(const std::string& cameraId, const KyvCameraMetadata* result);
    bool getEdgeNoiseReductionMode(const KyvCameraMetadata* result, uint8_t& edge, uint8_t& nr);
    // The frame tag of metadata carries this request's job id (bits 16..30,
    // not shifted) and instance id (bits 0..15); an untagged frame never matches.
    bool matchRequestTag(const sp<Kyv_request_t>& request, const KyvCameraMetadata* metadata);
    bool passiveFocusedGranted(uint8_t afState);
    // The request metadata asked for exactly the sensitivity and exposure time
    // of the request's capture request.
    bool matchAERequest_bracketing(const sp<Kyv_request_t>& request, const KyvCameraMetadata* requestMetadata,
                                   const KyvCameraMetadata* result);
    bool isEVCompModeValid(const KyvCameraMetadata* metadata);

    // ---- Exposure readout: the frame's exposure from its capture result and
    // the camera's limits from the session camera's characteristics.
    bool cameraCaptureResult_getExpValue(const KyvCameraMetadata* result, float gainPerIso, Kyv_expInfo& exposure,
                                         Kyv_expInfo& limits);

    // ---- Builders.
    static std::unique_ptr<Kyv_CaptureRequest_t> createCameraMetadata();
    sp<Kyv_request_t> constructPostTouchRequest(const std::string& cameraId, uint32_t numFrames, uint32_t id,
                                                Kyv_range64_t window, bool hqEdge, bool hqNoiseReduction,
                                                bool afLock, bool aeLock, bool awbLock, bool tagged,
                                                bool postFramesRequired, bool collectFromStreaming);
    sp<Kyv_request_t> constructBracketingRequest(uint32_t id, Kyv_range64_t window, Kyv_expInfo exposure,
                                                 float isoPerGain, uint32_t numFrames);
    // Applies one camera's image-processor table override to a capture
    // request: an enabled ASF override with index 1 or more forces the edge
    // mode to HIGH_QUALITY and sets the ASF index and table; the same for WNR
    // with the noise-reduction mode. caller names the builder in the lines.
    static void applyCustomAsfWnr(const char* caller, Kyv_CaptureRequest_t& capture,
                                  const Kyv_customAsfWnr_t& overrides);
    // Sets fast capture on the request's capture request when the key
    // camera's characteristics list it as available.
    void setFastCaptureIfAvailable(Kyv_request_t& request);
    // Now, in the key camera's timestamp base; 0 without a configuration.
    int64_t getCurrentTimeNanos();

    // With filter debugging: the collected frames of every request.
    void DEBUG_filterRequestFrames() const;

protected:
    ~KyvRequestFilterBase() override;

    // One value of metadata (the first of an array entry); false when the
    // metadata is null or the value unreadable.
    template <typename T>
    static bool readMetadata(const KyvCameraMetadata* metadata, uint32_t tag, T& out) {
        if (metadata == nullptr) return false;
        const int rc = metadata->get<T>(tag, out);
        return rc == KYV_METADATA_OK || rc == KYV_METADATA_ARRAY_ENTRY;
    }

    // The checks a filter over frame pairs of two cameras makes first, each
    // refusal logged under tag as "matchFilterSignature": a valid request, a
    // frame record with data, and capture requests and results of exactly
    // two cameras. The record's data, or null when refused. A missing or
    // incomplete frame record is logged at framePriority (an Android log
    // priority). Whether every capture result is present is the caller's
    // test (matchPairResults), made where its filter makes it.
    static sp<KyvFrameData_t> matchFramePair(const char* tag, const sp<Kyv_request_t>& request,
                                             const sp<KyvFrameData>& frame, int framePriority);
    // Every capture result of the pair record data present; else false with
    // "[cameraId] result metadata NULL" under tag at framePriority, as
    // "matchFilterSignature".
    static bool matchPairResults(const char* tag, const sp<Kyv_request_t>& request, const sp<KyvFrameData_t>& data,
                                 int framePriority);

    // The base match without its trace line: the capture result the frame
    // record holds for the request's camera (null when it has none) through
    // matchSimpleRequest, tag included. For the filters that match streamed
    // frames this way under their own name.
    bool matchStreamedFrame(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame);

    const std::shared_ptr<KyvConfig>& getConfig() const { return mConfig; }
    // The owner's copy of the state-machine section (the configuration's
    // without an owner); empty without configuration or section.
    std::shared_ptr<Kyv_StateMachine_config_t> getStateMachineConfig() const;
    // The job's touch-down and touch-up events; both zero without a sequence.
    std::pair<Kyv_TEvent_t, Kyv_TEvent_t> getTouchEvents() const;
    // The owner's job id and instance id; false (both 0) without an owner.
    bool getTagIds(uint32_t& jobId, uint16_t& instanceId) const;
    // The owner's name, "" without one.
    std::string getStateMachineName() const;
    // The configuration's key stream; "" without a configuration.
    std::string getKeyStream() const;
    // True when the scene classifier overrides the scene to DEPTH and the
    // streams run in zero-shutter-lag mode.
    bool isDepthSceneInZsl() const;
    void setSkipPattern(Kyv_skipPattern_e pattern) { mSkipPattern = pattern; }
    void setDualCameraMode(bool dual) { mDualCameraMode = dual; }

private:
    KyvStateMachineBase* const mStateMachine;
    const uint32_t mFilterId;
    const std::shared_ptr<KyvConfig> mConfig;
    Kyv_skipPattern_e mSkipPattern = KYV_SKIP_PATTERN_DEFAULT;
    bool mDualCameraMode = false;
    std::vector<sp<Kyv_request_t>> mRequests;
};

}  // namespace kyv
