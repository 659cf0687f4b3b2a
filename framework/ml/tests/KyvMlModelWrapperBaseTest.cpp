// Tests of the preparation of a preview frame as network input: the turn for each orientation checked by mapping a marker back, source strides, buffer growth and reuse, refused exec windows.
#include "KyvMlModelWrapperBase.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvStatus.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

// The preparation alone; the phases of a real wrapper are not needed.
class PrepWrapper : public KyvMlModelWrapperBase {
public:
    PrepWrapper() : KyvMlModelWrapperBase(nullptr, KYV_ALGO_ML_INCEPTION, "PrepWrapper", "01.00.000") {}
    int32_t load(Kyv_Model_t&) override { return 0; }
    int32_t configure(Kyv_Model_t&, std::shared_ptr<const KyvMlModelParametersBase>) override { return 0; }
    int32_t unload(Kyv_Model_t&) override { return 0; }
    Kyv_algStatus_t prepare() override { return KYV_ALG_SUCCESS; }
    Kyv_algStatus_t process() override { return KYV_ALG_SUCCESS; }
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
};

// A black NV12 frame (grey chroma) with a white rectangle; the padding of
// each row beyond the width is white too, so a reader that ignores the
// stride sees it.
sp<KyvPixelFrameData> markedFrame(int32_t width, int32_t height, int32_t stride, const Kyv_Rect_t& mark) {
    return test::makeNv12Frame(width, height, stride, [&](int32_t x, int32_t y, bool chroma) -> uint8_t {
        if (chroma) return 128;
        if (x >= width) return 255;
        const bool inside = x >= mark.left && x < mark.left + mark.width && y >= mark.top && y < mark.top + mark.height;
        return inside ? 255 : 0;
    });
}

// The bounding box of the bright pixels of an RGBA image (rows of width pixels).
Kyv_Rect_t brightBox(const uint8_t* rgba, int32_t width, int32_t height) {
    int32_t left = width, top = height, right = -1, bottom = -1;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (rgba[(static_cast<size_t>(y) * width + x) * 4] < 128) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + 1);
            bottom = std::max(bottom, y + 1);
        }
    }
    if (right < 0) return {};
    return {left, top, right - left, bottom - top, right, bottom};
}

struct TurnCase {
    int32_t orientation;
    int32_t inferenceWidth;
    int32_t inferenceHeight;
};

class PreparePreviewFrameTurn : public ::testing::TestWithParam<TurnCase> {};

// The whole inference image as exec window: the marker found in the network
// input, mapped back with the same orientation, lands on the marker of the
// source frame (1280 x 960, downscaled once to 640 x 480).
TEST_P(PreparePreviewFrameTurn, MarkerMapsBackOntoTheSource) {
    const TurnCase c = GetParam();
    const Kyv_Rect_t mark{100, 200, 160, 120, 260, 320};
    for (const int32_t stride : {1280, 1344}) {
        SCOPED_TRACE(stride);
        PrepWrapper wrapper;
        sp<KyvAdvBuffer> out;
        const std::pair<int32_t, int32_t> exec{c.inferenceWidth, c.inferenceHeight};
        ASSERT_EQ(KYV_OK, wrapper.preparePreviewFrame(markedFrame(1280, 960, stride, mark), out, exec, c.orientation,
                                                      KyvMlModelWrapperBase::KYV_ML_PREP_DOWNSCALE));
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(c.inferenceWidth, wrapper.getGeometry().inferenceWidth);
        EXPECT_EQ(c.inferenceHeight, wrapper.getGeometry().inferenceHeight);
        Kyv_Model_Results_t results;
        Kyv_Model_Results_t::Kyv_Model_Result_t entry;
        entry.boundingValid = true;
        entry.bounding = brightBox(out->getData(), c.inferenceWidth, c.inferenceHeight);
        results.results.push_back(entry);
        wrapper.adjustInferenceBoundingBoxes(results, exec, c.orientation);
        const Kyv_Rect_t& back = results.results[0].bounding;
        EXPECT_EQ(mark.left, back.left);
        EXPECT_EQ(mark.top, back.top);
        EXPECT_EQ(mark.width, back.width);
        EXPECT_EQ(mark.height, back.height);
        const Kyv_Rect_t footprint = wrapper.calcInferenceFootprint(exec, c.orientation);
        EXPECT_EQ(1280, footprint.width);
        EXPECT_EQ(960, footprint.height);
    }
}

INSTANTIATE_TEST_SUITE_P(Orientations, PreparePreviewFrameTurn,
                         ::testing::Values(TurnCase{270, 640, 480}, TurnCase{90, 640, 480}, TurnCase{0, 480, 640},
                                           TurnCase{180, 480, 640}));

TEST(PreparePreviewFrame, ExecWindowCentredInTheInferenceImage) {
    PrepWrapper wrapper;
    sp<KyvAdvBuffer> out;
    ASSERT_EQ(KYV_OK, wrapper.preparePreviewFrame(test::makeFlatFrame(60, 1280, 960), out, {299, 299}, 90,
                                                  KyvMlModelWrapperBase::KYV_ML_PREP_DOWNSCALE));
    EXPECT_EQ(170, wrapper.getGeometry().execLeft);
    EXPECT_EQ(90, wrapper.getGeometry().execTop);
    // The high-quality scaler goes straight to the exec size.
    ASSERT_EQ(KYV_OK, wrapper.preparePreviewFrame(test::makeFlatFrame(60, 1280, 960), out, {224, 224}, 0,
                                                  KyvMlModelWrapperBase::KYV_ML_PREP_SCALER_HQ));
    EXPECT_EQ(224, wrapper.getGeometry().inferenceWidth);
    EXPECT_EQ(0, wrapper.getGeometry().execLeft);
    EXPECT_EQ(0, wrapper.getGeometry().execTop);
}

// Windows the runtime would read outside its input are refused with
// KYV_INCOMPATIBLE_LIBRARY.
TEST(PreparePreviewFrame, ExecWindowOutsideTheImageIsRefused) {
    const std::pair<int32_t, int32_t> windows[] = {{-5, 6}, {0, 0}, {641, 480}, {640, 481}, {481, 10}};
    for (const auto& exec : windows) {
        SCOPED_TRACE(exec.first);
        test::LogCollector logs;
        PrepWrapper wrapper;
        sp<KyvAdvBuffer> out;
        const int32_t orientation = exec.first == 481 ? 0 : 90;
        EXPECT_EQ(KYV_INCOMPATIBLE_LIBRARY,
                  wrapper.preparePreviewFrame(test::makeFlatFrame(60, 1280, 960), out, exec, orientation,
                                              KyvMlModelWrapperBase::KYV_ML_PREP_DOWNSCALE));
        EXPECT_EQ(nullptr, out);
    }
}

TEST(PreparePreviewFrame, MissingOrUnscalableSourceFails) {
    test::LogCollector logs;
    PrepWrapper wrapper;
    sp<KyvAdvBuffer> out;
    EXPECT_EQ(KYV_OBJECT_MISSING,
              wrapper.preparePreviewFrame(nullptr, out, {224, 224}, 90, KyvMlModelWrapperBase::KYV_ML_PREP_DOWNSCALE));
    EXPECT_NE(KYV_OK, wrapper.preparePreviewFrame(test::makeFlatFrame(60, 640, 480), out, {-1, 224}, 90,
                                                  KyvMlModelWrapperBase::KYV_ML_PREP_SCALER_HQ));
    EXPECT_NE(KYV_OK, wrapper.preparePreviewFrame(test::makeFlatFrame(60, 640, 480), out, {224, 224}, 90,
                                                  static_cast<KyvMlModelWrapperBase::KyvMlPrepFrameMethod_e>(7)));
}

// The same frame size again reuses every buffer; a frame with more pixels
// (even one whose inference width shrinks) gets larger ones.
TEST(PreparePreviewFrame, BuffersAreReusedAndGrowWithThePixels) {
    PrepWrapper wrapper;
    sp<KyvAdvBuffer> first;
    ASSERT_EQ(KYV_OK, wrapper.preparePreviewFrame(test::makeFlatFrame(60, 640, 480), first, {200, 200}, 90,
                                                  KyvMlModelWrapperBase::KYV_ML_PREP_DOWNSCALE));
    const uint32_t allocations = wrapper.getAllocationCount();
    const sp<KyvAdvBuffer> work = wrapper.getWorkBuffer();
    sp<KyvAdvBuffer> second;
    ASSERT_EQ(KYV_OK, wrapper.preparePreviewFrame(test::makeFlatFrame(90, 640, 480), second, {200, 200}, 90,
                                                  KyvMlModelWrapperBase::KYV_ML_PREP_DOWNSCALE));
    EXPECT_EQ(allocations, wrapper.getAllocationCount());
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(work.get(), wrapper.getWorkBuffer().get());
    // 480 x 1440: more pixels than 640 x 480 though narrower when turned.
    sp<KyvAdvBuffer> third;
    ASSERT_EQ(KYV_OK, wrapper.preparePreviewFrame(test::makeFlatFrame(60, 480, 1440), third, {200, 200}, 0,
                                                  KyvMlModelWrapperBase::KYV_ML_PREP_DOWNSCALE));
    EXPECT_GE(third->getSize(), static_cast<size_t>(480) * 1440 * 4);
    EXPECT_GE(wrapper.getWorkBuffer()->getSize(), static_cast<size_t>(480) * 1440 * 3 / 2);
}

}  // namespace
}  // namespace kyv
