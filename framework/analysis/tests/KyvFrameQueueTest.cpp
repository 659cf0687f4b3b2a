// Tests of the preview frame queue: size clamping, pairing by time, trimming, the processed lookup and the discarded render frame of a dropped node.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "KyvFrameQueue.h"
#include "KyvLogCollector.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

// Drives the frame queue directly, without an engine, by feeding it small frames that are told
// apart by timestamp and channel. Frames enter through enqueueFrame, and the nodes they land in
// are read back by index, where the processed bits show which channels a node holds. Whether a
// node counts as complete depends on the required channel bits, so tests that need incomplete
// nodes ask for both channels before the first enqueue. Node ids count up from 0 in order of
// creation, which lets a list of ids show which nodes survived and in what order.
constexpr int64_t kMs = 1000000;
constexpr int64_t kBase = 1000 * kMs;

sp<KyvPixelFrameData> queueFrame(int64_t timestamp) {
    sp<KyvPixelFrameData> frame = test::makeFlatFrame(16, 8, 4);
    frame->setTimestamp(timestamp);
    return frame;
}

// Walks the indexes from 0 until the lookup fails. The lookup leaves the nodes in the queue, so
// this can be called between other checks; index 0 is the oldest node.
std::vector<int32_t> nodeIds(KyvFrameQueue& queue) {
    std::vector<int32_t> ids;
    sp<KyvFrameQueueNode> node;
    for (int32_t i = 0; queue.getFrameWithIndex(node, i); ++i) ids.push_back(node->getNodeId());
    return ids;
}

TEST(KyvFrameQueueTest, Construct_WhenSizeIsOutOfRange_ClampsTheCompleteNodeMaximum) {
    struct Case {
        int32_t size;
        int32_t maximum;
    };
    // A size below 1 falls back to 2, not to the nearest valid value 1, while a size above 5 is
    // cut to 5. The queue size and the required bits are the same for each size.
    for (const Case& c : {Case{-3, 2}, Case{0, 2}, Case{1, 1}, Case{3, 3}, Case{5, 5}, Case{9, 5}}) {
        SCOPED_TRACE(c.size);
        KyvFrameQueue queue(nullptr, nullptr, c.size);
        EXPECT_EQ(queue.getMaxCompleteNodes(), c.maximum);
        EXPECT_EQ(queue.getMaxQueueSize(), 5);
        EXPECT_EQ(queue.getRequiredFramesBF(), 1u);
    }
}

TEST(KyvFrameQueueTest, EnqueueFrame_WhenTheChannelsAreCloseInTime_PairsThemInOneNode) {
    struct Case {
        const char* name;
        int64_t apart;        // channel 2 after channel 1
        int64_t offset1;      // exposure offsets
        int64_t offset2;
        bool paired;
    };
    // The window is 15 ms inclusive, measured between timestamp plus offset. In the fourth case
    // channel 1 moves to base + 10 ms and channel 2 stays at base + 15 ms + 1 ns, which leaves 5
    // ms + 1 ns; in the fifth the gap grows to 25 ms + 1 ns.
    const Case cases[] = {
            {"same instant", 0, 0, 0, true},
            {"at the window", 15 * kMs, 0, 0, true},
            {"one ns outside", 15 * kMs + 1, 0, 0, false},
            {"outside, offsets bring them inside", 15 * kMs + 1, 10 * kMs, 0, true},
            {"outside, offsets push them apart", 15 * kMs + 1, 0, 10 * kMs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KyvFrameQueue queue(nullptr, nullptr, 3);
        // Both channel bits are required, so a node that holds channel 1 alone must not be
        // reported as having its frames available.
        queue.setRequiredFramesBF(3);
        queue.enqueueFrame(queueFrame(kBase), KYV_PREVIEW_CHANNEL_1, c.offset1);
        queue.enqueueFrame(queueFrame(kBase + c.apart), KYV_PREVIEW_CHANNEL_2, c.offset2);
        EXPECT_EQ(queue.getCurQueueSize(), c.paired ? 1u : 2u);
        sp<KyvFrameQueueNode> first;
        ASSERT_TRUE(queue.getFrameWithIndex(first, 0));
        EXPECT_EQ(first->getProcessedBF(), c.paired ? 3u : 1u);
        EXPECT_EQ(queue.allFramesAvailable(first), c.paired);
    }
}

// The timestamps and exposure offsets come from the camera: sums and
// differences beyond int64 are held at its limits, not wrapped.
TEST(KyvFrameQueueTest, EnqueueFrame_WhenTimesOrOffsetsAreAtTheInt64Limits_PairsByTheHeldValues) {
    constexpr int64_t kMax = INT64_MAX;
    constexpr int64_t kMin = INT64_MIN;
    struct Case {
        const char* name;
        int64_t ts1, offset1, ts2, offset2;
        bool paired;
    };
    // Wrapping would turn several results around. INT64_MIN minus INT64_MAX wraps to 1, which
    // would look like a match, and doubling the two limits wraps to -2 and 0, only 2 ns apart.
    // Held at the limits, both pairs stay far apart. Where both sums pass the same limit they
    // become equal, so frames 20 or 30 ms apart still pair.
    const Case cases[] = {
            {"both ends beyond the limit", kBase, kMax, kBase + 20 * kMs, kMax, true},
            {"one end beyond the limit", kBase, kMax, kBase + 20 * kMs, 0, false},
            {"times at opposite limits", kMin, 0, kMax, 0, false},
            {"times and offsets at opposite limits", kMax, kMax, kMin, kMin, false},
            {"both ends below the limit", kMin + kMs, kMin, kMin + 30 * kMs, kMin, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KyvFrameQueue queue(nullptr, nullptr, 3);
        queue.setRequiredFramesBF(3);
        queue.enqueueFrame(queueFrame(c.ts1), KYV_PREVIEW_CHANNEL_1, c.offset1);
        queue.enqueueFrame(queueFrame(c.ts2), KYV_PREVIEW_CHANNEL_2, c.offset2);
        EXPECT_EQ(queue.getCurQueueSize(), c.paired ? 1u : 2u);
    }
}

TEST(KyvFrameQueueTest, EnqueueFrame_WhenTwoKeyFramesPrecedeTheAlternate_PairsWithTheOlderNode) {
    KyvFrameQueue queue(nullptr, nullptr, 3);
    queue.setRequiredFramesBF(3);
    queue.enqueueFrame(queueFrame(kBase), KYV_PREVIEW_CHANNEL_1, 0);
    queue.enqueueFrame(queueFrame(kBase + 10 * kMs), KYV_PREVIEW_CHANNEL_1, 0);
    // This frame is 5 ms from both waiting nodes, so the window alone does not decide and the
    // order of the nodes does.
    queue.enqueueFrame(queueFrame(kBase + 5 * kMs), KYV_PREVIEW_CHANNEL_2, 0);
    sp<KyvFrameQueueNode> older;
    sp<KyvFrameQueueNode> newer;
    ASSERT_TRUE(queue.getFrameWithIndex(older, 0));
    ASSERT_TRUE(queue.getFrameWithIndex(newer, 1));
    EXPECT_EQ(older->getProcessedBF(), 3u);
    EXPECT_EQ(newer->getProcessedBF(), 1u);
    EXPECT_FALSE(queue.getLastFrame(newer, true));  // handed out, not complete
    EXPECT_EQ(newer->getNodeId(), 1);
}

TEST(KyvFrameQueueTest, EnqueueFrame_WhenTooManyNodesAreHeld_DropsTheOldestAndDiscardsItsRenderFrame) {
    struct Case {
        const char* name;
        int32_t size;
        uint32_t required;
        int frames;
        std::vector<int32_t> ids;
    };
    // The two cases reach different limits. With bit 1 required each frame completes its node, so
    // the third exceeds the maximum of 2 complete nodes. With both channels required no node
    // completes, and the sixth node exceeds the queue size of 5 instead.
    const Case cases[] = {
            {"three complete nodes, maximum 2", 2, 1, 3, {1, 2}},
            {"six incomplete nodes", 5, 3, 6, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KyvFrameQueue queue(nullptr, nullptr, c.size);
        queue.setRequiredFramesBF(c.required);
        sp<KyvPixelFrameData> render = queueFrame(kBase);
        for (int i = 0; i < c.frames; ++i) {
            queue.enqueueFrame(queueFrame(kBase + i * 33 * kMs), KYV_PREVIEW_CHANNEL_1, 0);
            // The render frame has to be attached while node 0 is still held, since trimming later
            // takes it out of the queue. Passing false lets the lookup return a node that is not
            // complete, as in the second case.
            if (i == 0) {
                sp<KyvFrameQueueNode> first;
                ASSERT_TRUE(queue.getFirstFrame(first, false));
                first->setRenderFrame(render);
            }
        }
        EXPECT_EQ(nodeIds(queue), c.ids);
        EXPECT_TRUE(render->isDiscarded());
    }
}

TEST(KyvFrameQueueTest, Reset_WhenNodesAreHeld_EmptiesAndRestartsIdsWithNoRequiredChannel) {
    KyvFrameQueue queue(nullptr, nullptr, 3);
    // Three complete nodes equal the maximum of 3, so none is trimmed before the reset.
    for (int i = 0; i < 3; ++i) queue.enqueueFrame(queueFrame(kBase + i * 33 * kMs), KYV_PREVIEW_CHANNEL_1, 0);
    ASSERT_EQ(nodeIds(queue), (std::vector<int32_t>{0, 1, 2}));
    queue.reset();
    EXPECT_EQ(queue.getCurQueueSize(), 0u);
    // Reset leaves the required bits at 0, not at the 1 a new queue starts with. The node enqueued
    // next is held, but it does not count as complete until the bits are set again.
    EXPECT_EQ(queue.getRequiredFramesBF(), 0u);
    queue.enqueueFrame(queueFrame(kBase), KYV_PREVIEW_CHANNEL_1, 0);
    sp<KyvFrameQueueNode> node;
    EXPECT_FALSE(queue.getLastFrame(node, true));
    EXPECT_EQ(nodeIds(queue), (std::vector<int32_t>{0}));
}

TEST(KyvFrameQueueTest, GetFirstProcessedFrame_WhenANewerNodeIsProcessed_ReturnsTheOldestProcessedNode) {
    KyvFrameQueue queue(nullptr, nullptr, 5);
    // With a maximum of 5, the four complete nodes all stay, so indexes 1 and 2 are the second and
    // third frames.
    for (int i = 0; i < 4; ++i) queue.enqueueFrame(queueFrame(kBase + i * 33 * kMs), KYV_PREVIEW_CHANNEL_1, 0);
    sp<KyvFrameQueueNode> node;
    EXPECT_FALSE(queue.getFirstProcessedFrame(node));
    sp<KyvFrameQueueNode> second;
    sp<KyvFrameQueueNode> third;
    ASSERT_TRUE(queue.getFrameWithIndex(second, 1));
    ASSERT_TRUE(queue.getFrameWithIndex(third, 2));
    // The third node's own frame is processed, the second's render frame is.
    third->getFrame(KYV_PREVIEW_CHANNEL_1)->setProcessedEvents(0x1);
    EXPECT_TRUE(queue.getFirstProcessedFrame(node));
    EXPECT_EQ(node, third);
    second->setRenderFrame(queueFrame(kBase));
    second->getRenderFrame()->setProcessedEvents(0x1);
    // The second node's own frame is still unprocessed, so its render frame alone makes it match,
    // and being older it now wins over the third node.
    EXPECT_TRUE(queue.getFirstProcessedFrame(node));
    EXPECT_EQ(node, second);
}

TEST(KyvFrameQueueTest, NodeAddFrame_WhenTheSlotIsFilledOrTheTypeInvalid_StoresNothing) {
    test::LogCollector log;
    sp<KyvPixelFrameData> first = queueFrame(kBase);
    auto node = sp<KyvFrameQueueNode>::make(first, KYV_PREVIEW_CHANNEL_1, 0);
    node->addFrame(queueFrame(kBase + 1), KYV_PREVIEW_CHANNEL_1);
    node->addFrame(queueFrame(kBase + 2), 4);
    EXPECT_EQ(node->getFrame(KYV_PREVIEW_CHANNEL_1), first);
    EXPECT_EQ(node->getProcessedBF(), 1u);
    EXPECT_EQ(log.countContaining("addFrame: frame not NULL"), 1u);
    EXPECT_EQ(log.countContaining("addFrame: Invalid type 0x4"), 1u);
    // Type 3 is both channel bits together, which is not a slot of its own, so the constructor
    // stores nothing and the node stays empty.
    auto invalid = sp<KyvFrameQueueNode>::make(first, 3, 0);
    EXPECT_EQ(invalid->getAvailableFrame(), nullptr);
    EXPECT_EQ(invalid->getProcessedBF(), 0u);
}

TEST(KyvFrameQueueTest, DequeueFrameWithIndex_WhenNoMoreNodesThanTheMaximum_KeepsTheNode) {
    KyvFrameQueue queue(nullptr, nullptr, 3);
    queue.setRequiredFramesBF(3);
    // Three incomplete nodes only equal the maximum of 3. Dequeuing needs more nodes than that, so
    // index 0 is refused although it exists, and index 7 is refused as well.
    for (int i = 0; i < 3; ++i) queue.enqueueFrame(queueFrame(kBase + i * 33 * kMs), KYV_PREVIEW_CHANNEL_1, 0);
    sp<KyvFrameQueueNode> node;
    EXPECT_FALSE(queue.dequeueFrameWithIndex(node, 0));
    EXPECT_FALSE(queue.dequeueFrameWithIndex(node, 7));
    // The fourth node is incomplete too, so it is not trimmed at enqueue; it raises the count to
    // 4, above the maximum, and the oldest node may now leave.
    queue.enqueueFrame(queueFrame(kBase + 3 * 33 * kMs), KYV_PREVIEW_CHANNEL_1, 0);
    EXPECT_TRUE(queue.dequeueFirstFrame(node, false));
    EXPECT_EQ(node->getNodeId(), 0);
    EXPECT_EQ(nodeIds(queue), (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace kyv
