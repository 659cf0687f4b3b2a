// Tests of the image refiner as its owners drive it: crop, rounding and scale paths, pairs deciding from the owner's rectangle, failed crops, refused runs.
#include "KyvImageRefinerWrapper.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvRecordingParent.h"

namespace kyv {
namespace {

using imaging_test::fillChart;
using imaging_test::lumaAt;
using imaging_test::makeFrame;
using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;

class KyvImageRefinerWrapperTest : public ::testing::Test {
protected:
    void SetUp() override { make(nullptr); }
    void make(KyvAlgWrapperParent* parent) {
        mIn = sp<KyvImageRefinerInParams>::make();
        mOut = sp<KyvImageRefinerOutParams>::make();
        mWrapper = sp<KyvImageRefinerWrapper>::make(
                parent, sp<KyvImageRefinerInterface>::make(KyvImageRefinerWrapper::algorithmID,
                                                           KyvImageRefinerWrapper::interfaceName,
                                                           KyvImageRefinerWrapper::interfaceVersion, mIn, mOut));
    }
    void setRect(int32_t left, int32_t top, int32_t width, int32_t height) {
        mIn->cropRect = Kyv_Rect_t{left, top, width, height, left + width, top + height};
    }
    Status run(const std::vector<sp<KyvPixelFrameData>>& inputs, const std::vector<sp<KyvPixelFrameData>>& outputs) {
        mWrapper->mInputFrames = inputs;
        mWrapper->mOutputFrames = outputs;
        const Status prepared = mWrapper->prepare();
        return prepared != Status::KYV_ALG_SUCCESS ? prepared : mWrapper->process();
    }

    sp<KyvImageRefinerInParams> mIn;
    sp<KyvImageRefinerOutParams> mOut;
    sp<KyvImageRefinerWrapper> mWrapper;
};

sp<KyvPixelFrameData> chartFrame(int32_t w, int32_t h) {
    sp<KyvPixelFrameData> frame = makeFrame(KYV_COLOR_SPACE_NV21, w, h);
    fillChart(frame);
    return frame;
}

TEST_F(KyvImageRefinerWrapperTest, Statics_WhenRead_NameThePlugin) {
    EXPECT_EQ(KyvImageRefinerWrapper::algorithmID, 19u);
    EXPECT_STREQ(KyvImageRefinerWrapper::algorithmName, "ImageRefiner");
    EXPECT_STREQ(KyvImageRefinerWrapper::algorithmVersion, "00.00.000");
    EXPECT_STREQ(KyvImageRefinerWrapper::interfaceName, "KyvImageRefinerInterface");
    EXPECT_STREQ(KyvImageRefinerWrapper::interfaceVersion, "00.00.000");
    EXPECT_EQ(mWrapper->mMinInputFrames, 1);
    EXPECT_EQ(mWrapper->mMinOutputFrames, 1);
    EXPECT_EQ(mWrapper->getVendorData(), nullptr);
}

TEST_F(KyvImageRefinerWrapperTest, Process_WhenRectangle_RoundsStoresAndCropsOrScales) {
    struct Case {
        Kyv_Rect_t given;
        int32_t outWidth, outHeight;
        Kyv_Rect_t stored;
        int32_t originX, originY;  // input pixel at the output's top-left corner
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, 320, 240, {0, 0, 0, 0, 0, 0}, 0, 0},                 // empty: top-left corner
        {{5, 9, 320, 240, 325, 249}, 320, 240, {4, 8, 320, 240, 325, 249}, 4, 8},  // same size: even
        {{5, 9, 1000, 750, 1005, 759}, 500, 372, {0, 8, 1000, 744, 1005, 759}, 0, 8},  // scaled
    };
    const sp<KyvPixelFrameData> input = chartFrame(1024, 768);
    for (const Case& c : cases) {
        mIn->cropRect = c.given;
        const sp<KyvPixelFrameData> output = makeFrame(KYV_COLOR_SPACE_NV21, c.outWidth, c.outHeight);
        ASSERT_EQ(run({input}, {output}), Status::KYV_ALG_SUCCESS) << c.given.left;
        EXPECT_EQ(std::memcmp(&mIn->cropRect, &c.stored, sizeof(Kyv_Rect_t)), 0)
                << mIn->cropRect.left << "," << mIn->cropRect.top << "," << mIn->cropRect.width << ","
                << mIn->cropRect.height;
        EXPECT_NEAR(lumaAt(output, 0, 0), lumaAt(input, c.originX, c.originY), 2) << c.given.left;
        EXPECT_TRUE(mOut->valid);
        EXPECT_EQ(mOut->status, 0);
    }
}

TEST_F(KyvImageRefinerWrapperTest, Process_WhenOddOutputAndThreePairs_EveryPairTakesTheCropPath) {
    // The rounding of the first pair (31 -> 30) must not send the others
    // onto the scale path.
    setRect(2, 2, 31, 23);
    const sp<KyvPixelFrameData> input = chartFrame(64, 48);
    std::vector<sp<KyvPixelFrameData>> outputs;
    for (int i = 0; i < 3; ++i) outputs.push_back(makeFrame(KYV_COLOR_SPACE_NV21, 31, 23, 32));
    ASSERT_EQ(run({input, input, input}, outputs), Status::KYV_ALG_SUCCESS);
    EXPECT_EQ(mIn->cropRect.width, 30);
    EXPECT_EQ(mIn->cropRect.height, 22);
    // Compare the rows the crop wrote (30 x 22): the rest of an output keeps
    // whatever its pooled buffer held.
    const int32_t stride = outputs[0]->getStride();
    for (int i = 1; i < 3; ++i) {
        for (int32_t y = 0; y < mIn->cropRect.height; ++y) {
            EXPECT_EQ(std::memcmp(outputs[i]->getLumaBuffer()->getData() + y * stride,
                                  outputs[0]->getLumaBuffer()->getData() + y * stride,
                                  static_cast<size_t>(mIn->cropRect.width)),
                      0)
                    << "pair " << i << " row " << y;
        }
    }
    EXPECT_EQ(lumaAt(outputs[2], 5, 5), lumaAt(input, 7, 7));
}

TEST_F(KyvImageRefinerWrapperTest, Process_WhenCropFails_ReportsInvalidAndOutNotValid) {
    setRect(2000, 0, 32, 24);  // outside the 64 x 48 input
    mOut->valid = true;
    EXPECT_EQ(run({chartFrame(64, 48)}, {makeFrame(KYV_COLOR_SPACE_NV21, 32, 24)}), Status::KYV_ALG_INVALID_INPUT);
    EXPECT_FALSE(mOut->valid);
    EXPECT_EQ(mOut->status, 2);
}

// A job's rectangle whose edges fit 32 bits as given (deSerialize keeps no
// other), near the int limit: rounded down to multiples of 8 on the scale
// path, its start and size no longer sum within the int range. The far
// edges are held at the limit and the crop refused, without overflow.
TEST_F(KyvImageRefinerWrapperTest, Process_WhenTheRoundedRectangleEndsBeyondTheIntRange_RefusesTheCrop) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* name;
        Kyv_Rect_t given;
    };
    const Case cases[] = {
            {"left and width", {kMin + 5, 0, -5, 24, kMin, 24}},
            {"top and height", {0, kMin + 3, 32, -3, 32, kMin}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mIn->cropRect = c.given;
        EXPECT_EQ(run({chartFrame(64, 48)}, {makeFrame(KYV_COLOR_SPACE_NV21, 16, 8)}), Status::KYV_ALG_INVALID_INPUT);
        EXPECT_FALSE(mOut->valid);
    }
}

TEST_F(KyvImageRefinerWrapperTest, Run_WhenRefused_ReturnsStatusAndLeavesOut) {
    const sp<KyvPixelFrameData> in = chartFrame(32, 24);
    const sp<KyvPixelFrameData> out = makeFrame(KYV_COLOR_SPACE_NV21, 32, 24);
    struct Case {
        const char* name;
        std::vector<sp<KyvPixelFrameData>> inputs, outputs;
        bool skipPrepare;
        Status status;
    };
    const Case cases[] = {
        {"no input", {}, {out}, false, Status::KYV_ALG_FRAME_COUNT_MISMATCH},
        {"no output", {in}, {}, false, Status::KYV_ALG_FRAME_COUNT_MISMATCH},
        {"count mismatch", {in, in}, {out}, false, Status::KYV_ALG_FRAME_COUNT_MISMATCH},
        {"null input", {nullptr}, {out}, false, Status::KYV_ALG_FRAME_COUNT_MISMATCH},
        {"null output", {in}, {nullptr}, false, Status::KYV_ALG_FRAME_COUNT_MISMATCH},
    };
    for (const Case& c : cases) {
        make(nullptr);
        mOut->time = 77;
        EXPECT_EQ(run(c.inputs, c.outputs), c.status) << c.name;
        EXPECT_FALSE(mOut->valid) << c.name;
        EXPECT_EQ(mOut->time, 77) << c.name;
    }
}

TEST_F(KyvImageRefinerWrapperTest, Run_WhenCancelled_ReturnsCancelled) {
    test::RecordingParent parent;
    parent.setCanceled(true);
    make(&parent);
    mWrapper->mInputFrames = {chartFrame(32, 24)};
    mWrapper->mOutputFrames = {makeFrame(KYV_COLOR_SPACE_NV21, 32, 24)};
    EXPECT_EQ(mWrapper->prepare(), Status::KYV_ALG_CANCELLED);
    EXPECT_EQ(mWrapper->process(), Status::KYV_ALG_CANCELLED);
    EXPECT_FALSE(mOut->valid);
}

// A cancel that arrives while the pairs are cut (here raised by the owner's
// answer to the query after the first pair) stops the loop there: the later
// outputs stay as they were and the run reports the cancel.
TEST_F(KyvImageRefinerWrapperTest, Process_WhenCancelledAfterTheFirstPair_StopsBeforeTheNextPair) {
    test::RecordingParent parent;
    parent.mCancelAtQuery = 2;  // the entry's query answers false, the next one true
    make(&parent);
    setRect(0, 0, 0, 0);
    const sp<KyvPixelFrameData> input = chartFrame(64, 48);
    std::vector<sp<KyvPixelFrameData>> outputs;
    for (int i = 0; i < 3; ++i) {
        outputs.push_back(makeFrame(KYV_COLOR_SPACE_NV21, 32, 24));
        std::memset(outputs.back()->getLumaBuffer()->getData(), 0, outputs.back()->getLumaBuffer()->getSize());
    }
    mWrapper->mInputFrames = {input, input, input};
    mWrapper->mOutputFrames = outputs;
    mOut->time = 77;
    EXPECT_EQ(mWrapper->process(), Status::KYV_ALG_CANCELLED);
    EXPECT_EQ(parent.mCancelQueries, 2);
    EXPECT_EQ(lumaAt(outputs[0], 5, 5), lumaAt(input, 5, 5));
    for (int i = 1; i < 3; ++i) {
        const sp<KyvAdvBuffer> luma = outputs[i]->getLumaBuffer();
        EXPECT_EQ(std::count(luma->getData(), luma->getData() + luma->getSize(), 0),
                  static_cast<std::ptrdiff_t>(luma->getSize()))
                << "pair " << i;
    }
    EXPECT_FALSE(mOut->valid);
    EXPECT_EQ(mOut->time, 77);
}

}  // namespace
}  // namespace kyv
