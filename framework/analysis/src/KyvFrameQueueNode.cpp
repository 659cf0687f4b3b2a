// KyvFrameQueueNode: the channel frames, the render frame and the channel mask of one queue slot.
#include "KyvFrameQueueNode.h"

#include <utility>

// Holds the frames of one queue slot, at most one per channel, along with the frame chosen for
// rendering and a mask of the channels present. A valid type serves as both slot number plus one
// and mask bit: type 1 uses slot 0 and bit 0x1, type 2 slot 1 and bit 0x2. Frames, mask and id are
// read and written under the node's own mLock, and frames are released outside it.
#define LOG_TAG "KYV_FRAME_QUEUE"
#include "KyvLog.h"

namespace kyv {

KyvFrameQueueNode::KyvFrameQueueNode(const sp<KyvPixelFrameData>& frame, int32_t type, int64_t exposureOffset)
    : mExposureOffset(exposureOffset) {
    // With an invalid type the node still exists, but holds no frame and no mask bit.
    if (!isValidType(type)) {
        KYV_LOGE("%s: Invalid type 0x%x", __func__, static_cast<unsigned>(type));
        return;
    }
    std::lock_guard<std::mutex> lock(mLock);
    mFrames[type - 1] = frame;
    mChannelMask |= static_cast<uint32_t>(type);
}

// Moves the frames out under the lock, then marks the render frame discarded and releases them all
// without it.
KyvFrameQueueNode::~KyvFrameQueueNode() {
    sp<KyvPixelFrameData> render;
    sp<KyvPixelFrameData> frames[2];
    {
        std::lock_guard<std::mutex> lock(mLock);
        frames[0] = std::move(mFrames[0]);
        frames[1] = std::move(mFrames[1]);
        render = std::move(mRenderFrame);
        mChannelMask = 0;
    }
    if (render != nullptr) render->setDiscarded(true);
}

void KyvFrameQueueNode::addFrame(const sp<KyvPixelFrameData>& frame, int32_t type) {
    if (!isValidType(type)) {
        KYV_LOGE("%s: Invalid type 0x%x", __func__, static_cast<unsigned>(type));
        return;
    }
    std::lock_guard<std::mutex> lock(mLock);
    // The first frame of a channel wins: a second one is logged and ignored, and the mask stays as
    // it is.
    if (mFrames[type - 1] != nullptr) {
        KYV_LOGE("%s: frame not NULL, frameId %ld timestamp: %ld type=0x%x", __func__,
                 static_cast<long>(frame != nullptr ? frame->getFrameId() : -1),
                 static_cast<long>(frame != nullptr ? frame->getTimestamp() : -1), static_cast<unsigned>(type));
        return;
    }
    mFrames[type - 1] = frame;
    mChannelMask |= static_cast<uint32_t>(type);
}

sp<KyvPixelFrameData> KyvFrameQueueNode::getFrame(int32_t type) const {
    if (!isValidType(type)) {
        KYV_LOGE("%s: Invalid type 0x%x", __func__, static_cast<unsigned>(type));
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mLock);
    return mFrames[type - 1];
}

// Prefers slot 0 and falls back to slot 1; the result is null if both are empty.
sp<KyvPixelFrameData> KyvFrameQueueNode::getAvailableFrame() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFrames[0] != nullptr ? mFrames[0] : mFrames[1];
}

void KyvFrameQueueNode::setRenderFrame(const sp<KyvPixelFrameData>& frame) {
    // A null frame does not clear the current render frame.
    if (frame == nullptr) return;
    sp<KyvPixelFrameData> previous;
    std::lock_guard<std::mutex> lock(mLock);
    previous = std::move(mRenderFrame);  // dropped after the lock
    mRenderFrame = frame;
}

void KyvFrameQueueNode::setRenderFrame(int32_t type) {
    if (!isValidType(type)) {
        KYV_LOGE("%s: Invalid type 0x%x", __func__, static_cast<unsigned>(type));
        return;
    }
    // getFrame() releases mLock before the other overload takes it, so the mutex is not locked
    // twice by one thread. An empty slot yields null, which leaves the render frame unchanged.
    setRenderFrame(getFrame(type));
}

sp<KyvPixelFrameData> KyvFrameQueueNode::getRenderFrame() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRenderFrame;
}

uint32_t KyvFrameQueueNode::getProcessedBF() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mChannelMask;
}

void KyvFrameQueueNode::setProcessedBF(uint32_t bits) {
    std::lock_guard<std::mutex> lock(mLock);
    // Bits are added and never cleared here, and no frame need be present for them. They count in
    // the queue's exact comparison with its required mask.
    mChannelMask |= bits;
}

int32_t KyvFrameQueueNode::getNodeId() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mNodeId;
}

void KyvFrameQueueNode::setNodeId(int32_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    mNodeId = id;
}

}  // namespace kyv
