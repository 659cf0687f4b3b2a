// KyvStateMachineBase: the post-view frame, the auxiliary items and the diverted APP6 blocks handed to the host.
#include "KyvStateMachineBase.h"

#include <cinttypes>
#include <utility>
#include <vector>

#include "KyvAbstractServicesIntf.h"
#include "KyvAuxiliaryBinData.h"
#include "KyvAuxiliaryFrameData.h"
#include "KyvCaptureManagerIntf.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvPreview.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvVendorData.h"

// Hands the host what a capture produces besides its final picture, through onAuxiliaryData.
// sendAuxiliaryData drives the path: the post-view frame goes first, then the items gathered by
// addKyvAuxiliaryData, then the APP6 blocks if mDivertApp6 is set. That flag is decided in
// addVendorInformation, which therefore has to run before sendAuxiliaryData for a diversion to
// take effect. mPostViewSent keeps a state machine from sending its post view again, and
// mAuxiliaryLock guards the gathered items. The two pause methods are separate and only set a
// deadline on the engine's preview.
#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr int32_t kAuxiliaryDataFlag = 1;

// The range test relies on the background slots being consecutive in the enum; both ends count as
// background slots.
bool isBgServiceSlot(Kyv_shotSlot_e slot) { return slot >= KYV_SHOT_SLOT_BG_0 && slot <= KYV_SHOT_SLOT_BG_3; }

// The first preview frame of the candidates, else of the frame-history
// records of their key timestamps.
sp<KyvPixelFrameData> findPostViewFrame(const std::vector<sp<KyvFrameData_t>>& candidates,
                                        const std::shared_ptr<KyvFrameHist>& history) {
    // All candidates are asked for their own preview before the history is consulted, so a later
    // candidate's own frame wins over a history match for an earlier one.
    for (const auto& candidate : candidates) {
        if (candidate == nullptr) continue;
        if (sp<KyvPixelFrameData> preview = candidate->getPreviewFrame()) return preview;
    }
    if (!history) return nullptr;
    for (const auto& candidate : candidates) {
        if (candidate == nullptr) continue;
        sp<KyvFrameData> record;
        if (!history->getItemWithTimestamp(candidate->mTimestamp.load(), record) || record == nullptr ||
            record->getData() == nullptr) {
            continue;
        }
        if (sp<KyvPixelFrameData> preview = record->getData()->getPreviewFrame()) return preview;
    }
    return nullptr;
}

// The engine's preview pipeline; null when a link is missing.
sp<KyvPreview> enginePreview(KyvEngine* engine) {
    const sp<KyvPreviewHandlerThread> thread = engine != nullptr ? engine->getPreviewHandlerThread() : nullptr;
    return thread != nullptr ? thread->getPreview() : nullptr;
}

}  // namespace

// Turns a duration into a deadline on the configuration's clock: at 5,000,000,000 ns, a duration
// of 200,000,000 gives 5,200,000,000. Callers of pauseDisplayUntilTime pass such a deadline
// themselves. Without an engine, configuration or preview the call does nothing.
void KyvStateMachineBase::pauseDisplay(int64_t durationNs) {
    KyvEngine* engine = getEngine();
    const std::shared_ptr<KyvConfig> config = engine != nullptr ? engine->getConfig() : nullptr;
    if (config == nullptr) return;
    if (const sp<KyvPreview> preview = enginePreview(engine)) {
        preview->setPauseDisplayUntilTime(config->getCurrentTimeNanos() + durationNs);
    }
}

void KyvStateMachineBase::pauseDisplayUntilTime(int64_t timeNs) {
    KyvEngine* engine = getEngine();
    if (engine == nullptr || engine->getConfig() == nullptr) return;
    if (const sp<KyvPreview> preview = enginePreview(engine)) preview->setPauseDisplayUntilTime(timeNs);
}

void KyvStateMachineBase::SendPostViewFrame() {
    KyvCaptureManagerIntf* manager = captureManager();
    KyvAbstractServicesIntf* host = manager != nullptr ? manager->getHost() : nullptr;
    const std::shared_ptr<KyvFrameHist> history = manager != nullptr ? manager->getFrameHist() : nullptr;

    // One state machine of a job shows the post view: the master, or for an
    // HDR or super-night job the one whose slot kind matches its role (a
    // master on a background-service slot, a slave on a regular one). A
    // feature that needs its own post view says so.
    Kyv_sequenceParams_t params;
    const uint32_t bracketScenes = KYV_SCENE_HDR | KYV_SCENE_SUPER_NIGHT;
    const bool master = isMaster();
    bool due = master;
    if (getSeqParams(params) && (static_cast<uint32_t>(params.sceneModeParams.sceneType) & bracketScenes) != 0) {
        // This replaces the master default rather than adding to it: in an HDR job a master on a
        // regular slot is no longer due, while a slave on a regular slot becomes due (false ==
        // false). Only needPostViewFrame can still turn a negative answer around.
        due = isBgServiceSlot(mShotSlot) == master;
    }
    due = due || needPostViewFrame();
    // Leaving here, or at the frame checks below, does not set mPostViewSent, so a later call can
    // still deliver the post view.
    if (!due || mPostViewSent.load() || host == nullptr) return;

    // A queued preview that runs an adapter shows processed frames: only
    // such a frame matches what the user saw.
    const sp<KyvPreview> preview = enginePreview(getEngine());
    const bool queued = preview != nullptr && preview->isPreviewQueued();
    sp<KyvPixelFrameData> frame;
    if (queued && preview->IsPreviewAlgoRunning()) {
        // There is no fallback to the candidates on this path: an unprocessed frame would differ
        // from the picture on the display, so nothing is sent.
        if (!preview->getPreviewFrame(frame) || frame == nullptr) {
            KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: [%s]No preview frame processed, ignore sending postview", __func__,
                      mName.c_str());
            return;
        }
    } else {
        frame = findPostViewFrame(getCandidateFrames(), history);
        // The return value is not needed, since the null check below covers a failed read. queued
        // already implies that preview is not null.
        if (frame == nullptr && queued) preview->getPreviewFrame(frame);
    }
    if (frame == nullptr) {
        KYV_LOGE("%s: No Frame available to send SM(%s)", __func__, mName.c_str());
        return;
    }

    auto item = std::make_shared<KyvAuxiliaryFrameData>();
    item->setName(KYV_AUX_POST_VIEW_NAME);
    item->setLabel(KYV_AUX_POST_VIEW_LABEL);
    // A copy, because the sub-instance and tag set next describe this one frame and must not end
    // up in the state machine's own identifier.
    auto identifier = std::make_shared<KyvInstanceIdentifierBase>(*mInstanceIdentifier);
    identifier->setSubInstance(frame->getBufferId());
    identifier->setTag(static_cast<uint64_t>(frame->getTimestamp()));
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE,
              "%s: name=%s, version=%s jobId=%#08X, instanceType=%d, instanceId=%d,mInstanceTag=%d, "
              "timeStamp=%" PRId64,
              __func__, identifier->getName().c_str(), identifier->getVersion().c_str(),
              static_cast<uint32_t>(identifier->getJobId()), identifier->getType(), identifier->getInstance(),
              identifier->getSubInstance(), static_cast<int64_t>(identifier->getTag()));
    item->setInstance(identifier);

    // Has to come before the getData calls below, which need the buffers mapped.
    frame->checkAndMapBuffers();
    item->setGeometry(KyvAuxiliaryFrameData::semiPlanarGeometry(frame->getWidth(), frame->getHeight(),
                                                                frame->getStride()));
    item->setFormat(KYV_AUX_POST_VIEW_FORMAT);
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
    std::vector<uint8_t> chromaBytes;
    if (chroma != nullptr && chroma->getData() != nullptr) {
        // The bytes are copied so that the swap leaves the frame's own chroma buffer as it is.
        chromaBytes.assign(chroma->getData(), chroma->getData() + chroma->getSize());
        // The item is labelled NV21: an NV12 frame's pairs go over as V, U.
        if (frame->getColorSpace() == KYV_COLOR_SPACE_NV12) {
            // U0 V0 U1 V1 becomes V0 U0 V1 U1. Testing i + 1 against the size leaves an odd last
            // byte in place and avoids the unsigned wraparound that size() - 1 would give for an
            // empty vector.
            for (size_t i = 0; i + 1 < chromaBytes.size(); i += 2) std::swap(chromaBytes[i], chromaBytes[i + 1]);
        }
    }
    // Luma is passed straight from the frame's buffer and chroma from the local copy; both stay
    // alive until after the host call below. A missing plane is passed as null with size 0.
    item->setPlanes(luma != nullptr ? luma->getData() : nullptr, luma != nullptr ? luma->getSize() : 0,
                    chromaBytes.empty() ? nullptr : chromaBytes.data(), chromaBytes.size());

    std::vector<std::shared_ptr<KyvAuxiliaryDataBase>> items{item};
    host->onAuxiliaryData(items, kAuxiliaryDataFlag);
    mPostViewSent.store(true);
    KYV_LOGD("%s: Post View Frame ts(%" PRId64 ") for SM(%s)", __func__, frame->getTimestamp(), mName.c_str());
}

void KyvStateMachineBase::addKyvAuxiliaryData(const std::shared_ptr<KyvAuxiliaryDataBase>& item) {
    std::lock_guard<std::mutex> lock(mAuxiliaryLock);
    mAuxiliaryData.push_back(item);
}

// Returns false when there is no vendor data or it holds no APP6 tag. True means the tag was there
// and has been removed from the vendor data.
bool KyvStateMachineBase::SendJpegApp6Data() {
    const std::shared_ptr<KyvVendorData> vendorData = getVendorData();
    if (!vendorData || !vendorData->tagExist(KyvVendorData::KYV_VENDOR_DATA_APP6)) return false;
    std::vector<uint8_t> app6 = vendorData->renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6);
    // Read before app6 is moved into the item, as the log line at the end still needs the size.
    const size_t size = app6.size();
    std::vector<std::shared_ptr<KyvAuxiliaryDataBase>> items{KyvAuxiliaryBinData::createJpegApp6(
            std::move(app6), std::make_shared<KyvInstanceIdentifierBase>(*mInstanceIdentifier))};
    KyvCaptureManagerIntf* manager = captureManager();
    if (KyvAbstractServicesIntf* host = manager != nullptr ? manager->getHost() : nullptr) {
        host->onAuxiliaryData(items, kAuxiliaryDataFlag);
    }
    // The JPEG written later carries no APP6 blocks.
    vendorData->removeTag(KyvVendorData::KYV_VENDOR_DATA_APP6);
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Sending APP6 to APP: size=%zu", __func__, size);
    return true;
}

void KyvStateMachineBase::sendAuxiliaryData() {
    SendPostViewFrame();
    std::vector<std::shared_ptr<KyvAuxiliaryDataBase>> items;
    {
        // The list is copied under the lock and sent after its release, so a host that calls
        // addKyvAuxiliaryData from its callback does not block on mAuxiliaryLock.
        std::lock_guard<std::mutex> lock(mAuxiliaryLock);
        items = mAuxiliaryData;
    }
    if (!items.empty()) {
        KyvCaptureManagerIntf* manager = captureManager();
        if (KyvAbstractServicesIntf* host = manager != nullptr ? manager->getHost() : nullptr) {
            host->onAuxiliaryData(items, kAuxiliaryDataFlag);
        }
    }
    if (mDivertApp6.load()) SendJpegApp6Data();
}

}  // namespace kyv
