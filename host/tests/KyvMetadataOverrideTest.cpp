// Tests of the camera values the example's --result, --characteristic and --calibration write.
#include "KyvMetadataOverride.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvSimulatedHost.h"

namespace kyv {
namespace {

// Parses texts of the form NAME:TYPE[INDEX]=VALUE, where TYPE and INDEX may be left out, and
// checks what they write into camera metadata. Parsing refuses what the text alone shows to be
// wrong; applyAll refuses what only the target can tell, such as an entry's type or absence, and
// returns a message for each value it could not write, so an empty list means success. Calibration
// overrides replace values in lines of text instead, and the last test passes both kinds through
// the simulated host's options.
std::shared_ptr<const KyvVendorTagTable> tableWithLux() {
    // KYV_VENDOR_TAG_CDS_MODE stays out of this table; the test of values that cannot be written
    // relies on that.
    auto table = std::make_shared<KyvVendorTagTable>();
    (*table)[KYV_VENDOR_TAG_LUX] = 0x80000100u;
    (*table)[KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB] = 0x80000900u;
    return table;
}

// EXPECT and not ASSERT, since ASSERT needs a function returning void; after a failure the caller
// goes on with whatever parse left in out.
KyvMetadataOverride parsed(const std::string& text) {
    KyvMetadataOverride out;
    std::string why;
    EXPECT_TRUE(KyvMetadataOverride::parse(text, out, why)) << text << ": " << why;
    return out;
}

// Each row breaks one rule of the text: 4096 is the first index past the limit, 2147483648 is one
// above the largest i32, and the last row's digits alone fill kMaxTextBytes, so its name takes it
// over. A value is held against a type here only if the text gives one:
// ANDROID_SENSOR_SENSITIVITY=0.5 would parse and fail only in applyAll.
TEST(KyvMetadataOverrideTest, Parse_WhenTheTextIsNotAValueOfATag_RefusesItWithTheReason) {
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
            {"ANDROID_SENSOR_SENSITIVITY", "no =VALUE"},
            {"ANDROID_NO_SUCH_TAG=1", "no tag ANDROID_NO_SUCH_TAG"},
            {"KYV_VENDOR_TAG_NOTHING=1", "no vendor tag KYV_VENDOR_TAG_NOTHING"},
            {"ANDROID_SENSOR_SENSITIVITY[4096]=1", "INDEX is not a number from 0 to 4095"},
            {"ANDROID_SENSOR_SENSITIVITY[-1]=1", "INDEX is not a number from 0 to 4095"},
            {"ANDROID_SENSOR_SENSITIVITY:i16=1", "TYPE is not one of"},
            {"ANDROID_SENSOR_SENSITIVITY=x", "\"x\" is not a number"},
            {"ANDROID_SENSOR_SENSITIVITY:i32=2147483648", "\"2147483648\" is not an i32"},
            {"ANDROID_CONTROL_AE_MODE:u8=-1", "\"-1\" is not a u8"},
            {"ANDROID_LENS_FOCUS_DISTANCE:float=1e300", "\"1e300\" is not a float"},
            {"KYV_VENDOR_TAG_SENSOR_NAME:text[1]=x", "a text is the whole entry"},
            {"ORIENTATION:float=1", "ORIENTATION is an i32"},
            {"ANDROID_SENSOR_SENSITIVITY=" + std::string(KyvMetadataOverride::kMaxTextBytes, '1'), "longer than"},
    };
    for (const auto& c : cases) {
        KyvMetadataOverride out;
        std::string why;
        EXPECT_FALSE(KyvMetadataOverride::parse(c.text, out, why)) << c.text.substr(0, 60);
        // rfind from position 0 can match only at the start, so the reason must begin with the
        // given words and may go on freely.
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.text.substr(0, 60) << ": " << why;
    }
}

// Without a TYPE the value takes the type of the entry already there, here i32, i64 or float.
// Extreme values and NaN go in as given, without clamping, and an index replaces one value and
// leaves its neighbours.
TEST(KyvMetadataOverrideTest, Apply_WritesTheValueAsGivenInTheEntrysTypeAtItsIndex) {
    KyvCameraMetadata meta;
    meta.setVendorTagTable(tableWithLux());
    meta.update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, {10, 20, 110, 120});
    meta.update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {33000000});
    meta.update<float>(KYV_VENDOR_TAG_LUX, {250.0f});
    const std::vector<KyvMetadataOverride> overrides = {
            parsed("ANDROID_STATISTICS_FACE_RECTANGLES[2]=2147483647"),
            parsed("ANDROID_SENSOR_EXPOSURE_TIME=-9223372036854775808"),
            parsed("KYV_VENDOR_TAG_LUX=nan"),
            // An entry the camera does not write, made of the type given,
            // zeros before the index.
            parsed("ANDROID_LENS_FOCUS_RANGE:float[1]=-1e30"),
            parsed("ORIENTATION=-2147483648"),
    };
    EXPECT_TRUE(KyvMetadataOverride::applyAll(overrides, meta).empty());
    std::vector<int32_t> rect;
    ASSERT_EQ(meta.getVector(ANDROID_STATISTICS_FACE_RECTANGLES, rect), KYV_METADATA_OK);
    EXPECT_EQ(rect, (std::vector<int32_t>{10, 20, 2147483647, 120}));
    int64_t exposure = 0;
    ASSERT_EQ(meta.get(ANDROID_SENSOR_EXPOSURE_TIME, exposure), KYV_METADATA_OK);
    EXPECT_EQ(exposure, INT64_MIN);
    // The entry as written (getLux answers a NaN lux as absent).
    float lux = 0.0f;
    // Reading a vendor tag answers true on success, while reading an ANDROID_ tag answers a status
    // to compare with KYV_METADATA_OK, so the two checks are not interchangeable.
    ASSERT_TRUE(meta.get(KYV_VENDOR_TAG_LUX, lux));
    // NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(lux));
    std::vector<float> range;
    ASSERT_EQ(meta.getVector(ANDROID_LENS_FOCUS_RANGE, range), KYV_METADATA_OK);
    EXPECT_EQ(range, (std::vector<float>{0.0f, -1e30f}));
    EXPECT_EQ(meta.getOrientation(), INT32_MIN);
}

// A blob holds bytes but accepts wider types, and the index counts in units of the type given.
// i32[1] starts at byte 4 and writes -2 as FE FF FF FF, lowest byte first; u8[9] lies past the 8
// bytes, so the blob grows to 10 and byte 8 becomes zero.
TEST(KyvMetadataOverrideTest, Apply_WhenTheEntryIsABlob_WritesTheValuesBytesAtTheIndexOfItsType) {
    KyvCameraMetadata meta;
    meta.setVendorTagTable(tableWithLux());
    meta.update<uint8_t>(KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB, std::vector<uint8_t>(8, 0xAA));
    EXPECT_TRUE(KyvMetadataOverride::applyAll({parsed("KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB:i32[1]=-2"),
                                               parsed("KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB:u8[9]=7")},
                                              meta)
                        .empty());
    std::vector<uint8_t> blob;
    ASSERT_TRUE(meta.getVector(KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB, blob));
    EXPECT_EQ(blob, (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 0xFE, 0xFF, 0xFF, 0xFF, 0, 7}));
}

// With nothing after the equals sign the index is a count, 0 if left out. A count of 1 cuts the
// focus range to its first value, 3 extends {100} to {100, 0, 0}, and an absent entry with a type
// is made of zeros. For the blob the count is in units of the type: i32[3] means 12 bytes, the 8
// old ones and 4 zeros.
TEST(KyvMetadataOverrideTest, Apply_WhenTheValueIsEmpty_LeavesTheEntryHoldingIndexValues) {
    KyvCameraMetadata meta;
    meta.setVendorTagTable(tableWithLux());
    meta.update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {1000});
    meta.update<float>(ANDROID_LENS_FOCUS_RANGE, {0.5f, 8.0f});
    meta.update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {100});
    meta.update<uint8_t>(KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB, std::vector<uint8_t>(8, 0xAA));
    EXPECT_TRUE(KyvMetadataOverride::applyAll({parsed("ANDROID_SENSOR_TIMESTAMP="),
                                               parsed("ANDROID_LENS_FOCUS_RANGE[1]="),
                                               parsed("ANDROID_SENSOR_SENSITIVITY[3]="),
                                               parsed("ANDROID_SENSOR_EXPOSURE_TIME:i64[2]="),
                                               parsed("KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB:i32[3]=")},
                                              meta)
                        .empty());
    // No value: the entry is there and holds none.
    EXPECT_TRUE(meta.exists(ANDROID_SENSOR_TIMESTAMP));
    EXPECT_EQ(meta.getEntryCount(ANDROID_SENSOR_TIMESTAMP), 0u);
    int64_t timestamp = 7;
    // An entry without values exists but reads as not found, so a reader must check the result of
    // get and not rely on exists.
    EXPECT_EQ(meta.get(ANDROID_SENSOR_TIMESTAMP, timestamp), KYV_METADATA_NOT_FOUND);
    EXPECT_FALSE(meta.getSensorTimestamp(timestamp));
    std::vector<float> range;
    ASSERT_EQ(meta.getVector(ANDROID_LENS_FOCUS_RANGE, range), KYV_METADATA_OK);
    EXPECT_EQ(range, std::vector<float>{0.5f});
    std::vector<int32_t> iso;
    ASSERT_EQ(meta.getVector(ANDROID_SENSOR_SENSITIVITY, iso), KYV_METADATA_OK);
    EXPECT_EQ(iso, (std::vector<int32_t>{100, 0, 0}));
    std::vector<int64_t> exposure;
    ASSERT_EQ(meta.getVector(ANDROID_SENSOR_EXPOSURE_TIME, exposure), KYV_METADATA_OK);
    EXPECT_EQ(exposure, (std::vector<int64_t>{0, 0}));
    std::vector<uint8_t> blob;
    ASSERT_TRUE(meta.getVector(KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB, blob));
    EXPECT_EQ(blob, (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 0, 0}));
    // The count of an entry the camera does not write needs its type; the
    // orientation is one value.
    EXPECT_EQ(KyvMetadataOverride::applyAll({parsed("ANDROID_LENS_FOCUS_DISTANCE=")}, meta),
              std::vector<std::string>{"ANDROID_LENS_FOCUS_DISTANCE=: the camera writes no such entry: give its type "
                                       "(ANDROID_LENS_FOCUS_DISTANCE:TYPE)"});
    KyvMetadataOverride out;
    std::string why;
    // Refused already in parse, since no entry is needed to know that the orientation holds one
    // value.
    EXPECT_FALSE(KyvMetadataOverride::parse("ORIENTATION=", out, why));
    EXPECT_EQ(why, "ORIENTATION is one value: no count");
}

TEST(KyvMetadataOverrideTest, Apply_WhenTheValueCannotBeWritten_LeavesTheEntryAndSaysWhy) {
    KyvCameraMetadata meta;
    meta.setVendorTagTable(tableWithLux());
    meta.update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {100});
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
            {"ANDROID_SENSOR_SENSITIVITY=0.5",
             "ANDROID_SENSOR_SENSITIVITY=0.5: \"0.5\" is not an i32, the entry's type"},
            {"ANDROID_SENSOR_SENSITIVITY:i64=1", "ANDROID_SENSOR_SENSITIVITY:i64=1: the entry is i32, not i64"},
            {"ANDROID_LENS_FOCUS_DISTANCE=1",
             "ANDROID_LENS_FOCUS_DISTANCE=1: the camera writes no such entry: give its type "
             "(ANDROID_LENS_FOCUS_DISTANCE:TYPE)"},
            {"KYV_VENDOR_TAG_CDS_MODE:i32=1",
             "KYV_VENDOR_TAG_CDS_MODE:i32=1: the camera's vendor-tag table does not map it"},
    };
    // The rows share one metadata object, which works because a refused value changes nothing; the
    // sensitivity still being 100 afterwards confirms it. Each message is the override's text, a
    // colon and the reason.
    for (const auto& c : cases) {
        EXPECT_EQ(KyvMetadataOverride::applyAll({parsed(c.text)}, meta), std::vector<std::string>{c.why});
    }
    int32_t iso = 0;
    ASSERT_EQ(meta.get(ANDROID_SENSOR_SENSITIVITY, iso), KYV_METADATA_OK);
    EXPECT_EQ(iso, 100);
}

TEST(KyvMetadataOverrideTest, CalibrationApplyAll_ReplacesTheValueOfTheNamedLinesAndListsTheKeysOfNone) {
    std::vector<KyvCalibrationOverride> overrides(2);
    std::string why;
    ASSERT_TRUE(KyvCalibrationOverride::parse("Relative Principal point Y axis offset (oy)=1e300", overrides[0], why));
    ASSERT_TRUE(KyvCalibrationOverride::parse("No such line=1", overrides[1], why));
    std::vector<std::string> missing;
    // The value goes in as text, so 1e300 arrives as typed; the other line and the line breaks
    // stay as they were.
    EXPECT_EQ(KyvCalibrationOverride::applyAll(overrides,
                                               "Baseline distance = 10.0 mm\n"
                                               "Relative Principal point Y axis offset (oy) = 0.0\n",
                                               missing),
              "Baseline distance = 10.0 mm\nRelative Principal point Y axis offset (oy) = 1e300\n");
    EXPECT_EQ(missing, std::vector<std::string>{"No such line"});
    // overrides[0] can be reused because applyAll has already run. The second text is refused
    // although it has an equals sign, as it spans two lines.
    EXPECT_FALSE(KyvCalibrationOverride::parse("no equals", overrides[0], why));
    EXPECT_FALSE(KyvCalibrationOverride::parse("a=b\nc = d", overrides[0], why));
}

TEST(KyvMetadataOverrideTest, SimulatedHost_WritesTheValuesIntoWhatTheCameraMakesAndNamesThoseItCannot) {
    KyvSimulatedHost::Options options;
    // KYV_VENDOR_TAG_CDS_MODE is accepted here, so the host's own table maps it, unlike
    // tableWithLux.
    options.resultValues = {parsed("ANDROID_STATISTICS_FACE_RECTANGLES[2]=100000"),
                            parsed("KYV_VENDOR_TAG_CDS_MODE:i32=3")};
    options.characteristicValues = {parsed("ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE[3]=-1")};
    {
        KyvSimulatedHost host(options);
        ASSERT_TRUE(host.isValid());
        // Errors are known once the host is built; no frame has to be streamed first.
        EXPECT_TRUE(host.overrideErrors().empty());
        Kyv_Rect_t active;
        ASSERT_TRUE(host.makeCharacteristics()->getRectEntry(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, active));
        // The array size holds left, top, width and height, so index 3 is the height.
        EXPECT_EQ(active.height, -1);
    }
    options.resultValues.push_back(parsed("ANDROID_LENS_FOCUS_DISTANCE=2"));
    options.calibrationValues.resize(1);
    std::string why;
    ASSERT_TRUE(KyvCalibrationOverride::parse("Baseline distance=1 mm", options.calibrationValues[0], why));
    KyvSimulatedHost host(options);
    // The values accepted above add no message. The others are listed results first, then
    // calibration, each led by its option's name; the calibration fails because these options set
    // up no second camera.
    EXPECT_EQ(host.overrideErrors(),
              (std::vector<std::string>{"--result ANDROID_LENS_FOCUS_DISTANCE=2: the camera writes no such entry: "
                                        "give its type (ANDROID_LENS_FOCUS_DISTANCE:TYPE)",
                                        "--calibration: only with a second camera (--stereo or --mono)"}));
}

}  // namespace
}  // namespace kyv
