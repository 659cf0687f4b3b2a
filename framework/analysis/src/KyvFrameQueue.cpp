// KyvFrameQueue: pairing, trimming and the lookups of the preview frame queue.
#include "KyvFrameQueue.h"

#include <cstdlib>
#include <iterator>
#include <utility>

// Groups preview frames of different channels that belong to one moment into nodes, kept in
// arrival order with the oldest at the front. enqueueFrame() adds a frame to a matching node that
// lacks its channel or appends a new node, then trims the queue. Lookups leave nodes in place,
// while the dequeue calls take one out only if enough nodes are queued. mLock guards the list, and
// the private helpers expect it to be held already. Trimmed nodes move to a local list, so that
// their destructors run after mLock is released.
#define LOG_TAG "KYV_FRAME_QUEUE"
#include "KyvLog.h"
#include "KyvSaturatedMath.h"

namespace kyv {

namespace {
constexpr uint32_t kFrameQueueProcessed = 0x1;
constexpr uint32_t kUnprocessedOnPurpose = 0x10;

// A zero or negative size selects the default, and one above kMaxNodes is cut to kMaxNodes.
int32_t clampSize(int32_t size) {
    if (size > KyvFrameQueue::kMaxNodes) return KyvFrameQueue::kMaxNodes;
    if (size <= 0) return KyvFrameQueue::kDefaultCompleteNodes;
    return size;
}

// The smaller value is subtracted from the larger with saturation, so extreme timestamps cannot
// overflow. The window is inclusive: with 5, the values 100 and 105 match but 100 and 106 do not.
// A window of 0 demands equality.
bool within(int64_t a, int64_t b, int64_t window) {
    const int64_t difference = a > b ? kyvSubSaturated(a, b) : kyvSubSaturated(b, a);
    return window != 0 ? difference <= window : difference == 0;
}

}  // namespace

KyvFrameQueue::KyvFrameQueue(KyvEngine* engine, KyvPreviewHandlerThread* previewThread, int32_t size)
    : mEngine(engine), mPreviewThread(previewThread), mMaxCompleteNodes(clampSize(size)) {}

KyvFrameQueue::~KyvFrameQueue() { flush(); }

// Returns the first match in queue order, even if a later node lies nearer in time. It takes no
// lock itself; enqueueFrame() calls it with mLock held.
sp<KyvFrameQueueNode> KyvFrameQueue::findClosestNode(const sp<KyvPixelFrameData>& frame, int32_t type,
                                                     int64_t exposureOffset, int64_t window) const {
    if (frame == nullptr) return nullptr;
    const int64_t o = frame->getTimestamp();
    for (const sp<KyvFrameQueueNode>& node : mFrameQueue) {
        const sp<KyvPixelFrameData> reference = node->getAvailableFrame();
        // A node without a channel frame has no timestamp to compare, and a frame is not paired
        // with itself.
        if (reference == nullptr || reference == frame) continue;
        // Skips nodes that already hold the channel. For type 1, a mask of 1 leaves 1 & ~1 = 0 and
        // is skipped, while a mask of 2 leaves 1 and stays a candidate.
        if ((static_cast<uint32_t>(type) & ~node->getProcessedBF()) == 0) continue;
        const int64_t t = reference->getTimestamp();
        const int64_t n = node->getExposureOffset();
        // Either the raw timestamps or the timestamps shifted by their exposure offsets may match.
        // A reference at 1000 with offset 50 and a frame at 1040 with offset 10 both shift to
        // 1050, so they pair even with a zero window.
        if (within(t, o, window) || within(kyvAddSaturated(t, n), kyvAddSaturated(o, exposureOffset), window)) {
            KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: Found node nodeId=%d, frameId %ld timestamp: %ld type=0x%x", __func__,
                      node->getNodeId(), static_cast<long>(frame->getFrameId()), static_cast<long>(o),
                      static_cast<unsigned>(type));
            return node;
        }
    }
    return nullptr;
}

void KyvFrameQueue::enqueueFrame(const sp<KyvPixelFrameData>& frame, int32_t type, int64_t exposureOffset) {
    NodeList dropped;  // released after the lock
    std::lock_guard<std::mutex> lock(mLock);
    const long ts = frame != nullptr ? static_cast<long>(frame->getTimestamp()) : 0;
    if (sp<KyvFrameQueueNode> node = findClosestNode(frame, type, exposureOffset, kPairWindowNs)) {
        KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: Adding frame to current nodeId=%d, type=%d, ts=%ld", __func__,
                  node->getNodeId(), type, ts);
        node->addFrame(frame, type);
    } else {
        auto added = sp<KyvFrameQueueNode>::make(frame, type, exposureOffset);
        // Ids keep counting up through flush(); reset() starts them again at 0.
        added->setNodeId(mNextNodeId++);
        mFrameQueue.push_back(added);
        KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: Adding new Node with NodeId=%d, type=%d, ts=%ld", __func__,
                  added->getNodeId(), type, ts);
    }
    // Needed after both branches: a paired frame can complete a node and a new node lengthens the
    // list, and each has its own limit.
    performMaintenanceId(dropped);
}

// The mask must equal the required one exactly. With 3 required, a mask of 1 is incomplete and 3
// is complete, but 7 is not, because of the extra bit.
bool KyvFrameQueue::allFramesAvailable(const sp<KyvFrameQueueNode>& node) const {
    return node != nullptr && node->getProcessedBF() == mRequiredMask.load();
}

// Counts complete nodes, whereas getCurQueueSize() counts all entries and takes the lock. Call
// this one with mLock held.
int32_t KyvFrameQueue::getQueueSize() const {
    int32_t complete = 0;
    for (const sp<KyvFrameQueueNode>& node : mFrameQueue) {
        if (allFramesAvailable(node)) ++complete;
    }
    KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: Queue size %d, mFrameQueue =%zu", __func__, complete, mFrameQueue.size());
    return complete;
}

size_t KyvFrameQueue::getCurQueueSize() {
    std::lock_guard<std::mutex> lock(mLock);
    return mFrameQueue.size();
}

void KyvFrameQueue::removeOldestItem(NodeList& dropped) {
    if (mFrameQueue.empty()) return;
    // splice() relinks the list element without copying or releasing the node, so no node
    // destructor runs under mLock.
    dropped.splice(dropped.end(), mFrameQueue, mFrameQueue.begin());
}

void KyvFrameQueue::performMaintenanceId(NodeList& dropped) {
    // Complete nodes and total length are limited separately, but removal is strictly from the
    // front, so an incomplete node may go first. With a limit of 2 and the order incomplete,
    // complete, complete, complete, the first pass drops the incomplete node, the second the
    // oldest complete one, and two remain.
    while (getQueueSize() > mMaxCompleteNodes || mFrameQueue.size() > static_cast<size_t>(kMaxNodes)) {
        removeOldestItem(dropped);
    }
}

// Finds the oldest node marked as processed. The render frame's flag counts for a node in any
// state, while the channel frame's flag counts only once the node is complete. On false, node is
// left unchanged.
bool KyvFrameQueue::getFirstProcessedFrame(sp<KyvFrameQueueNode>& node) {
    std::lock_guard<std::mutex> lock(mLock);
    for (const sp<KyvFrameQueueNode>& candidate : mFrameQueue) {
        const sp<KyvPixelFrameData> render = candidate->getRenderFrame();
        if (render != nullptr && (render->getProcessedEvents() & kFrameQueueProcessed) != 0) {
            node = candidate;
            return true;
        }
        if (allFramesAvailable(candidate)) {
            const sp<KyvPixelFrameData> reference = candidate->getAvailableFrame();
            if (reference != nullptr && (reference->getProcessedEvents() & kFrameQueueProcessed) != 0) {
                node = candidate;
                return true;
            }
        }
    }
    return false;
}

bool KyvFrameQueue::getFrameWithIndexLocked(sp<KyvFrameQueueNode>& node, int32_t index) const {
    // Also catches the index -1 that the "last" calls compute for an empty queue.
    if (index < 0 || static_cast<size_t>(index) >= mFrameQueue.size()) return false;
    node = *std::next(mFrameQueue.begin(), index);
    return true;
}

bool KyvFrameQueue::getFrameWithIndex(sp<KyvFrameQueueNode>& node, int32_t index) {
    std::lock_guard<std::mutex> lock(mLock);
    return getFrameWithIndexLocked(node, index);
}

bool KyvFrameQueue::getFirstFrame(sp<KyvFrameQueueNode>& node, bool requireComplete) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!getFrameWithIndexLocked(node, 0)) return false;
    // node is already set when completeness is tested, so with requireComplete a false result can
    // come with a node filled in.
    return !requireComplete || allFramesAvailable(node);
}

bool KyvFrameQueue::getLastFrame(sp<KyvFrameQueueNode>& node, bool requireComplete) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!getFrameWithIndexLocked(node, static_cast<int32_t>(mFrameQueue.size()) - 1)) return false;
    return !requireComplete || allFramesAvailable(node);
}

// The index refers to the queue before trimming, so the node must be picked before
// performMaintenanceId() shifts positions.
bool KyvFrameQueue::dequeueFrameWithIndexLocked(sp<KyvFrameQueueNode>& node, int32_t index,
                                                NodeList& dropped) {
    if (index < 0 || static_cast<size_t>(index) >= mFrameQueue.size()) return false;
    bool taken = false;
    // Taking is allowed only while the queue holds more nodes than the limit, complete or not.
    // With a limit of 3, a queue of 3 gives nothing and a queue of 4 gives one node.
    if (mFrameQueue.size() > static_cast<size_t>(mMaxCompleteNodes)) {
        auto it = std::next(mFrameQueue.begin(), index);
        // The caller's reference is taken before erase(), which would otherwise drop the list's
        // reference first.
        node = *it;
        mFrameQueue.erase(it);
        taken = true;
    }
    // Trimming runs even if nothing was taken.
    performMaintenanceId(dropped);
    return taken;
}

bool KyvFrameQueue::dequeueFrameWithIndex(sp<KyvFrameQueueNode>& node, int32_t index) {
    // Declared before the lock guard on purpose: locals are destroyed in reverse order, so mLock
    // is released before the dropped nodes are.
    NodeList dropped;
    std::lock_guard<std::mutex> lock(mLock);
    return dequeueFrameWithIndexLocked(node, index, dropped);
}

bool KyvFrameQueue::dequeueFirstFrame(sp<KyvFrameQueueNode>& node, bool requireComplete) {
    NodeList dropped;
    std::lock_guard<std::mutex> lock(mLock);
    if (!dequeueFrameWithIndexLocked(node, 0, dropped)) return false;
    return !requireComplete || allFramesAvailable(node);
}

bool KyvFrameQueue::dequeueLastFrame(sp<KyvFrameQueueNode>& node, bool requireComplete) {
    NodeList dropped;
    std::lock_guard<std::mutex> lock(mLock);
    if (!dequeueFrameWithIndexLocked(node, static_cast<int32_t>(mFrameQueue.size()) - 1, dropped)) return false;
    return !requireComplete || allFramesAvailable(node);
}

// Returns the oldest node whose channel frame matches, or end() if there is none. The iterator is
// usable only while mLock stays held, since another thread could erase its element afterwards.
KyvFrameQueue::NodeList::const_iterator KyvFrameQueue::findWithTimestampLocked(int64_t timestamp,
                                                                             int64_t tolerance) const {
    for (auto it = mFrameQueue.begin(); it != mFrameQueue.end(); ++it) {
        const sp<KyvPixelFrameData> reference = (*it)->getAvailableFrame();
        if (reference != nullptr && reference->isSameTimeStamp(timestamp, tolerance)) return it;
    }
    return mFrameQueue.end();
}

bool KyvFrameQueue::getFrameWithTimestamp(sp<KyvFrameQueueNode>& node, int64_t timestamp, int64_t tolerance) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = findWithTimestampLocked(timestamp, tolerance);
    if (it == mFrameQueue.end()) return false;
    node = *it;
    return true;
}

bool KyvFrameQueue::dequeueFrameWithTimestamp(sp<KyvFrameQueueNode>& node, int64_t timestamp, int64_t tolerance) {
    NodeList dropped;
    std::lock_guard<std::mutex> lock(mLock);
    bool taken = false;
    // Same rule as for dequeuing by index: at or below the limit no search is made, even if a node
    // would match.
    if (mFrameQueue.size() > static_cast<size_t>(mMaxCompleteNodes)) {
        auto it = findWithTimestampLocked(timestamp, tolerance);
        if (it != mFrameQueue.end()) {
            node = *it;
            mFrameQueue.erase(it);
            taken = true;
        }
    }
    performMaintenanceId(dropped);
    return taken;
}

// Checks render frames only; a node without one is passed over.
bool KyvFrameQueue::getUnProcessedFrameOnPurpose() {
    std::lock_guard<std::mutex> lock(mLock);
    for (const sp<KyvFrameQueueNode>& node : mFrameQueue) {
        const sp<KyvPixelFrameData> render = node->getRenderFrame();
        if (render != nullptr && (render->getProcessedEvents() & kUnprocessedOnPurpose) != 0) return true;
    }
    return false;
}

void KyvFrameQueue::flush() {
    KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: E", __func__);
    NodeList dropped;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // The swap empties the queue in constant time under the lock, and the nodes are released
        // below without it. The required mask and the id counter are kept, unlike in reset().
        dropped.swap(mFrameQueue);
    }
    dropped.clear();
    KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: X", __func__);
}

void KyvFrameQueue::reset() {
    KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: E", __func__);
    NodeList dropped;
    std::lock_guard<std::mutex> lock(mLock);
    dropped.swap(mFrameQueue);
    // Until a new mask is set, a node with a channel bit does not count as complete, so only the
    // kMaxNodes limit trims such nodes.
    mRequiredMask.store(0);
    mNextNodeId = 0;
}

}  // namespace kyv
