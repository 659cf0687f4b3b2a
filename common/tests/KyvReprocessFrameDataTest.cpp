// Tests of KyvReprocessFrameData: output type, capture-result timestamp and the software JPEG.
#include "KyvReprocessFrameData.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "KyvLogCollector.h"

namespace kyv {
namespace {

// Builds small NV12 frames, passes them through KyvReprocessFrameData and decodes the resulting
// JPEGs with TurboJPEG to compare pixels instead of file bytes. makeFrame draws the luma from a
// formula, resultWithTimestamp supplies a capture result with or without the sensor timestamp, and
// decodeGrey brings a JPEG back to one byte per pixel. The remaining tests cover output types,
// timestamps, replacement during reads and the failures that must leave the stored JPEG alone. The
// tag below has to equal the one the class reads, or the timestamp tests find nothing.
constexpr uint32_t kSensorTimestampTag = 0xE0010;

// A new NV12 frame: luma from f(x, y), chroma 128.
template <typename F>
sp<KyvPixelFrameData> makeFrame(int32_t width, int32_t height, F&& luma) {
    Kyv_buffer2DParams_t params;
    params.colorSpace = KYV_COLOR_SPACE_NV12;
    params.width = width;
    params.height = height;
    // A stride equal to the width means rows without padding, which the index row * width + x
    // relies on.
    params.stride = width;
    auto frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, params);
    uint8_t* y = frame->getLumaBuffer()->getData();
    for (int32_t row = 0; row < height; ++row)
        for (int32_t x = 0; x < width; ++x) y[row * width + x] = luma(x, row);
    // 128 is the neutral chroma value, so the picture is pure grey and luma alone decides the
    // decoded result.
    frame->getChromaBuffer()->fillBuffer(128);
    return frame;
}

// The decoded grey image of a JPEG; empty when it does not decode.
std::vector<uint8_t> decodeGrey(const sp<KyvAdvBuffer>& jpeg, int32_t size, int& width, int& height) {
    std::vector<uint8_t> grey;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colorspace = 0;
    // The header comes first because it gives the dimensions that size the output. Width and
    // height reach the caller even if decoding the pixels then fails.
    if (tjDecompressHeader3(handle, jpeg->getData(), static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) == 0) {
        grey.resize(static_cast<size_t>(width) * height);
        // The grey format takes one byte per pixel, so the width also serves as the row pitch.
        if (tjDecompress2(handle, jpeg->getData(), static_cast<unsigned long>(size), grey.data(), width,
                          width, height, TJPF_GRAY, 0) != 0) {
            grey.clear();
        }
    }
    tjDestroy(handle);
    return grey;
}

// Without a value the result exists but lacks the tag, a different case from having no capture
// result at all.
std::shared_ptr<KyvCameraMetadata> resultWithTimestamp(std::optional<int64_t> timestamp) {
    auto metadata = std::make_shared<KyvCameraMetadata>();
    if (timestamp) metadata->update<int64_t>(kSensorTimestampTag, {*timestamp});
    return metadata;
}

TEST(KyvReprocessFrameDataTest, Construct_WhenNew_IsOriginalWithoutJpeg) {
    auto data = sp<KyvReprocessFrameData>::make(makeFrame(16, 16, [](int, int) { return 1; }), nullptr,
                                                "stream0", true);
    EXPECT_EQ(data->getOutputTypeName(), "Kyv:original");
    EXPECT_EQ(data->getJpegBuffer(), nullptr);
    EXPECT_EQ(data->getJpegSize(), 0);
    EXPECT_EQ(data->getName(), "stream0");
    EXPECT_TRUE(data->getProviderFlag());

    data->setOutputType(KyvReprocessFrameData::KYV_REPROCESS_OUTPUT_RENDERED);
    EXPECT_EQ(data->getOutputTypeName(), "Kyv:rendered");
    // 5 is not in the table, so the call must leave the name set just before. The enum has a fixed
    // underlying type, which makes this cast well defined.
    data->setOutputType(static_cast<KyvReprocessFrameData::Kyv_reprocessOutputType_t>(5));
    EXPECT_EQ(data->getOutputTypeName(), "Kyv:rendered");
}

// The reader may run before, during or after the two replacements, so it accepts the old or the
// new value each time. Timestamp and name are checked apart because their setters lock separately:
// 200 together with "stream0" is a valid moment.
TEST(KyvReprocessFrameDataTest, SetCaptureResultAndName_WhileAnotherThreadReads_ReplaceBoth) {
    auto data = sp<KyvReprocessFrameData>::make(makeFrame(16, 16, [](int, int) { return 1; }),
                                                resultWithTimestamp(100), "stream0", false);
    std::thread reader([&data] {
        for (int i = 0; i < 200; ++i) {
            const int64_t ts = data->getCaptureResultTimeStamp();
            EXPECT_TRUE(ts == 100 || ts == 200);
            const std::string name = data->getName();
            EXPECT_TRUE(name == "stream0" || name == "reprocessed");
        }
    });
    data->setCaptureResult(resultWithTimestamp(200));
    data->setName("reprocessed");
    // After the join no other thread uses data, and the checks below see the final values.
    reader.join();

    EXPECT_EQ(data->getCaptureResultTimeStamp(), 200);
    EXPECT_EQ(data->getName(), "reprocessed");
    data->setCaptureResult(nullptr);
    EXPECT_EQ(data->getCaptureResult(), nullptr);
    EXPECT_EQ(data->getCaptureResultTimeStamp(), 0);
}

TEST(KyvReprocessFrameDataTest, CaptureResultTimestamp_WhenResultVaries_IsReadOrZero) {
    auto wrongType = std::make_shared<KyvCameraMetadata>();
    // Stores a 32-bit value under the tag that the class reads as 64-bit; the read must fail and
    // give 0, not 77.
    wrongType->update<int32_t>(kSensorTimestampTag, {77});
    struct Case {
        const char* title;
        std::shared_ptr<KyvCameraMetadata> result;
        int64_t expected;
    } cases[] = {
        {"no capture result", nullptr, 0},
        {"tag absent", resultWithTimestamp(std::nullopt), 0},
        {"tag of another type", wrongType, 0},
        {"tag present", resultWithTimestamp(987654321), 987654321},
    };
    for (const auto& c : cases) {
        auto frame = makeFrame(16, 16, [](int, int) { return 1; });
        // 5 is the frame's own timestamp. It must survive the three rows that expect 0 and give
        // way to 987654321 in the last.
        frame->setTimestamp(5);
        auto data = sp<KyvReprocessFrameData>::make(frame, c.result, "s", false);
        EXPECT_EQ(data->getCaptureResultTimeStamp(), c.expected) << c.title;
        EXPECT_EQ(data->setFrameTsCaptureResultTs(), c.expected) << c.title;
        EXPECT_EQ(frame->getTimestamp(), c.expected != 0 ? c.expected : 5) << c.title;
    }
}

TEST(KyvReprocessFrameDataTest, EncodeJpeg_WhenFrameGiven_GivesJpegThatDecodesToTheFrame) {
    constexpr int32_t kWidth = 64, kHeight = 48;
    // The ramp runs from 16 to 16 + 2 * 63 + 47 = 189, so it never wraps in a byte and stays
    // smooth, which JPEG reproduces closely.
    auto luma = [](int x, int y) { return static_cast<uint8_t>(16 + 2 * x + y); };
    auto data = sp<KyvReprocessFrameData>::make(makeFrame(kWidth, kHeight, luma),
                                                resultWithTimestamp(123456789), "s", false);
    ASSERT_TRUE(data->encodeJpeg(95));
    ASSERT_NE(data->getJpegBuffer(), nullptr);
    ASSERT_GT(data->getJpegSize(), 0);

    int width = 0, height = 0;
    const auto grey = decodeGrey(data->getJpegBuffer(), data->getJpegSize(), width, height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    ASSERT_FALSE(grey.empty());
    // JPEG is lossy, so the test bounds the largest error of any pixel at 4 grey levels instead of
    // asking for equality.
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) worst = std::max(worst, std::abs(grey[y * kWidth + x] - luma(x, y)));
    EXPECT_LE(worst, 4);
}

TEST(KyvReprocessFrameDataTest, EncodeJpeg_WhenFrameCarriesCrop_EncodesTheCropScaledToFullSize) {
    constexpr int32_t kWidth = 64, kHeight = 48;
    // The left half is 40 and the right half 200. Cropping to the left 32 columns and scaling back
    // to 64 must give 40 everywhere, while an ignored crop would leave 200 from column 32 on.
    auto frame = makeFrame(kWidth, kHeight, [](int x, int) { return static_cast<uint8_t>(x < 32 ? 40 : 200); });
    // Left and top are not set here; the nonzero width and height are enough to make encodeJpeg
    // crop.
    Kyv_Rect_t leftHalf;
    leftHalf.width = 32;
    leftHalf.height = kHeight;
    leftHalf.right = 32;
    leftHalf.bottom = kHeight;
    frame->setCropRegion(leftHalf);
    frame->setCropSet(true);
    auto data = sp<KyvReprocessFrameData>::make(frame, nullptr, "s", false);
    ASSERT_TRUE(data->encodeJpeg(95));

    int width = 0, height = 0;
    const auto grey = decodeGrey(data->getJpegBuffer(), data->getJpegSize(), width, height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    ASSERT_FALSE(grey.empty());
    // Stops at the first bad pixel, so a wrong crop does not print thousands of failures.
    for (size_t i = 0; i < grey.size(); ++i) ASSERT_NEAR(grey[i], 40, 4) << "pixel " << i;
}

TEST(KyvReprocessFrameDataTest, EncodeJpeg_WhenTheCropCannotBeScaled_FailsWithItsLineAndKeepsNoJpeg) {
    auto frame = makeFrame(16, 16, [](int, int) { return 9; });
    Kyv_Rect_t outside;  // wholly to the right of the frame
    // The rectangle starts at column 32 of a frame 16 wide, so there are no pixels to scale and
    // encodeJpeg has to stop before the encoder.
    outside.left = 32;
    outside.width = 8;
    outside.height = 8;
    frame->setCropRegion(outside);
    frame->setCropSet(true);
    auto data = sp<KyvReprocessFrameData>::make(frame, nullptr, "s", false);
    test::LogCollector log;
    EXPECT_FALSE(data->encodeJpeg(90));
    // The collected line is the log tag followed by the message, and it must appear exactly once.
    EXPECT_EQ(log.count("KyvReprocessFrameData: encodeJpeg: SW cropping failed during SW Jpeg"), 1u);
    EXPECT_EQ(data->getJpegBuffer(), nullptr);
}

TEST(KyvReprocessFrameDataTest, EncodeJpeg_WhenNoFrameOrBadQuality_FailsAndKeepsPreviousJpeg) {
    auto data = sp<KyvReprocessFrameData>::make(makeFrame(16, 16, [](int, int) { return 9; }), nullptr,
                                                "s", false);
    // Quality 0 lies below the range of 1 to 100. The frame itself is good, as the next encode at
    // 90 shows.
    EXPECT_FALSE(data->encodeJpeg(0));
    EXPECT_EQ(data->getJpegBuffer(), nullptr);
    ASSERT_TRUE(data->encodeJpeg(90));
    const auto first = data->getJpegBuffer();
    data->clearFrame();
    EXPECT_EQ(data->getFrame(), nullptr);
    EXPECT_FALSE(data->encodeJpeg(90));
    // Compares buffer references, not contents: after the failed call the object must still hold
    // the very buffer of the first success.
    EXPECT_EQ(data->getJpegBuffer(), first);
}

}  // namespace
}  // namespace kyv
