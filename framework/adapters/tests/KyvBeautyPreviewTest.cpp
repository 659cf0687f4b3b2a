// Tests of the beauty adapters in the preview pipeline: the factory's rows run on the preview frames once the user switches beauty on.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvBeautyTestSupport.h"
#include "KyvEventHandlerThread.h"
#include "KyvPreview.h"
#include "KyvPreviewBufferPool.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvStatus.h"
#include "KyvTestPortrait.h"

namespace kyv {
namespace {

constexpr int32_t kPreviewStride = 272;

// The product configuration with the preview queue off: each buffer is
// processed in place before its display is decided.
class KyvBeautyPreviewTest : public test::PortraitSensorFixture {
protected:
    KyvBeautyPreviewTest() {
        const std::string from = "\"preview-queue\": {\n      \"enable\": true";
        const size_t at = mConfig.find(from);
        if (at != std::string::npos) mConfig.replace(at, from.size(), "\"preview-queue\": {\n      \"enable\": false");
    }

    // Hands the portrait to the preview entry point as a preview buffer of
    // its size; the buffer after processing.
    sp<Kyv_preview_bufferinfo_t> showPortrait(int64_t timestamp, bool& shown) {
        const sp<KyvPixelFrameData> portrait =
                test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV12, kPreviewStride);
        sp<Kyv_preview_bufferinfo_t> buffer = mPool.acquire(portrait, timestamp);
        shown = false;
        EXPECT_EQ(mEngine->getPreviewHandlerThread()->PreviewFrameAvailable(KYV_PREVIEW_CHANNEL_1, buffer, shown,
                                                                            1.0f),
                  0);
        return buffer;
    }
    static std::vector<uint8_t> luma(const sp<Kyv_preview_bufferinfo_t>& buffer) {
        return test::pictureBytes(buffer->luma.data, buffer->luma.width, buffer->luma.stride, buffer->luma.height);
    }

    KyvPreviewBufferPool mPool{kPortraitSide, kPortraitSide};
};

// Beauty off: the buffer is shown as it came. Beauty On: the FotoNation row,
// whose engine finds the face itself, softens it in the shown buffer and
// leaves the picture away from it alone.
TEST_F(KyvBeautyPreviewTest, PreviewFrameAvailable_WhenBeautyIsOn_SoftensTheFaceOfTheShownBuffer) {
    const Kyv_Rect_t f = test::portraitFaceRect();
    ASSERT_GT(f.width, 0);
    ASSERT_EQ(mEngine->getPreviewHandlerThread()->PreviewInit(kPortraitSide, kPortraitSide, 0, KYV_PREVIEW_CHANNEL_1,
                                                              true),
              0);
    ASSERT_FALSE(mEngine->getPreviewHandlerThread()->getPreview()->isPreviewQueued());
    bool shown = false;
    const sp<Kyv_preview_bufferinfo_t> plain = showPortrait(1000000000, shown);
    EXPECT_TRUE(shown);
    const std::vector<uint8_t> before = luma(plain);
    EXPECT_EQ(before, luma(mPool.acquire(test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV12,
                                                                    kPreviewStride),
                                         0)));

    ASSERT_EQ(mEngine->setEvents(R"({"params":[{"BeautificationParams":{"beauty-mode":"On","beauty-level":3}}]})"),
              0);
    mEngine->getEventHandlerThread()->waitForIdle();
    const sp<Kyv_preview_bufferinfo_t> soft = showPortrait(1033000000, shown);
    EXPECT_TRUE(shown);
    const std::vector<uint8_t> after = luma(soft);
    const int32_t stride = plain->luma.width;
    auto detail = [&](const std::vector<uint8_t>& p) {
        return test::laplacianEnergy(p.data(), stride, f.left + f.width / 4, f.top + f.height / 4,
                                     f.right - f.width / 4, f.bottom - f.height / 4);
    };
    EXPECT_LE(detail(after), 0.75 * detail(before));
    // Half a face away from it every byte is as it was.
    for (int32_t y = 0; y < kPortraitSide; ++y) {
        for (int32_t x = 0; x < kPortraitSide; ++x) {
            if (x > f.left - f.width / 2 && x < f.right + f.width / 2 && y > f.top - f.height / 2 &&
                y < f.bottom + f.height / 2) {
                continue;
            }
            ASSERT_EQ(after[static_cast<size_t>(y) * stride + x], before[static_cast<size_t>(y) * stride + x])
                    << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace kyv
