// Tests of the maker-note tag family: ids, types, counts and payload bytes, and how the vendor data renders them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvMakernote.h"
#include "KyvMakernoteTags.h"
#include "KyvTagUtil.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"

namespace kyv {
namespace {

using Bytes = std::vector<uint8_t>;
using Id = KyvMakernote::MakernoteId;

// The closing NUL is part of a TIFF ASCII value and is counted, so "OFF" becomes four bytes and
// its tag has count 4.
Bytes ascii(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// One row of the constructor table. The tag is held through its base class, so one loop can check
// classes whose constructors have nothing in common.
struct TagCase {
    const char* what;
    std::shared_ptr<KyvTagBase> tag;
    uint16_t id;
    // The TIFF field type number: 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 11 FLOAT, 12 DOUBLE.
    uint8_t type;
    // Counts values, not bytes: four SHORTs have count 4 and eight payload bytes, seven DOUBLEs
    // have count 7 and 56 bytes.
    uint16_t count;
    Bytes payload;
};

// Besides the plain cases, the rows pin what happens to input no name exists for: HDR mode 7 gives
// the same "ERROR" text as the error mode, and AF state 7 gives "UNKNOWN", both as valid tags.
// Classes that serve both the main and the alternate camera take the id as an argument, and the
// rows show that it changes the id without changing how the value is written.
TEST(KyvMakernote, Constructors_Table_SetIdTypeCountAndPayload) {
    const std::vector<TagCase> cases = {
            {"HDR off", std::make_shared<MakernoteHdrSetting>(MakernoteHdrSetting::KYV_HDR_SETTING_OFF), 0x6400, 2,
             4, ascii("OFF")},
            {"HDR on", std::make_shared<MakernoteHdrSetting>(MakernoteHdrSetting::KYV_HDR_SETTING_ON), 0x6400, 2, 3,
             ascii("ON")},
            {"HDR auto", std::make_shared<MakernoteHdrSetting>(MakernoteHdrSetting::KYV_HDR_SETTING_AUTO), 0x6400,
             2, 5, ascii("AUTO")},
            {"HDR error", std::make_shared<MakernoteHdrSetting>(MakernoteHdrSetting::KYV_HDR_SETTING_ERROR),
             0x6400, 2, 6, ascii("ERROR")},
            {"HDR mode out of range",
             std::make_shared<MakernoteHdrSetting>(static_cast<MakernoteHdrSetting::SceneMode>(7)), 0x6400, 2, 6,
             ascii("ERROR")},
            {"AF inactive", std::make_shared<MakernoteAfState>(uint8_t{0}, Id::KYV_MN_AF_STATE), 0x7110, 2, 9,
             ascii("INACTIVE")},
            {"AF locked", std::make_shared<MakernoteAfState>(uint8_t{4}, Id::KYV_MN_AF_STATE), 0x7110, 2, 15,
             ascii("FOCUSED_LOCKED")},
            {"AF passive unfocused, alternate camera",
             std::make_shared<MakernoteAfState>(uint8_t{6}, Id::KYV_MN_ALT_AF_STATE), 0x7112, 2, 18,
             ascii("PASSIVE_UNFOCUSED")},
            {"AF state 7", std::make_shared<MakernoteAfState>(uint8_t{7}, Id::KYV_MN_AF_STATE), 0x7110, 2, 8,
             ascii("UNKNOWN")},
            {"timestamp", std::make_shared<MakernoteTimestamp>(int64_t{1234567890123456789}, Id::KYV_MN_TIMESTAMP),
             0x710F, 2, 20, ascii("1234567890123456789")},
            {"negative snapshot time",
             std::make_shared<MakernoteTimestamp>(int64_t{-5}, Id::KYV_MN_SNAPSHOT_TIMESTAMP), 0x7114, 2, 3,
             ascii("-5")},
            {"frame number", std::make_shared<MakernoteFrameID>(int32_t{0x01020304}, Id::KYV_MN_FRAME_ID), 0x5511,
             4, 1, {0x04, 0x03, 0x02, 0x01}},
            {"alternate frame number", std::make_shared<MakernoteFrameID>(int32_t{-1}, Id::KYV_MN_ALT_FRAME_ID),
             0x7113, 4, 1, {0xFF, 0xFF, 0xFF, 0xFF}},
            {"HDR attempted", std::make_shared<MakernoteHdrAttempted>(true), 0x6410, 2, 4, ascii("YES")},
            {"HDR not attempted", std::make_shared<MakernoteHdrAttempted>(false), 0x6410, 2, 3, ascii("NO")},
            {"shot status", std::make_shared<MakernoteShotStatus>(std::string("Scene: NORMAL")), 0x6420, 2, 14,
             ascii("Scene: NORMAL")},
            {"smile capture", std::make_shared<MakernoteAutoCapture>(1), 0x7117, 2, 6, ascii("SMILE")},
            {"gesture capture", std::make_shared<MakernoteAutoCapture>(2), 0x7117, 2, 8, ascii("GESTURE")},
            {"no auto capture", std::make_shared<MakernoteAutoCapture>(0), 0x7117, 2, 5, ascii("NONE")},
            {"ground truths", std::make_shared<MakernoteMlGroundTruths>(std::vector<std::string>{"cat", "dog"}),
             0x7115, 2, 8, ascii("cat,dog")},
            {"state machine name", std::make_shared<MakernoteStateMachineName>("Normal", Id::KYV_MN_STATE_MACHINE_NAME),
             0x64D0, 2, 7, ascii("Normal")},
            {"camera type", std::make_shared<MakernoteCalSensorName>("imx586", Id::KYV_MN_CAL_SENSOR_NAME), 0x665E,
             2, 7, ascii("imx586")},
            {"HDR failure text", std::make_shared<KyvStringMakernote>(Id::KYV_MN_HDR_FAILURE, "merge failed"),
             0x6536, 2, 13, ascii("merge failed")},
            {"mirror and flip", std::make_shared<MakernoteOtpMirrorFlip>(std::array<uint8_t, 2>{1, 0}), 0x712F, 1,
             2, {0x01, 0x00}},
            {"orientation", std::make_shared<MakernoteOtpOrientation>(std::array<uint8_t, 3>{0, 90, 2}), 0x7124, 1,
             3, {0x00, 0x5A, 0x02}},
            {"sensor resolution",
             std::make_shared<MakernoteOtpSensorResolution>(std::array<uint16_t, 4>{4000, 3000, 0x1234, 1}), 0x712C,
             3, 4, {0xA0, 0x0F, 0xB8, 0x0B, 0x34, 0x12, 0x01, 0x00}},
            {"baseline", std::make_shared<MakernoteOtpBaseline>(1.0f), 0x7125, 11, 1, {0x00, 0x00, 0x80, 0x3F}},
            {"f-number", std::make_shared<MakernoteHwFNumber>(std::array<float, 2>{2.0f, -1.5f}), 0x7127, 11, 2,
             {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0xC0, 0xBF}},
            {"dewarp", std::make_shared<MakernoteOtpDewarp>(std::array<double, 7>{1.0, 0, 0, 0, 0, 0, -2.0}), 0x7139,
             12, 7,
             [] {
                 // Seven doubles of eight bytes each. In little-endian order the sign and exponent
                 // come last, so 1.0 shows in bytes 6 and 7 of the first value, and -2.0, which
                 // starts at byte 48, shows in byte 55 alone.
                 Bytes bytes(56, 0);
                 bytes[6] = 0xF0;  // 1.0: 3FF0000000000000
                 bytes[7] = 0x3F;
                 bytes[55] = 0xC0;  // -2.0: C000000000000000
                 return bytes;
             }()},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure below; without it the row could not be told, as all
        // rows share the same check lines.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.tag->getId(), c.id);
        EXPECT_EQ(c.tag->getType(), c.type);
        EXPECT_EQ(c.tag->getCount(), c.count);
        EXPECT_EQ(c.tag->getPayload(), c.payload);
        EXPECT_TRUE(c.tag->isValidTag());
    }
}

// Separates the ways a tag becomes invalid (no value set, null text, an unusable id, a count
// beyond 16 bits) from empty text, which stays valid.
TEST(KyvMakernote, Validity_WhenUnsetNullTextOrUnusableId_IsInvalid) {
    MakernoteLux unset;
    EXPECT_EQ(unset.getType(), KYV_TIFF_TYPE_UNSET);
    EXPECT_EQ(unset.getCount(), 0);
    EXPECT_FALSE(unset.isValidTag());

    EXPECT_FALSE(MakernoteStateMachineName(nullptr, KyvMakernote::KYV_MN_STATE_MACHINE_NAME).isValidTag());
    EXPECT_FALSE(KyvStringMakernote(KyvMakernote::KYV_MN_HDR_FAILURE, nullptr).isValidTag());

    // The payload is built as for a usable id, so a filled payload does not prove that a tag can
    // be written; isValidTag has to be asked.
    MakernoteAfState unusable(uint8_t{2}, KyvMakernote::KYV_MN_INVALID);
    EXPECT_EQ(unusable.getPayload(), ascii("PASSIVE_FOCUSED"));
    EXPECT_FALSE(unusable.isValidTag());

    // Empty text still has its NUL, hence count 1, which sets it apart from null text. The braces
    // matter: with parentheses the line would declare a function.
    MakernoteShotStatus empty{std::string()};
    EXPECT_EQ(empty.getCount(), 1);
    EXPECT_EQ(empty.getPayload(), Bytes{0});
    EXPECT_TRUE(empty.isValidTag());

    // A status text whose count does not fit 16 bits gives an invalid tag.
    MakernoteShotStatus tooLong(std::string(65535, 's'));
    // 65535 characters and the NUL make 65536, the first count that wraps to 0 in 16 bits.
    EXPECT_EQ(tooLong.getCount(), 0);
    EXPECT_TRUE(tooLong.getPayload().empty());
    EXPECT_FALSE(tooLong.isValidTag());
    // Here the count would be 65537 and wrap to 1, which looks usable, so a check for a zero count
    // alone would let this text through.
    MakernoteShotStatus longer(std::string(65536, 's'));
    EXPECT_EQ(longer.getType(), KYV_TIFF_TYPE_UNSET);
    EXPECT_FALSE(longer.isValidTag());
}

// The separator also follows the last value, so a reader that splits on it gets an empty last
// piece. Numbers have six significant digits, which turns 1234567 into 1.23457e+06. An empty list
// is a success and leaves only the NUL, unlike a tag that was never set.
TEST(KyvMakernote, SetValueList_WritesEachValueFollowedBySeparator) {
    struct Case {
        std::vector<float> values;
        std::string text;
    } cases[] = {
            {{}, ""},
            {{0.0f}, "0; "},
            {{123.5f, 0.1f, 1234567.0f}, "123.5; 0.1; 1.23457e+06; "},
    };
    for (const auto& c : cases) {
        // A new tag for each case, so that no text from the case before can reach the payload. Its
        // id comes from the class, as no id is passed.
        MakernoteLux lux;
        EXPECT_EQ(lux.setValueList(c.values), 0);
        EXPECT_EQ(lux.getPayload(), ascii(c.text)) << c.text;
        EXPECT_EQ(lux.getId(), 0x710E);
    }
}

// These tags start unset and get their text from setOStringStream, which takes signed, unsigned
// and float values.
TEST(KyvMakernote, OStringStream_OfFixedIdTextTags_WritesDecimalAndFloatText) {
    MakernoteHdrDynamicRangeDecision decision;
    decision.setOStringStream(-3);
    EXPECT_EQ(decision.getPayload(), ascii("-3"));
    MakernoteHdrMergeTime mergeTime;
    // Above the signed 32-bit maximum of 2147483647: if the value passed through an int, the text
    // would be -294967296.
    mergeTime.setOStringStream(4000000000u);
    EXPECT_EQ(mergeTime.getPayload(), ascii("4000000000"));
    MakernoteHdrThresholdYHistCovariance threshold;
    threshold.setOStringStream(0.1f);
    EXPECT_EQ(threshold.getPayload(), ascii("0.1"));
    // With six significant digits the text changes to exponent form below 0.0001 and from 1000000
    // upwards, so these two values lie on different sides of the rule.
    EXPECT_EQ(KyvMakernote::floatText(0.00001f), "1e-05");
    EXPECT_EQ(KyvMakernote::floatText(100000.0f), "100000");
}

TEST(KyvTagUtil, AppendAsBytes_AppendsLittleEndianAfterWhatIsThere) {
    // The byte already there must survive as the first one, which shows that the calls append and
    // do not overwrite.
    Bytes payload{0xAA};
    const uint16_t shorts[] = {0x0102, 0xFFFE};
    tagUtil::appendAsBytes(payload, shorts, 2);
    // A plain int takes four bytes, FE FF FF FF, whereas the 16-bit 0xFFFE above takes two.
    tagUtil::appendAsBytes(payload, -2);
    tagUtil::appendAsBytes(payload, 0x11223344u);
    const float halves[] = {0.5f};
    tagUtil::appendAsBytes(payload, halves, 1);
    // A null pointer adds nothing even with a count of 3. The cast gives the pointer an element
    // type.
    tagUtil::appendAsBytes(payload, static_cast<const double*>(nullptr), 3);
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(payload, (Bytes{0xAA, 0x02, 0x01, 0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11, 0x00,
                              0x00, 0x00, 0x3F}));
}

// The bytes a capture's maker note carries for a few tags, read back by the
// reader: text tags out of line, a LONG inline.
TEST(KyvMakernote, Render_FewTags_GivesGoldenTiffBytes) {
    // The tags are added with the higher id first, so the ascending order in the rendered bytes
    // comes from renderInto and not from the order of the calls.
    KyvVendorData vendor;
    ASSERT_EQ(vendor.add(std::make_shared<MakernoteHdrSetting>(MakernoteHdrSetting::KYV_HDR_SETTING_AUTO)), 0);
    ASSERT_EQ(vendor.add(std::make_shared<MakernoteFrameID>(int32_t{77}, KyvMakernote::KYV_MN_FRAME_ID)), 0);
    ASSERT_EQ(vendor.add(std::make_shared<MakernoteLux>()), 0);  // never set: left out
    const Bytes blob = vendor.renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    // The text offset is 8 header bytes, 2 for the entry count, 2 entries of 12 and 4 for the
    // next-IFD field: 38. An entry has four bytes for its value, enough for the LONG but not for
    // the five bytes of "AUTO" with its NUL.
    const Bytes golden = {
            'I',  'I',  42,   0,    8,    0,    0,    0,     // header, IFD at 8
            2,    0,                                         // two entries, ascending ids
            0x11, 0x55, 4,    0,    1,    0,    0,    0,    77, 0, 0, 0,   // 0x5511 LONG x 1 = 77
            0x00, 0x64, 2,    0,    5,    0,    0,    0,    38, 0, 0, 0,   // 0x6400 ASCII x 5 at 38
            0,    0,    0,    0,                             // no further IFD
            'A',  'U',  'T',  'O',  0,    0};                // "AUTO", NUL, pad to even
    EXPECT_EQ(blob, golden);

    std::vector<KyvVendorDataReader::Kyv_tiffTag_t> tags;
    ASSERT_EQ(KyvVendorDataReader::parseTiff(blob.data(), blob.size(), tags), 0);
    ASSERT_EQ(tags.size(), 2u);
    // The reader goes by the count of 5, so the pad byte is not part of the payload.
    EXPECT_EQ(tags[1].payload, ascii("AUTO"));
}

}  // namespace
}  // namespace kyv
