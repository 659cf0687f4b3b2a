// Tests of the blur plug-in as its owner drives it: vendor-block bytes, statuses of every refused run, geometry checks, the demo rectangle and cancellation.
#include "KyvBlurFilterWrapper.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvBlurFilter.h"
#include "KyvBlurFilterMetablock.h"
#include "KyvRecordingParent.h"
#include "KyvVendorData.h"

namespace kyv {
namespace {

using imaging_test::fillRandom;
using imaging_test::makeFrame;
using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;

// Answers "cancelled" from the given query on (1 = the first).
class CancelAtParent : public test::RecordingParent {
public:
    // The count covers the whole life of the parent, across prepare and process, and does not
    // restart between them.
    explicit CancelAtParent(int query) : mQuery(query) {}
    // The count goes up before the comparison: with 3, the first two queries answer false, the
    // third true, and later ones stay true.
    bool isCanceled() override { return ++mQueries >= mQuery; }

private:
    int mQuery;
    int mQueries = 0;
};

sp<KyvPixelFrameData> randomFrame(int32_t w, int32_t h, int32_t stride, uint32_t seed) {
    sp<KyvPixelFrameData> frame = makeFrame(KYV_COLOR_SPACE_NV21, w, h, stride);
    fillRandom(frame->getLumaBuffer()->getData(), frame->getLumaBuffer()->getSize(), seed);
    // The chroma plane gets its own seed so that it does not repeat the luma bytes.
    fillRandom(frame->getChromaBuffer()->getData(), frame->getChromaBuffer()->getSize(), seed + 1);
    return frame;
}

// The data of the one block of a container, read from its APP6 rendering
// (segment header, then id and size, both little-endian, then the bytes).
std::vector<uint8_t> blockOf(const KyvVendorData& data) {
    const std::vector<uint8_t> app6 = data.renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6);
    const size_t header = KyvVendorData::kApp6SegmentOverhead;
    // The size matches only when the container holds exactly one block of the expected length.
    // Otherwise the result is empty, so callers check the size before they index into it.
    if (app6.size() != header + 8 + KyvBlurFilterMetablock::kSize) return {};
    uint32_t id = 0, size = 0;
    // Copying bytes avoids a misaligned read at this offset. The value comes out right on a
    // little-endian host, which matches the stored order.
    std::memcpy(&id, app6.data() + header, 4);
    std::memcpy(&size, app6.data() + header + 4, 4);
    EXPECT_EQ(id, 0x08001000u);
    EXPECT_EQ(size, KyvBlurFilterMetablock::kSize);
    return std::vector<uint8_t>(app6.begin() + header + 8, app6.end());
}

class KyvBlurFilterWrapperTest : public ::testing::Test {
protected:
    // Every test calls this first, and may call it again for a fresh wrapper. The interface and
    // the test share the same input object, so fields set on mIn after this call still reach the
    // run, as the drawing test shows with debugDraw.
    void make(KyvAlgWrapperParent* parent = nullptr) {
        mIn = sp<KyvBlurFilterParams>::make();
        mIn->radius = 24;
        mIn->inputType = 1;
        mIn->effectType = 0;
        mInterface = sp<KyvBlurFilterInterface>::make(KyvBlurFilterWrapper::algorithmID,
                                                      KyvBlurFilterWrapper::interfaceName,
                                                      KyvBlurFilterWrapper::interfaceVersion, mIn,
                                                      sp<KyvBlurFilterOutParams>::make());
        mWrapper = sp<KyvBlurFilterWrapper>::make(parent, mInterface);
    }
    std::vector<uint8_t> blockBytes() { return blockOf(*mWrapper->getVendorData()); }
    int32_t blockStatus() {
        const std::vector<uint8_t> bytes = blockBytes();
        // -1 stands for a missing or wrongly sized block and differs from the statuses the tests
        // expect.
        if (bytes.size() != KyvBlurFilterMetablock::kSize) return -1;
        int32_t status = 0;
        // The status follows three 32-bit values (radius, input type, effect type), so it starts
        // at byte 12.
        std::memcpy(&status, bytes.data() + 12, 4);
        return status;
    }

    sp<KyvBlurFilterParams> mIn;
    sp<KyvBlurFilterInterface> mInterface;
    sp<KyvBlurFilterWrapper> mWrapper;
};

TEST_F(KyvBlurFilterWrapperTest, Statics_WhenRead_NameThePlugin) {
    EXPECT_EQ(KyvBlurFilterWrapper::algorithmID, 8u);
    EXPECT_STREQ(KyvBlurFilterWrapper::algorithmName, "BlurFilter");
    EXPECT_STREQ(KyvBlurFilterWrapper::algorithmVersion, "00.00.000");
    EXPECT_STREQ(KyvBlurFilterWrapper::interfaceName, "KyvBlurFilterInterface");
    EXPECT_STREQ(KyvBlurFilterWrapper::interfaceVersion, "00.00.000");
    make();
    EXPECT_EQ(mWrapper->mMinInputFrames, 1);
    EXPECT_EQ(mWrapper->mMinOutputFrames, 1);
    EXPECT_EQ(mWrapper->getMemRequired(), 0);
}

TEST_F(KyvBlurFilterWrapperTest, Run_WhenFramesValid_WritesPinnedBlockAndBlurs) {
    make();
    mIn->debugDraw = true;
    const sp<KyvPixelFrameData> input = randomFrame(64, 48, 64, 3);
    const sp<KyvPixelFrameData> output = makeFrame(KYV_COLOR_SPACE_NV21, 64, 48);
    ASSERT_EQ(mWrapper->setupInputOutputFrames({input}, {}, {output}), Status::KYV_ALG_SUCCESS);
    // Setting up frames alone writes no block; the rendering stays empty until the plug-in runs.
    EXPECT_EQ(mWrapper->getVendorData()->getBlobSize(KyvVendorData::KYV_VENDOR_DATA_APP6), 0u);
    ASSERT_EQ(mWrapper->prepare(), Status::KYV_ALG_SUCCESS);
    ASSERT_EQ(mWrapper->process(), Status::KYV_ALG_SUCCESS);
    // Four little-endian 32-bit values, radius 24, input type 1, effect type 0 and status 0, then
    // one byte for each debug flag: 4 * 4 + 2 = 18 bytes.
    const std::vector<uint8_t> expected = {24, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(blockBytes(), expected);
    // The border (thickness 10) and the blurred interior.
    const uint8_t* luma = output->getLumaBuffer()->getData();
    // Both corners of the first row lie on the drawn border and so have the same value, which
    // random input would hardly give.
    EXPECT_EQ(luma[0], luma[63]);
    // Row 20, columns 10 to 49 lie inside the border of 10 pixels, so a difference here comes from
    // the blur and not from the drawing.
    EXPECT_NE(std::memcmp(luma + 20 * 64 + 10, input->getLumaBuffer()->getData() + 20 * 64 + 10, 40), 0);
}

TEST_F(KyvBlurFilterWrapperTest, Process_WhenRefused_ReturnsStatusAndWritesIt) {
    struct Case {
        const char* name;
        bool emptyOutputs, emptyInputs, prepareFirst, mismatch, secondWithoutChroma;
        Status status;
    };
    // The flags stand in the order of the struct: empty outputs, empty inputs, prepare first,
    // other geometry, second input without chroma.
    const Case cases[] = {
        {"no output", true, false, true, false, false, Status::KYV_ALG_INVALID_INPUT},
        {"no input", false, true, true, false, false, Status::KYV_ALG_INVALID_INPUT},
        {"never initialised", false, false, false, false, false, Status::KYV_ALG_INVALID_INPUT},
        {"other geometry", false, false, true, true, false, Status::KYV_ALG_NO_MEMORY},
        {"second without chroma", false, false, true, false, true, Status::KYV_ALG_NO_MEMORY},
    };
    for (const Case& c : cases) {
        make();
        const sp<KyvPixelFrameData> input = randomFrame(32, 16, 32, 5);
        const sp<KyvPixelFrameData> output = makeFrame(KYV_COLOR_SPACE_NV21, c.mismatch ? 16 : 32, 16);
        const uint8_t* luma = output->getLumaBuffer()->getData();
        const std::vector<uint8_t> before(luma, luma + output->getLumaBuffer()->getSize());
        // The frame lists are set directly instead of through setupInputOutputFrames, so that
        // process itself meets the bad combination.
        mWrapper->mInputFrames = {input};
        if (c.secondWithoutChroma) mWrapper->mInputFrames.push_back(makeFrame(KYV_COLOR_SPACE_Y8, 32, 16));
        if (c.prepareFirst) {
            ASSERT_EQ(mWrapper->prepare(), Status::KYV_ALG_SUCCESS) << c.name;
        }
        // The inputs are removed after prepare, which has already succeeded with a valid frame, so
        // the refusal comes from process.
        if (c.emptyInputs) mWrapper->mInputFrames.clear();
        if (!c.emptyOutputs) mWrapper->mOutputFrames = {output};
        EXPECT_EQ(mWrapper->process(), c.status) << c.name;
        // Without prepare only the returned status is checked, not the block.
        if (c.prepareFirst) {
            EXPECT_EQ(blockStatus(), static_cast<int32_t>(c.status)) << c.name;
        }
        // A failing status does not mean an untouched output: in the last case the first pair is
        // blurred before the second input is refused with KYV_ALG_NO_MEMORY.
        const bool written = std::memcmp(before.data(), output->getLumaBuffer()->getData(), before.size()) != 0;
        // Only the pair with the usable first input is blurred.
        EXPECT_EQ(written, c.secondWithoutChroma) << c.name;
    }
}

TEST_F(KyvBlurFilterWrapperTest, Process_WhenDemoOnPaddedFrame_KeepsCentreSharp) {
    make();
    mIn->debugDemo = true;
    mIn->radius = 4;
    // The stride of 80 is wider than the image, so taking it for the width would move the sharp
    // rectangle.
    const int32_t w = 64, h = 48, stride = 80;
    const sp<KyvPixelFrameData> input = randomFrame(w, h, stride, 8);
    std::memset(input->getChromaBuffer()->getData(), 128, input->getChromaBuffer()->getSize());
    const sp<KyvPixelFrameData> output = makeFrame(KYV_COLOR_SPACE_NV21, w, h, stride);
    ASSERT_EQ(mWrapper->setupInputOutputFrames({input}, {}, {output}), Status::KYV_ALG_SUCCESS);
    ASSERT_EQ(mWrapper->prepare(), Status::KYV_ALG_SUCCESS);
    ASSERT_EQ(mWrapper->process(), Status::KYV_ALG_SUCCESS);
    // A sharp pixel is the colour round trip of the input.
    std::vector<uint8_t> rgb(w * h * 3), tripY(stride * h), tripUV(stride * h / 2);
    // The chroma order true corresponds to input type 1, set in make().
    KyvBlurFilter::NV12ToRGB_RGB(rgb.data(), input->getLumaBuffer()->getData(), input->getChromaBuffer()->getData(), w,
                                 h, stride, true);
    KyvBlurFilter::RGBToNV12_RGB(rgb.data(), tripY.data(), tripUV.data(), w, h, stride, true);
    const uint8_t* out = output->getLumaBuffer()->getData();
    int sharp = 0, blurredOutside = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const bool same = tripY[y * stride + x] == out[y * stride + x];
            // The sharp rectangle is half the image in each direction and centred: columns 16 to
            // 47 and rows 12 to 35.
            const bool centre = x >= 16 && x < 48 && y >= 12 && y < 36;
            if (centre) {
                sharp += same;
            } else {
                blurredOutside += !same;
            }
        }
    }
    EXPECT_EQ(sharp, 32 * 24);
    // 3072 - 768 = 2304 pixels lie outside the centre. More than half of them must differ, which
    // leaves room for blurred pixels that match by chance.
    EXPECT_GT(blurredOutside, (w * h - 32 * 24) / 2);
}

TEST_F(KyvBlurFilterWrapperTest, Process_WhenCancelledAfterBlur_ReturnsCancelledAndKeepsStatus) {
    // Queries: prepare, process entry, after the blur.
    CancelAtParent parent(3);
    make(&parent);
    const sp<KyvPixelFrameData> input = randomFrame(32, 16, 32, 5);
    ASSERT_EQ(mWrapper->setupInputOutputFrames({input}, {}, {makeFrame(KYV_COLOR_SPACE_NV21, 32, 16)}),
              Status::KYV_ALG_SUCCESS);
    ASSERT_EQ(mWrapper->prepare(), Status::KYV_ALG_SUCCESS);
    EXPECT_EQ(mWrapper->process(), Status::KYV_ALG_CANCELLED);
    // The return value and the block disagree on purpose: the blur was finished when the
    // cancellation was seen, so the block keeps status 0.
    EXPECT_EQ(blockStatus(), 0);
}

TEST_F(KyvBlurFilterWrapperTest, VendorData_WhenHandedOut_IsNotChangedByLaterRuns) {
    make();
    const sp<KyvPixelFrameData> input = randomFrame(32, 16, 32, 5);
    ASSERT_EQ(mWrapper->setupInputOutputFrames({input}, {}, {makeFrame(KYV_COLOR_SPACE_NV21, 32, 16)}),
              Status::KYV_ALG_SUCCESS);
    ASSERT_EQ(mWrapper->prepare(), Status::KYV_ALG_SUCCESS);
    ASSERT_EQ(mWrapper->process(), Status::KYV_ALG_SUCCESS);
    // Holding on to this container while the wrapper runs again shows that the second run does not
    // write into it.
    const std::shared_ptr<KyvVendorData> first = mWrapper->getVendorData();
    mWrapper->mOutputFrames.clear();
    EXPECT_EQ(mWrapper->process(), Status::KYV_ALG_INVALID_INPUT);
    const std::vector<uint8_t> bytes = blockOf(*first);
    ASSERT_EQ(bytes.size(), KyvBlurFilterMetablock::kSize);
    // Byte 12 is the low byte of the status: still 0 in the container handed out earlier, while
    // the current block reports 2 for the refused run.
    EXPECT_EQ(bytes[12], 0);
    EXPECT_EQ(blockStatus(), 2);
}

}  // namespace
}  // namespace kyv
