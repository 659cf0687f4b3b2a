// BSTRefocusParamTest: the refocus parameter blob's layout and the bounded reading of record areas.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BSTRefocusParam.h"

namespace kyv {
namespace {

// Checks the blob in both directions: flatten turns the fields into tagged records that are
// compared at fixed offsets, and parase reads such records back, first from a written blob and
// then from hand-made areas with defects. A blob is an 8-byte header, then records of a one-byte
// tag, a two-byte length and the value, then the end marker 0xFF. Numbers are little-endian, and
// this helper decodes them independently of the class under test.
uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    // The cast comes before the shift because a promoted byte is a signed int, and 0x80 or more
    // shifted by 24 would reach its sign bit.
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

TEST(BSTRefocusParamTest, Flatten_WhenDefaults_WritesTheTableLayout) {
    BSTRefocusParam p;
    EXPECT_EQ(0u, p.length());
    p.mainWidth = 4000;
    p.focusY = 1234;
    p.iso = 800;
    ASSERT_EQ(0, p.flatten());
    const uint8_t* b = p.getPtr();
    ASSERT_EQ(110u, p.length());
    EXPECT_EQ(0xF9F8u, le(b, 4));
    // The size field leaves out the 8 header bytes: 110 - 8 = 102.
    EXPECT_EQ(102u, le(b + 4, 4));
    // offset, tag, length, value
    const struct {
        size_t offset;
        uint8_t tag;
        uint16_t length;
        uint32_t value;
    } records[] = {{8, 0, 1, 0},    {12, 1, 2, 0},   {17, 19, 2, 0},  {22, 2, 2, 0},      {27, 3, 2, 0},
                   {32, 4, 2, 4000}, {37, 5, 2, 0},  {42, 6, 2, 0},   {47, 7, 2, 0},      {52, 8, 1, 2},
                   {56, 9, 1, 2},    {60, 10, 2, 0}, {65, 11, 2, 1234}, {70, 12, 2, 0},   {75, 13, 2, 0},
                   {80, 14, 4, 800}, {87, 15, 4, 0}, {94, 16, 4, 140}, {101, 17, 2, 0},   {106, 18, 0, 0}};
    // Each offset is the previous one plus 3 plus the previous length, e.g. 12 + 3 + 2 = 17.
    for (const auto& r : records) {
        EXPECT_EQ(r.tag, b[r.offset]) << r.offset;
        EXPECT_EQ(r.length, le(b + r.offset + 1, 2)) << r.offset;
        if (r.length > 0) {
            EXPECT_EQ(r.value, le(b + r.offset + 3, r.length)) << r.offset;
        }
    }
    EXPECT_EQ(0xFF, b[109]);
}

TEST(BSTRefocusParamTest, Flatten_WhenCalibrationGiven_GrowsByItsLength) {
    BSTRefocusParam p;
    std::vector<uint8_t> otp(512);
    for (size_t i = 0; i < otp.size(); ++i) otp[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(p.setCalibration(otp.data(), otp.size()));
    p.flatten();
    ASSERT_EQ(622u, p.length());
    EXPECT_EQ(614u, le(p.getPtr() + 4, 4));
    // Offset 104 is the value of record 17, which repeats the calibration length; record 18
    // carries the bytes themselves from 109 on.
    EXPECT_EQ(512u, le(p.getPtr() + 104, 2));
    EXPECT_EQ(0, std::memcmp(otp.data(), p.getPtr() + 109, otp.size()));
    EXPECT_EQ(0xFF, p.getPtr()[621]);
    std::vector<uint8_t> tooLong(1025);
    // A refused calibration leaves the earlier one's length in place.
    EXPECT_FALSE(p.setCalibration(tooLong.data(), tooLong.size()));
    EXPECT_EQ(512, p.calibrationLength);
}

TEST(BSTRefocusParamTest, Parase_WhenBlobOfThreeHundredBytes_RestoresEverything) {
    BSTRefocusParam written;
    // 300 is 0x012C, so a reader that dropped the length's high byte would restore only 44 bytes.
    std::vector<uint8_t> otp(300);
    for (size_t i = 0; i < otp.size(); ++i) otp[i] = static_cast<uint8_t>(255 - i);
    written.setCalibration(otp.data(), otp.size());
    written.focusX = 77;
    written.fNumber = 280;
    written.computationFlag = 1;
    written.deviceOrientation = 270;
    written.flatten();
    BSTRefocusParam read;
    // parase takes the record area alone, hence the step past the header.
    EXPECT_EQ(0, read.parase(written.getPtr() + 8, static_cast<int32_t>(written.length() - 8)));
    EXPECT_EQ(300, read.calibrationLength);
    EXPECT_EQ(0, std::memcmp(otp.data(), read.calibration, otp.size()));
    EXPECT_EQ(77, read.focusX);
    EXPECT_EQ(280u, read.fNumber);
    EXPECT_EQ(1, read.computationFlag);
    EXPECT_EQ(270, read.deviceOrientation);
}

TEST(BSTRefocusParamTest, Parase_WhenAreaMalformed_AnswersAndStaysInside) {
    struct Case {
        const char* what;
        std::vector<uint8_t> area;
        int32_t result;
        // Expected even when the result is -1: fields read before the defect keep their values.
        uint16_t focusX;
    } cases[] = {
        {"end marker first", {0xFF, 10, 0, 0}, 0, 0},
        {"no end marker", {10, 2, 0, 5, 0}, -1, 5},
        {"unknown tag skipped", {20, 1, 0, 9, 10, 2, 0, 6, 0, 0xFF}, 0, 6},
        {"value past the area", {10, 2, 0, 5, 0, 11, 200, 0, 1}, -1, 5},
        {"header cut short", {10, 2, 0, 5, 0, 11, 2}, -1, 5},
        {"calibration over 1024", {18, 0x01, 0x04}, -1, 0},
        {"empty area", {}, -1, 0},
        // A field is read at its own width whatever the record's length:
        // here its second byte is the end marker that follows.
        {"value shorter than its field", {10, 1, 0, 0x34, 0xFF}, 0, 0xFF34},
        {"short value at the area's end", {10, 1, 0, 0x34}, -1, 0},
    };
    for (Case& c : cases) {
        // Length 0x0401 is 1025; the area is grown to hold the whole value and an end marker, so
        // only the 1024 limit can cause the refusal.
        if (std::string(c.what) == "calibration over 1024") c.area.resize(3 + 1025 + 1, 0xFF);
        BSTRefocusParam p;
        EXPECT_EQ(c.result, p.parase(c.area.data(), static_cast<int32_t>(c.area.size()))) << c.what;
        EXPECT_EQ(c.focusX, p.focusX) << c.what;
    }
}

}  // namespace
}  // namespace kyv
