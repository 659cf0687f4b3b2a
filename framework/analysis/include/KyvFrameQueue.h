// KyvFrameQueue: pairs the preview frames of the two channels by time into nodes and keeps the newest few for processing and display.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

#include "KyvFrameQueueNode.h"
#include "KyvPixelFrameData.h"
#include "KyvPoolAllocator.h"
#include "StrongPointer.h"

namespace kyv {

class KyvEngine;
class KyvPreviewHandlerThread;

// Nodes are kept oldest first. A node is complete when its channel mask
// equals the required mask. Enqueueing trims the list: the front node goes
// while more complete nodes are held than the maximum, or more than
// kMaxNodes nodes in all.
//
// Threads: the camera thread enqueues and displays, the preview handler
// thread takes pairs to process; every list operation takes the queue mutex
// (then a node's mutex, never the reverse). Nodes leaving the list are
// dropped after the mutex is released. The operations marked "caller holds
// the queue mutex" serve the queue's own code. The required mask is an
// atomic: the pipeline sets it from its channel set-up on host threads.
class KyvFrameQueue {
public:
    // At most this many nodes, complete or not.
    static constexpr int32_t kMaxNodes = 5;
    // Frames of the two channels this close in time (or with their exposure
    // offsets added) pair in one node.
    static constexpr int64_t kPairWindowNs = 15000000;
    // Maximum of complete nodes for a configured size of 0 or below.
    static constexpr int32_t kDefaultCompleteNodes = 2;

    // engine and previewThread: the pipeline's engine and preview handler
    // thread, not owned; kept for the pipeline, not used by the queue. size:
    // the configured maximum of complete nodes; above 5 it is 5, 0 or below
    // it is 2. Required mask 1, first node id 0.
    KyvFrameQueue(KyvEngine* engine, KyvPreviewHandlerThread* previewThread, int32_t size);
    ~KyvFrameQueue();
    KyvFrameQueue(const KyvFrameQueue&) = delete;
    KyvFrameQueue& operator=(const KyvFrameQueue&) = delete;

    // Pairs frame with the oldest node it belongs to, or appends a new node
    // (with the next node id), then trims.
    void enqueueFrame(const sp<KyvPixelFrameData>& frame, int32_t type, int64_t exposureOffset);
    // Caller holds the queue mutex. The first node from the front that holds
    // a reference frame other than frame, has no frame of type yet, and whose
    // reference frame is within window of frame (timestamps, or timestamps
    // plus exposure offsets; window 0: equal).
    sp<KyvFrameQueueNode> findClosestNode(const sp<KyvPixelFrameData>& frame, int32_t type, int64_t exposureOffset,
                                          int64_t window) const;

    // True with the oldest node whose render frame is processed (event bit
    // 0x1), or that is complete and whose reference frame is processed.
    bool getFirstProcessedFrame(sp<KyvFrameQueueNode>& node);
    // True with the node at index from the front.
    bool getFrameWithIndex(sp<KyvFrameQueueNode>& node, int32_t index);
    // The front / back node; with requireComplete also false (node still
    // handed out) when that node is not complete.
    bool getFirstFrame(sp<KyvFrameQueueNode>& node, bool requireComplete);
    bool getLastFrame(sp<KyvFrameQueueNode>& node, bool requireComplete);
    // Hands out and removes the node at index only while more nodes are held
    // than the maximum; then trims.
    bool dequeueFrameWithIndex(sp<KyvFrameQueueNode>& node, int32_t index);
    bool dequeueFirstFrame(sp<KyvFrameQueueNode>& node, bool requireComplete);
    bool dequeueLastFrame(sp<KyvFrameQueueNode>& node, bool requireComplete);
    // The first node from the front whose reference frame lies within
    // tolerance of timestamp.
    bool getFrameWithTimestamp(sp<KyvFrameQueueNode>& node, int64_t timestamp, int64_t tolerance);
    // Removes that node only while more nodes are held than the maximum; then trims.
    bool dequeueFrameWithTimestamp(sp<KyvFrameQueueNode>& node, int64_t timestamp, int64_t tolerance);
    // Whether some node's render frame carries processed-event bit 0x10.
    bool getUnProcessedFrameOnPurpose();

    // Whether node is complete (no queue mutex).
    bool allFramesAvailable(const sp<KyvFrameQueueNode>& node) const;
    // Caller holds the queue mutex. The number of complete nodes.
    int32_t getQueueSize() const;
    // Nodes in the list.
    size_t getCurQueueSize();
    // The configured maximum of complete nodes after clamping.
    int32_t getMaxCompleteNodes() const { return mMaxCompleteNodes; }
    // The list's limit, kMaxNodes, whatever the configured size.
    int32_t getMaxQueueSize() const { return kMaxNodes; }
    void setRequiredFramesBF(uint32_t mask) { mRequiredMask.store(mask); }
    uint32_t getRequiredFramesBF() const { return mRequiredMask.load(); }

    // Removes every node.
    void flush();
    // Removes every node; required mask and next node id back to 0.
    void reset();
    // Kept for the interface; writes nothing.
    void printFrameQueue() {}

private:
    // List nodes come from the small-block pool; a node leaving the list is
    // spliced into a caller's list that drops it after the mutex: enqueueing
    // and trimming allocate nothing after warm-up.
    using NodeList = std::list<sp<KyvFrameQueueNode>, KyvPoolAllocator<sp<KyvFrameQueueNode>>>;

    // Caller holds the queue mutex; removed nodes go to dropped.
    void removeOldestItem(NodeList& dropped);
    void performMaintenanceId(NodeList& dropped);
    bool getFrameWithIndexLocked(sp<KyvFrameQueueNode>& node, int32_t index) const;
    bool dequeueFrameWithIndexLocked(sp<KyvFrameQueueNode>& node, int32_t index,
                                     NodeList& dropped);
    NodeList::const_iterator findWithTimestampLocked(int64_t timestamp, int64_t tolerance) const;

    [[maybe_unused]] KyvEngine* const mEngine;                      // not owned
    [[maybe_unused]] KyvPreviewHandlerThread* const mPreviewThread;  // not owned
    const int32_t mMaxCompleteNodes;
    mutable std::mutex mLock;  // the queue mutex; guards the list and the next id
    NodeList mFrameQueue;      // oldest first
    int32_t mNextNodeId = 0;
    std::atomic<uint32_t> mRequiredMask{KYV_PREVIEW_CHANNEL_1};
};

}  // namespace kyv
