// Tests of camera metadata built from JSON fixtures: typed reads, vendor tags, helpers.
#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvRunOnStack.h"
#include "KyvLogCollector.h"
#include "android/log.h"

namespace kyv {
namespace {

// Builds KyvCameraMetadata from JSON files, from inline JSON text or by direct updates, and checks
// what its getters, vendor tag lookups and derived helpers answer. Output variables often start
// from a value the metadata does not hold, so a read that should fail can be seen to leave them
// alone. Several tests also collect the log and compare whole lines, which makes the wording and
// the priority part of the checked behaviour. Later tests cover copies, refused documents and
// access from two threads.
std::shared_ptr<KyvCameraMetadata> loadFixture(const char* name) {
    std::ifstream file(std::string(KYV_BASE_TEST_DATA_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return KyvCameraMetadata::createFromJsonText(text.str());
}

// The lines of a collector as "<priority> <message>".
std::vector<std::string> priorityLines(test::LogCollector& log) {
    std::vector<std::string> lines;
    // The priority is the Android log number: 3 is debug, 5 a warning and 6 an error.
    for (const auto& e : log.entries()) lines.push_back(std::to_string(e.priority) + " " + e.message);
    return lines;
}

// Reads one value of type T over a default; answers the status and the value
// (as double) left in the output.
template <typename T>
std::pair<int, double> readOne(const KyvCameraMetadata& meta, uint32_t tag, T initial) {
    T value = initial;
    const int status = meta.get(tag, value);
    // The conversion loses nothing for the values used here: 123456789012 lies below 2^53, and 2.5
    // and 0.125 are exact in binary.
    return {status, static_cast<double>(value)};
}

// GoogleTest builds a new fixture object for each test, so a test may erase or change entries in
// its metadata without disturbing the others.
class KyvCameraMetadataFixture : public ::testing::Test {
protected:
    void SetUp() override {
        result = loadFixture("camera_result.json");
        characteristics = loadFixture("camera_characteristics.json");
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // dereference both pointers without checking them again.
        ASSERT_NE(result, nullptr);
        ASSERT_NE(characteristics, nullptr);
    }
    std::shared_ptr<KyvCameraMetadata> result;
    std::shared_ptr<KyvCameraMetadata> characteristics;
};

// A value is delivered only when the stored type matches exactly: a u8 entry is not widened to
// i32. An array entry is the special case, since it writes its first value and still answers a
// status other than 0; a caller that accepts only 0 would discard a usable value. An entry that
// exists but holds no values answers the same as a missing one.
TEST_F(KyvCameraMetadataFixture, Get_FromJsonFixture_AnswersStatusAndValuePerEntry) {
    const KyvCameraMetadata& m = *result;
    struct Case {
        const char* what;
        // Reads of different types are wrapped in one function type, so that they can share a
        // table.
        std::function<std::pair<int, double>()> read;
        int status;
        double value;
    } cases[] = {
        {"i64 single value", [&] { return readOne<int64_t>(m, ANDROID_SENSOR_TIMESTAMP, -1); }, 0,
         123456789012.0},
        {"i32 single value", [&] { return readOne<int32_t>(m, ANDROID_SENSOR_SENSITIVITY, -1); }, 0, 800},
        {"u8 single value", [&] { return readOne<uint8_t>(m, ANDROID_CONTROL_AF_STATE, 9); }, 0, 4},
        {"float single value", [&] { return readOne<float>(m, ANDROID_LENS_FOCUS_DISTANCE, -1.f); }, 0, 2.5},
        {"double single value", [&] { return readOne<double>(m, 0x80000200u, -1.0); }, 0, 0.125},
        {"array entry gives its first value",
         [&] { return readOne<uint8_t>(m, ANDROID_CONTROL_AE_MODE, 9); }, KYV_METADATA_ARRAY_ENTRY, 1},
        {"type mismatch keeps the default",
         [&] { return readOne<int32_t>(m, ANDROID_SENSOR_TIMESTAMP, -7); }, KYV_METADATA_BAD_TYPE, -7},
        {"u8 entry read as i32 mismatches",
         [&] { return readOne<int32_t>(m, ANDROID_CONTROL_AF_STATE, -7); }, KYV_METADATA_BAD_TYPE, -7},
        {"missing entry keeps the default",
         [&] { return readOne<float>(m, ANDROID_LENS_FOCUS_RANGE, 7.f); }, KYV_METADATA_NOT_FOUND, 7},
        {"entry without values keeps the default",
         [&] { return readOne<int32_t>(m, 0x80000201u, 3); }, KYV_METADATA_NOT_FOUND, 3},
    };
    for (const auto& c : cases) {
        const auto [status, value] = c.read();
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_DOUBLE_EQ(value, c.value) << c.what;
    }
    // Pins the number itself, not just the name, for code that compares or prints the raw status.
    // As a signed 32-bit int it is -2147483647.
    EXPECT_EQ(static_cast<uint32_t>(KYV_METADATA_BAD_TYPE), 0x80000001u);
}

TEST_F(KyvCameraMetadataFixture, Get_WhenTypeOrShapeIsWrong_LogsThePlatformLines) {
    // The collector has to exist before the reads, since their log lines are what the test
    // compares.
    test::LogCollector log(0, "KYV_CameraMetadata");
    int32_t i32 = 0;
    uint8_t u8 = 0;
    std::vector<float> floats;
    result->get(ANDROID_SENSOR_TIMESTAMP, i32);
    result->get(ANDROID_CONTROL_AE_MODE, u8);
    // The entry is i32, so the type check applies to vector reads as well as to single ones.
    result->getVector(ANDROID_SENSOR_SENSITIVITY, floats);
    result->get(ANDROID_SENSOR_SENSITIVITY, i32);  // a clean read logs nothing
    // The whole list is compared, so an extra line from the clean read would fail here. A wrong
    // type is an error because nothing is delivered, an array only a warning because its first
    // value is.
    EXPECT_EQ(priorityLines(log), (std::vector<std::string>{
                             "6 get: Invalid type for tag id e0010",
                             "5 get: Array type found when getting single entry",
                             "6 getVector: Invalid type for tag id e0002",
                         }));
}

// A vendor tag is first looked up in the table to find the platform tag, and the entry is then
// read under that tag. The answer is a plain bool, so a tag missing from the table, a tag mapped
// to not-available, a missing entry and a wrong type all look alike to the caller. An array entry
// counts as success here and gives its first value, 10.
TEST_F(KyvCameraMetadataFixture, VendorGet_ThroughTheTable_TrueOnlyWhenMappedPresentAndOfType) {
    struct Case {
        const char* what;
        std::function<bool(int32_t&)> read;
        bool ok;
        int32_t value;
    } cases[] = {
        {"mapped i32", [&](int32_t& v) { return result->get(KYV_VENDOR_TAG_CDS_MODE, v); }, true, 1},
        {"mapped, no entry", [&](int32_t& v) { return result->get(KYV_VENDOR_TAG_FRAME_ID, v); }, false, -5},
        {"mapped to not-available",
         [&](int32_t& v) {
             // The byte is read into a local and passed on only after success, so the -5 set by
             // the loop survives a refusal.
             uint8_t u = 0;
             const bool ok = result->get(KYV_VENDOR_TAG_PPROC_DONE, u);
             if (ok) v = u;
             return ok;
         },
         false, -5},
        {"not in the table", [&](int32_t& v) { return result->get(KYV_VENDOR_TAG_ZSL_CROP_ENABLE, v); }, false,
         -5},
        {"array entry gives its first value",
         [&](int32_t& v) { return result->get(KYV_VENDOR_TAG_SNAPSHOT_CROP_REGION, v); }, true, 10},
        {"type mismatch",
         [&](int32_t& v) {
             // CDS_MODE holds an i32, so asking for it as u8 is what provokes the mismatch.
             uint8_t u = 0;
             const bool ok = result->get(KYV_VENDOR_TAG_CDS_MODE, u);
             if (ok) v = u;
             return ok;
         },
         false, -5},
        {"metadata without a table",
         [&](int32_t& v) { return KyvCameraMetadata().get(KYV_VENDOR_TAG_CDS_MODE, v); }, false, -5},
    };
    for (const auto& c : cases) {
        // -5 is not among the stored values, so finding it afterwards means that the output was
        // not written.
        int32_t value = -5;
        EXPECT_EQ(c.read(value), c.ok) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
    }
    std::vector<int32_t> region;
    EXPECT_TRUE(result->getVector(KYV_VENDOR_TAG_SNAPSHOT_CROP_REGION, region));
    EXPECT_EQ(region, (std::vector<int32_t>{10, 20, 300, 400}));
    EXPECT_FALSE(result->getVector(KYV_VENDOR_TAG_PPROC_DONE, region));
    // The refused read must not clear the vector: the four values of the crop region are still
    // there.
    EXPECT_EQ(region.size(), 4u);
}

// Most helpers are asked on both fixtures, once where the data is present and once where it is
// absent. Absence is answered in different ways: false from getLux and hasFaces, 0 from
// getUnitGainISO, an empty name from getMasterSensorName and -1 from getRequestTag.
TEST_F(KyvCameraMetadataFixture, Helpers_FromFixtures_AnswerTheDerivedValues) {
    float lux = 0;
    EXPECT_TRUE(result->getLux(lux));
    EXPECT_FLOAT_EQ(lux, 120.5f);
    EXPECT_FALSE(characteristics->getLux(lux));
    EXPECT_EQ(characteristics->getUnitGainISO(), 100);
    EXPECT_EQ(result->getUnitGainISO(), 0);
    EXPECT_EQ(result->getMasterSensorName(), "tele");
    EXPECT_EQ(characteristics->getMasterSensorName(), "");
    EXPECT_TRUE(result->hasFaces());
    EXPECT_FALSE(characteristics->hasFaces());
    EXPECT_TRUE(result->isNoiseReductionApplied());
    EXPECT_FALSE(result->isEdgeApplied());

    Kyv_Rect_t crop;
    // The entry stores left, top, width and height as 100, 50, 3800, 2900. The far edges are
    // derived from them: right = 100 + 3800 = 3900 and bottom = 50 + 2900 = 2950.
    ASSERT_TRUE(result->getRectEntry(ANDROID_SCALER_CROP_REGION, crop));
    EXPECT_EQ(crop.left, 100);
    EXPECT_EQ(crop.top, 50);
    EXPECT_EQ(crop.right, 3900);
    EXPECT_EQ(crop.bottom, 2950);
    Kyv_Rect_t untouched;
    // A marker to show that a refused read writes nothing into the rectangle. An entry with more
    // than four values is refused, not read as its first four.
    untouched.width = 77;
    EXPECT_FALSE(result->getRectEntry(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, untouched));
    EXPECT_FALSE(result->getRectEntry(ANDROID_STATISTICS_FACE_RECTANGLES, untouched));  // 6 values
    EXPECT_EQ(untouched.width, 77);
    ASSERT_TRUE(characteristics->getRectEntry(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, crop));
    EXPECT_EQ(crop.right, 4000);
    EXPECT_EQ(crop.bottom, 3000);

    std::vector<Kyv_Rational_t> ratios;
    // Reading an array as a vector answers plain 0, without the array status that a single read
    // gives.
    ASSERT_EQ(result->getVector(0xE000Bu, ratios), 0);
    ASSERT_EQ(ratios.size(), 2u);
    // The numerator is signed: the second ratio is -2/5.
    EXPECT_EQ(ratios[1].numerator, -2);
    EXPECT_EQ(ratios[1].denominator, 5);

    // The tag is 0x0012000d, as the log line below prints it whole. The first mask picks bits 16
    // to 30 and leaves out the sign bit, the second picks the low 16 bits.
    EXPECT_EQ(result->getRequestTag() & 0x7FFF0000, 0x120000);
    EXPECT_EQ(result->getRequestTag() & 0xFFFF, 0xD);
    EXPECT_EQ(characteristics->getRequestTag(), -1);
    EXPECT_TRUE(result->isReprocess());
    EXPECT_FALSE(characteristics->isReprocess());
    EXPECT_EQ(result->getOrientation(), 270);

    // Set up only now, so that the line count below covers just the dump and not the helper calls
    // above.
    test::LogCollector log(0, "KYV_CameraMetadata");
    result->DEBUG_logInfo();
    const std::vector<std::string> lines = priorityLines(log);
    // One heading line and then one line per entry: with 18 entries that makes 19 lines.
    ASSERT_EQ(lines.size(), 1 + result->size());
    EXPECT_EQ(lines[0], "3 DEBUG_logInfo: requestTag=0x0012000d reprocess=1 orientation=270 entries=18");
    // Searched for anywhere in the output, so the test does not depend on the order in which
    // entries are printed.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "3 DEBUG_logInfo: ANDROID_SCALER_CROP_REGION(0xd0000) i32[4]: 100 50 3800 2900"),
              lines.end());
}

// Rectangles a camera may give (crop regions, active arrays) whose far
// edges lie beyond int32: held at the limits instead of wrapping.
TEST(KyvCameraMetadataRectTest, GetRectEntry_WhenTheFarEdgeLeavesInt32_HoldsItAtTheLimit) {
    // INT32_MAX + 1 is held at INT32_MAX, and INT32_MIN - 1 at INT32_MIN. The last row has extreme
    // operands but a sum that fits: -2147483648 + 2147483647 = -1, so holding must depend on the
    // result and not on the inputs. Negative widths and heights are taken as they are.
    struct Case {
        std::vector<int32_t> stored;  // left, top, width, height
        int32_t right, bottom;
    } cases[] = {
        {{100, 50, 3800, 2900}, 3900, 2950},
        {{INT32_MAX, INT32_MAX, 1, 1}, INT32_MAX, INT32_MAX},
        {{INT32_MAX, 0, INT32_MAX, -1}, INT32_MAX, -1},
        {{INT32_MIN, INT32_MIN, -1, INT32_MIN}, INT32_MIN, INT32_MIN},
        {{INT32_MIN, -5, INT32_MAX, 0}, -1, -5},
    };
    for (const Case& c : cases) {
        KyvCameraMetadata result;
        result.update<int32_t>(ANDROID_SCALER_CROP_REGION, c.stored);
        Kyv_Rect_t crop;
        ASSERT_TRUE(result.getRectEntry(ANDROID_SCALER_CROP_REGION, crop));
        // The width stays as stored even when the right edge is held, so right - left need not
        // equal the width: with left INT32_MAX and width 1, right equals left.
        EXPECT_EQ(crop.width, c.stored[2]);
        EXPECT_EQ(crop.right, c.right) << c.stored[0] << "+" << c.stored[2];
        EXPECT_EQ(crop.bottom, c.bottom) << c.stored[1] << "+" << c.stored[3];
    }
}

// A lux that no scene has (NaN, an infinity) is no lux: absent to every
// reader, said once per metadata however often it is read; any finite float,
// up to the largest, is a lux.
TEST(KyvCameraMetadataLuxTest, GetLux_WhenTheCameraGivesNoFiniteNumber_AnswersAbsentAndSaysSoOnce) {
    // The finite rows run up to the largest float and include -1, so the check is for finiteness
    // alone and not for a plausible brightness. They must also log nothing.
    const struct Case {
        float stored;
        bool taken;
        const char* line;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), false,
         "getLux: KYV_VENDOR_TAG_LUX=nan is not a finite number, taken as absent"},
        {std::numeric_limits<float>::infinity(), false,
         "getLux: KYV_VENDOR_TAG_LUX=inf is not a finite number, taken as absent"},
        {-std::numeric_limits<float>::infinity(), false,
         "getLux: KYV_VENDOR_TAG_LUX=-inf is not a finite number, taken as absent"},
        {3e38f, true, nullptr},
        {std::numeric_limits<float>::max(), true, nullptr},
        {-1.0f, true, nullptr},
    };
    // Maps the vendor tag to the platform tag under which the value is kept. Each metadata gets
    // this table before its update, because the update names the entry by its vendor tag.
    auto table = std::make_shared<KyvVendorTagTable>();
    (*table)[KYV_VENDOR_TAG_LUX] = 0x80000100u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The warning is given once per metadata, so each case needs its own object; a shared one
        // would stay silent after the first bad value.
        KyvCameraMetadata result;
        result.setVendorTagTable(table);
        result.update<float>(KYV_VENDOR_TAG_LUX, {c.stored});
        test::LogCollector log(0, "KYV_CameraMetadata");
        // Three reads against one expected line: the answer must be the same each time, while the
        // warning must not repeat.
        for (int read = 0; read < 3; ++read) {
            // Set again before each read and different from all stored values, so a refused read
            // is seen to leave it unchanged.
            float lux = 250.0f;
            EXPECT_EQ(result.getLux(lux), c.taken);
            if (c.taken) {
                EXPECT_EQ(lux, c.stored);
            } else {
                EXPECT_EQ(lux, 250.0f);
            }
        }
        // A taken value expects an empty list, so any line at all fails the case.
        const std::vector<std::string> expected =
                c.line != nullptr ? std::vector<std::string>{std::to_string(ANDROID_LOG_WARN) + " " + c.line}
                                  : std::vector<std::string>{};
        EXPECT_EQ(priorityLines(log), expected);
    }
}

// The source is changed after copying, and the copy must not notice: it keeps the timestamp and
// the orientation of 270, and so has one entry more than the source.
TEST_F(KyvCameraMetadataFixture, CopyConstructor_KeepsEntriesTableAndFlags) {
    const KyvCameraMetadata copy(*result);
    result->erase(ANDROID_SENSOR_TIMESTAMP);
    result->setOrientation(0);
    int64_t ts = 0;
    EXPECT_EQ(copy.get(ANDROID_SENSOR_TIMESTAMP, ts), 0);
    EXPECT_EQ(ts, 123456789012);
    EXPECT_EQ(copy.getOrientation(), 270);
    EXPECT_EQ(copy.getRequestTag(), result->getRequestTag());
    EXPECT_EQ(copy.getMasterSensorName(), "tele");
    EXPECT_EQ(copy.size(), result->size() + 1);
}

// The timestamp has a getter of its own that must agree with the entry after each kind of write.
// It answers true only while the entry holds exactly one i64; two values or an i32 under the same
// tag count as no timestamp.
TEST(KyvCameraMetadata, GetSensorTimestamp_AfterEachWrite_FollowsTheEntryWhileItHoldsOneI64) {
    KyvCameraMetadata meta;
    int64_t ts = -1;
    EXPECT_FALSE(meta.getSensorTimestamp(ts));
    struct Step {
        const char* name;
        std::function<void(KyvCameraMetadata&)> write;
        bool held;
        int64_t value;
    };
    // The steps run in order on one object and build on each other. Writing another tag must leave
    // 700 in place, and each return to a single i64 follows a state without a timestamp, so
    // neither an old value nor an old refusal may linger.
    const std::vector<Step> steps = {
        {"one value", [](KyvCameraMetadata& m) { m.update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {500}); }, true, 500},
        {"replaced", [](KyvCameraMetadata& m) { m.update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {700}); }, true, 700},
        {"other tag", [](KyvCameraMetadata& m) { m.update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {9}); }, true, 700},
        {"two values", [](KyvCameraMetadata& m) { m.update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {1, 2}); }, false, 0},
        {"back to one", [](KyvCameraMetadata& m) { m.update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {800}); }, true, 800},
        {"another type", [](KyvCameraMetadata& m) { m.update<int32_t>(ANDROID_SENSOR_TIMESTAMP, {3}); }, false, 0},
        {"one again", [](KyvCameraMetadata& m) { m.update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {900}); }, true, 900},
        {"erased", [](KyvCameraMetadata& m) { m.erase(ANDROID_SENSOR_TIMESTAMP); }, false, 0},
    };
    for (const Step& step : steps) {
        step.write(meta);
        // Reset before each read, so that a value left from the previous step cannot pass for a
        // fresh one.
        ts = -1;
        EXPECT_EQ(meta.getSensorTimestamp(ts), step.held) << step.name;
        if (step.held) {
            EXPECT_EQ(ts, step.value) << step.name;
        }
    }
    meta.update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {1000});
    // Erasing from the source afterwards must not take the timestamp away from the copy, whose
    // getter still answers 1000.
    const KyvCameraMetadata copy(meta);
    meta.erase(ANDROID_SENSOR_TIMESTAMP);
    ASSERT_TRUE(copy.getSensorTimestamp(ts));
    EXPECT_EQ(ts, 1000);
}

// A single bad item refuses the whole document, and unknown keys are errors rather than being
// skipped. The numbers sit just past their type: 256 for u8, 2147483648 for i32, 0x100000000 for a
// 32-bit tag, and 1e39 above the largest float, about 3.4e38. Tag 7 and tag "0x7" are two
// spellings of one tag, hence a duplicate. A vendor entry needs a usable mapping in vendor-tags,
// so both a missing mapping and one to -1 are refused.
TEST(KyvCameraMetadata, CreateFromJson_WhenDocumentIsInvalid_ReturnsNull) {
    const char* documents[] = {
        "not json",
        "[1, 2]",
        R"({"unknown": 1})",
        R"({"orientation": 1.5})",
        R"({"entries": [{"tag": "ANDROID_EDGE_MODE", "type": "u8", "values": [256]}]})",
        R"({"entries": [{"tag": "ANDROID_SENSOR_SENSITIVITY", "type": "i32", "values": [2147483648]}]})",
        R"({"entries": [{"tag": "ANDROID_SENSOR_SENSITIVITY", "type": "i32", "values": [[1], [2]]}]})",
        R"({"entries": [{"tag": "ANDROID_LENS_FOCUS_DISTANCE", "type": "float", "values": [1e39]}]})",
        R"({"entries": [{"tag": "ANDROID_EDGE_MODE", "type": "u16", "values": [1]}]})",
        R"({"entries": [{"tag": "ANDROID_NO_SUCH_TAG", "type": "u8", "values": [1]}]})",
        R"({"entries": [{"tag": "0x100000000", "type": "u8", "values": [1]}]})",
        R"({"entries": [{"tag": 7, "type": "i32", "text": "x"}]})",
        R"({"entries": [{"tag": 7, "vendor": "LUX", "type": "float", "values": [1]}]})",
        R"({"entries": [{"vendor": "LUX", "type": "float", "values": [1]}]})",
        R"({"vendor-tags": {"LUX": -1}, "entries": [{"vendor": "LUX", "type": "float", "values": [1]}]})",
        R"({"vendor-tags": {"NO_SUCH_VENDOR_TAG": 5}})",
        R"({"entries": [{"tag": 7, "type": "u8", "values": [1]}, {"tag": "0x7", "type": "u8", "values": [2]}]})",
        R"({"entries": [{"tag": 7, "type": "rational", "values": [[1, 2, 3]]}]})",
        R"({"entries": [{"tag": 7, "type": "u8", "values": [1], "extra": true}]})",
    };
    for (const char* document : documents) {
        EXPECT_EQ(KyvCameraMetadata::createFromJsonText(document), nullptr) << document;
    }
    // An empty object is valid, since no key is required. This also shows that the parser does not
    // simply refuse everything.
    EXPECT_NE(KyvCameraMetadata::createFromJsonText("{}"), nullptr);
}

TEST(KyvCameraMetadata, CreateFromJsonText_WhenTheTextIsNotOneDocument_ReturnsNullAndLogs) {
    // The array opens at offset 12. With the object as level 1, the bracket at offset 139 is the
    // 128th and opens level 129, the first beyond the limit of 128; the expected location below
    // follows from this.
    const std::string nestedMillion = "{\"entries\": " + std::string(1000000, '[') + std::string(1000000, ']') + "}";
    struct Case {
        const char* what;
        // Held as std::string because the first text contains a NUL, at which a C string would
        // end. The parser has to see what follows the first two characters, and it reports
        // location 2.
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"NUL and a second document after the first", std::string("{}") + '\0' + "{\"orientation\": 90}",
         {"6 createFromJsonText: JSON parse failed, err=2 at location=2"}},
        {"nested a million deep", nestedMillion,
         {"6 createFromJsonText: JSON nested deeper than 128",
          "6 createFromJsonText: JSON parse failed, err=16 at location=139"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each text is tried on the normal stack and on a small one. A parser that recursed once
        // per bracket would overflow the stack long before a million levels, so the depth has to
        // be cut off early.
        for (const bool smallStack : {false, true}) {
            test::LogCollector log(0, "KYV_CameraMetadata");
            // Starts out non-null, so the null checked below can only come from
            // createFromJsonText.
            std::shared_ptr<KyvCameraMetadata> meta = std::make_shared<KyvCameraMetadata>();
            auto create = [&] { meta = KyvCameraMetadata::createFromJsonText(c.text); };
            if (smallStack) {
                test::runOnStack(test::kSmallThreadStack, create);
            } else {
                create();
            }
            EXPECT_EQ(meta, nullptr);
            EXPECT_EQ(priorityLines(log), c.lines);
        }
    }
}

// One thread writes while the other reads the same object. Both values of each pair are the same
// number, so a reader that caught a half-finished write would see them differ.
TEST(KyvCameraMetadata, UpdateAndGet_FromTwoThreads_StayConsistent) {
    auto meta = std::make_shared<KyvCameraMetadata>();
    auto table = std::make_shared<KyvVendorTagTable>();
    (*table)[KYV_VENDOR_TAG_LUX] = 0x80000100u;
    // The table is set before the writer starts, so both threads find the mapping from their first
    // call.
    meta->setVendorTagTable(table);
    // Capturing the shared pointer by value gives the thread its own share in the metadata.
    std::thread writer([meta] {
        for (int i = 0; i < 2000; ++i) {
            meta->update(ANDROID_SENSOR_SENSITIVITY, std::vector<int32_t>{i, i});
            meta->update(KYV_VENDOR_TAG_LUX, std::vector<float>{static_cast<float>(i)});
            meta->setOrientation(i);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        std::vector<int32_t> pair;
        // Until the writer's first update there is no entry, so a status other than 0 is no
        // failure here.
        if (meta->getVector(ANDROID_SENSOR_SENSITIVITY, pair) == 0) {
            ASSERT_EQ(pair.size(), 2u);
            ASSERT_EQ(pair[0], pair[1]);
        }
        float lux = 0;
        // The answer is ignored, as any value may be current; the call is there to read through
        // the vendor table while the writer updates.
        meta->getLux(lux);
    }
    // Only after the join is the last write certain to be done, and the loop ends with i = 1999.
    writer.join();
    float lux = 0;
    EXPECT_TRUE(meta->getLux(lux));
    EXPECT_FLOAT_EQ(lux, 1999.f);
    EXPECT_EQ(meta->getOrientation(), 1999);
}

}  // namespace
}  // namespace kyv
