// KyvMorphoBokehConfigDepthCapture: depth map and rendered-buffer items of the depth capture.
#include "KyvMorphoBokehConfigDepthCapture.h"

#include "KyvAuxiliaryDataDepthRender.h"
#include "KyvAuxiliaryFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvRect.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "KyvUtils.h"

#define LOG_TAG "KyvMorphoBokeh"
#include "KyvLog.h"

namespace kyv {

namespace {

// A copy of the state machine's identifier naming one buffer at one time.
std::shared_ptr<KyvInstanceIdentifierBase> identifierFor(const sp<KyvStateMachineBase>& owner, int32_t bufferId,
                                                         int64_t timestamp) {
    const std::shared_ptr<KyvInstanceIdentifierBase> own = owner != nullptr ? owner->getInstanceIdentifier() : nullptr;
    // Without an owner or an identifier to copy, the result is null, and the callers hand that
    // null to setInstance.
    if (!own) return nullptr;
    // The identifier is shared with the state machine, so the buffer id and the tag are written to
    // a copy and the original stays unchanged.
    auto copy = std::make_shared<KyvInstanceIdentifierBase>(*own);
    copy->setSubInstance(bufferId);
    copy->setTag(static_cast<uint64_t>(timestamp));
    return copy;
}

}  // namespace

KyvMorphoBokehConfigDepthCapture::KyvMorphoBokehConfigDepthCapture(
        KyvStateMachineBase* owner, std::shared_ptr<const Kyv_MorphoBokeh_config_t> config)
    : KyvMorphoBokehConfigCapture(owner, std::move(config), KYV_ALGO_MORPHO_DEPTH_CAPTURE) {
    // process() uses two outputs: the front one receives the render and the back one a plain copy
    // of the input.
    setRequiredOutputs(2);
}

// Refines first, then fetches the depth map, saves the auxiliary items and renders last. A missing
// depth map ends the call before anything is copied, saved or rendered.
int32_t KyvMorphoBokehConfigDepthCapture::process() {
    FrameList inputs;
    FrameList outputs;
    const int32_t ret = refineCapture(inputs, outputs);
    if (ret != KYV_OK) return ret;
    sp<KyvPixelFrameData> depth = getDepthMap();
    if (depth == nullptr) {
        KYV_LOGE("%s: KyvMorphoBokeh, failed to get depth map", "process");
        return KYV_FAILED;
    }
    if (config()->rotateDepthMap) {
        const sp<KyvPixelFrameData> rotated =
                KyvUtils::rotateImageY8(depth, KyvAlgConfigBase::getOrientation() < 0 ? 0 : KyvAlgConfigBase::getOrientation(),
                                        Kyv_Rect_t{});
        // A failed rotation is not an error: the unrotated map stays in use and is the one that
        // gets saved.
        if (rotated != nullptr) depth = rotated;
    }
    const sp<KyvPixelFrameData>& input = inputs.front();
    // With a single output, back() and front() are the same frame, and the copy is skipped because
    // the render goes there. A failed copy is logged and the call carries on.
    if (outputs.back() != nullptr && outputs.back() != outputs.front() && outputs.back()->copyBuffers(input) != 0) {
        KYV_LOGE("%s: KyvMorphoBokeh, failed to copy the input", "process");
    }
    // One timestamp, taken from the input, tags both saved items, so the depth map and the render
    // record of a capture can be matched by it.
    const int64_t timestamp = input->getTimestamp();
    saveDepthMap(depth, timestamp);
    // The id is -1 when there is no front output. Neither save result is checked, so a failed save
    // does not stop the render.
    saveRenderedBufferId(timestamp, outputs.front() != nullptr ? outputs.front()->getBufferId() : -1);
    return render(input, outputs.front());
}

int32_t KyvMorphoBokehConfigDepthCapture::saveDepthMap(const sp<KyvPixelFrameData>& depth, int64_t timestamp) {
    if (depth == nullptr) return KYV_FAILED;
    sp<KyvAdvBuffer> jpeg;
    int32_t size = 0;
    const bool encoded = KyvUtils::jpegEncodeToBuffer(depth, kDepthJpegQuality, timestamp, jpeg, size, true) &&
                         jpeg != nullptr && size > 0;
    auto item = std::make_shared<KyvAuxiliaryFrameData>();
    item->setName("DepthMap");
    item->setLabel("DDM:DepthMap");
    Kyv_auxFrameGeometry_t geometry;
    geometry.lumaWidth = depth->getWidth();
    geometry.lumaHeight = depth->getHeight();
    geometry.lumaStride = depth->getStride();
    item->setGeometry(geometry);
    item->setRegion(0, 0, depth->getWidth(), depth->getHeight());
    item->setFormat("JPEG");
    // When encoding fails the item is still added, with name, geometry and region but no planes,
    // and the caller gets KYV_FAILED.
    if (encoded) item->setPlanes(jpeg->getData(), static_cast<size_t>(size), nullptr, 0);
    KYV_LOGAD(kDebugIndex, "%s: KyvMorphoBokeh, depth map w=%d, h=%d, s=%d", "saveDepthMap", depth->getWidth(),
              depth->getHeight(), depth->getStride());
    const sp<KyvStateMachineBase> owner = getOwner();
    item->setInstance(identifierFor(owner, depth->getBufferId(), timestamp));
    if (owner != nullptr) owner->addKyvAuxiliaryData(item);
    return encoded ? KYV_OK : KYV_FAILED;
}

// Records which buffer the render is meant for. It runs before the render, so the item's presence
// does not show that rendering succeeded.
int32_t KyvMorphoBokehConfigDepthCapture::saveRenderedBufferId(int64_t timestamp, int32_t bufferId) {
    auto item = std::make_shared<KyvAuxiliaryDataDepthRender>();
    item->setName("DepthRender");
    item->setLabel("DDM:DepthRender");
    const sp<KyvStateMachineBase> owner = getOwner();
    item->setInstance(identifierFor(owner, bufferId, timestamp));
    if (owner != nullptr) owner->addKyvAuxiliaryData(item);
    return KYV_OK;
}

}  // namespace kyv
