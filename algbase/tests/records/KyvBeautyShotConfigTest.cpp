// Tests of the ArcSoft beauty record: level tables, clipping, age tables, run-time beauty state and capabilities.
#include "Kyv_BeautyShotConfig_Vndr3_t.h"

#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvTestCapabilities.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::intCaps;
using test::LogCollector;
using test::parseDoc;
using Level = Kyv_beautyLevel_t;

// The twelve strength keys of a level, in document order, with their fields.
const std::pair<const char*, uint16_t Level::*> kLevelKeys[] = {
    {"skin-soften", &Level::skinSoften},
    {"skin-whiten", &Level::skinWhiten},
    {"anti-shine", &Level::antiShine},
    {"teeth-whiten", &Level::teethWhiten},
    {"eye-enlarge", &Level::eyeEnlarge},
    {"eye-brighten", &Level::eyeBrighten},
    {"T-zone-highlight", &Level::tZoneHighlight},
    {"slender-face", &Level::slenderFace},
    {"de-blemish", &Level::deBlemish},
    {"de-pouch", &Level::dePouch},
    {"skin-soften-preview", &Level::skinSoftenPreview},
    {"skin-whiten-preview", &Level::skinWhitenPreview},
};

// A level element whose key k holds base + k.
std::string level(int base) {
    // level(1000) yields skin-soften 1000, skin-whiten 1001 and so on up to skin-whiten-preview
    // 1011, so a strength stored in the wrong field shows up at once.
    std::string json = "{";
    for (size_t k = 0; k < std::size(kLevelKeys); ++k) {
        json += std::string(k ? ", " : "") + "\"" + kLevelKeys[k].first + "\": " + std::to_string(base + k);
    }
    return json + "}";
}

// An array of n level elements, element i based at table * 1000 + i * 100.
std::string levels(int n, int table) {
    // Twelve keys fit within the step of 100, and up to ten elements within the step of 1000, so
    // tables with different numbers never share a value. For example, element 1 of table 3 starts
    // at 3100. Table numbers up to 64 keep such values within uint16_t.
    std::string json = "[";
    for (int i = 0; i < n; ++i) json += std::string(i ? ", " : "") + level(table * 1000 + i * 100);
    return json + "]";
}

// An empty argument leaves that table's key out altogether, which differs from passing "[]". The
// text is spliced in as it stands, so callers may pass a number or an object to get a table of the
// wrong type. Only max-fps has an entry per imager.
std::string beauty(const std::string& beautyLevel, const std::string& male, const std::string& female) {
    std::string json = R"({"enable": true, "preview-enable": true, "snapshot-enable": false, "replace": true,
        "debug-draw": false, "debug-draw-faces": true, "limit-fps-need": 1, "second-limit-fps-need": 2,
        "hdr-beauty-supported": 1, "bokeh-beauty-supported": 0, "max-fps": [30, 60], "second-max-fps": 24,
        "analysTimeDifMs": 500, "perf-beauty-threshold": 3)";
    if (!beautyLevel.empty()) json += ", \"beauty-level\": " + beautyLevel;
    if (!male.empty()) json += ", \"beauty-agelevel-male\": " + male;
    if (!female.empty()) json += ", \"beauty-agelevel-female\": " + female;
    return json + "}";
}

std::shared_ptr<Kyv_BeautyShotConfig_Vndr3_t> parse(const std::string& json, int32_t imager = 0) {
    auto doc = parseDoc(json);
    // A null record must mean that the parser refused the content, not that the test text was
    // malformed JSON. EXPECT is used because the fatal ASSERT macros return without a value and
    // cannot stand in a function that returns one.
    EXPECT_FALSE(doc.HasParseError()) << json;
    return Kyv_BeautyShotConfig_Vndr3_t::parseJson(doc, imager, KYV_ALGO_BEAUTY_ARCSOFT);
}

// Levels 0 .. n-1 of table hold the values levels(n, tableNo) wrote; the rest are 0.
void expectLevels(const Kyv_BeautyShotConfig_Vndr3_t::LevelTable& table, int n, int tableNo, const char* what) {
    // The loop covers the whole fixed-size table and not only the first n levels, so a value
    // written past the expected count is caught as non-zero.
    for (int i = 0; i < Kyv_BeautyShotConfig_Vndr3_t::KYV_BEAUTY_LEVEL_COUNT; ++i) {
        for (size_t k = 0; k < std::size(kLevelKeys); ++k) {
            const int expected = i < n ? tableNo * 1000 + i * 100 + static_cast<int>(k) : 0;
            EXPECT_EQ(table[i].*kLevelKeys[k].second, expected) << what << " level " << i << " " << kLevelKeys[k].first;
        }
    }
}

TEST(KyvBeautyShotConfigTest, ParseJson_WhenEveryTableReads_FillsEachStrengthFromItsKey) {
    // The female table has one element more than the beauty levels, to show that the surplus is
    // dropped without failing the parse.
    auto record = parse(beauty(levels(2, 1), levels(2, 2), levels(3, 3)));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_BEAUTY_ARCSOFT);
    EXPECT_TRUE(record->previewEnable);
    EXPECT_TRUE(record->debugDrawFaces);
    EXPECT_EQ(record->analysTimeDifMs, 500);
    EXPECT_EQ(record->perfBeautyThreshold, 3);
    EXPECT_TRUE(record->beautyLevelsPresent);
    EXPECT_TRUE(record->maleAgeLevelsPresent);
    EXPECT_TRUE(record->femaleAgeLevelsPresent);
    expectLevels(record->beautyLevelArray, 2, 1, "beauty");
    expectLevels(record->beautyArrayForMale, 2, 2, "male");
    expectLevels(record->beautyArrayForFeMale, 2, 3, "female");  // only as many as there are beauty levels
    EXPECT_EQ(record->activeMode.load(), 1);
    EXPECT_TRUE(record->needCheckUserMode);
    EXPECT_TRUE(record->isConfigEnable());
}

TEST(KyvBeautyShotConfigTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    const std::string json = beauty(levels(1, 1), levels(1, 2), levels(1, 3));
    EXPECT_EQ(parse(json, 0)->maxFps, 30);
    EXPECT_EQ(parse(json, 1)->maxFps, 60);
}

TEST(KyvBeautyShotConfigTest, ParseJson_WhenALevelTableIsGivenPerImager_FailsLikeAnyOtherBadLevel) {
    // A level table is one array of level objects; an array of such arrays
    // holds entries that are no level objects.
    const char* kFailure = "KYV_AlgIntfArcsoftBeauty: parseJson: Failed to fully parse beauty shot JSON node";
    const std::string perImager = "[" + levels(1, 1) + ", " + levels(1, 4) + "]";
    struct Case {
        const char* title;
        std::string json;
    } cases[] = {
        {"beauty levels", beauty(perImager, levels(2, 2), levels(2, 3))},
        {"male age levels", beauty(levels(1, 1), perImager, levels(1, 3))},
        {"female age levels", beauty(levels(1, 1), levels(1, 2), perImager)},
    };
    for (const Case& c : cases) {
        // Both imagers are tried, since a reader that used the imager as an index would find a
        // good table at either position.
        for (int32_t imager : {0, 1}) {
            LogCollector log;
            EXPECT_EQ(parse(c.json, imager), nullptr) << c.title << " imager " << imager;
            EXPECT_EQ(log.count(kFailure), 1u) << c.title << " imager " << imager;
        }
    }
}

TEST(KyvBeautyShotConfigTest, ParseJson_WhenBeautyLevelHoldsNineEntries_ClipsToSeven) {
    LogCollector log;
    // The age tables hold seven entries, fewer than the nine beauty levels given, and the parse
    // still succeeds: the count they must match is the clipped one. The beauty elements based at
    // 1700 and 1800 are left out.
    auto record = parse(beauty(levels(9, 1), levels(7, 2), levels(7, 3)));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(log.count("KYV_AlgIntfArcsoftBeauty: parseJson: facebeauty level array clipped 9"), 1u);
    expectLevels(record->beautyLevelArray, 7, 1, "beauty");
}

TEST(KyvBeautyShotConfigTest, ParseJson_WhenTablesAreMissingOrShort_ReadsOrFailsWithoutOverrun) {
    const char* kFailure = "KYV_AlgIntfArcsoftBeauty: parseJson: Failed to fully parse beauty shot JSON node";
    // Age tables are measured against the number of beauty levels. When beauty-level is absent or
    // no array, that number is 0, so age tables may be empty or missing and the record is still
    // made. With one or more levels, an age table with fewer entries fails the parse and is named
    // in the log. Table number 70 starts at 70000, past the 65535 that a uint16_t can hold.
    struct Case {
        const char* title;
        std::string json;
        bool record;
        bool malePresent;
        const char* log;  // an error line expected, or null
    } cases[] = {
        {"beauty-level not an array: age tables keep their own flags", beauty("5", levels(2, 2), "[]"), true, true,
         nullptr},
        {"no tables at all", beauty("", "", ""), true, false, nullptr},
        {"male table shorter than the beauty levels", beauty(levels(3, 1), levels(2, 2), levels(3, 3)), false, false,
         "KYV_AlgIntfArcsoftBeauty: parseJson: beauty-agelevel-male holds 2 entries, 3 beauty levels need one each"},
        {"female table missing", beauty(levels(1, 1), levels(1, 2), ""), false, false,
         "KYV_AlgIntfArcsoftBeauty: parseJson: beauty-agelevel-female holds 0 entries, 1 beauty levels need one each"},
        {"female table not an array", beauty(levels(1, 1), levels(1, 2), "{}"), false, false, kFailure},
        {"an element lacks a key", beauty("[{\"skin-soften\": 1}]", levels(1, 2), levels(1, 3)), false, false, kFailure},
        {"a strength beyond 16 bits", beauty(levels(1, 70), levels(1, 2), levels(1, 3)), false, false, kFailure},
        {"a scalar key missing", R"({"enable": true})", false, false, kFailure},
    };
    for (const Case& c : cases) {
        LogCollector log(ANDROID_LOG_ERROR);
        auto record = parse(c.json);
        ASSERT_EQ(record != nullptr, c.record) << c.title;
        if (record) {
            EXPECT_EQ(record->maleAgeLevelsPresent, c.malePresent) << c.title;
            EXPECT_FALSE(record->beautyLevelsPresent) << c.title;
        }
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u) << c.title;
        }
    }
}

TEST(KyvBeautyShotConfigTest, ParseJson_WhenABoolAndAnIntegerAreMistyped_ReportsThemInTableOrder) {
    // The five switches come before the frame-rate and face-count keys.
    LogCollector log(ANDROID_LOG_ERROR);
    // Two keys are mistyped, a number for a bool and a bool for a number. Both must be reported,
    // so the parser has to go on after the first bad key instead of stopping there.
    EXPECT_EQ(parse(R"({"enable": true, "preview-enable": 1, "snapshot-enable": false, "replace": true,
        "debug-draw": false, "debug-draw-faces": true, "limit-fps-need": true, "second-limit-fps-need": 2,
        "hdr-beauty-supported": 1, "bokeh-beauty-supported": 0, "max-fps": 30, "second-max-fps": 24,
        "analysTimeDifMs": 500, "perf-beauty-threshold": 3})"),
              nullptr);
    std::vector<std::string> keys;
    for (const std::string& line : log.messages()) {
        // The quotes belong to the search text: without them limit-fps-need would also match a
        // line about second-limit-fps-need.
        for (const char* key : {"\"preview-enable\"", "\"limit-fps-need\""}) {
            if (line.find(key) != std::string::npos) keys.push_back(key);
        }
    }
    // Comparing the whole vector checks the order and also that each key was reported once.
    EXPECT_EQ(keys, (std::vector<std::string>{"\"preview-enable\"", "\"limit-fps-need\""}));
}

TEST(KyvBeautyShotConfigTest, ParseJson_WhenNodeIsNotAnEnabledObject_GivesNothing) {
    for (const char* json : {"[]", R"({"enable": false})", R"({"max-fps": 30})"}) {
        EXPECT_EQ(parse(json), nullptr) << json;
    }
}

TEST(KyvBeautyShotConfigTest, UpdateBeautyParams_WhenModeAndLevelVary_SetsActiveModeAndClampedLevel) {
    // Levels 0 and 7 are stored as given, whereas 9 under AUTO and -1 under ON are both stored as
    // 4. AUTO, ON and OFF are stored as 2, 1 and 0. The mode value 3 is handled like OFF, yet its
    // level 5 is still stored, just as OFF keeps its 3.
    struct Case {
        Kyv_Mode_e mode;
        int32_t level;
        bool active;
        int32_t storedMode;
        int32_t storedLevel;
    } cases[] = {
        {KYV_MODE_AUTO, 9, true, 2, 4}, {KYV_MODE_ON, 7, true, 1, 7}, {KYV_MODE_ON, 0, true, 1, 0},
        {KYV_MODE_ON, -1, true, 1, 4},  {KYV_MODE_OFF, 3, false, 0, 3}, {static_cast<Kyv_Mode_e>(3), 5, false, 0, 5},
    };
    // One record serves the cases in turn. The last one leaves level 5, which the check on the
    // disabled record relies on, so a case added at the end would change that number.
    auto record = parse(beauty("", "", ""));
    ASSERT_NE(record, nullptr);
    for (const Case& c : cases) {
        record->updateBeautyParams(c.mode, c.level);
        EXPECT_EQ(record->beautyParams.active.load(), c.active) << c.mode << "/" << c.level;
        EXPECT_EQ(record->beautyParams.mode.load(), c.storedMode) << c.mode << "/" << c.level;
        EXPECT_EQ(record->beautyParams.level.load(), c.storedLevel) << c.mode << "/" << c.level;
    }
    // A disabled record keeps what it has.
    record->enable = false;
    record->updateBeautyParams(KYV_MODE_ON, 6);
    EXPECT_EQ(record->beautyParams.level.load(), 5);
}

TEST(KyvBeautyShotConfigTest, Copy_WhenIdChanges_KeepsValuesAndRunTimeStateApart) {
    auto source = parse(beauty(levels(1, 1), levels(1, 2), levels(1, 3)));
    ASSERT_NE(source, nullptr);
    source->updateBeautyParams(KYV_MODE_ON, 2);
    auto copy = std::make_shared<Kyv_BeautyShotConfig_Vndr3_t>(*source);
    copy->algorithmId = KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW;
    // The copy gets the opposite state and another level. If the two records shared their run-time
    // state, the source would afterwards show level 6 and inactive instead of 2 and active.
    copy->updateBeautyParams(KYV_MODE_OFF, 6);
    EXPECT_EQ(source->algorithmId, KYV_ALGO_BEAUTY_ARCSOFT);
    EXPECT_EQ(source->beautyParams.level.load(), 2);
    EXPECT_TRUE(source->beautyParams.active.load());
    expectLevels(copy->beautyLevelArray, 1, 1, "copy");
}

TEST(KyvBeautyShotConfigTest, SetCapabilities_WhenEnabled_PublishesModesRatesAndSupport) {
    auto record = parse(beauty("", "", ""), 1);
    ASSERT_NE(record, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // Entry 18 carries limit-fps-need and second-limit-fps-need, 19 the two frame rates for imager
    // 1 (60 from the array, 24 from the single value), 46 hdr-beauty-supported and 50
    // bokeh-beauty-supported. The whole map is compared, so an extra integer entry also fails the
    // test.
    const std::map<int32_t, std::vector<int32_t>> expected{
        {6, {0, 1, 2}}, {18, {1, 2}}, {19, {60, 24}}, {46, {1}}, {50, {0}}};
    EXPECT_EQ(intCaps(*caps), expected);
    record->enable = false;
    // A new store is needed here, as the first one still holds what the enabled record published.
    auto none = std::make_shared<KyvCapabilities>();
    record->setCapabilities(none);
    EXPECT_TRUE(intCaps(*none).empty());
}

}  // namespace
}  // namespace kyv
