// Tests of the decoder front end: the classic format numbering behind the reader hints, the encoding guess, the image buffer.
#include "ZXingCPP.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kyv {
namespace {

// Checks the decoder through small tables and hand-filled buffers, with no drawn barcode involved.
// The static helpers for format names and the encoding guess are compared value by value. The
// image tests follow the order a scan needs: hints first, then a buffer from prepareInput, then
// processImageQR, which reports through its return code and the result record. No decoder is
// shared between tests, so hints and buffer contents cannot carry over from one to another.
TEST(ZxingDecoderTest, Zxing_HintMasksSelectTheClassicFormatNumbers) {
    struct Case {
        int32_t format;
        const char* name;
        bool qr;
        bool oneD;
    };
    const Case cases[] = {
            {ZXingCPP::NONE, "NONE", false, false},
            {ZXingCPP::AZTEC, "AZTEC", false, false},
            {ZXingCPP::CODABAR, "CODABAR", false, true},
            {ZXingCPP::CODE_39, "CODE_39", false, true},
            {ZXingCPP::CODE_128, "CODE_128", false, true},
            {ZXingCPP::DATA_MATRIX, "DATA_MATRIX", false, false},
            {ZXingCPP::MAXICODE, "MAXICODE", false, true},
            {ZXingCPP::PDF_417, "PDF_417", false, false},
            {ZXingCPP::QR_CODE, "QR_CODE", true, false},
            {ZXingCPP::RSS_EXPANDED, "RSS_EXPANDED", false, true},
            {ZXingCPP::UPC_EAN_EXTENSION, "UPC_EAN_EXTENSION", false, true},
            {ZXingCPP::FORMAT_COUNT, "NONE", false, false},
            {-1, "NONE", false, false},
    };
    ZXingCPP decoder;
    decoder.setHints(true, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_STREQ(ZXingCPP::formatName(c.format), c.name);
        // Shifting by a negative count is undefined, so the range test stands first in each &&
        // below; for the -1 row the shift never runs and both expectations compare false with
        // false.
        const bool inRange = c.format >= 0 && c.format < 32;
        EXPECT_EQ(inRange && (decoder.getQrHints() >> c.format & 1u) != 0, c.qr);
        EXPECT_EQ(inRange && (decoder.getOneDHints() >> c.format & 1u) != 0, c.oneD);
    }
    decoder.setHints(false, false);
    EXPECT_EQ(decoder.getQrHints(), 0u);
    EXPECT_EQ(decoder.getOneDHints(), 0u);
}

TEST(ZxingDecoderTest, Zxing_GuessEncoding) {
    struct Case {
        const char* label;
        std::vector<uint8_t> text;
        const char* encoding;
    };
    // The byte rows turn on UTF-8's length rule: 0xE2 announces three bytes, but only 0x82
    // follows, so the cut row fails as UTF-8, while 0xE2 0x82 still forms a Shift_JIS pair. In the
    // Latin-1 row, 'a' cannot continue the sequence 0xE9 opens.
    const Case cases[] = {
            {"plain ASCII", {'k', 'y', 'v'}, "ISO8859-1"},
            {"two-byte UTF-8", {'c', 0xC3, 0xA9}, "UTF-8"},
            {"byte-order mark", {0xEF, 0xBB, 0xBF, 'a'}, "UTF-8"},
            {"Latin-1 byte", {'c', 0xE9, 'a'}, "ISO8859-1"},
            {"cut UTF-8 sequence: valid Shift_JIS", {'c', 0xE2, 0x82}, "SHIFT_JIS"},
            {"Shift_JIS Japanese", {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA}, "SHIFT_JIS"},
            {"Shift_JIS kana", {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4}, "SHIFT_JIS"},
            {"three-byte UTF-8", {0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC}, "UTF-8"},
            {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZXingCPP::guessEncoding(c.text), c.encoding) << c.label;
    }
}

TEST(ZxingDecoderTest, Zxing_PrepareInputKeepsTheBufferWhileTheAreaStays) {
    ZXingCPP decoder;
    EXPECT_EQ(decoder.prepareInput(0, 10), nullptr);
    uint8_t* first = decoder.prepareInput(640, 480);
    ASSERT_NE(first, nullptr);
    // A non-zero marker tells a kept buffer from a refilled one, which would read 0.
    first[0] = 7;
    // 480 x 640 and 640 x 480 both make 307200 pixels, so only the reported width and height
    // change.
    uint8_t* turned = decoder.prepareInput(480, 640);
    EXPECT_EQ(turned, first);  // same area: the bytes stay
    EXPECT_EQ(turned[0], 7);
    EXPECT_EQ(decoder.getWidth(), 480);
    EXPECT_EQ(decoder.getHeight(), 640);
    uint8_t* other = decoder.prepareInput(320, 240);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other[0], 0);  // new area: zero-filled
}

TEST(ZxingDecoderTest, Zxing_FlatImageFindsNothingAndEmptiesTheResult) {
    ZXingCPP decoder;
    decoder.setHints(true, true);
    uint8_t* image = decoder.prepareInput(64, 48);
    ASSERT_NE(image, nullptr);
    zxingcpp::barcodeDecoderResult_t result;
    // Stale values are planted so that the empty fields below prove the call cleared them.
    result.format = "QR_CODE";
    result.text = {'o', 'l', 'd'};
    result.confidence = 100;
    for (const bool hybrid : {false, true}) {
        EXPECT_EQ(decoder.processImageQR(&result, hybrid, 0), ZXingCPP::kNotFound);
        EXPECT_TRUE(result.format.empty());
        EXPECT_TRUE(result.text.empty());
        EXPECT_TRUE(result.data.empty());
        EXPECT_EQ(result.confidence, 0);
    }
    // Same image, but with both hint sets empty the code changes from kNotFound to kNoReader.
    decoder.setHints(false, false);
    EXPECT_EQ(decoder.processImageQR(&result, true, 0), ZXingCPP::kNoReader);
}

}  // namespace
}  // namespace kyv
