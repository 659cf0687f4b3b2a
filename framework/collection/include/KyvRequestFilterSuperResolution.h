// KyvRequestFilterSuperResolution: the super-resolution burst: streamed ZSL-cropped frames or a tagged stack, the sharpest of them kept.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>

#include "KyvRequestFilterBase.h"
#include "KyvSuperResolutionSmIntf.h"

namespace kyv {

// One request of frames for multi-frame super resolution, collected either
// from the stream after the touch-up (frames whose capture request had the
// image processor's ZSL crop on) or as a stack of new frames tagged for the
// job, exposure and white balance locked, with the ZSL crop or the whole
// active array as crop. The request ranks the frames it examines by the
// sharpness its state machine computes (KyvSuperResolutionSmIntf) and keeps
// the sharpest "min-merge-frames" of them; it completes early once the
// kept frames are uniformly sharp. The first matched frame's exposure goes
// to the state machine.
//
// Threads: built on the thread that prepares the state machine; matched,
// ranked and completed on the ring buffer thread only.
class KyvRequestFilterSuperResolution : public KyvRequestFilterBase {
public:
    static constexpr int64_t kPostTouchDelayNs = 66000000;
    static constexpr int64_t kStreamingWindowNs = 2000000000;
    static constexpr int64_t kStackedNsPerFrame = 80000000;
    static constexpr int64_t kStackedWindowNs = 1200000000;
    static constexpr uint8_t kZslCropLevel = 2;

    using ScoreMap = std::unordered_map<int64_t, double>;

    // A request that keeps its sharpest frames.
    struct Kyv_SR_request_t : public Kyv_request_t {
        int32_t minRequiredFrames = 0;                   // frames the request keeps
        std::shared_ptr<ScoreMap> mSharpnessScoreMap;    // the kept frames: timestamp -> sharpness
        ScoreMap discardedScores;                        // frames examined and not kept
        int32_t mCheckedFrameCount = 0;                  // frames examined
        bool mFullySatisfied = false;                    // the kept frames are uniformly sharp
        int64_t minSharpnessTs = 0;                      // the least sharp kept frame
        double minSharpness = std::numeric_limits<double>::max();

        Kyv_SR_request_t();

        // Completed once numFrame frames were examined with minRequiredFrames
        // kept, or once the kept frames are uniformly sharp.
        void checkCompleted() override;
        // True when the frame (it needs a full frame of cameraId) enters the
        // kept set. stateMachine must be a KyvSuperResolutionSmIntf; a frame
        // already examined or whose sharpness fails is refused uncounted.
        bool preCheck(const sp<KyvFrameData_t>& frame, const sp<KyvStateMachineBase>& stateMachine) override;
        // The ranking step for a frame of that timestamp and sharpness; true
        // when it is kept (the least sharp kept frame then may leave frames).
        bool handleSharpnessScores(int64_t ts, double sharpness, float ratioThreshold);
        // Drops the first collected frame of that key timestamp.
        void removeFrame(int64_t ts);

    protected:
        ~Kyv_SR_request_t() override = default;
    };

    // stateMachine: the owner; it must implement KyvSuperResolutionSmIntf
    // for the requests to rank frames and for the exposure to be handed over.
    KyvRequestFilterSuperResolution(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                    uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. Decides the collection and adds its one
    // request; 0, also when none could be built.
    int32_t constructRequest() override;
    // streamingCapture := "streaming-capture-enable" and not a long-exposure scene.
    void initStreamingCaptureType();
    // True when "streaming-cap-exposure-threshold-ns" is positive and the
    // job's manual exposure time exceeds it.
    bool isLongExposureScene();
    // Null, with a line, without configuration.
    sp<Kyv_request_t> constructPostSRRequest();
    sp<Kyv_request_t> constructStackedPostFrameRequest(uint32_t requestId);

    // Ring buffer thread. Streaming: an untagged result of the request's
    // camera matching the request, whose capture request had the ZSL crop
    // on. Host capture: the job's tag. The first match hands its exposure
    // to the state machine.
    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;
    // Whether the capture request carried the ZSL-crop enable tag set to 1.
    bool matchZslCrop(const KyvCameraMetadata* requestMetadata);
    // Hands the result's effective ISO and exposure time to the state machine.
    void updateRequestConfig(std::shared_ptr<KyvCameraMetadata> captureResult);

    bool isStreamingCapture() const { return mStreamingCapture; }
    bool areFrameParamsUpdated() const { return mFrameParamsUpdated; }

protected:
    ~KyvRequestFilterSuperResolution() override = default;

private:
    // A request record with the kept-set fields the state machine gives.
    sp<Kyv_SR_request_t> newRequest();
    KyvSuperResolutionSmIntf* srStateMachine() const;

    bool mStreamingCapture = false;
    bool mFrameParamsUpdated = false;
};

}  // namespace kyv
