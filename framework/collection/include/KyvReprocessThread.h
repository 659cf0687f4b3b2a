// KyvReprocessThread: the thread where reprocess buffers and reprocess requests cross to the host.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "KyvBufferTypes.h"
#include "KyvCaptureFeatures.h"
#include "KyvCameraMetadata.h"
#include "KyvMessage.h"
#include "KyvPixelFrameData.h"
#include "KyvProcessThread.h"
#include "KyvRect.h"
#include "Kyv_CaptureRequest_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvInstanceIdentifierBase;
class KyvReprocess;
class KyvReprocessEngineIntf;
class KyvReprocessRequestBase;
class KyvStateMachineBase;
class KyvVendorData;

// Serialises all reprocess work of the engine: a state machine in the
// reprocess (4) or reprocess-final (6) state arrives as 'prsm' and goes to the
// builder (KyvReprocess); every request the builder queues comes back as
// 'repr' and is sent to the host (its frame queued into a host reprocess
// buffer, then onReprocessRequest), or, when reprocessing is not allowed or
// the state machine encodes its own picture, encoded here and handed to the
// host with onOutputBuffer. When a state machine's last final request has
// left, the snapshot management thread hears 'rfcp' for it.
//
// A request that cannot reach the host (no host buffer, a refused queue, a
// message that cannot be posted, missing frame data) fails its state machine
// (0x100) and counts as gone, so the state machine still completes. A request
// of a state machine being cancelled, or already ended cancelled, is neither
// sent nor encoded; a final one still counts as gone.
//
// Threads: the handlers run on this thread. getAvailableFrame,
// cancelOutputbuffersFrame and the posting operations may be called from any
// thread. mBufferLock guards every host-buffer operation, the output-buffer
// cleanup, mBufferSequence and the host's onReprocessRequest call; it is a
// leaf lock apart from the host call and the state machine's own locks taken
// under it (output frames). mQueuedLock guards the count of waiting 'prsm'
// messages, a leaf lock.
class KyvReprocessThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatProcessStateMachine = KyvFourCC("prsm");
    static constexpr uint32_t kWhatReprocessRequest = KyvFourCC("repr");
    // Quality and output type of the picture encoded here.
    static constexpr int32_t kSoftwareJpegQuality = 95;
    static constexpr int32_t kSoftwareJpegOutputType = 5;

    // engine: borrowed, may be null; it outlives the thread.
    KyvReprocessThread(KyvReprocessEngineIntf* engine, int32_t priority, bool reprocessAllowed);
    ~KyvReprocessThread() override;

    static const char* getVersion() { return "1.0.0"; }
    bool isReprocessAllowed() const { return mReprocAllow; }
    const sp<KyvReprocess>& getReprocess() const { return mReprocess; }

    // Engine thread: reprocessing of a camera opens and closes. 0; -19 without builder.
    int open(const std::string& cameraId);
    int close(const std::string& cameraId);

    // Any thread. A host reprocess buffer: 0, the host's status, -12 or -19.
    int dequeueBuffer(const std::string& cameraId, sp<KyvPixelFrameData>& out);
    // Any thread. Hands a filled host buffer back: 0, the host's status,
    // 0x80000008 (no image handle) or -19. The handle is cleared.
    int enqueueBuffer(const std::string& cameraId, const sp<KyvPixelFrameData>& frame);
    // Any thread. An internal buffer: 0 or -12.
    int allocateBuffer(const std::string& cameraId, sp<KyvPixelFrameData>& out, const Kyv_buffer2DParams_t& params);
    // Any thread (capture manager). An output buffer for a state machine;
    // null on failure. Without reprocessing hostBuffer is forced false.
    sp<KyvPixelFrameData> getAvailableFrame(const std::string& cameraId, const Kyv_buffer2DParams_t& params,
                                            bool& hostBuffer);
    // Any thread. Drops the state machine's output frames of every camera.
    void cancelOutputbuffersFrame(const sp<KyvStateMachineBase>& sm);

    // Any thread. 'prsm' at once.
    void postkWhatProcessStateMachine(const sp<KyvStateMachineBase>& sm);
    // Any thread (capture manager). A cancelled state machine whose 'prsm'
    // still waits in this thread's queue (behind another job's final
    // pictures, say) leaves it: that message will run nothing, and what its
    // pass would do for a cancelled state machine is done now (its output
    // frames dropped, 'rfcp' to the snapshot management thread). False when
    // no 'prsm' of it waits here (none was posted, or the handler took it).
    bool withdrawStateMachine(const sp<KyvStateMachineBase>& sm);
    // Any thread. 'repr' at once; 0, or the status of a post that failed.
    int postReprocessRequest(const sp<KyvReprocessRequestBase>& request);
    // This thread. Calls the host's onReprocessRequest under mBufferLock; 0 or -19.
    int postReprocessRequest(const std::string& cameraId, std::shared_ptr<KyvInstanceIdentifierBase> identifier,
                             int32_t priority, Kyv_reprocess_target_e target, Kyv_shotSlot_e slot,
                             const std::shared_ptr<KyvCameraMetadata>& result, const Kyv_CaptureRequest_t* request,
                             std::shared_ptr<KyvVendorData> vendorData);
    // This thread. Encodes the frame at quality 95, places the vendor data in
    // it and keeps the picture in jpeg and size; false (nothing kept) when
    // encoding fails.
    bool encodeSWJpeg(const sp<KyvPixelFrameData>& frame, const std::shared_ptr<KyvVendorData>& vendorData,
                      sp<KyvAdvBuffer>& jpeg, int32_t& size);
    // This thread. Hands an encoded picture to the host's onOutputBuffer.
    void sendSWJpeg(const sp<KyvAdvBuffer>& jpeg, int32_t size, const std::shared_ptr<KyvCameraMetadata>& result,
                    std::shared_ptr<KyvInstanceIdentifierBase> identifier,
                    const sp<KyvReprocessRequestBase>& request);
    // Any thread. 'rfcp' for the state machine on the snapshot management
    // thread; nothing for a null state machine. 0.
    int postToSnapshotMgr_ReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm);
    // Any thread. 'rccp' for the state machine on the snapshot management
    // thread; nothing for a null state machine. 0. The ring buffer thread
    // reports reprocess collections itself; this is the reprocess side's
    // way to the same message.
    int postToSnapshotMgr_ReprocessCollectionCompleted(const sp<KyvStateMachineBase>& sm);

    // Handlers (this thread).
    int handleProcessStateMachine(const sp<KyvStateMachineBase>& sm);
    int handleReprocessRequest(const sp<KyvReprocessRequestBase>& request);
    int handleSWJpegRequest(const sp<KyvReprocessRequestBase>& request);
    // This thread. A request that never reaches the host: its state machine
    // fails (0x100); a final request lowers the count; at a count of 0 or
    // less (for another request: at the first failure) the final completion
    // is posted.
    void dropLostRequest(const sp<KyvReprocessRequestBase>& request);

    void onMessageReceived(const sp<KyvMessage>& msg) override;
    // Any thread. As the base; the messages it drops wait for nothing any more.
    int deinit() override;

private:
    // Any thread. Takes one waiting 'prsm' of sm off the books; false when
    // none is left.
    bool takeQueued(const KyvStateMachineBase* sm);
    void recvReprocessRequest(const sp<KyvMessage>& msg);
    void recvkWhatProcessStateMachine(const sp<KyvMessage>& msg);
    // The request's final count step and, at 0 or less, the final completion.
    void finishRequest(const sp<KyvReprocessRequestBase>& request, const char* caller);
    // The software path's count step: true for a request that is not final
    // and for the final one that brings its state machine's count to 0 or less.
    static bool isLastOfItsRequests(const sp<KyvReprocessRequestBase>& request);
    // Stamps the next sequence number and the camera id; under mBufferLock.
    void stampBufferLocked(const std::string& cameraId, const sp<KyvPixelFrameData>& frame);

    KyvReprocessEngineIntf* const mEngine;  // borrowed
    const bool mReprocAllow;
    const sp<KyvReprocess> mReprocess;

    std::mutex mBufferLock;
    int32_t mBufferSequence = 1;  // under mBufferLock

    // 'prsm' messages in the queue per state machine (each message holds
    // its state machine alive). A leaf lock.
    std::mutex mQueuedLock;
    std::unordered_map<const KyvStateMachineBase*, int32_t> mQueued;  // under mQueuedLock
};

}  // namespace kyv
