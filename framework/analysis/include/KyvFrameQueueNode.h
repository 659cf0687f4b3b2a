// KyvFrameQueueNode: one slot of the preview frame queue, the frames of both preview channels taken at one instant and their render frame.
#pragma once

#include <cstdint>
#include <mutex>

#include "KyvPixelFrameData.h"
#include "Kyv_preview_bufferinfo_t.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

// Any thread. Every member is guarded by the node mutex, a leaf lock taken
// inside the queue mutex (never the reverse). When the node goes it marks
// its render frame discarded, so a chain still running on that frame stops.
class KyvFrameQueueNode : public RefBase {
public:
    // Stores frame in the slot of type and ORs type into the channel mask; a
    // type other than 1 or 2 leaves the node without frame and with mask 0.
    KyvFrameQueueNode(const sp<KyvPixelFrameData>& frame, int32_t type, int64_t exposureOffset);
    KyvFrameQueueNode(const KyvFrameQueueNode&) = delete;
    KyvFrameQueueNode& operator=(const KyvFrameQueueNode&) = delete;

    // Stores frame in the slot of type unless the type is invalid or the slot
    // is filled (both logged; nothing stored).
    void addFrame(const sp<KyvPixelFrameData>& frame, int32_t type);
    // The frame of a channel; none for another type (logged).
    sp<KyvPixelFrameData> getFrame(int32_t type) const;
    // The channel-1 frame, else the channel-2 frame, else none.
    sp<KyvPixelFrameData> getAvailableFrame() const;

    // Replaces the render frame; an empty frame changes nothing.
    void setRenderFrame(const sp<KyvPixelFrameData>& frame);
    // Makes a channel's frame the render frame when there is one.
    void setRenderFrame(int32_t type);
    sp<KyvPixelFrameData> getRenderFrame() const;

    // The OR of the channel types of the frames held.
    uint32_t getProcessedBF() const;
    void setProcessedBF(uint32_t bits);

    int32_t getNodeId() const;
    void setNodeId(int32_t id);
    // The exposure time of the frame that created the node, ns.
    int64_t getExposureOffset() const { return mExposureOffset; }

protected:
    ~KyvFrameQueueNode() override;

private:
    static bool isValidType(int32_t type) { return type == KYV_PREVIEW_CHANNEL_1 || type == KYV_PREVIEW_CHANNEL_2; }

    mutable std::mutex mLock;  // leaf lock
    sp<KyvPixelFrameData> mFrames[2];  // channel 1, channel 2
    sp<KyvPixelFrameData> mRenderFrame;
    uint32_t mChannelMask = 0;
    int32_t mNodeId = 0;
    const int64_t mExposureOffset;
};

}  // namespace kyv
