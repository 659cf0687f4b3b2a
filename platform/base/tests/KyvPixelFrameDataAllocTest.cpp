// Tests that the pixel frames a preview instant makes and drops cost no system allocation once the pools are warm.
#include "KyvPixelFrameData.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCountingNew.h"
#include "KyvPoolAllocator.h"

namespace kyv {
namespace {

constexpr int32_t kInstantWidth = 64;
constexpr int32_t kInstantHeight = 48;

// The frames of one preview instant, dropped at its end: the host's buffer
// wrapped, a holder copy of it (as the ring and the preview queue keep) and a
// frame with planes of its own that the pixels are copied into. True when
// every frame was made with its per-frame pixel-process record.
bool playFrameInstant(std::vector<uint8_t>& luma, std::vector<uint8_t>& chroma, int64_t frameId) {
    const sp<KyvPixelFrameData> wrapped = KyvPixelFrameData::createInternalFromExternal(
            KYV_BUFFER_TYPE_EXTERNAL, 7, KYV_COLOR_SPACE_NV12, frameId, luma.data(), chroma.data(), kInstantWidth,
            kInstantHeight, kInstantWidth, frameId * 33333333);
    if (wrapped == nullptr) return false;
    const sp<KyvPixelFrameData> holder = KyvPixelFrameData::createHolderCopyOfPixelFrameData(wrapped);
    const sp<KyvPixelFrameData> own = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, wrapped->get2DParams());
    if (holder == nullptr || own == nullptr || own->copyBuffers(wrapped) != 0) return false;
    for (const sp<KyvPixelFrameData>& frame : {wrapped, holder, own}) {
        if (frame->getPixelProcessField() == nullptr) return false;
    }
    return true;
}

TEST(KyvPixelFrameDataAlloc, Create_WhenFramesMadeAndDroppedEachInstant_NoSystemAllocationAfterWarmUp) {
    std::vector<uint8_t> luma(static_cast<size_t>(kInstantWidth) * kInstantHeight, 16);
    std::vector<uint8_t> chroma(static_cast<size_t>(kInstantWidth) * kInstantHeight / 2, 128);
    constexpr int kWarmUp = 20;
    constexpr int kInstants = 200;
    for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(playFrameInstant(luma, chroma, i));
    const uint64_t before = test::countedNewCalls();
    for (int i = kWarmUp; i < kWarmUp + kInstants; ++i) ASSERT_TRUE(playFrameInstant(luma, chroma, i));
    const uint64_t calls = test::countedNewCalls() - before;
    if (KyvPoolStorage::recycles()) {
        EXPECT_EQ(calls, 0u);
    } else {
        EXPECT_GT(calls, 0u);  // every request goes to operator new in this build
    }
}

}  // namespace
}  // namespace kyv
