// Tests of the camera reprocess information's blob layouts and text form.
#include "CamReprocessInfo.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"

namespace kyv {
namespace {

// Checks how CamReprocessInfo turns a blob of integers into four stream records and trailing
// values, and how it prints them. The blobs are numbered so that each field reveals the position
// it was read from. floatBits supplies the one slot that holds a float's bit pattern, copied with
// memcpy so that the value is not converted.
int floatBits(float value) {
    int bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A blob whose integer n (counting from 1) is 100 + n, with the trailing
// focal-length ratio slot holding the float bits of 1.5.
std::vector<int> numberedBlob(size_t length, size_t ratioSlot) {
    std::vector<int> blob(length);
    // Index 0 holds 101, so position 1 reads as 100 + 1.
    for (size_t i = 0; i < length; ++i) blob[i] = static_cast<int>(101 + i);
    // ratioSlot counts from 1, hence the subtraction.
    blob[ratioSlot - 1] = floatBits(1.5f);
    return blob;
}

TEST(CamReprocessInfoTest, CreateCamReprocessFromBytes_WhenLayoutVaries_ReadsEachRecordAtItsOffsets) {
    struct Case {
        int type;
        size_t length;
        size_t record;                // integers per stream record
        std::vector<size_t> skipped;  // positions within a record never read (1-based)
        bool extras;
    } cases[] = {
        {1, 41, 9, {}, false},
        {7, 41, 9, {}, false},  // any other number reads like layout 1
        {2, 49, 11, {6, 11}, false},
        {3, 53, 12, {}, true},
    };
    for (const Case& c : cases) {
        // The ratio follows the four records directly: slot 37 for records of 9, 45 for 11 and 49
        // for 12. Four more integers follow it, which gives the lengths 41, 49 and 53.
        const size_t ratioSlot = 4 * c.record + 1;
        const std::vector<int> blob = numberedBlob(c.length, ratioSlot);
        auto info = CamReprocessInfo::createCamReprocessFromBytes(blob, c.type);
        ASSERT_NE(info, nullptr) << c.type;
        const CamReprocessInfo::CamStreamCropInfo* stages[] = {&info->sensorCropInfo, &info->camifCropInfo,
                                                               &info->ispCropInfo, &info->cppCropInfo};
        for (size_t s = 0; s < 4; ++s) {
            // For the third stage of layout 2 this is 100 + 2 * 11 = 122, so its stream id must be
            // 123.
            const int base = static_cast<int>(100 + s * c.record);  // value of position p is base + p
            const CamReprocessInfo::CamStreamCropInfo& stage = *stages[s];
            // Layout 2 has an unread integer at position 6, which moves the ROI map to positions 7
            // to 10; in the others it takes 6 to 9.
            const int roi = c.skipped.empty() ? 6 : 7;
            EXPECT_EQ(stage.streamId, base + 1) << c.type;
            EXPECT_EQ(stage.crop.left, base + 2) << c.type;
            EXPECT_EQ(stage.crop.height, base + 5) << c.type;
            EXPECT_EQ(stage.roiMap.left, base + roi) << c.type;
            EXPECT_EQ(stage.roiMap.height, base + roi + 3) << c.type;
            // The blob carries left, top, width and height only, so right and bottom stay 0.
            EXPECT_EQ(stage.crop.right, 0);
            EXPECT_EQ(stage.roiMap.bottom, 0);
            for (size_t skip : c.skipped) {
                // Numbers in the blob do not repeat within the records, so a field showing this
                // value must have been read from the skipped position.
                const int value = base + static_cast<int>(skip);
                for (int seen : {stage.streamId, stage.crop.left, stage.crop.top, stage.crop.width, stage.crop.height,
                                 stage.roiMap.left, stage.roiMap.top, stage.roiMap.width, stage.roiMap.height}) {
                    EXPECT_NE(seen, value) << c.type;
                }
            }
            if (c.extras) {
                EXPECT_EQ(stage.extraValue1, base + 10);
                EXPECT_EQ(stage.extraValue2, base + 11);
                // The third extra is an integer converted to float, unlike the ratio, whose bits
                // are reinterpreted.
                EXPECT_FLOAT_EQ(stage.extraValue3, static_cast<float>(base + 12));
            } else {
                EXPECT_EQ(stage.extraValue1, 0) << c.type;
                EXPECT_FLOAT_EQ(stage.extraValue3, 0.0f) << c.type;
            }
        }
        EXPECT_FLOAT_EQ(info->focalLengthRatio, 1.5f) << c.type;
        EXPECT_EQ(info->pipelineMirrorFlip, static_cast<int>(100 + ratioSlot + 1)) << c.type;
        EXPECT_EQ(info->pipelineRotation, static_cast<int>(100 + ratioSlot + 2)) << c.type;
        // This is the last integer of the blob, 141 in layout 1, so the whole length is accounted
        // for.
        EXPECT_EQ(info->trailingValues[1], static_cast<int>(100 + ratioSlot + 4)) << c.type;
        EXPECT_EQ(info->name, "CamReprocessInfo");
    }
}

// Each layout is tried at its exact length and one integer short of it, and layout 3 also with an
// empty blob. A refusal gives null and exactly one error line; an accepted blob logs none.
TEST(CamReprocessInfoTest, CreateCamReprocessFromBytes_WhenBlobIsShorterThanItsLayout_RefusesIt) {
    struct Case {
        int type;
        size_t length;
        bool parsed;
    } cases[] = {
        {1, 40, false}, {1, 41, true}, {7, 40, false}, {2, 48, false},
        {2, 49, true},  {3, 52, false}, {3, 53, true},  {3, 0, false},
    };
    for (const Case& c : cases) {
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto info = CamReprocessInfo::createCamReprocessFromBytes(std::vector<int>(c.length, 1), c.type);
        EXPECT_EQ(info != nullptr, c.parsed) << c.type << " " << c.length;
        EXPECT_EQ(log.lines().size(), c.parsed ? 0u : 1u) << c.type << " " << c.length;
    }
}

TEST(CamReprocessInfoTest, IntsFromBytes_WhenBytesAreNotAMultipleOfFour_ReadsLittleEndianAndDropsTheRest) {
    // Nine bytes make two integers; the ninth byte is dropped.
    const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x09};
    EXPECT_EQ(CamReprocessInfo::intsFromBytes(bytes), (std::vector<int>{0x04030201, -1}));
}

TEST(CamReprocessInfoTest, ToString_WhenRecordIsParsed_PrintsThe35LinesInOrder) {
    std::vector<int> blob(41, 0);
    // Indexes count from 0 here. Index 15 is 9 + 6, the seventh integer of the second record, and
    // index 35 is the last one of the fourth.
    blob[1] = 10;   // sensor crop left
    blob[15] = 7;   // CAMIF ROI map top
    blob[35] = -4;  // CPP ROI map height
    blob[36] = floatBits(1.0f);
    blob[37] = 1;
    blob[38] = 90;
    auto info = CamReprocessInfo::createCamReprocessFromBytes(blob, 1);
    ASSERT_NE(info, nullptr);
    const std::string text = info->toString();
    EXPECT_EQ(text.rfind("Sensor Crop left = 10\nSensor Crop top = 0\n", 0), 0u);
    EXPECT_NE(text.find("CAMIF ROI Map top = 7\n"), std::string::npos);
    EXPECT_NE(text.find("CPP ROI Map height = -4\nFocal length Ratio = 1.000000\n"
                        "Current pipeline mirror flip setting = 1\nCurrent pipeline rotation setting = 90\n"),
              std::string::npos);
    size_t lines = 0;
    for (char ch : text) lines += ch == '\n' ? 1 : 0;
    // Four stages with eight lines each make 32, and the ratio, mirror flip and rotation add
    // three.
    EXPECT_EQ(lines, 35u);
    EXPECT_EQ(text.back(), '\n');

    // A default object must print too, with zeros in place of parsed values.
    const std::string empty = CamReprocessInfo().toString();
    EXPECT_NE(empty.find("ISP Crop width = 0\n"), std::string::npos);
    EXPECT_NE(empty.find("Focal length Ratio = 0.000000\n"), std::string::npos);
}

// Written out in full, the ratio takes 47 characters: a sign, 39 digits, the point and six
// decimals. With the 21 characters of the label that makes 68, more than the 62 the line may hold,
// so it is cut.
TEST(CamReprocessInfoTest, ToString_WhenRatioIsHuge_BoundsItsLineAndKeepsTheOthers) {
    CamReprocessInfo info;
    info.focalLengthRatio = -3.0e38f;
    info.pipelineRotation = 270;
    const std::string text = info.toString();
    const size_t start = text.find("Focal length Ratio = ");
    ASSERT_NE(start, std::string::npos);
    const size_t end = text.find('\n', start);
    EXPECT_EQ(end - start, 63u - 1u);
    // The cut line must still end in a newline and leave the later lines whole.
    EXPECT_NE(text.find("Current pipeline rotation setting = 270\n"), std::string::npos);
}

}  // namespace
}  // namespace kyv
