// KyvReprocessThread: host reprocess buffers, the host and software-JPEG paths of a request, and its messages.
#include "KyvReprocessThread.h"

#include <cinttypes>
#include <cstring>
#include <utility>
#include <vector>

#include "KyvAbstractServicesIntf.h"
#include "KyvCaptureMgrEvents.h"
#include "KyvClock.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvJpegVendorData.h"
#include "KyvMessage.h"
#include "KyvReprocess.h"
#include "KyvReprocessEngineIntf.h"
#include "KyvReprocessRequestBase.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "KyvUtils.h"
#include "KyvVendorData.h"

// Takes reprocess work from a message queue and carries each request either to the host or through
// a software JPEG encoder. State machine messages go to the KyvReprocess object, while request
// messages choose their path by what the engine allows and what the state machine wants. On the
// host path the input buffer is queued first and the request follows; on the software path the
// encoded picture goes straight to the host's output call. Both paths count down the state
// machine's final requests and tell the snapshot manager when the last one is gone. mBufferLock
// guards buffer traffic with the host, and mQueuedLock guards the count of waiting state machines.
#define LOG_TAG "KyvReprocessThread"
#include "KyvLog.h"

namespace kyv {

namespace {
// Bit of gKyvLogDD that turns on the queueing time log in handleReprocessRequest.
constexpr uint32_t kProfilerMask = 0x400000;
// The posting and the receiving side must use the same key, or the receiver finds no object in the
// message.
constexpr const char* kStateMachineKey = "state_machine";
constexpr const char* kRequestKey = "request";
// Android status values of this thread.
constexpr int kStatusMissingObject = static_cast<int>(0x80000008u);
// Negative as an int and thus non-zero, which is what the callers here test for.
constexpr int kStatusNoHostBuffer = static_cast<int>(0x80000002u);

// The monotonic clock does not jump when the wall clock is set, so differences between two calls
// are usable as durations. systemTime counts nanoseconds, hence the division.
int64_t nowMs() { return systemTime(SYSTEM_TIME_MONOTONIC) / 1000000; }

// A state machine being cancelled, one that already ended cancelled (the
// capture manager may clean it up while its requests still wait here), or
// one that failed (a request of it was lost; its failure was its last
// report): its requests never reach the host.
bool reprocessThreadIsCancelled(const sp<KyvStateMachineBase>& sm) {
    // The state covers a cancel in progress, the sent events one that is already over. A null
    // state machine gives false, so a caller that needs one has to test for it separately, as
    // handleSWJpegRequest does.
    return sm && (sm->core().getState() == KYV_SM_STATE_CANCEL ||
                  (sm->core().getSentEvents() & (KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT |
                                                 KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT)) != 0);
}

}  // namespace

// The engine is held as a plain pointer and only tested for null before use, so it has to outlive
// this thread. The reprocess permission is given here and chooses between host and local handling
// further down.
KyvReprocessThread::KyvReprocessThread(KyvReprocessEngineIntf* engine, int32_t priority, bool reprocessAllowed)
    : KyvProcessThread("KyvReprocessThread", priority), mEngine(engine), mReprocAllow(reprocessAllowed),
      mReprocess(sp<KyvReprocess>::make(engine, this)) {}

KyvReprocessThread::~KyvReprocessThread() = default;

// Only prepares the KyvReprocess object for the camera; it does not start the message thread.
int KyvReprocessThread::open(const std::string& cameraId) {
    if (!mReprocess) {
        KYV_LOGE("%s: Reprocess NULL", "open");
        return KYV_ERR_NOT_OPEN;
    }
    mReprocess->init(cameraId);
    return KYV_OK;
}

// Reports success even without a KyvReprocess object, as there is then nothing to release.
int KyvReprocessThread::close(const std::string& cameraId) {
    if (mReprocess) mReprocess->deinit(cameraId);
    return KYV_OK;
}

// ---------------------------------------------------------------- buffers

void KyvReprocessThread::stampBufferLocked(const std::string& cameraId, const sp<KyvPixelFrameData>& frame) {
    frame->setCameraId(cameraId);
    // The caller must hold mBufferLock: the counter has no protection of its own, and two threads
    // could otherwise hand out the same id. Host buffers and heap buffers draw from the same
    // sequence.
    frame->setBufferId(mBufferSequence++);
}

// Fetches an empty input buffer from the host and stamps it. out is written only on success, so a
// failed call leaves the caller's pointer as it was.
int KyvReprocessThread::dequeueBuffer(const std::string& cameraId, sp<KyvPixelFrameData>& out) {
    constexpr const char* kName = "dequeueBuffer";
    // Held across the host call as well. The mutex is not recursive, so the host must not call
    // back on the same thread into a method that takes it.
    std::lock_guard<std::mutex> lock(mBufferLock);
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing KYV engine", kName);
        return KYV_ERR_NOT_OPEN;
    }
    KyvAbstractServicesIntf* host = mEngine->getHost();
    if (host == nullptr) {
        KYV_LOGE("%s: missing KYV abstract layer", kName);
        return KYV_ERR_NOT_OPEN;
    }
    const int64_t start = nowMs();
    sp<KyvPixelFrameData> frame;
    const int32_t status = host->dequeueReprocessBuffer(cameraId, &frame);
    if (status != 0) {
        KYV_LOGE("%s: [%s] unable to dequeue buffer", kName, cameraId.c_str());
        return status;
    }
    // A zero status alone is not enough: the host may report success and still deliver no frame.
    if (!frame) {
        KYV_LOGE("%s: out of memory for pixel frame data", kName);
        return KYV_ERR_NO_MEMORY;
    }
    stampBufferLocked(cameraId, frame);
    out = frame;
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: Profiler time = %" PRId64 " ms", "MEM dequeueBuffer", nowMs() - start);
    return KYV_OK;
}

// Like dequeueBuffer, but with memory from the heap, so it needs neither engine nor host.
int KyvReprocessThread::allocateBuffer(const std::string& cameraId, sp<KyvPixelFrameData>& out,
                                       const Kyv_buffer2DParams_t& params) {
    constexpr const char* kName = "allocateBuffer";
    std::lock_guard<std::mutex> lock(mBufferLock);
    const int64_t start = nowMs();
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, params);
    if (!frame) {
        KYV_LOGE("%s: out of memory for pixel frame data", kName);
        return KYV_ERR_NO_MEMORY;
    }
    stampBufferLocked(cameraId, frame);
    out = frame;
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] MEM allocated reprocess buffer", kName, cameraId.c_str());
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: Profiler time = %" PRId64 " ms", "MEM allocateBuffer: ", nowMs() - start);
    return KYV_OK;
}

sp<KyvPixelFrameData> KyvReprocessThread::getAvailableFrame(const std::string& cameraId,
                                                            const Kyv_buffer2DParams_t& params, bool& hostBuffer) {
    if (!mReprocess) {
        KYV_LOGE("%s: Reprocess nullptr", "getAvailableFrame");
        return nullptr;
    }
    // With reprocessing allowed, KyvReprocess picks the frame and fills in hostBuffer to say where
    // it came from.
    if (mReprocAllow) return mReprocess->getAvailableFrame(cameraId, params, hostBuffer);
    // Without reprocessing, each call creates a fresh local frame and reports it as not the
    // host's. It gets a camera id but no number from the buffer sequence, and the result is null
    // if creation fails.
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_OUTPUT, params);
    if (frame) frame->setCameraId(cameraId);
    hostBuffer = false;
    return frame;
}

// Hands a filled buffer to the host as reprocess input. It works only for a frame that still
// carries a native image handle, which a plain heap copy has to get by way of dequeueBuffer and
// copyBuffers.
int KyvReprocessThread::enqueueBuffer(const std::string& cameraId, const sp<KyvPixelFrameData>& frame) {
    constexpr const char* kName = "enqueueBuffer";
    std::lock_guard<std::mutex> lock(mBufferLock);
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing KYV engine", kName);
        return KYV_ERR_NOT_OPEN;
    }
    KyvAbstractServicesIntf* host = mEngine->getHost();
    if (host == nullptr) {
        KYV_LOGE("%s: missing KYV abstract layer", kName);
        return KYV_ERR_NOT_OPEN;
    }
    if (!frame) {
        KYV_LOGE("%s: missing buffer", kName);
        return KYV_ERR_NOT_OPEN;
    }
    // Has to come before queueing, since the host may read the pixels as soon as it has the
    // buffer.
    frame->downsampleChromaIfNeeded();
    if (frame->getNativeImageHandle() == nullptr) {
        KYV_LOGE("%s: [%s] Error: null Image obj!", kName, cameraId.c_str());
        return kStatusMissingObject;
    }
    const int32_t status = host->queueReprocessBuffer(cameraId, frame.get());
    // Cleared whether or not the host took the buffer, so the frame no longer refers to the image.
    // A second enqueue of the same frame ends at the handle test above with kStatusMissingObject.
    frame->setNativeImageHandle(nullptr);
    if (status != 0) {
        KYV_LOGE("%s: [%s] Error: queue reprocess buffer, res=%d", kName, cameraId.c_str(), status);
        return status;
    }
    return KYV_OK;
}

// Clears the state machine's output frames for every configured camera, not just those it used.
// Without a configuration the camera list is unknown and nothing is cleared.
void KyvReprocessThread::cancelOutputbuffersFrame(const sp<KyvStateMachineBase>& sm) {
    if (!sm) return;
    const std::shared_ptr<KyvConfig> config = mEngine != nullptr ? mEngine->getConfig() : nullptr;
    if (!config) {
        KYV_LOGE("%s missing config", "cancelOutputbuffersFrame");
        return;
    }
    const std::vector<std::string> cameras = config->getCameraIdList();
    // Taken only after the camera list is read, so the lock covers just the clearing and keeps it
    // apart from buffers moving to or from the host.
    std::lock_guard<std::mutex> lock(mBufferLock);
    for (const std::string& cameraId : cameras) sm->core().clearOutputFrames(cameraId);
}

// ---------------------------------------------------------------- messages

void KyvReprocessThread::postkWhatProcessStateMachine(const sp<KyvStateMachineBase>& sm) {
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatProcessStateMachine, sp<KyvReprocessThread>(this));
    msg->setObject(kStateMachineKey, sm);
    // A null state machine is posted without being counted; the receiver returns before it looks
    // for a count.
    if (sm == nullptr) {
        msg->post();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mQueuedLock);
        // Counted before the post, because this thread may receive the message before post
        // returns. Counted afterwards, the message could find no entry and be taken for withdrawn.
        ++mQueued[sm.get()];
    }
    // Not queued (the thread has stopped): nothing waits.
    if (msg->post() != 0) takeQueued(sm.get());
}

// Claims one waiting pass of the state machine: whoever gets true has to deal with it, and no one
// else can claim the same one. With two passes posted and one withdrawn, the count goes from 2 to
// 1, the first message runs and the second finds nothing. The pointer serves only as a key and is
// not dereferenced.
bool KyvReprocessThread::takeQueued(const KyvStateMachineBase* sm) {
    std::lock_guard<std::mutex> lock(mQueuedLock);
    const auto queued = mQueued.find(sm);
    if (queued == mQueued.end()) return false;
    // The entry goes away at zero, so an entry found in the map always stands for at least one
    // waiting pass.
    if (--queued->second == 0) mQueued.erase(queued);
    return true;
}

// Lets a caller finish a cancelled state machine without waiting for its turn in the queue. True
// means that its completion has been posted here; false means that nothing was changed.
bool KyvReprocessThread::withdrawStateMachine(const sp<KyvStateMachineBase>& sm) {
    // takeQueued stands last because it uses up a count. Tested earlier, it would take the pass
    // from a state machine that is not cancelled, and its message would then run nothing.
    if (sm == nullptr || sm->core().getState() != KYV_SM_STATE_CANCEL || !takeQueued(sm.get())) return false;
    KYV_LOGD("%s: [%s] jobId=0x%X withdrawn from the queue", __func__, sm->getName().c_str(),
             sm->getJobIdFromParent());
    // As the pass of a cancelled state machine would do.
    cancelOutputbuffersFrame(sm);
    postToSnapshotMgr_ReprocessFinalCompleted(sm);
    return true;
}

int KyvReprocessThread::deinit() {
    const int rc = KyvProcessThread::deinit();
    std::lock_guard<std::mutex> lock(mQueuedLock);
    // Counts of messages that never ran are dropped after the base class has shut down. Left in
    // place, they could be mistaken for passes of a new state machine created at the same address.
    mQueued.clear();
    return rc;
}

// Only queues the request for this thread; the overload with the camera id is the one that calls
// the host. A failed post is returned to the caller, and the request is not counted as finished
// here.
int KyvReprocessThread::postReprocessRequest(const sp<KyvReprocessRequestBase>& request) {
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatReprocessRequest, sp<KyvReprocessThread>(this));
    msg->setObject(kRequestKey, request);
    const int status = msg->post();
    if (status != 0) KYV_LOGE("%s: cannot post the request, status=%d", "postReprocessRequest", status);
    return status;
}

// Returns KYV_OK even when there is no state machine or engine to report to, so the result does
// not prove that a message went out.
int KyvReprocessThread::postToSnapshotMgr_ReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm) {
    if (!sm) return KYV_OK;
    if (mEngine != nullptr) mEngine->postReprocessFinalCompleted(sm);
    return KYV_OK;
}

// Reports the collection stage and leaves the count of final requests alone, unlike the final
// completion that finishRequest posts.
int KyvReprocessThread::postToSnapshotMgr_ReprocessCollectionCompleted(const sp<KyvStateMachineBase>& sm) {
    if (!sm) return KYV_OK;
    if (mEngine != nullptr) mEngine->postReprocessCollectionCompleted(sm);
    return KYV_OK;
}

void KyvReprocessThread::onMessageReceived(const sp<KyvMessage>& msg) {
    // A message consumed by the cleanup check must not be handled again below.
    if (checkCleanupAndAbort(msg)) return;
    const uint32_t what = msg->what();
    switch (what) {
        case kWhatProcessStateMachine:
            recvkWhatProcessStateMachine(msg);
            break;
        case kWhatReprocessRequest:
            recvReprocessRequest(msg);
            break;
        default:
            KYV_LOGW("%s: unknown message: %c%c%c%c", "onMessageReceived", KyvFourCCChar(what, 0),
                     KyvFourCCChar(what, 1), KyvFourCCChar(what, 2), KyvFourCCChar(what, 3));
            break;
    }
}

void KyvReprocessThread::recvkWhatProcessStateMachine(const sp<KyvMessage>& msg) {
    const sp<KyvStateMachineBase> sm = msg->findObjectAs<KyvStateMachineBase>(kStateMachineKey);
    if (!sm) return;
    // A withdrawn state machine was completed elsewhere: its message runs nothing.
    if (!takeQueued(sm.get())) {
        KYV_LOGD("%s: [%s] withdrawn, nothing to run", "recvkWhatProcessStateMachine", sm->getName().c_str());
        return;
    }
    handleProcessStateMachine(sm);
}

int KyvReprocessThread::handleProcessStateMachine(const sp<KyvStateMachineBase>& sm) {
    return mReprocess ? mReprocess->processStateMachine(sm) : KYV_ERR_NOT_OPEN;
}

void KyvReprocessThread::recvReprocessRequest(const sp<KyvMessage>& msg) {
    const sp<KyvReprocessRequestBase> request = msg->findObjectAs<KyvReprocessRequestBase>(kRequestKey);
    if (!request) {
        KYV_LOGE("%s: Cannot find reprocess request!", "recvReprocessRequest");
        return;
    }
    KYV_LOGD("%s reproc_allow=%d", "recvReprocessRequest", mReprocAllow ? 1 : 0);
    const sp<KyvStateMachineBase>& sm = request->getStateMachine();
    // The host path needs both the engine's permission and a state machine that asks for it. A
    // request without a state machine therefore lands in handleSWJpegRequest, which encodes
    // nothing for it.
    if (mReprocAllow && sm && sm->useReprocJpeg()) {
        handleReprocessRequest(request);
    } else {
        handleSWJpegRequest(request);
    }
}

// ---------------------------------------------------------------- host path

void KyvReprocessThread::finishRequest(const sp<KyvReprocessRequestBase>& request, const char* caller) {
    const sp<KyvStateMachineBase>& sm = request->getStateMachine();
    // Tested here as well because isLastOfItsRequests answers true for such requests, which would
    // post a completion for an intermediate one.
    if (!sm || !request->isFinalRequest()) return;
    const bool last = isLastOfItsRequests(request);
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: Reprocess sent to app, reprocessCnt=%d", caller, sm->core().getReprocessCnt());
    if (last) {
        KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: Posting reprocess final complete to snapshot mgr", caller);
        postToSnapshotMgr_ReprocessFinalCompleted(sm);
    }
}

// Not a plain query: it lowers the count for a final request, so it may run only once per request.
// Without a state machine, or for a request that is not final, it answers true and leaves the
// count alone.
bool KyvReprocessThread::isLastOfItsRequests(const sp<KyvReprocessRequestBase>& request) {
    const sp<KyvStateMachineBase>& sm = request->getStateMachine();
    if (!sm || !request->isFinalRequest()) return true;
    sm->core().decReprocessCnt();
    // Less than zero also counts as the end, so a count that was never raised cannot hold back the
    // completion.
    return sm->core().getReprocessCnt() <= 0;
}

// Fails the whole state machine for a request that cannot be served and still lets the snapshot
// manager hear the end of it. Without this, a pass waiting for the lost request would stay open.
void KyvReprocessThread::dropLostRequest(const sp<KyvReprocessRequestBase>& request) {
    if (!request || !request->getStateMachine()) return;
    const sp<KyvStateMachineBase>& sm = request->getStateMachine();
    KYV_LOGE("%s: [%s] request lost, state machine fails", "dropLostRequest", sm->getName().c_str());
    // Read before the failure is posted below, so that it tells only of failures that came
    // earlier.
    const bool firstFailure = (sm->core().getSentEvents() & KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT) == 0;
    sm->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
    if (request->isFinalRequest()) {
        finishRequest(request, "dropLostRequest");
    } else if (firstFailure) {
        postToSnapshotMgr_ReprocessFinalCompleted(sm);
    }
}

// Gives the host first the pixels and then the request that refers to them. Each early exit on a
// lost request goes through dropLostRequest and the cancelled case through finishRequest, so the
// count of final requests is kept right on those paths too.
int KyvReprocessThread::handleReprocessRequest(const sp<KyvReprocessRequestBase>& request) {
    constexpr const char* kName = "handleReprocessRequest";
    if (!request) {
        KYV_LOGE("%s: missing reprocess request", kName);
        return KYV_ERR_DATA_MISSING;
    }
    const sp<KyvReprocessFrameData>& frameData = request->getFrameData();
    const sp<KyvPixelFrameData> frame = frameData ? frameData->getFrame() : nullptr;
    const std::shared_ptr<KyvCameraMetadata> result = frameData ? frameData->getCaptureResult() : nullptr;
    // Frame and metadata are both needed: the host gets the pixels as a buffer and the capture
    // result along with the request.
    if (!frameData || !frame || !result) {
        KYV_LOGE(!frameData ? "%s: missing reprocess data"
                            : (!frame ? "%s: missing reprocess frame" : "%s: missing reprocess metadata"),
                 kName);
        dropLostRequest(request);
        return KYV_ERR_DATA_MISSING;
    }
    const sp<KyvStateMachineBase>& sm = request->getStateMachine();
    if (reprocessThreadIsCancelled(sm)) {
        // Not sent (its host buffer goes back with the request); a final
        // request still counts as gone.
        finishRequest(request, kName);
        return KYV_OK;
    }

    // The flag is tested first so that the description text is not built when the log is off.
    if (gKyvLogDD.load() & KYV_LOGDD_REPROCESS) request->DEBUG_logInfo();
    const int64_t start = nowMs();
    std::string queueCamera = frame->getCameraId();
    // Buffers and requests go to the host under the logical camera where the state machine knows
    // one; otherwise the frame's own camera id stays.
    if (sm) sm->getLogicalCameraId(queueCamera);

    int status = KYV_OK;
    // A frame flagged as coming from the provider is already a host buffer and is queued as it is.
    // Other frames lie in local memory and are copied into a host buffer first.
    if (frameData->getProviderFlag()) {
        status = enqueueBuffer(queueCamera, frame);
    } else {
        if (mEngine == nullptr || !mEngine->getConfig()) {
            KYV_LOGE("%s: missing engine configuration", kName);
            dropLostRequest(request);
            return KYV_ERR_DATA_MISSING;
        }
        sp<KyvPixelFrameData> hostBuffer;
        // dequeueBuffer and enqueueBuffer each take mBufferLock themselves, so it must not be held
        // here.
        const int ret = dequeueBuffer(queueCamera, hostBuffer);
        if (ret != 0 || !hostBuffer) {
            KYV_LOGE("%s [%s] Error: dequeue buffer, ret=%d", kName, frame->getCameraId().c_str(), ret);
            dropLostRequest(request);
            return kStatusNoHostBuffer;
        }
        hostBuffer->copyBuffers(frame);
        status = enqueueBuffer(queueCamera, hostBuffer);
    }
    if (status != 0) {
        // The host holds no input for the request: it cannot be served.
        dropLostRequest(request);
        return status;
    }
    if (gKyvLogDD.load() & kProfilerMask) {
        KYV_LOGD("%s: Profiler time = %" PRId64 " ms", "reprocessQueueing", nowMs() - start);
    }

    KYV_LOGD("%s: posting reprocess request", kName);
    std::string postCamera = request->getCameraId();
    if (sm) sm->getLogicalCameraId(postCamera);
    // The result is passed on as a plain pointer, and the local shared pointer keeps the metadata
    // alive until the call returns.
    postReprocessRequest(postCamera, request->getIdentifier(), request->getPriority(), request->getTarget(),
                         request->getSlot(), result, request->getCaptureRequest(), request->getVendorData());
    finishRequest(request, kName);
    return KYV_OK;
}

int KyvReprocessThread::postReprocessRequest(const std::string& cameraId,
                                             std::shared_ptr<KyvInstanceIdentifierBase> identifier, int32_t priority,
                                             Kyv_reprocess_target_e target, Kyv_shotSlot_e slot,
                                             const std::shared_ptr<KyvCameraMetadata>& result,
                                             const Kyv_CaptureRequest_t* request,
                                             std::shared_ptr<KyvVendorData> vendorData) {
    constexpr const char* kName = "postReprocessRequest";
    std::lock_guard<std::mutex> lock(mBufferLock);
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing KYV engine", kName);
        return KYV_ERR_NOT_OPEN;
    }
    KyvAbstractServicesIntf* host = mEngine->getHost();
    if (host == nullptr) {
        KYV_LOGE("%s: missing KYV abstract layer", kName);
        return KYV_ERR_NOT_OPEN;
    }
    // The log has to come before the host call, which moves the identifier away and leaves this
    // one empty.
    if (identifier) {
        KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] jobId=%#08X instanceId=%d", kName, cameraId.c_str(),
                  static_cast<uint32_t>(identifier->getJobId()), identifier->getInstance());
    }
    host->onReprocessRequest(cameraId, std::move(identifier), priority, target, slot, result.get(), request,
                             std::move(vendorData));
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: X", kName);
    return KYV_OK;
}

// ---------------------------------------------------------------- software JPEG

bool KyvReprocessThread::encodeSWJpeg(const sp<KyvPixelFrameData>& frame,
                                      const std::shared_ptr<KyvVendorData>& vendorData, sp<KyvAdvBuffer>& jpeg,
                                      int32_t& size) {
    // The encoder writes into locals, so jpeg and size stay untouched when the method returns
    // false.
    sp<KyvAdvBuffer> encoded;
    int32_t encodedSize = 0;
    if (!frame || !KyvUtils::jpegEncodeToBuffer(frame, kSoftwareJpegQuality, frame->getTimestamp(), encoded,
                                                encodedSize, false) ||
        !encoded || encodedSize <= 0) {
        KYV_LOGE("%s: software JPEG encoding failed", "encodeSWJpeg");
        return false;
    }
    if (vendorData) {
        // The capture's maker notes and APP6 blocks go right after the SOI.
        // A picture they do not fit in still goes out, without them.
        std::vector<uint8_t> withVendorData;
        const int status = jpegInsertVendorData(encoded->getData(), static_cast<size_t>(encodedSize), *vendorData,
                                                withVendorData);
        // The longer picture is first built in a vector, but the host takes a KyvAdvBuffer, so a
        // buffer of the exact new size is made and filled. The plain picture is replaced only once
        // the new buffer has memory.
        sp<KyvAdvBuffer> placed = status == 0 ? sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, withVendorData.size())
                                              : nullptr;
        if (placed && placed->getData() != nullptr) {
            std::memcpy(placed->getData(), withVendorData.data(), withVendorData.size());
            encoded = placed;
            encodedSize = static_cast<int32_t>(withVendorData.size());
        } else {
            KYV_LOGE("%s: vendor data not placed in the picture, status=%d", "encodeSWJpeg", status);
        }
    }
    jpeg = encoded;
    size = encodedSize;
    return true;
}

void KyvReprocessThread::sendSWJpeg(const sp<KyvAdvBuffer>& jpeg, int32_t size,
                                    const std::shared_ptr<KyvCameraMetadata>& result,
                                    std::shared_ptr<KyvInstanceIdentifierBase> identifier,
                                    const sp<KyvReprocessRequestBase>& request) {
    KyvAbstractServicesIntf* host = mEngine != nullptr ? mEngine->getHost() : nullptr;
    if (host == nullptr) {
        KYV_LOGE("%s: missing KYV abstract layer", "sendSWJpeg");
        return;
    }
    const Kyv_CaptureRequest_t* settings = request ? request->getCaptureRequest() : nullptr;
    // The settings travel as a number holding their address, 0 if there are none. The number does
    // not keep them alive, so it is valid only while the request exists.
    host->onOutputBuffer(std::move(identifier), kSoftwareJpegOutputType, jpeg, size, result.get(),
                         static_cast<int64_t>(reinterpret_cast<intptr_t>(settings)));
}

// Encodes the frame on this thread instead of sending it to the host for reprocessing. Every
// picture of the state machine passes through here on its own, and only the last one ends it.
int KyvReprocessThread::handleSWJpegRequest(const sp<KyvReprocessRequestBase>& request) {
    constexpr const char* kName = "handleSWJpegRequest";
    if (!request) {
        KYV_LOGE("%s: missing reprocess request", kName);
        return KYV_ERR_DATA_MISSING;
    }
    const sp<KyvStateMachineBase>& sm = request->getStateMachine();
    const sp<KyvReprocessFrameData>& frameData = request->getFrameData();
    if (!frameData) {
        KYV_LOGE("%s: missing reprocess data", kName);
        // Returns before isLastOfItsRequests below, because dropLostRequest already counts the
        // request; doing both would count it twice.
        dropLostRequest(request);
        return KYV_ERR_DATA_MISSING;
    }
    // A state machine with several pictures (a depth render's original and
    // its render) ends with the last of them: each one is encoded and handed
    // to the host, and the snapshot manager hears of the pass once, after the
    // last.
    const bool last = isLastOfItsRequests(request);
    // The count above has already dropped, so a cancelled state machine skips the encoding but
    // still reaches its completion.
    if (sm && !reprocessThreadIsCancelled(sm)) {
        // Encoded before the state machine ends, so that a failure is its failure.
        sp<KyvAdvBuffer> jpeg;
        int32_t size = 0;
        const bool encoded = encodeSWJpeg(frameData->getFrame(), request->getVendorData(), jpeg, size);
        if (!encoded) sm->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
        // One failed picture ends the state machine at once, even with others still to come. With
        // two pictures that both succeed, the first leaves it running and the second ends it.
        if (last || !encoded) sm->cancelStateMachine();
        if (encoded) sendSWJpeg(jpeg, size, frameData->getCaptureResult(), sm->getInstanceIdentifier(), request);
    }
    // Posted after a failed or skipped encoding as well, since the snapshot manager waits for the
    // end of the pass and not for a picture.
    if (last) postToSnapshotMgr_ReprocessFinalCompleted(sm);
    return KYV_OK;
}

}  // namespace kyv
