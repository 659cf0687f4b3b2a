// Tests of the FotoNation beauty record: region tables, slot layout, clipping and short tables.
#include "Kyv_FNBeautyShotConfig_t.h"

#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCapabilities.h"
#include "KyvLogCollector.h"
#include "KyvTestCapabilities.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::intCaps;
using test::LogCollector;
using test::parseDoc;
using Record = Kyv_FNBeautyShotConfig_t;

// Key of every manual slot, 0 to 34, as the layout of a manual level says.
const char* const kManualSlotKeys[] = {
    // capture image, 0-10
    "image-skin-smooth", "image-use-sharp", "image-sharp-face", "image-sharp-global", "image-toning",
    "image-toning-type", "image-smart-light", "image-smart-color", "image-color-temp", "image-denoise",
    "image-deflash",
    // preview image, 11-16
    "image-skin-smooth", "image-toning", "image-toning-type", "image-smart-light", "image-smart-color",
    "image-color-temp",
    // capture face, 17-30
    "face-smooth", "face-toning", "face-slim", "face-eyeEnlarge", "face-eyeCircles", "face-eyeEnhence", "face-3dlook",
    "face-spotRemove", "face-spotlight-stren", "face-spotlight-dir", "face-nose-slim", "face-lips", "face-teeth",
    "face-blush",
    // preview face, 31-34
    "face-smooth", "face-toning", "face-slim", "face-eyeEnlarge",
};
// A key's position here is its slot number, and the expected values are built from it, so an entry
// added or moved must follow the record's own layout. The assertion catches a changed count but
// not a changed order.
static_assert(std::size(kManualSlotKeys) == Record::KYV_FN_MANUAL_SLOTS);

// A table element giving every key of [first, last) of kManualSlotKeys the value base + slot.
std::string element(size_t first, size_t last, int base) {
    // element(11, 17, 5000) gives image-skin-smooth 5011 up to image-color-temp 5016, so the value
    // itself tells which slot it belongs in.
    std::string json = "{";
    for (size_t s = first; s < last; ++s) {
        json += std::string(s > first ? ", " : "") + "\"" + kManualSlotKeys[s] + "\": " + std::to_string(base + s);
    }
    return json + "}";
}

std::string table(int n, size_t imageFirst, size_t imageLast, size_t faceFirst, size_t faceLast, int base) {
    std::string json = "[";
    for (int i = 0; i < n; ++i) {
        // Image and face keys of one element; a key shared by capture and preview keeps the later value.
        std::string image = element(imageFirst, imageLast, base + 100 * i);
        std::string face = element(faceFirst, faceLast, base + 100 * i);
        // The two objects are joined into one by dropping the closing brace of the first and the
        // opening brace of the second, with a comma between. Both ranges must therefore hold at
        // least one key.
        json += std::string(i ? ", " : "") + image.substr(0, image.size() - 1) + ", " + face.substr(1);
    }
    return json + "]";
}

// Capture and preview use the same key names for different slots, such as image-toning for 4 and
// 12, so they need separate tables. Capture covers slots 0-10 and 17-30, preview 11-16 and 31-34.
std::string captureTable(int n, int base) { return table(n, 0, 11, 17, 31, base); }
std::string previewTable(int n, int base) { return table(n, 11, 17, 31, 35, base); }

// Two tables in one array, the form of a table given per imager.
std::string perImager(const std::string& first, const std::string& second) {
    return "[" + first + ", " + second + "]";
}

// The region is appended to each table's key, giving beauty-level-pre-us for example. An empty
// value leaves the key out, while "[]" puts in a table without entries; for a manual table the
// first fails the parse and the second does not.
std::string fn(const std::string& region, const std::string& manual, const std::string& manualPre,
               const std::string& autoCapture, const std::string& autoPreview) {
    std::string json = R"({"enable": true, "limit-fps-need": 1, "second-limit-fps-need": 0,
        "hdr-beauty-supported": 1, "bokeh-beauty-supported": 1, "max-fps": [30, 60], "second-max-fps": 15,
        "analysTimeDifMs": 300, "perf-beauty-threshold": 2, "high-quality-video": true,
        "high-precision-preview": false)";
    auto add = [&json, &region](const char* prefix, const std::string& value) {
        if (!value.empty()) json += std::string(", \"") + prefix + region + "\": " + value;
    };
    add("beauty-level-", manual);
    add("beauty-level-pre-", manualPre);
    add("beauty-auto-", autoCapture);
    add("beauty-auto-pre-", autoPreview);
    return json + "}";
}

std::shared_ptr<Record> parse(const std::string& json, const std::string& region, int32_t imager = 0) {
    auto doc = parseDoc(json);
    EXPECT_FALSE(doc.HasParseError()) << json;
    return Record::parseJson(doc, region, imager, KYV_ALGO_BEAUTY_FOTONATION);
}

TEST(KyvFNBeautyShotConfigTest, ParseJson_WhenTablesRead_PutsEachKeyInItsSlot) {
    // Each table has its own base, so a value also reveals the table it came from. The automatic
    // capture table has three entries because one goes to the image settings and one to each of
    // two face rows.
    auto record = parse(fn("us", captureTable(2, 1000), previewTable(2, 5000), captureTable(3, 20000),
                           previewTable(2, 30000)),
                        "us");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->region, Record::KYV_FN_REGION_US);
    EXPECT_TRUE(record->manualLevelsPresent);
    EXPECT_TRUE(record->autoLevelsPresent);
    for (int level = 0; level < Record::KYV_FN_LEVEL_COUNT; ++level) {
        for (size_t s = 0; s < Record::KYV_FN_MANUAL_SLOTS; ++s) {
            // Slots 11-16 and 31 onwards are filled from the preview table, the rest from the
            // capture table. For example, level 1 slot 12 expects 5000 + 100 + 12 = 5112, and slot
            // 4 of the same level 1104. Levels from 2 on had no entry and stay 0.
            const bool preview = (s >= 11 && s < 17) || s >= 31;
            const int expected = level < 2 ? (preview ? 5000 : 1000) + 100 * level + static_cast<int>(s) : 0;
            EXPECT_EQ(record->manualLevels[level][s], expected) << "level " << level << " slot " << s;
        }
    }
    // Automatic capture: entry 0 the image settings, entries 1 and 2 face rows 0 and 1.
    for (size_t s = 0; s < 11; ++s) EXPECT_EQ(record->autoImageCapture[s], 20000 + s);
    // Preview image settings start at slot 11 of the manual layout but at index 0 here, hence the
    // added 11.
    for (size_t s = 0; s < 6; ++s) EXPECT_EQ(record->autoImagePreview[s], 30000 + 11 + s);
    for (int row = 0; row < Record::KYV_FN_FACE_ROW_COUNT; ++row) {
        for (size_t s = 0; s < 14; ++s) {
            // Row r takes entry r + 1, as entry 0 holds the image settings, and face slots begin
            // at 17. Row 1, index 2 (face-slim) is thus 20000 + 200 + 17 + 2 = 20219. Rows without
            // an entry stay 0.
            const int expected = row < 2 ? 20000 + 100 * (row + 1) + 17 + static_cast<int>(s) : 0;
            EXPECT_EQ(record->autoFaceRows[row][s], expected) << "row " << row << " slot " << s;
        }
        for (size_t s = 0; s < 4; ++s) {
            // The preview part of a row follows its 14 capture values. It comes from one and the
            // same entry, so rows whose capture part is 0 are filled here as well: index 14 is
            // 30131 in each row.
            EXPECT_EQ(record->autoFaceRows[row][14 + s], 30100 + 31 + s) << "row " << row;  // entry 1, every row
        }
    }
    EXPECT_EQ(record->activeMode.load(), 1);
    EXPECT_TRUE(record->isConfigEnable());
}

TEST(KyvFNBeautyShotConfigTest, ParseJson_WhenRegionVaries_ReadsThatRegionsTables) {
    struct Case {
        const char* region;
        int32_t value;
    } cases[] = {{"asia", 0}, {"us", 1}, {"latam", 2}, {"eu", 2}, {"", 2}};
    // Of the texts tried, asia and us have numbers of their own and the others, the empty one
    // included, become 2. The table keys still use the text as given, so latam and eu share a
    // number but not their tables.
    for (const Case& c : cases) {
        auto record = parse(fn(c.region, "[]", "[]", captureTable(1, 0), previewTable(2, 0)), c.region);
        ASSERT_NE(record, nullptr) << c.region;
        EXPECT_EQ(record->region, c.value) << c.region;
        EXPECT_FALSE(record->manualLevelsPresent);
    }
    // Another region's tables do not count: each of the region's is named missing.
    LogCollector log;
    EXPECT_EQ(parse(fn("us", "[]", "[]", captureTable(1, 0), previewTable(2, 0)), "asia"), nullptr);
    EXPECT_EQ(log.count("KyvConfig: parseJson: Failed to fully parse beauty shot JSON node"), 1u);
    // Four lines mean that the lookup goes on after the first missing table, while the failure
    // itself is written once.
    EXPECT_EQ(log.countContaining("missing JSON value"), 4u);
    for (const char* table : {"beauty-level-asia", "beauty-level-pre-asia", "beauty-auto-asia", "beauty-auto-pre-asia"}) {
        EXPECT_EQ(log.count(std::string("KyvConfig: parseJson: Error: missing JSON value: ") + table), 1u) << table;
    }
}

TEST(KyvFNBeautyShotConfigTest, ParseJson_WhenTablesAreLongShortOrMissing_ClipsOrFails) {
    const char* kFailed = "KyvConfig: parseJson: Failed to fully parse beauty shot JSON node";
    // A refusal writes the failure line and one line naming the table or key.
    struct Case {
        const char* title;
        std::string json;
        bool ok;
        const char* log;
        const char* named;
    } cases[] = {
        {"nine manual levels", fn("us", captureTable(9, 0), "[]", captureTable(1, 0), previewTable(2, 0)), true,
         "KyvConfig: parseManualParameters: facebeauty level array clipped 9", nullptr},
        {"nine automatic entries", fn("us", "[]", "[]", captureTable(9, 0), previewTable(2, 0)), true,
         "KyvConfig: parseAutoParameters: facebeauty auto array clipped 9", nullptr},
        {"manual table not an array", fn("us", "{}", "[]", captureTable(1, 0), previewTable(2, 0)), true, nullptr,
         nullptr},
        {"manual table missing", fn("us", "", "[]", captureTable(1, 0), previewTable(2, 0)), false, kFailed,
         "KyvConfig: parseJson: Error: missing JSON value: beauty-level-us"},
        {"automatic capture table empty", fn("us", "[]", "[]", "[]", previewTable(2, 0)), false, kFailed,
         "KyvConfig: parseJson: \"beauty-auto-us\" is not a valid array of at least one entry for imager 0"},
        {"automatic preview table of one entry", fn("us", "[]", "[]", captureTable(1, 0), previewTable(1, 0)), false,
         kFailed,
         "KyvConfig: parseJson: \"beauty-auto-pre-us\" is not a valid array of at least two entries for imager 0"},
        {"automatic table not an array", fn("us", "[]", "[]", "{}", previewTable(2, 0)), false, kFailed,
         "KyvConfig: parseJson: \"beauty-auto-us\" is not a valid array of at least one entry for imager 0"},
        {"a manual entry lacks a key", fn("us", "[{\"image-toning\": 1}]", "[]", captureTable(1, 0), previewTable(2, 0)),
         false, kFailed, nullptr},
        {"disabled", R"({"enable": false})", false, nullptr, nullptr},
    };
    // The manual capture table may be empty or of the wrong type, but its key must be there.
    // Automatic tables must be arrays with enough entries: one for capture, two for preview. A
    // table that is too long is clipped with a log line and still gives a record. The disabled
    // node is refused too, but no log line is expected for it.
    for (const Case& c : cases) {
        LogCollector log;
        auto record = parse(c.json, "us");
        EXPECT_EQ(record != nullptr, c.ok) << c.title;
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u) << c.title;
        }
        if (c.named != nullptr) {
            EXPECT_EQ(log.count(c.named), 1u) << c.title;
        }
        if (!c.ok && c.log != nullptr) {
            EXPECT_EQ(log.count(kFailed), 1u) << c.title;
            size_t errors = 0;  // the failure line alone, beside the line naming the table or a missing key
            for (const auto& e : log.entries()) {
                // Missing-key lines are recognised by their text, and the named line by tag and
                // message. What is left must be the failure line alone, so a second general error
                // for the same refusal would be caught.
                const bool keyLine = e.message.find("Error: missing JSON value: ") != std::string::npos ||
                                     (c.named != nullptr && e.tag + ": " + e.message == c.named);
                errors += e.priority >= ANDROID_LOG_ERROR && !keyLine ? 1 : 0;
            }
            EXPECT_EQ(errors, 1u) << c.title;
        }
    }
    auto clipped = parse(fn("us", captureTable(9, 0), "[]", captureTable(9, 0), previewTable(2, 0)), "us");
    ASSERT_NE(clipped, nullptr);
    // With base 0 a value is 100 times the entry plus the slot, so 600 shows that level 6 came
    // from entry 6.
    EXPECT_EQ(clipped->manualLevels[6][0], 600);
    EXPECT_EQ(clipped->autoFaceRows[5][0], 600 + 17);  // entry 6 fills the last face row
}

TEST(KyvFNBeautyShotConfigTest, ParseJson_WhenATableIsGivenPerImager_FailsTheParse) {
    // Each table is one array of entries; an array of per-imager tables is
    // not one, for whichever imager it is read.
    const char* kFailed = "KyvConfig: parseJson: Failed to fully parse beauty shot JSON node";
    struct Case {
        const char* title;
        std::string json;
    } cases[] = {
        {"manual table per imager",
         fn("us", perImager(captureTable(1, 0), captureTable(1, 500)), "[]", captureTable(1, 0), previewTable(2, 0))},
        {"manual preview table per imager",
         fn("us", "[]", perImager(previewTable(1, 0), previewTable(1, 500)), captureTable(1, 0), previewTable(2, 0))},
        {"automatic capture table per imager",
         fn("us", "[]", "[]", perImager(captureTable(1, 0), captureTable(1, 500)), previewTable(2, 0))},
        {"automatic preview table per imager",
         fn("us", "[]", "[]", captureTable(1, 0), perImager(previewTable(2, 0), previewTable(2, 500)))},
    };
    // The outer array has two entries, enough for the length check of either automatic table, so
    // the refusal has to come from the entries being arrays and not objects. Both imagers are
    // tried because neither may pick its inner table.
    for (const Case& c : cases) {
        for (int32_t imager : {0, 1}) {
            LogCollector log;
            EXPECT_EQ(parse(c.json, "us", imager), nullptr) << c.title << ", imager " << imager;
            EXPECT_EQ(log.count(kFailed), 1u) << c.title << ", imager " << imager;
        }
    }
}

TEST(KyvFNBeautyShotConfigTest, SetCapabilities_WhenEnabled_PublishesItsImagersRates) {
    auto record = parse(fn("asia", "[]", "[]", captureTable(1, 0), previewTable(2, 0)), "asia", 1);
    ASSERT_NE(record, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // The rates are 60 for imager 1 and the single 15. The pair under 18 and the values under 46
    // and 50 repeat the document's fps limits and support keys.
    const std::map<int32_t, std::vector<int32_t>> expected{
        {6, {0, 1, 2}}, {18, {1, 0}}, {19, {60, 15}}, {46, {1}}, {50, {1}}};
    EXPECT_EQ(intCaps(*caps), expected);

    auto copy = std::make_shared<Record>(*record);
    copy->algorithmId = KYV_ALGO_BEAUTY_FOTONATION_PREVIEW;
    // A level set on the copy must not reach the source, which still has its initial 0, while
    // parsed values such as the rate of 60 are carried over.
    copy->beautyParams.level = 5;
    EXPECT_EQ(record->beautyParams.level.load(), 0);
    EXPECT_EQ(copy->maxFps, 60);
}

}  // namespace
}  // namespace kyv
