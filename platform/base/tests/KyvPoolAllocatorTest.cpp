// Tests of the small-block pool behind KyvPoolAllocator and of the frame memory pool's recycling: records
// made on one thread and dropped on another cost no system allocation after warm-up, a pool that runs dry
// falls back to the system allocator and never fails a request, and what is not pooled is still served.
#include "KyvPoolAllocator.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAllocatorFactory.h"
#include "KyvCountingNew.h"

namespace kyv {
namespace {

// A frame's worth of small records: a shared record, list nodes and a map.
struct FrameRecord {
    int64_t timestamp = 0;
    uint8_t payload[200] = {};
};
using RecordPtr = std::shared_ptr<FrameRecord>;
using NodeList = std::list<int64_t, KyvPoolAllocator<int64_t>>;
using Map = std::unordered_map<int32_t, int64_t, std::hash<int32_t>, std::equal_to<int32_t>,
                               KyvPoolAllocator<std::pair<const int32_t, int64_t>>>;

struct Frame {
    RecordPtr record;
    NodeList nodes;
    Map map;
};

// Frames made on the calling thread and dropped on a second thread, the way
// messages and frame records travel between the engine's threads.
class CrossThreadDropper {
public:
    CrossThreadDropper() : mThread([this] { run(); }) {}
    ~CrossThreadDropper() {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mQuit = true;
        }
        mWake.notify_all();
        mThread.join();
    }
    CrossThreadDropper(const CrossThreadDropper&) = delete;
    CrossThreadDropper& operator=(const CrossThreadDropper&) = delete;

    // Hands the frames over and waits until the other thread dropped them.
    void drop(std::vector<Frame>& frames) {
        std::unique_lock<std::mutex> lock(mLock);
        mFrames = &frames;
        mWake.notify_all();
        mDone.wait(lock, [this] { return mFrames == nullptr; });
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mLock);
        for (;;) {
            mWake.wait(lock, [this] { return mQuit || mFrames != nullptr; });
            if (mFrames != nullptr) {
                for (Frame& frame : *mFrames) frame = Frame{};
                mFrames = nullptr;
                mDone.notify_all();
            }
            if (mQuit) return;
        }
    }

    std::mutex mLock;
    std::condition_variable mWake;
    std::condition_variable mDone;
    std::vector<Frame>* mFrames = nullptr;
    bool mQuit = false;
    std::thread mThread;
};

void makeFrames(std::vector<Frame>& frames, int64_t round) {
    for (Frame& frame : frames) {
        frame.record = std::allocate_shared<FrameRecord>(KyvPoolAllocator<FrameRecord>());
        frame.record->timestamp = round;
        for (int i = 0; i < 4; ++i) frame.nodes.push_back(round + i);
        frame.map.emplace(static_cast<int32_t>(round), round);
        frame.map.emplace(-1, round);
    }
}

TEST(KyvPoolAllocator, Allocate_WhenMadeAndDroppedOnOtherThreadEachFrame_NoSystemAllocationAfterWarmUp) {
    CrossThreadDropper dropper;
    std::vector<Frame> frames(8);
    constexpr int kWarmUp = 200;
    constexpr int kRounds = 400;
    for (int round = 0; round < kWarmUp; ++round) {
        makeFrames(frames, round);
        dropper.drop(frames);
    }
    const uint64_t before = test::countedNewCalls();
    for (int round = kWarmUp; round < kWarmUp + kRounds; ++round) {
        makeFrames(frames, round);
        for (const Frame& frame : frames) {
            ASSERT_EQ(frame.record->timestamp, round);
            ASSERT_EQ(frame.nodes.size(), 4u);
            ASSERT_EQ(frame.map.at(static_cast<int32_t>(round)), round);
        }
        dropper.drop(frames);
    }
    const uint64_t calls = test::countedNewCalls() - before;
    if (KyvPoolStorage::recycles()) {
        EXPECT_EQ(calls, 0u);
    } else {
        EXPECT_GT(calls, 0u);  // every request goes to operator new in this build
    }
}

TEST(KyvPoolAllocator, Allocate_WhenFarMoreBlocksLiveThanCached_EveryRequestServedAndLaterRecycled) {
    // Far beyond what a thread caches: a dry pool falls back to the system
    // allocator and hands out distinct, usable blocks; given back, they serve
    // the next burst.
    constexpr size_t kBlocks = 5000;
    constexpr size_t kBytes = 96;
    std::vector<void*> blocks;
    blocks.reserve(kBlocks);
    for (int burst = 0; burst < 2; ++burst) {
        const uint64_t before = test::countedNewCalls();
        for (size_t i = 0; i < kBlocks; ++i) {
            void* block = KyvPoolStorage::allocate(kBytes, alignof(std::max_align_t));
            ASSERT_NE(block, nullptr);
            static_cast<uint8_t*>(block)[0] = static_cast<uint8_t>(i);
            static_cast<uint8_t*>(block)[kBytes - 1] = static_cast<uint8_t>(i);
            blocks.push_back(block);
        }
        const uint64_t calls = test::countedNewCalls() - before;
        if (burst == 1 && KyvPoolStorage::recycles()) {
            EXPECT_EQ(calls, 0u) << "second burst";
        }
        const std::set<void*> distinct(blocks.begin(), blocks.end());
        EXPECT_EQ(distinct.size(), kBlocks);
        for (size_t i = 0; i < kBlocks; ++i) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % alignof(std::max_align_t), 0u);
            EXPECT_EQ(static_cast<uint8_t*>(blocks[i])[kBytes - 1], static_cast<uint8_t>(i));
            KyvPoolStorage::release(blocks[i], kBytes, alignof(std::max_align_t));
        }
        blocks.clear();
    }
}

TEST(KyvPoolAllocator, Allocate_WhenLargeOrOverAligned_ServedBySystemAllocatorWithItsAlignment) {
    struct Case {
        size_t bytes;
        size_t alignment;
        bool pooledWhenRecycling;
    };
    const Case cases[] = {
            {1, 1, true},
            {KyvPoolStorage::kMaxPooledBytes, 64, true},
            {KyvPoolStorage::kMaxPooledBytes + 1, 8, false},
            {256, 128, false},
            {64 * 1024, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes aligned " << c.alignment);
        // Warm the class up so that a pooled request finds a block.
        KyvPoolStorage::release(KyvPoolStorage::allocate(c.bytes, c.alignment), c.bytes, c.alignment);
        const uint64_t before = test::countedNewCalls();
        void* block = KyvPoolStorage::allocate(c.bytes, c.alignment);
        const uint64_t calls = test::countedNewCalls() - before;
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u);
        static_cast<uint8_t*>(block)[c.bytes - 1] = 1;
        KyvPoolStorage::release(block, c.bytes, c.alignment);
        EXPECT_EQ(calls, KyvPoolStorage::recycles() && c.pooledWhenRecycling ? 0u : 1u);
    }
}

TEST(KyvAllocatorFactory, Allocate_WhenFrameBuffersTakenAndGivenBackEachFrame_NoSystemAllocationAfterWarmUp) {
    // The frame memory pool keeps its bookkeeping nodes with its free blocks.
    constexpr size_t kBytes = 1920 * 1080;
    // One frame's buffers: taken, then given back as they go out of scope.
    auto frame = [] {
        KyvAllocatorFactory::Block a = KyvAllocatorFactory::allocate(kBytes, 0);
        KyvAllocatorFactory::Block b = KyvAllocatorFactory::allocate(kBytes / 2, 0);
        return a.data() != nullptr && b.data() != nullptr;
    };
    const uint64_t blocksBefore = KyvAllocatorFactory::getSystemAllocationCount();
    for (int round = 0; round < 3; ++round) ASSERT_TRUE(frame());
    const uint64_t before = test::countedNewCalls();
    for (int round = 0; round < 50; ++round) ASSERT_TRUE(frame());
    EXPECT_EQ(test::countedNewCalls() - before, 0u);
    EXPECT_LE(KyvAllocatorFactory::getSystemAllocationCount() - blocksBefore, 2u);
}

}  // namespace
}  // namespace kyv
