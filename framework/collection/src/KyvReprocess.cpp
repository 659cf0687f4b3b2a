// KyvReprocess: building reprocess and final JPEG requests, the ready queues and the state machine's pass.
#include "KyvReprocess.h"

#include <cinttypes>
#include <utility>

#include "KyvAlgParametersBase.h"
#include "KyvCameraTags.h"
#include "KyvCaptureMgrEvents.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvMakernoteTags.h"
#include "KyvReprocessEngineIntf.h"
#include "KyvReprocessThread.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"
#include "KyvVendorTagId.h"
#include "Kyv_DebugParams_config_t.h"
#include "Kyv_StateMachine_config_t.h"

#define LOG_TAG "KyvReprocess"
#include "KyvLog.h"

namespace kyv {

namespace {
// Off and high quality have the same number for edge and noise reduction, while zero shutter lag
// is 3 for edge and 4 for noise reduction, as in Android's camera metadata. That is why the last
// mode needs two constants.
constexpr int32_t kReprocessModeOff = 0;
constexpr int32_t kModeHighQuality = 2;
constexpr int32_t kEdgeZeroShutterLag = 3;
constexpr int32_t kNoiseZeroShutterLag = 4;
// Marks a frame whose output slot was not redirected; constructJpegRequest then falls back to the
// slot of the state machine.
constexpr int32_t kNoRedirectedSlot = -1;
// Dump file stems are formatted into 128-byte buffers.
constexpr size_t kMaxDumpStemLength = 127;

using Baseline = KyvReprocessRequestBase::Kyv_reprocessBaselineConfig_t;
using Additional = KyvReprocessRequestBase::Kyv_reprocessAdditionalConfig_t;

// Accepts a null identifier and logs nothing for it, so callers can pass a request's identifier
// without testing it.
void logIdentifier(const char* caller, const std::shared_ptr<KyvInstanceIdentifierBase>& id) {
    if (!id) return;
    KYV_LOGD("%s: name=%s, version=%s jobId=%#08X, instanceType=%d, instanceId=%d,mInstanceTag=%d, timeStamp=%" PRId64,
             caller, id->getName().c_str(), id->getVersion().c_str(), static_cast<uint32_t>(id->getJobId()),
             id->getType(), id->getInstance(), id->getSubInstance(), static_cast<int64_t>(id->getTag()));
}

}  // namespace

// Methods that need the configuration test the engine pointer first, so the object can exist
// without an engine; a reprocess pass then fails with KYV_OBJECT_MISSING.
KyvReprocess::KyvReprocess(KyvReprocessEngineIntf* engine, KyvReprocessThread* thread)
    : mEngine(engine), mThread(thread) {}

KyvReprocess::~KyvReprocess() = default;

// The open flag covers the whole object, not one camera, which is why the camera id is unused.
// getAvailableFrame hands out nothing until this has run.
void KyvReprocess::init(const std::string& /*cameraId*/) {
    std::lock_guard<std::mutex> lock(mOpenLock);
    mIsOpen = 1;
}

// Closes the object first and then discards what is queued for this one camera; queues of other
// cameras stay. The two locks are taken one after the other and never held together, so no lock
// order has to be kept between them.
void KyvReprocess::deinit(const std::string& cameraId) {
    {
        std::lock_guard<std::mutex> lock(mOpenLock);
        mIsOpen = 0;
    }
    // Locals are destroyed in reverse order, so declaring this ahead of the lock guard means the
    // frames are let go once mQueueLock is free again.
    std::vector<sp<Kyv_reprocRFrame_t>> dropped;  // released after the lock
    std::lock_guard<std::mutex> lock(mQueueLock);
    auto it = mReadyFramesQueue.find(cameraId);
    if (it == mReadyFramesQueue.end()) return;
    for (size_t i = 0; i < it->second.size(); ++i) {
        KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] reprocess frames still in queue ready to send", "deinit",
                  cameraId.c_str());
    }
    // The swap leaves an empty queue under the camera's key, which later requests can fill again.
    dropped.swap(it->second);
}

bool KyvReprocess::isOpen() const {
    std::lock_guard<std::mutex> lock(mOpenLock);
    return mIsOpen == 1;
}

// hostBuffer picks the source: true takes a buffer from the thread's queue for this camera, false
// allocates one from params. The flag is only read here. A null return covers a closed object, a
// missing configuration and a failed request for a buffer alike.
sp<KyvPixelFrameData> KyvReprocess::getAvailableFrame(const std::string& cameraId,
                                                      const Kyv_buffer2DParams_t& params, bool& hostBuffer) {
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] E", "getAvailableFrame", cameraId.c_str());
    if (!isOpen()) return nullptr;
    if (mEngine == nullptr || !mEngine->getConfig()) {
        KYV_LOGE("%s missing config", "getAvailableFrame");
        return nullptr;
    }
    sp<KyvPixelFrameData> frame;
    if (hostBuffer) {
        const int ret = mThread->dequeueBuffer(cameraId, frame);
        // A zero return code alone is not enough; the frame must also have been filled in.
        if (ret != 0 || !frame) {
            KYV_LOGE("%s [%s] Error: dequeue buffer, ret=%d", "getAvailableFrame", cameraId.c_str(), ret);
            return nullptr;
        }
    } else {
        const int ret = mThread->allocateBuffer(cameraId, frame, params);
        if (ret != 0 || !frame) {
            KYV_LOGE("%s [%s] Error: allocate buffer, ret=%d", "getAvailableFrame", cameraId.c_str(), ret);
            return nullptr;
        }
    }
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] X", "getAvailableFrame", cameraId.c_str());
    return frame;
}

// ---------------------------------------------------------------- the pass

void KyvReprocess::postFinalCompleted(const sp<KyvStateMachineBase>& sm) {
    // Without a thread there is nobody to tell, and the call does nothing.
    if (mThread != nullptr) mThread->postToSnapshotMgr_ReprocessFinalCompleted(sm);
}

// Common ending for a failed pass: drop the machine's queued requests, cancel its output buffers
// if asked, report the failure, then report completion. An empty cameraId means nothing was queued
// yet and skips the first step. Callers pass releaseOutputs as false once the frames have become
// requests.
void KyvReprocess::failStateMachine(const sp<KyvStateMachineBase>& sm, const std::string& cameraId,
                                    bool releaseOutputs, const char* line) {
    if (!cameraId.empty()) {
        // The lock covers just the removal, so the cancel and the two reports below run without
        // mQueueLock.
        std::lock_guard<std::mutex> lock(mQueueLock);
        dropQueuedLocked(cameraId, sm);
    }
    if (releaseOutputs && mThread != nullptr) mThread->cancelOutputbuffersFrame(sm);
    KYV_LOGD("%s: %s - posting failure response to App", "processStateMachine", line);
    sm->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
    postFinalCompleted(sm);
}

// The caller must hold mQueueLock. Entries are matched by the identity of their state machine, so
// requests of other machines on the same camera stay queued in their order.
void KyvReprocess::dropQueuedLocked(const std::string& cameraId, const sp<KyvStateMachineBase>& sm) {
    auto it = mReadyFramesQueue.find(cameraId);
    if (it == mReadyFramesQueue.end()) return;
    auto& queue = it->second;
    for (auto pair = queue.begin(); pair != queue.end();) {
        if ((*pair)->stateMachine.get() != sm.get()) {
            ++pair;
            continue;
        }
        KYV_LOGD("%s: [%s] dropping a request queued before the failure", "dropQueued", cameraId.c_str());
        // Undoes the count that addFrame raised when it queued the request. Requests from
        // addReprocessFrames are not final and were never counted, so they must not lower it.
        if ((*pair)->request && (*pair)->request->isFinalRequest()) sm->core().decReprocessCnt();
        // erase returns the following entry, which is why the loop header has no increment of its
        // own.
        pair = queue.erase(pair);
    }
}

// Runs one pass for a state machine, chosen by its state. In the reprocess state it builds and
// posts requests for each configured camera; in the final state it builds the JPEG requests and
// settles the slave; during post-processing it leaves the machine alone; anything else is wound up
// as a cancel. Failures of the first two passes go through failStateMachine before the error code
// is returned.
int32_t KyvReprocess::processStateMachine(const sp<KyvStateMachineBase>& sm) {
    constexpr const char* kName = "processStateMachine";
    if (!sm) {
        KYV_LOGE("%s: missing state machine", kName);
        return KYV_FAILED;
    }
    const Kyv_smState_e state = sm->core().getState();
    // The job id is used for logging only, so a missing identifier simply shows as 0.
    const int32_t jobId = sm->getInstanceIdentifier() ? sm->getInstanceIdentifier()->getJobId() : 0;

    KYV_LOGD("%s: Checking State state=%d, current state=%d", "checkState", KYV_SM_STATE_REPROCESS, state);
    if (state == KYV_SM_STATE_REPROCESS) {
        KYV_LOGD("%s: %s[%d] processing for reprocess", kName, sm->getName().c_str(), jobId);
        const std::shared_ptr<KyvConfig> config = mEngine != nullptr ? mEngine->getConfig() : nullptr;
        if (!config) {
            KYV_LOGE("%s missing config", kName);
            // Nothing has been queued at this point, so no camera is named and the queues are left
            // as they are.
            failStateMachine(sm, std::string(), false, "missing config");
            return KYV_OBJECT_MISSING;
        }
        // Each camera is built and posted before the next one starts. If the second camera fails,
        // the first camera's requests are already with the thread and are not taken back; just the
        // failing camera's queue is cleaned.
        for (const std::string& cameraId : config->getCameraIdList()) {
            KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] assembling reprocess requests", kName, cameraId.c_str());
            int32_t ret = addReprocessFrames(cameraId, sm);
            // Remembers which half failed. If the build failed the machine's output buffers are
            // still to be cancelled; if only the sending failed they are not, as the frames
            // already belong to requests.
            const bool built = ret == 0;
            if (built) ret = sendNextReprocessRequest(cameraId);
            if (ret != 0) {
                failStateMachine(sm, cameraId, !built, "sendNextReprocessRequest fail");
                return ret;
            }
        }
        return KYV_OK;
    }

    KYV_LOGD("%s: Checking State state=%d, current state=%d", "checkState", KYV_SM_STATE_REPROCESS_FINAL, state);
    if (state == KYV_SM_STATE_REPROCESS_FINAL) {
        const bool master = sm->core().isMaster();
        KYV_LOGD("%s: %s[%d] processing for reprocess final, master=%d", kName, sm->getName().c_str(), jobId,
                 master ? 1 : 0);
        // A slave announces its arrival before it looks at the cancel flag below. The release
        // store makes what this thread wrote earlier visible to a thread that reads the flag with
        // acquire order.
        if (!master) sm->core().reachedReprocessFinal.store(true, std::memory_order_release);
        // This is where a late slave ends: its master set the flag while the slave was still being
        // processed. The test comes before the master check, so a flagged slave reports its cancel
        // instead of returning silently.
        if (sm->core().cancelAtReprocessFinal.load()) {
            sm->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT);
            postFinalCompleted(sm);
            return KYV_OK;
        }
        if (!master) return KYV_OK;  // its master finishes it

        const std::shared_ptr<KyvConfig> config = mEngine != nullptr ? mEngine->getConfig() : nullptr;
        if (!config) {
            KYV_LOGE("%s missing config", kName);
            failStateMachine(sm, std::string(), true, "missing config");
            return KYV_OBJECT_MISSING;
        }
        const std::string keyStream = config->getKeyStream();
        std::string stem = sm->getName() + "_REPROC_CANDIDATE";
        // 127 characters leave one byte of the 128 for the terminating zero. A 120-character name
        // plus the 17-character suffix makes 137 and loses its last ten.
        if (stem.size() > kMaxDumpStemLength) stem.resize(kMaxDumpStemLength);
        sm->DEBUG_dumpYUVs(KYV_DEBUG_PARAMS0_DUMP_YUV_REPROC_FINAL_CANDIDATE, stem.c_str(),
                           sm->getOutputFrames(keyStream));
        // This only queues the JPEG requests. Posting waits until the slave has been dealt with,
        // so a failure here leaves the slave uncancelled.
        int32_t ret = addFrame(keyStream, sm);
        if (ret != 0) {
            // addFrame may have queued some frames before failing, so the key stream is passed to
            // have them removed and their counts lowered.
            failStateMachine(sm, keyStream, true, "addFrame fail");
            return ret;
        }
        // The master now has its final requests queued, so the slave's result is no longer needed.
        // How it is cancelled depends on how far it has come: ended, still in processing, or past
        // it.
        if (const sp<KyvStateMachineBase> slave = sm->core().getSlaveSm()) {
            KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: master sm %s cancel slave sm %s", kName, sm->getName().c_str(),
                      slave->getName().c_str());
            const Kyv_smState_e slaveState = slave->core().getState();
            if (slave->core().hasEnded()) {
                // Ended already (a cancel, a failure): its terminal report is
                // out and nothing may follow it. One that ends after this
                // reading refuses the cancel report itself.
                KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: slave sm %s ended already", kName, slave->getName().c_str());
            } else if (slaveState <= KYV_SM_STATE_ALGORITHM_PROCESS) {
                // The comparison above relies on the numeric order of the states. Up to algorithm
                // processing the slave is still being worked on, so it is only marked here and
                // cancels itself when it reaches its own final pass.
                slave->core().cancelAtReprocessFinal.store(true);
                KYV_LOGD("%s: slave is running late, schedule it to cancel later", kName);
            } else {
                // A slave past algorithm processing is ended from here, with the same two reports
                // in the same order that it would send for itself in the final state.
                slave->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT);
                postFinalCompleted(slave);
            }
        }
        ret = sendNextReprocessRequest(keyStream);
        if (ret != 0) {
            // The output buffers are not cancelled, because addFrame has already turned the frames
            // into requests.
            failStateMachine(sm, keyStream, false, "sendNextReprocessRequest fail");
            return ret;
        }
        return KYV_OK;
    }

    if (state == KYV_SM_STATE_FRAME_PROCESS || state == KYV_SM_STATE_ALGORITHM_PROCESS) {
        // Handed over early (a slave promoted by its failed master): the
        // post-processing thread holds it and its frames. It comes back for
        // its final pass once that thread lets go of it; ending it here would
        // clear it under that thread.
        KYV_LOGD("%s: [%s] in post-processing, its final pass follows", kName, sm->getName().c_str());
        return KYV_OK;
    }
    // An unexpected state is logged but then handled exactly like a cancel, so the machine still
    // gets its completion message.
    if (state != KYV_SM_STATE_CANCEL) {
        KYV_LOGD("%s: Invalid State SM(%d) state(%d)", kName, sm->getType(), state);
    }
    // This path posts no capture response; it returns the output buffers and reports completion.
    if (mThread != nullptr) mThread->cancelOutputbuffersFrame(sm);
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: SM in cancel - reprocess collection completeto snapshot mgr", kName);
    postFinalCompleted(sm);
    return KYV_OK;
}

// ---------------------------------------------------------------- before the algorithms

int32_t KyvReprocess::addReprocessFrames(const std::string& cameraId, const sp<KyvStateMachineBase>& sm) {
    constexpr const char* kName = "addReprocessFrames";
    // Held for the whole build. The mutex is not recursive, so nothing called from here may take
    // mQueueLock again; getReadyCount and getReadyFrame, for instance, would block for good.
    std::lock_guard<std::mutex> lock(mQueueLock);
    const std::vector<sp<KyvReprocessFrameData>> frames = sm->getOutputFrames(cameraId);
    // No output frame counts as a failure, not as an empty success.
    if (frames.empty()) {
        KYV_LOGE("%s, no frame available", kName);
        return KYV_FAILED;
    }
    sm->DEBUG_outputFrames(cameraId);
    // Makes one request per frame. A bad entry stops the loop but leaves earlier requests queued:
    // if the third frame is missing, the first two wait until failStateMachine drops them.
    for (const sp<KyvReprocessFrameData>& frameData : frames) {
        if (!frameData) {
            KYV_LOGE("%s: missing reprocess data", kName);
            return KYV_OBJECT_MISSING;
        }
        const sp<KyvPixelFrameData> frame = frameData->getFrame();
        if (!frame) {
            KYV_LOGE("%s: [%s] missing reprocess frame", kName, cameraId.c_str());
            return KYV_OBJECT_MISSING;
        }
        const sp<KyvReprocessRequestBase> request = constructReprocessRequest(cameraId, 0, sm);
        if (!request) {
            KYV_LOGE("%s: unable to construct reprocess request", kName);
            return KYV_FAILED;
        }
        KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] add frame ts=%" PRId64 " from [%s] to mReadyFramesQueue", kName,
                  cameraId.c_str(), frame->getTimestamp(), frame->getCameraId().c_str());
        request->addFrame(frameData);
        logIdentifier(kName, request->getIdentifier());
        // The entry carries the state machine beside the request, which is what dropQueuedLocked
        // compares. Indexing the map creates the camera's queue on first use.
        mReadyFramesQueue[cameraId].push_back(sp<Kyv_reprocRFrame_t>::make(sm, request));
    }
    return KYV_OK;
}

// Builds an intermediate request, whose target is KYV_REPROCESS_TARGET_KYV and not the app. Just
// three capture types are accepted; any other yields null, which addReprocessFrames turns into
// KYV_FAILED. The unnamed number is ignored.
sp<KyvReprocessRequestBase> KyvReprocess::constructReprocessRequest(const std::string& cameraId, int32_t,
                                                                     const sp<KyvStateMachineBase>& sm) {
    constexpr const char* kName = "constructReprocessRequest";
    KYV_LOGD("%s: E", kName);
    // The request gets its own copy of the identifier, separate from the one the state machine
    // keeps.
    auto identifier = std::make_shared<KyvInstanceIdentifierBase>(*sm->getInstanceIdentifier());
    Baseline baseline;
    Additional additional;
    const int32_t type = sm->getType();
    switch (type) {
        case KYV_CAPTURE_LOW_LIGHT_FUSION:
            KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] construct reprocess request: KYV_FUSION_FRAME_STACK_STATE_MACHINE",
                      kName, cameraId.c_str());
            baseline.edgeMode.assign(kModeHighQuality);
            baseline.noiseReductionMode.assign(kModeHighQuality);
            // Called with post false, so the tuning for the step before the final picture is
            // looked up. It can add table indices but never lowers the two modes set above.
            configLowLightFusionCPPReprocess(sm, baseline, additional, false, cameraId);
            break;
        case KYV_CAPTURE_DEPTH_RENDER:
        case KYV_CAPTURE_ZSL_DEPTH:
            KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] construct reprocess request: KYV_DEPTH_RENDER_STATE_MACHINE",
                      kName, cameraId.c_str());
            baseline.edgeMode.assign(kModeHighQuality);
            baseline.noiseReductionMode.assign(kModeHighQuality);
            break;
        default:
            KYV_LOGE("%s: Unsupported state machine: 0x%x", kName, static_cast<uint32_t>(type));
            return nullptr;
    }
    auto request = sp<KyvReprocessRequestBase>::make(cameraId, identifier, sm, sm->core().getPriority());
    request->setCaptType(type);
    // Both parts are applied for all accepted types; for the depth types the additional part is
    // still as it was constructed.
    request->constructRequest(baseline);
    request->constructRequest(additional);
    // dropQueuedLocked relies on this flag to leave the reprocess count alone for these requests.
    request->setFinalRequest(false);
    request->setSlot(KYV_SHOT_SLOT_DFLT);
    request->setTarget(KYV_REPROCESS_TARGET_KYV);
    KYV_LOGD("%s: X", kName);
    return request;
}

// ---------------------------------------------------------------- final picture

int32_t KyvReprocess::addFrame(const std::string& cameraId, const sp<KyvStateMachineBase>& sm) {
    constexpr const char* kName = "addFrame";
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: E", kName);
    {
        // The lock lives in its own block so that it is released before the auxiliary data goes
        // out below.
        std::lock_guard<std::mutex> lock(mQueueLock);
        const std::vector<sp<KyvReprocessFrameData>> frames = sm->getOutputFrames(cameraId);
        if (frames.empty()) {
            KYV_LOGE("%s, no frame available", kName);
            return KYV_FAILED;
        }
        if (mEngine == nullptr || !mEngine->hasCaptureManager()) {
            KYV_LOGE("%s: Invalid captureManager", kName);
            return KYV_OBJECT_MISSING;
        }
        sm->DEBUG_outputFrames();
        // As in addReprocessFrames, one request is made per frame and a failure partway leaves the
        // earlier ones queued for the caller to drop.
        for (const sp<KyvReprocessFrameData>& frameData : frames) {
            if (!frameData) {
                KYV_LOGE("%s: missing reprocess data", kName);
                return KYV_OBJECT_MISSING;
            }
            const sp<KyvPixelFrameData> frame = frameData->getFrame();
            if (!frame) {
                KYV_LOGE("%s: missing reprocess frame", kName);
                return KYV_OBJECT_MISSING;
            }
            // Unlike the intermediate pass, the final one needs the capture result:
            // constructJpegRequest reads the orientation, the noise and edge state and the vendor
            // tags from it.
            const std::shared_ptr<KyvCameraMetadata> result = frameData->getCaptureResult();
            if (!result) {
                KYV_LOGE("%s: missing reprocess meta", kName);
                return KYV_OBJECT_MISSING;
            }
            const sp<KyvReprocessRequestBase> request = constructJpegRequest(0, sm, result, frame);
            if (!request) {
                KYV_LOGE("%s: unable to construct JPEG reprocess request", kName);
                return KYV_FAILED;
            }
            KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] MEM ADD REPROC BUFFER ts=%" PRId64 " addr=%p", kName,
                      cameraId.c_str(), frame->getTimestamp(), static_cast<const void*>(frame->getLumaBuffer().get()));
            request->addFrame(frameData);
            logIdentifier(kName, request->getIdentifier());
            // Counted before it is queued and under the same lock, so whoever takes a final
            // request from the queue finds it already counted. dropQueuedLocked lowers the count
            // again if the request is discarded.
            sm->core().incReprocessCnt();
            mReadyFramesQueue[cameraId].push_back(sp<Kyv_reprocRFrame_t>::make(sm, request));
        }
    }
    // The host hears the auxiliary items with no lock of the builder held.
    sm->sendAuxiliaryData();
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: X", kName);
    return KYV_OK;
}

// Sorts capture types by how their final request is tuned; the switch in constructJpegRequest acts
// on the answer. A capture type not listed here ends as unsupported and its final pass fails, so a
// new type needs an entry.
KyvReprocess::FinalKind KyvReprocess::finalReprocessKind(int32_t feature) {
    switch (feature) {
        case KYV_CAPTURE_NORMAL:
        case KYV_CAPTURE_HDR:
        case KYV_CAPTURE_FLASH:
        case KYV_CAPTURE_BEST_SHOT:
        case KYV_CAPTURE_DEPTH_RENDER:
        case KYV_CAPTURE_RED_EYE:
        case KYV_CAPTURE_ENHANCE_NORMAL:
        case KYV_CAPTURE_NORMAL_ON_DEMAND:
        case KYV_CAPTURE_ZODARIZE:
        case KYV_CAPTURE_SF_BOKEH:
        case KYV_CAPTURE_ZSL_DEPTH:
        case KYV_CAPTURE_AUTO_CAPTURE:
        case KYV_CAPTURE_SLSI_SR_ON_DEMAND:
        case KYV_CAPTURE_SF_DEPTH:
        case KYV_CAPTURE_BLINK_AVOIDANCE:
            return FinalKind::kPlain;
        case KYV_CAPTURE_LOW_LIGHT_STACK:
        case KYV_CAPTURE_DISPLAY_FLASH:
            return FinalKind::kPhotoSolid;
        case KYV_CAPTURE_LOW_LIGHT_FUSION:
            return FinalKind::kLowLightFusion;
        case KYV_CAPTURE_SUPER_RESOLUTION:
            return FinalKind::kSuperResolution;
        case KYV_CAPTURE_PSCS_FUSION:
            return FinalKind::kPsCsFusion;
        case KYV_CAPTURE_SUPER_NIGHT:
            return FinalKind::kSuperNight;
        default:
            return FinalKind::kUnsupported;
    }
}

// Builds the request for the final picture of one frame. It first fills a baseline from the JPEG
// settings and the capture result, then sets up the request, then lets the kind of capture adjust
// the baseline before it is applied. The baseline has to be complete before constructRequest, so
// later changes belong ahead of that call. Null means a missing result, a missing configuration or
// an unsupported capture type.
sp<KyvReprocessRequestBase> KyvReprocess::constructJpegRequest(int32_t, const sp<KyvStateMachineBase>& sm,
                                                                const std::shared_ptr<KyvCameraMetadata>& result,
                                                                const sp<KyvPixelFrameData>& frame) {
    constexpr const char* kName = "constructJpegRequest";
    KYV_LOGD("%s: E", kName);
    if (!result) {
        KYV_LOGE("%s capture result is missing", kName);
        return nullptr;
    }
    const std::shared_ptr<KyvConfig> config = mEngine != nullptr ? mEngine->getConfig() : nullptr;
    if (!config) {
        KYV_LOGE("%s missing config", kName);
        return nullptr;
    }
    auto identifier = std::make_shared<KyvInstanceIdentifierBase>(*sm->getInstanceIdentifier());
    // Stays 0 if the result has no timestamp; the value is used in log lines only.
    int64_t ts = 0;
    result->get(ANDROID_SENSOR_TIMESTAMP, ts);
    const std::string keyStream = config->getKeyStream();
    const char* name = sm->getName().c_str();

    Baseline baseline;
    const KyvStateMachineCore::JpegSettings jpeg = sm->core().getJpegSettings();
    // Keeps the low byte, so 95 stays 95 while 300 would turn into 44.
    baseline.jpegQuality.assign(static_cast<uint8_t>(jpeg.quality & 0xFF));
    baseline.jpegThumbnailQuality.assign(static_cast<uint8_t>(jpeg.thumbnailQuality & 0xFF));
    baseline.jpegOrientation.assign(result->getOrientation());
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: stateMachine ID=%s, orientation=%d, ts=%" PRId64, kName, name,
              baseline.jpegOrientation.value, ts);

    const std::string status = sm->core().getStatusMeta();
    KYV_LOGD("%s: sm[%s] image status meta = %s", kName, name, status.c_str());
    auto shotStatus = std::make_shared<KyvVendorData>();
    shotStatus->add(std::make_shared<MakernoteShotStatus>(status));
    // Vendor data already on the state machine is extended, not replaced, so earlier entries
    // survive. Either way the machine holds the status before the request picks up its vendor data
    // near the end.
    if (const std::shared_ptr<KyvVendorData> existing = sm->getVendorData()) {
        existing->add(shotStatus);
    } else {
        sm->setVendorData(shotStatus);
    }

    // Noise reduction already applied to the frame is turned off here so that it is not done
    // twice. This is only the starting value: several kinds of capture overwrite it further down.
    const bool nrApplied = result->isNoiseReductionApplied();
    baseline.noiseReductionMode.assign(nrApplied ? kReprocessModeOff : kModeHighQuality);
    KYV_LOGDD(KYV_LOGDD_REPROCESS,
              nrApplied ? "%s: [%s] reproc stateMachine ID=%s, ts=%" PRId64 " turning OFF NR to final reprocess"
                        : "%s: [%s] reproc stateMachine ID=%s, ts=%" PRId64 " applying NR to final reprocess",
              kName, keyStream.c_str(), name, ts);
    // Decided separately from noise reduction, so a frame with just one of them applied gets the
    // other in high quality.
    const bool edgeApplied = result->isEdgeApplied();
    baseline.edgeMode.assign(edgeApplied ? kReprocessModeOff : kModeHighQuality);
    KYV_LOGDD(KYV_LOGDD_REPROCESS,
              edgeApplied ? "%s: [%s] reproc stateMachine ID=%s, ts=%" PRId64 " turning OFF edge to final reprocess"
                          : "%s: [%s] reproc stateMachine ID=%s, ts=%" PRId64 " applying edge to final reprocess",
              kName, keyStream.c_str(), name, ts);

    uint8_t zslCrop = 0;
    // A missing tag counts as no crop, whatever the failed read may have left in the variable.
    if (!result->get(KYV_VENDOR_TAG_ZSL_CROP_ENABLE, zslCrop)) zslCrop = 0;
    const std::shared_ptr<Kyv_StateMachine_config_t> smConfig = config->getStateMachineConfig();
    // Three things must agree: a state machine configuration exists, it allows the encoder to
    // crop, and the capture asked for the crop. Otherwise the field stays unset.
    if (smConfig && smConfig->controlJpegEncodeCrop && zslCrop != 0) baseline.jpegEncodeCrop.assign(1);

    const int32_t type = sm->getType();
    auto request = sp<KyvReprocessRequestBase>::make(keyStream, identifier, sm, sm->core().getPriority());
    request->setCaptType(type);
    request->setTarget(KYV_REPROCESS_TARGET_APP);
    const int32_t redirected = frame ? frame->getOutputSlot() : kNoRedirectedSlot;
    // A slot redirected on the frame wins over the state machine's own. A null frame is treated
    // like one without redirection.
    request->setSlot(redirected != kNoRedirectedSlot ? static_cast<Kyv_shotSlot_e>(redirected)
                                                     : sm->core().getShotSlot());
    request->setPriority(sm->core().getPriority());
    // Marks the request as counted, so that dropping it from the queue lowers the reprocess count.
    request->setFinalRequest(true);
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] reproc stateMachine ID=%d, name=%s, ts=%" PRId64, kName, keyStream.c_str(),
              type, name, ts);
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: output slot redirected=%d, slot=%d", kName, redirected, request->getSlot());

    Additional additional;
    switch (finalReprocessKind(type)) {
        case FinalKind::kPlain:
            request->constructRequest(baseline);
            break;
        case FinalKind::kPhotoSolid: {
            // Replaces the modes chosen from the capture result with the configured ones.
            configEdgeNRForFinalReproc(sm, baseline);
            request->constructRequest(baseline);
            // configEdgeNRForFinalReproc gives both modes the same value, so here they are on or
            // off together. The table indices are sent only when there is sharpening and noise
            // reduction for them to steer.
            if (baseline.edgeMode.value != 0 && baseline.noiseReductionMode.value != 0) {
                const auto indices = sm->getPostProcessingIndices();
                const uint64_t table = getAlgNameForVendorTag(KYV_ALGO_PHOTO_SOLID);
                // Both overrides refer to the same table, the first index being for sharpening and
                // the second for noise reduction. The id is 0 when the configuration or the
                // algorithm's parameters are missing.
                additional.asf = {true, indices.first, table};
                additional.wnr = {true, indices.second, table};
                request->constructRequest(additional);
            }
            break;
        }
        case FinalKind::kLowLightFusion:
            // Called with post true to look up the tuning for the final picture. Modes it does not
            // override keep the values taken from the capture result.
            configLowLightFusionCPPReprocess(sm, baseline, additional, true, keyStream);
            request->constructRequest(baseline);
            request->constructRequest(additional);
            break;
        case FinalKind::kSuperResolution: {
            int32_t srEnable = 0;
            std::vector<int32_t> srRegion;
            // All conditions must hold: the feature is on, its region has exactly four numbers and
            // there is a frame. The numbers in the region are not used afterwards.
            if (result->get(KYV_VENDOR_TAG_SUPER_RESOLUTION_ENABLE, srEnable) && srEnable == 1 &&
                result->getVector(KYV_VENDOR_TAG_SUPER_RESOLUTION_REGION, srRegion) && srRegion.size() == 4 &&
                frame) {
                const int32_t w = frame->getWidth();
                const int32_t h = frame->getHeight();
                // The input region is the whole frame: 4000 x 3000 gives 0, 0, 4000, 3000 with
                // 4000 and 3000 as the reference size.
                baseline.inputRegion.assign(Kyv_Rect_t{0, 0, w, h, w, h});
            }
            // Takes back a crop requested above for this kind of capture; a field that was never
            // set stays unset.
            if (baseline.jpegEncodeCrop.set) baseline.jpegEncodeCrop.assign(0);
            configEdgeNRForFinalReproc(sm, baseline);
            request->constructRequest(baseline);
            KYV_LOGDD(KYV_LOGDD_REPROCESS,
                      "%s: [%s] turn off nr/edge on jpeg reproc stateMachine ID=%d, name=%s, ts=%" PRId64, kName,
                      keyStream.c_str(), type, name, ts);
            break;
        }
        case FinalKind::kPsCsFusion:
            // Unlike the low light case, a part without an override is switched off here, even if
            // the capture result had asked for high quality.
            configPsCsFusionCPPReprocess(sm, baseline, additional, true, keyStream);
            request->constructRequest(baseline);
            request->constructRequest(additional);
            break;
        case FinalKind::kSuperNight:
            // Overrides the earlier choice whether or not the frame already had edge or noise
            // processing.
            baseline.edgeMode.assign(kEdgeZeroShutterLag);
            baseline.noiseReductionMode.assign(kNoiseZeroShutterLag);
            request->constructRequest(baseline);
            break;
        case FinalKind::kUnsupported:
            KYV_LOGE("%s: Unsupported state machine: 0x%x", kName, static_cast<uint32_t>(type));
            // addFrame sees the null and fails the final pass with KYV_FAILED.
            return nullptr;
    }
    request->setVendorData(sm->getVendorData());
    KYV_LOGD("%s: [%s] jpeg reproc: stateMachine ID=%s, ts=%" PRId64 " ZSL_CROP = %d, JPEG_ENCODE_CROP = %d", kName,
             keyStream.c_str(), name, ts, static_cast<int>(zslCrop), static_cast<int>(baseline.jpegEncodeCrop.value));
    KYV_LOGD("%s: X", kName);
    return request;
}

// Sets edge and noise reduction to one common value taken from the configuration of the capture
// type, ignoring what the capture result says was already applied. It knows three types: low light
// stack, display flash and super resolution.
void KyvReprocess::configEdgeNRForFinalReproc(const sp<KyvStateMachineBase>& sm, Baseline& baseline) {
    constexpr const char* kName = "configEdgeNRForFinalReproc";
    const std::shared_ptr<KyvConfig> config = mEngine != nullptr ? mEngine->getConfig() : nullptr;
    const std::shared_ptr<Kyv_StateMachine_config_t> smConfig = config ? config->getStateMachineConfig() : nullptr;
    const uint32_t type = static_cast<uint32_t>(sm->getType());
    // High quality is also the outcome when the configuration is missing or the type is
    // unexpected; both cases are logged and the request goes on.
    int32_t value = kModeHighQuality;
    if (!smConfig) {
        KYV_LOGE("%s: missing configuration", kName);
    } else if (type == KYV_CAPTURE_LOW_LIGHT_STACK) {
        value = smConfig->lowLightFrameStackConfig.needEdgeNrForFinal ? kModeHighQuality : kReprocessModeOff;
    } else if (type == KYV_CAPTURE_DISPLAY_FLASH) {
        value = smConfig->displayFlashConfig.needEdgeNrForFinal ? kModeHighQuality : kReprocessModeOff;
    } else if (type == KYV_CAPTURE_SUPER_RESOLUTION) {
        value = smConfig->superResolutionConfig.needEdgeNrForFinal ? kModeHighQuality : kReprocessModeOff;
    } else {
        KYV_LOGE("%s: unexpected statemachine id %u", kName, type);
    }
    // Just the value is replaced; constructJpegRequest has assigned both fields before it calls
    // this.
    baseline.edgeMode.value = value;
    baseline.noiseReductionMode.value = value;
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] edge=%d nr=%d on jpeg reproc", kName, sm->getName().c_str(), value, value);
}

// Takes sharpening (ASF) and noise reduction (WNR) from the state machine's custom table for this
// camera and stage. Each part is decided alone, and the outcome is complete: on with its index, or
// off with the override cleared. Earlier modes therefore never show through.
void KyvReprocess::configPsCsFusionCPPReprocess(const sp<KyvStateMachineBase>& sm, Baseline& baseline,
                                                Additional& additional, bool post, const std::string& cameraId) {
    if (!sm) return;
    const KyvStateMachineBase::CustomAsfWnr table = sm->getCustomAsfWnr(cameraId, post);
    // Index 0 or below counts as no override even when the enable flag is set.
    if (table.asfEnable && table.asfIndex >= 1) {
        baseline.edgeMode.assign(kModeHighQuality);
        // The index travels as one byte: 7 stays 7, while 260 would arrive as 4.
        additional.asf = {true, static_cast<uint8_t>(table.asfIndex & 0xFF), table.asfType};
        KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s:[%s] Override ASF Index = %d Type=%" PRIx64 ", post=%d",
                  "configPsCsFusionCPPReprocess", cameraId.c_str(), table.asfIndex, table.asfType, post ? 1 : 0);
    } else {
        // Clearing the override along with the mode keeps the two from contradicting each other.
        baseline.edgeMode.value = kReprocessModeOff;
        additional.asf = {};
    }
    if (table.wnrEnable && table.wnrIndex >= 1) {
        baseline.noiseReductionMode.assign(kModeHighQuality);
        additional.wnr = {true, static_cast<uint8_t>(table.wnrIndex & 0xFF), table.wnrType};
        KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] Override WNR Index = %d Type=%" PRIx64 ", post=%d",
                  "configPsCsFusionCPPReprocess", cameraId.c_str(), table.wnrIndex, table.wnrType, post ? 1 : 0);
    } else {
        baseline.noiseReductionMode.value = kReprocessModeOff;
        additional.wnr = {};
    }
}

// Reads the same table as configPsCsFusionCPPReprocess but has no off branch, so a part without an
// override keeps what the caller chose. With sharpening disabled in the table, an intermediate
// request stays at high quality, while a final request keeps off if the frame was already
// sharpened.
void KyvReprocess::configLowLightFusionCPPReprocess(const sp<KyvStateMachineBase>& sm, Baseline& baseline,
                                                    Additional& additional, bool post, const std::string& cameraId) {
    if (!sm) return;
    const KyvStateMachineBase::CustomAsfWnr table = sm->getCustomAsfWnr(cameraId, post);
    if (table.asfEnable && table.asfIndex >= 1) {
        baseline.edgeMode.assign(kModeHighQuality);
        additional.asf = {true, static_cast<uint8_t>(table.asfIndex & 0xFF), table.asfType};
        KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s:[%s] Override ASF Index = %d Type=%" PRIx64 ", post=%d",
                  "configLowLightFusionCPPReprocess", cameraId.c_str(), table.asfIndex, table.asfType, post ? 1 : 0);
    }
    // Independent of the sharpening test, so a table can override noise reduction alone.
    if (table.wnrEnable && table.wnrIndex >= 1) {
        baseline.noiseReductionMode.assign(kModeHighQuality);
        additional.wnr = {true, static_cast<uint8_t>(table.wnrIndex & 0xFF), table.wnrType};
        KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] Override WNR Index = %d Type=%" PRIx64 ", post=%d",
                  "configLowLightFusionCPPReprocess", cameraId.c_str(), table.wnrIndex, table.wnrType, post ? 1 : 0);
    }
}

// Finds the tuning table id of an algorithm. Only KYV_ALGO_PHOTO_SOLID is looked up; another
// algorithm, a missing configuration or missing parameters give 0, which the caller passes on as
// it is.
uint64_t KyvReprocess::getAlgNameForVendorTag(Kyv_algorithms_e alg) {
    constexpr const char* kName = "getAlgNameForVendorTag";
    const std::shared_ptr<KyvConfig> config = mEngine != nullptr ? mEngine->getConfig() : nullptr;
    if (!config || !config->getStateMachineConfig()) {
        KYV_LOGE("%s: missing configuration", kName);
        return 0;
    }
    if (alg != KYV_ALGO_PHOTO_SOLID) {
        KYV_LOGD("%s: no alg name", kName);
        return 0;
    }
    std::shared_ptr<const KyvAlgParametersBase> params;
    config->getParametersByID(params, alg);
    return params ? params->cppTableId : 0;
}

// ---------------------------------------------------------------- queues

int32_t KyvReprocess::sendNextReprocessRequest(const std::string& cameraId) {
    constexpr const char* kName = "sendNextReprocessRequest";
    // A missing thread is the only failure of this method. The queue is then untouched, and
    // failStateMachine removes the machine's entries.
    if (mThread == nullptr) {
        KYV_LOGE("%s: parent is missing", kName);
        return KYV_OBJECT_MISSING;
    }
    // Drains the camera's whole queue, not just one request, and that includes requests queued
    // there by other state machines. getReadyFrame takes and releases the lock for each entry, so
    // posting runs without mQueueLock and other threads can queue in between.
    while (const sp<Kyv_reprocRFrame_t> pair = getReadyFrame(cameraId)) {
        KYV_LOGD("%s: [%s] issue postReprocessRequest", kName, cameraId.c_str());
        // A request whose message cannot be posted never reaches the host.
        if (mThread->postReprocessRequest(pair->request) != 0) mThread->dropLostRequest(pair->request);
    }
    // Requests that could not be posted were handed to dropLostRequest and do not turn the result
    // into an error.
    return KYV_OK;
}

// Removes and returns the oldest entry, so requests leave in the order they were added. Null means
// that the queue is empty or was never created, which ends the loop in sendNextReprocessRequest.
sp<KyvReprocess::Kyv_reprocRFrame_t> KyvReprocess::getReadyFrame(const std::string& cameraId) {
    std::lock_guard<std::mutex> lock(mQueueLock);
    auto it = mReadyFramesQueue.find(cameraId);
    const bool ready = it != mReadyFramesQueue.end() && !it->second.empty();
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s], ready=%d", "getReadyFrame", cameraId.c_str(), ready ? 1 : 0);
    if (!ready) return nullptr;
    // The entry is copied out before the erase so that this reference keeps it alive.
    sp<Kyv_reprocRFrame_t> pair = it->second.front();
    it->second.erase(it->second.begin());
    return pair;
}

// Looks at the oldest request without removing it; a later getReadyFrame can still return the same
// one. Null means nothing is waiting.
sp<KyvReprocessRequestBase> KyvReprocess::getReprocessRequest(const std::string& cameraId) {
    std::lock_guard<std::mutex> lock(mQueueLock);
    auto it = mReadyFramesQueue.find(cameraId);
    if (it == mReadyFramesQueue.end() || it->second.empty()) return nullptr;
    return it->second.front()->request;
}

// getReadyCount takes mQueueLock, so this must not be called with that lock held.
void KyvReprocess::DEBUG_print_queue_details(const std::string& cameraId) {
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s], ready=%d", __func__, cameraId.c_str(),
              getReadyCount(cameraId) > 0 ? 1 : 0);
}

// An unknown camera counts as 0, and using find avoids creating an empty queue for it. The number
// can be out of date once the lock is released, so it suits logging better than decisions.
size_t KyvReprocess::getReadyCount(const std::string& cameraId) {
    std::lock_guard<std::mutex> lock(mQueueLock);
    auto it = mReadyFramesQueue.find(cameraId);
    return it == mReadyFramesQueue.end() ? 0 : it->second.size();
}

}  // namespace kyv
