// KyvReprocess: the reprocess builder: reprocess requests before the algorithms and the final JPEG request.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "KyvAlgorithmIds.h"
#include "KyvBufferTypes.h"
#include "KyvCameraMetadata.h"
#include "KyvPixelFrameData.h"
#include "KyvReprocessRequestBase.h"
#include "KyvStateMachineBase.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvReprocessEngineIntf;
class KyvReprocessThread;

// Owned by the reprocess thread; everything but getAvailableFrame runs there
// when a state machine is handed over ('prsm'):
// - in the reprocess state (4) every output frame becomes a request whose
//   result comes back to the framework (target KYV);
// - in the reprocess-final state (6) the master's key-stream output frames
//   become final JPEG requests (target APP) carrying the shot-status maker
//   note, and master and slave of one shot are settled.
// Built requests wait per camera id in a ready queue and are sent, oldest
// first, to the reprocess thread as 'repr'. A build that fails drops the
// requests it queued, fails the state machine (0x100) and completes it.
//
// Locks: mOpenLock guards mIsOpen; mQueueLock guards mReadyFramesQueue and is
// held across a whole build. Both are leaf locks apart from the state
// machine's own locks.
class KyvReprocess : public RefBase {
public:
    // One built request and its state machine, waiting to be sent.
    class Kyv_reprocRFrame_t : public RefBase {
    public:
        Kyv_reprocRFrame_t(sp<KyvStateMachineBase> sm, sp<KyvReprocessRequestBase> req)
            : stateMachine(std::move(sm)), request(std::move(req)) {}
        const sp<KyvStateMachineBase> stateMachine;
        const sp<KyvReprocessRequestBase> request;

    protected:
        ~Kyv_reprocRFrame_t() override = default;
    };

    // engine and thread are borrowed; the thread owns this builder.
    KyvReprocess(KyvReprocessEngineIntf* engine, KyvReprocessThread* thread);
    ~KyvReprocess() override;
    KyvReprocess(const KyvReprocess&) = delete;
    KyvReprocess& operator=(const KyvReprocess&) = delete;

    // Reprocessing opens (one flag for every camera id) / closes and drops
    // the camera's queued requests.
    void init(const std::string& cameraId);
    void deinit(const std::string& cameraId);
    bool isOpen() const;

    // Any thread. A host buffer (hostBuffer true) or an internal one; null
    // when closed, without configuration or when the buffer cannot be had.
    sp<KyvPixelFrameData> getAvailableFrame(const std::string& cameraId, const Kyv_buffer2DParams_t& params,
                                            bool& hostBuffer);

    // Reprocess thread. The state machine's pass through the builder; a status.
    int32_t processStateMachine(const sp<KyvStateMachineBase>& sm);
    // State 4: a request per output frame of the camera. 0, KYV_FAILED or
    // KYV_OBJECT_MISSING.
    int32_t addReprocessFrames(const std::string& cameraId, const sp<KyvStateMachineBase>& sm);
    sp<KyvReprocessRequestBase> constructReprocessRequest(const std::string& cameraId, int32_t unused,
                                                          const sp<KyvStateMachineBase>& sm);
    // State 6: a final request per output frame of the camera. 0, KYV_FAILED or
    // KYV_OBJECT_MISSING.
    int32_t addFrame(const std::string& cameraId, const sp<KyvStateMachineBase>& sm);
    // How the final request of a feature's picture is built: the plain
    // baseline, or with the edge and noise-reduction settings of the
    // stabilised merge, of either fusion, of super resolution or of super
    // night. kUnsupported for an id without a final picture (the chain-only
    // features and unknown ids). Any thread.
    enum class FinalKind {
        kUnsupported,
        kPlain,
        kPhotoSolid,
        kLowLightFusion,
        kSuperResolution,
        kPsCsFusion,
        kSuperNight,
    };
    static FinalKind finalReprocessKind(int32_t feature);
    // The final request of one frame: null without result or configuration,
    // or for a feature without a final picture.
    sp<KyvReprocessRequestBase> constructJpegRequest(int32_t unused, const sp<KyvStateMachineBase>& sm,
                                                     const std::shared_ptr<KyvCameraMetadata>& result,
                                                     const sp<KyvPixelFrameData>& frame);
    void configEdgeNRForFinalReproc(const sp<KyvStateMachineBase>& sm,
                                    KyvReprocessRequestBase::Kyv_reprocessBaselineConfig_t& baseline);
    void configPsCsFusionCPPReprocess(const sp<KyvStateMachineBase>& sm,
                                      KyvReprocessRequestBase::Kyv_reprocessBaselineConfig_t& baseline,
                                      KyvReprocessRequestBase::Kyv_reprocessAdditionalConfig_t& additional,
                                      bool post, const std::string& cameraId);
    void configLowLightFusionCPPReprocess(const sp<KyvStateMachineBase>& sm,
                                          KyvReprocessRequestBase::Kyv_reprocessBaselineConfig_t& baseline,
                                          KyvReprocessRequestBase::Kyv_reprocessAdditionalConfig_t& additional,
                                          bool post, const std::string& cameraId);
    // The image processor's table id of an algorithm (only stabilisation has one); 0 when none.
    uint64_t getAlgNameForVendorTag(Kyv_algorithms_e alg);

    // Sends the camera's queued requests, oldest first. 0, or 8 without thread.
    int32_t sendNextReprocessRequest(const std::string& cameraId);
    // Removes and returns the oldest pair of the camera; null when none.
    sp<Kyv_reprocRFrame_t> getReadyFrame(const std::string& cameraId);
    // The oldest request of the camera, left queued; null when none.
    sp<KyvReprocessRequestBase> getReprocessRequest(const std::string& cameraId);
    // Number of queued pairs of a camera.
    size_t getReadyCount(const std::string& cameraId);
    // Detail log: whether the camera has queued pairs.
    void DEBUG_print_queue_details(const std::string& cameraId);

private:
    // Fails the state machine after a build or send failure: drops what it
    // queued for cameraId, releases its output buffers when asked, 0x100 and
    // the final completion.
    void failStateMachine(const sp<KyvStateMachineBase>& sm, const std::string& cameraId, bool releaseOutputs,
                          const char* line);
    // Drops the pairs of the state machine queued for the camera; under
    // mQueueLock. Final requests among them give their count back.
    void dropQueuedLocked(const std::string& cameraId, const sp<KyvStateMachineBase>& sm);
    void postFinalCompleted(const sp<KyvStateMachineBase>& sm);

    KyvReprocessEngineIntf* const mEngine;  // borrowed
    KyvReprocessThread* const mThread;      // borrowed, the owner

    mutable std::mutex mOpenLock;
    int32_t mIsOpen = 0;  // under mOpenLock

    std::mutex mQueueLock;
    std::unordered_map<std::string, std::vector<sp<Kyv_reprocRFrame_t>>> mReadyFramesQueue;
};

}  // namespace kyv
