// Tests of the fusion configuration: parameter sets, tuning tables per camera, row lookups, overrides.
#include "Kyv_QCClearSight_t.h"

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvCapabilities.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "KyvTestKeyBounds.h"
#include "android/log.h"

namespace kyv {
namespace {

using Row = Kyv_qc_clearsight_dynamicParameters_t;

// One row object; main-camera indexes are base + 1 .. base + 6, auxiliary ones base + 11 .. base + 16.
std::string row(bool enable, double luxIn, int frames, int base = 0, const char* skip = nullptr) {
    // Each key gets a value of its own, so a mix-up of two keys shows in the result. With base
    // 200, post-nr-index becomes 203 and post-nr-index-aux 213.
    const struct {
        const char* key;
        int offset;
    } indexes[] = {{"pre-nr-index", 1},      {"pre-asf-index", 2},      {"post-nr-index", 3},
                   {"post-asf-index", 4},    {"post-nr-cam2", 5},       {"post-asf-cam2", 6},
                   {"pre-nr-index-aux", 11}, {"pre-asf-index-aux", 12}, {"post-nr-index-aux", 13},
                   {"post-asf-index-aux", 14}, {"post-nr-cam2-aux", 15}, {"post-asf-cam2-aux", 16}};
    // std::to_string writes a double with six decimals, so a lux of 0 appears as 0.000000. The
    // per-imager test searches for exactly that text.
    std::string text = std::string("{\"enable\": ") + (enable ? "true" : "false") +
                       ", \"lux-in\": " + std::to_string(luxIn) + ", \"lux-out\": " + std::to_string(luxIn + 5) +
                       ", \"num-frames\": " + std::to_string(frames) +
                       ", \"br-intensity\": 0.5, \"smoothing-intensity\": 0.25, \"non-fusion-sharpness\": 0.75";
    for (const auto& index : indexes) {
        // The skipped key takes its leading comma with it, so the row stays valid JSON and lacks
        // just that one key.
        if (skip != nullptr && std::string(skip) == index.key) continue;
        text += std::string(", \"") + index.key + "\": " + std::to_string(base + index.offset);
    }
    return text + "}";
}

// A complete section; without tables the "params-dynamic" member is left out.
std::string section(const std::string& tables) {
    // The member is followed by its own comma, so the text parses with or without tables.
    return std::string(R"({"enable": true, )") + (tables.empty() ? "" : R"("params-dynamic": )" + tables + ", ") +
           R"("debugDraw": false, "debugDemo": true, "frameDump": false,
        "minNumFrames": 2, "maxNumFrames": 8, "numFrames": 6,
        "hw-wnr-asf-table-name": "main-tbl", "hw-wnr-asf-table-name-aux": "aux-tbl",
        "luxTriggerUpper": 300, "luxTriggerLower": 50, "thread-priority-boost": true})";
}

std::shared_ptr<Kyv_QCClearSight_t> parseSection(const std::string& json, int32_t sensorIndex = 0) {
    auto doc = test::parseDoc(json);
    // EXPECT and not ASSERT, because the fatal form returns without a value and can't be used in a
    // function that returns one.
    EXPECT_FALSE(doc.HasParseError()) << json;
    return Kyv_QCClearSight_t::parseJson(doc, sensorIndex);
}

// Covers the whole path from JSON to stored rows, including the values that the auxiliary camera
// shares with the main one and those it has for itself.
TEST(Kyv_QCClearSight_t, ParseJson_WhenComplete_FillsBothCamerasAndTheirTables) {
    // Two tables: rows 0 (enabled) and 1 (disabled), then row 2 (enabled).
    auto record = parseSection(section("[[" + row(true, 0, 8, 0) + "," + row(false, 50, 6, 100) + "], [" +
                                       row(true, 200, 4, 200) + "]]"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_CLEARSIGHT);
    EXPECT_EQ(record->libName, "libclearsight.so");
    EXPECT_TRUE(record->boost);
    EXPECT_TRUE(record->debugDemo);
    EXPECT_EQ(record->userMode.load(), 1);
    EXPECT_EQ(record->activeMode.load(), 1);

    for (const char* camera : {"0", "2"}) {
        const auto params = record->getParams(camera);
        EXPECT_EQ(params.minNumFrames, 2);
        EXPECT_EQ(params.maxNumFrames, 8);
        EXPECT_EQ(params.numFrames, 6);
        EXPECT_EQ(params.luxTriggerUpper, 300);
        EXPECT_EQ(params.luxTriggerLower, 50);
        // No lux has been stored yet, so both cameras show the starting value.
        EXPECT_EQ(params.luxParameter, -1.0f);
    }
    EXPECT_EQ(record->getParams("0").hwWnrAsfTableName, "main-tbl");
    EXPECT_EQ(record->getParams("2").hwWnrAsfTableName, "aux-tbl");

    // Disabled rows are dropped, ids count every row of the document.
    const auto& main = record->mDynamicParams.at("0");
    const auto& aux = record->mDynamicParams.at("2");
    ASSERT_EQ(main.size(), 2u);
    ASSERT_EQ(aux.size(), 2u);
    ASSERT_EQ(main[0].size(), 1u);
    ASSERT_EQ(main[1].size(), 1u);
    EXPECT_EQ(main[0][0].id, 0);
    // The disabled row used up id 1, so the second table's row has id 2 although it is the second
    // row stored.
    EXPECT_EQ(main[1][0].id, 2);
    EXPECT_EQ(aux[1][0].id, 2);

    const Row& m = main[1][0];
    // With base 200 the main keys give 201 to 206. The two reserved words repeat preASFIndex and
    // postNRIndex, hence 202 and 203 appear twice.
    EXPECT_EQ((std::vector<int32_t>{m.numFrames, m.preNRIndex, m.preASFIndex, m.reservedWord7, m.reservedWord8,
                                    m.postNRIndex, m.postASFIndex, m.postNRCam2, m.postASFCam2}),
              (std::vector<int32_t>{4, 201, 202, 202, 203, 203, 204, 205, 206}));
    EXPECT_FLOAT_EQ(m.luxIn, 200.0f);
    EXPECT_FLOAT_EQ(m.luxOut, 205.0f);
    EXPECT_FLOAT_EQ(m.brIntensity, 0.5f);
    EXPECT_FLOAT_EQ(m.smoothingIntensity, 0.25f);
    EXPECT_FLOAT_EQ(m.nonFusionSharpness, 0.75f);
    const Row& a = aux[1][0];
    // The auxiliary keys start at base + 11, so this row holds 211 to 216. Here reservedWord8
    // repeats preASFIndex, 212, and reservedWord7 isn't written by the parser and reads 0.
    EXPECT_EQ((std::vector<int32_t>{a.preNRIndex, a.preASFIndex, a.reservedWord7, a.reservedWord8, a.postNRIndex,
                                    a.postASFIndex, a.postNRCam2, a.postASFCam2}),
              (std::vector<int32_t>{211, 212, 0, 212, 213, 214, 215, 216}));
}

TEST(Kyv_QCClearSight_t, ParseJson_WhenNodeFaulty_GivesNoRecordWithItsMessages) {
    const std::string good = "[[" + row(true, 0, 8) + "]]";
    std::string manyTables = "[";
    // One table more than the limit of 255, each with a single valid row, so that the count alone
    // causes the refusal.
    for (int i = 0; i < 256; ++i) manyTables += (i ? "," : "") + std::string("[") + row(true, i, 4) + "]";
    manyTables += "]";
    std::string manyRows = "[[";
    for (int i = 0; i < 256; ++i) manyRows += (i ? "," : "") + row(true, i, 4);
    manyRows += "]]";
    const std::string kFailed = "KYV_AlgQCClearSightInterface: parseJson: Failed to fully parse JSON node";
    // The two spaces after the colon are part of the logged text; the comparison is exact, so they
    // have to stay.
    const std::string kRowFailed = "KYV_AlgQCClearSightInterface: parseDynamicParams:  Failed to fully parse JSON node";
    const std::string kRowMissing = "KyvJsonUtils: parseDynamicParams: Error: missing JSON value: ";
    const std::string kNoTables =
            "KYV_AlgQCClearSightInterface: parseDynamicParams: \"params-dynamic\" is not a valid list of tables for "
            "imager 0";
    // The number of lines shows which passes failed. A missing auxiliary key breaks one pass and
    // gives one row failure, while a fault in the table list itself is met by both passes and
    // reported twice. The final line comes from parseJson. The 22 characters cut for the missing
    // top-level key are the member together with its comma, so the JSON stays valid.
    const struct {
        std::string title;
        std::string json;
        std::vector<std::string> errors;  // our error lines, in order
    } cases[] = {
            {"not an object", "[]", {"KYV_AlgQCClearSightInterface: parseJson: Object type expected but not found"}},
            {"disabled", R"({"enable": false})", {}},
            // Each refusal also names its key.
            {"row lacks an auxiliary key", section("[[" + row(true, 0, 8, 0, "post-asf-cam2-aux") + "]]"),
             {kRowMissing + "post-asf-cam2-aux", kRowFailed, kFailed}},
            {"row lacks a main key", section("[[" + row(true, 0, 8, 0, "pre-nr-index") + "]]"),
             {kRowMissing + "pre-nr-index", kRowFailed, kFailed}},
            {"no params-dynamic", section(""), {kNoTables, kNoTables, kFailed}},
            {"empty params-dynamic", section("[]"), {kNoTables, kNoTables, kFailed}},
            {"only empty tables", section("[[], 3]"), {kNoTables, kNoTables, kFailed}},
            {"missing top-level key",
             section(good).replace(section(good).find(R"("luxTriggerLower": 50,)"), 22, ""),
             {"KyvJsonUtils: parseJson: Error: missing JSON value: luxTriggerLower", kFailed}},
            {"256 tables", section(manyTables),
             {"KYV_AlgQCClearSightInterface: parseDynamicParams: 256 tables in params-dynamic, at most 255",
              "KYV_AlgQCClearSightInterface: parseDynamicParams: 256 tables in params-dynamic, at most 255", kFailed}},
            {"256 rows", section(manyRows),
             {"KYV_AlgQCClearSightInterface: parseDynamicParams: 256 rows in a table of params-dynamic, at most 255",
              "KYV_AlgQCClearSightInterface: parseDynamicParams: 256 rows in a table of params-dynamic, at most 255",
              kFailed}},
    };
    for (const auto& c : cases) {
        // A new collector for each case, so lines of one case can't count towards the next.
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(parseSection(c.json), nullptr) << c.title;
        // Compares the full list, so an extra line, a missing one or a changed order fails as
        // well.
        EXPECT_EQ(log.lines(), c.errors) << c.title;
    }

    // The limits themselves are accepted.
    std::string maxRows = "[[";
    // 255 rows is the largest table accepted, one fewer than in the refused case above.
    for (int i = 0; i < 255; ++i) maxRows += (i ? "," : "") + row(true, i, 4);
    maxRows += "]]";
    auto record = parseSection(section(maxRows));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mDynamicParams.at("0").at(0).size(), 255u);
}

// A section whose rows are all disabled is valid: the record exists, and only the lookup is
// refused.
TEST(Kyv_QCClearSight_t, ParseJson_WhenEveryRowDisabled_ParsesWithoutTables) {
    auto record = parseSection(section("[[" + row(false, 0, 8) + "," + row(false, 50, 6) + "]]"));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->mDynamicParams["0"].empty());
    Row out;
    test::LogCollector log(ANDROID_LOG_ERROR);
    // Four frames ask for the first table. The camera's list exists but is empty, which is
    // reported as empty tables and not as a missing index.
    EXPECT_FALSE(record->getDynamicParams("0", 0, 4, 10.0f, out));
    EXPECT_EQ(log.count("KYV_AlgQCClearSightInterface: getDynamicParams tables are empty"), 1u);
}

TEST(Kyv_QCClearSight_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    // Both calls of row build the same text, so a position found in one fits the other. The 18
    // characters replaced are the key with its value 0.000000.
    const std::string perImagerRow = row(true, 0, 8).replace(row(true, 0, 8).find("\"lux-in\": 0.000000"), 18,
                                                             "\"lux-in\": [10, 20]");
    // The opening quote in the search text keeps it from matching inside minNumFrames or
    // maxNumFrames. The 14 characters cover the key and its value 6.
    const std::string json = section("[[" + perImagerRow + "]]").replace(
            section("[[" + perImagerRow + "]]").find("\"numFrames\": 6"), 14, "\"numFrames\": [6, 7]");
    auto first = parseSection(json, 0);
    // The same text parsed for imager 1 takes the second entry of each array, and the plain values
    // serve both imagers.
    auto second = parseSection(json, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getParams("0").numFrames, 6);
    // Read through the auxiliary camera, so this also shows that the imager's value is copied to
    // the second set.
    EXPECT_EQ(second->getParams("2").numFrames, 7);
    EXPECT_FLOAT_EQ(first->mDynamicParams.at("0")[0][0].luxIn, 10.0f);
    EXPECT_FLOAT_EQ(second->mDynamicParams.at("2")[0][0].luxIn, 20.0f);
}

// The first table has rows of lux 0, 50 and 200 with 8, 6 and 4 frames; the second has a single
// row of lux 1000, reached with one frame.
TEST(Kyv_QCClearSight_t, GetDynamicParams_WhenLookedUpByLuxOrFrames_ChoosesTheRowBeforeTheStop) {
    auto record = parseSection(section("[[" + row(true, 0, 8) + "," + row(true, 50, 6) + "," + row(true, 200, 4) +
                                       "], [" + row(true, 1000, 3) + "]]"));
    ASSERT_NE(record, nullptr);
    // In mode 0, lux 20 stops at the row of 50 and gives the row of 0, while lux 300 passes all
    // rows and gives the last. In mode 1, six frames stop at the row of 6 and give the one of 8
    // before it; three frames stop nowhere. Mode 7 is no valid key and falls back to the last row.
    // One frame with lux 5000 passes the only row of the second table, which is then returned as
    // the fallback.
    const struct {
        int mode;
        int frames;
        float lux;
        float luxIn;   // luxIn of the expected row
        bool notFound; // the "Cannot find" line is written
    } cases[] = {
            {0, 4, 100.0f, 50.0f, false}, {0, 4, 20.0f, 0.0f, false},  {0, 4, 300.0f, 200.0f, true},
            {0, 4, 0.0f, 0.0f, false},    {0, 4, NAN, 0.0f, false},     {1, 5, 0.0f, 50.0f, false},
            {1, 6, 0.0f, 0.0f, false},    {1, 8, 0.0f, 0.0f, false},    {1, 3, 0.0f, 200.0f, true},
            {7, 4, 100.0f, 200.0f, true}, {0, 1, 5000.0f, 1000.0f, true},
    };
    for (const auto& c : cases) {
        // Made without the error level, as the "Cannot find" line is written at debug level.
        test::LogCollector log;
        Row out;
        ASSERT_TRUE(record->getDynamicParams("0", c.mode, c.frames, c.lux, out)) << c.mode << "/" << c.frames;
        // Every row has its own luxIn, so this value is enough to identify the row chosen.
        EXPECT_FLOAT_EQ(out.luxIn, c.luxIn) << "mode " << c.mode << " frames " << c.frames << " lux " << c.lux;
        EXPECT_EQ(log.count("KYV_AlgQCClearSightInterface: getDynamicParams Cannot find table with lux or number "
                            "of frames"),
                  c.notFound ? 1u : 0u)
                << "mode " << c.mode << " frames " << c.frames << " lux " << c.lux;
        EXPECT_EQ(log.count("KYV_AlgQCClearSightInterface: getDynamicParams: Invalid key=7"), c.mode == 7 ? 1u : 0u);
    }
}

// A missing table is a refusal, while a missing id is not: it ends in the last row and a debug
// line.
TEST(Kyv_QCClearSight_t, GetDynamicParams_WhenTableOrIdMissing_RefusesOrTakesTheLastRow) {
    auto record = parseSection(section("[[" + row(true, 0, 8) + "," + row(true, 50, 6) + "]]"));
    ASSERT_NE(record, nullptr);
    Row out;
    // A marker that no parsed row carries, to show that a refused lookup leaves the caller's row
    // untouched.
    out.id = 77;
    {
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_FALSE(record->getDynamicParams("0", 0, 1, 10.0f, out));  // frames 1 asks for a second table
        // Without a lux argument this is the overload that looks up by id. Camera "5" is
        // normalised first, so the message names camera 2.
        EXPECT_FALSE(record->getDynamicParams("5", 1, 1, out));
        EXPECT_EQ(out.id, 77);
        EXPECT_EQ(log.count("KYV_AlgQCClearSightInterface: getDynamicParams: camera 0 has no table 1"), 1u);
        EXPECT_EQ(log.count("KYV_AlgQCClearSightInterface: getDynamicParams: camera 2 has no table 1"), 1u);
    }
    // Id 1 in the first table, chosen by a frame count other than 1. It is also the last row, so
    // the lookup of id 0 further down is the one that proves a match before the end.
    ASSERT_TRUE(record->getDynamicParams("0", 1, 4, out));
    EXPECT_EQ(out.id, 1);
    EXPECT_FLOAT_EQ(out.luxIn, 50.0f);
    test::LogCollector log;
    // No row has id 9, so the last row comes back with its own id 1.
    ASSERT_TRUE(record->getDynamicParams("0", 9, 4, out));
    EXPECT_EQ(out.id, 1);
    EXPECT_EQ(log.count("KYV_AlgQCClearSightInterface: getDynamicParams Cannot find table with id"), 1u);
    ASSERT_TRUE(record->getDynamicParams("0", 0, 4, out));
    EXPECT_EQ(out.id, 0);
}

TEST(Kyv_QCClearSight_t, LuxParameter_WhenCameraNameVaries_GoesToTheNormalisedSet) {
    auto record = parseSection(section("[[" + row(true, 0, 8) + "]]"));
    ASSERT_NE(record, nullptr);
    // "7" is neither camera's id, so the value goes to the auxiliary set, where "1" and "2" both
    // find it. The main set must keep its -1.
    record->setLuxParameter("7", 35.0f);
    EXPECT_EQ(record->getLuxParameter("2"), 35.0f);
    EXPECT_EQ(record->getLuxParameter("1"), 35.0f);
    EXPECT_EQ(record->getLuxParameter("0"), -1.0f);
    EXPECT_EQ(record->getParams("2").luxParameter, 35.0f);

    // The state machine stores the lux while the fusion adapter reads the set.
    std::thread writer([&record] {
        for (int i = 0; i < 500; ++i) record->setLuxParameter("0", static_cast<float>(i));
    });
    // Whatever the timing, a read gives the starting -1 or one of the values 0 to 499, so -1 is
    // the lower bound that holds for every interleaving.
    for (int i = 0; i < 500; ++i) EXPECT_GE(record->getParams("0").luxParameter, -1.0f);
    // After the join no write is pending, so the last value stored, 499, must be the one read.
    writer.join();
    EXPECT_EQ(record->getLuxParameter("0"), 499.0f);
    record->setLuxParameter("0", -1.0f);

    // The copy takes over the stored lux values and the tables but has its own parameter sets.
    // Setting 12 in the copy therefore leaves the original at -1, while the auxiliary 35 is found
    // in both.
    Kyv_QCClearSight_t copy(*record);
    copy.setLuxParameter("0", 12.0f);
    EXPECT_EQ(copy.getLuxParameter("0"), 12.0f);
    EXPECT_EQ(copy.getLuxParameter("2"), 35.0f);
    EXPECT_EQ(record->getLuxParameter("0"), -1.0f);
    EXPECT_EQ(copy.mDynamicParams.at("0").size(), 1u);
}

// The three getters differ only in the pair of indexes they pass on, so one table of member
// pointers drives them all.
TEST(Kyv_QCClearSight_t, GetCustomCppSettings_WhenIndexesVary_SetOnlyPositiveOverrides) {
    Kyv_QCClearSight_t record;
    // Set by hand, as this record was neither parsed nor given a capability text. The value must
    // turn up as the type of each enabled override.
    record.cppTableId = 0x42;
    Row enabled;
    enabled.enable = true;
    // The pairs cover both halves: noise reduction alone for pre, sharpening alone for post, and
    // both together for cam2. An index of 0 must leave its half off.
    enabled.preNRIndex = 2;
    enabled.preASFIndex = 0;
    enabled.postNRIndex = 0;
    enabled.postASFIndex = 3;
    enabled.postNRCam2 = 1;
    enabled.postASFCam2 = 4;
    Row disabled = enabled;
    disabled.enable = false;
    const kyv_qc_clearsight_param_t params;
    const struct {
        const char* title;
        bool (Kyv_QCClearSight_t::*get)(kyv_qc_clearsight_param_t, Row, Kyv_customAsfWnr_t&) const;
        bool wnr;
        int32_t wnrIndex;
        bool asf;
        int32_t asfIndex;
    } cases[] = {
            {"pre", &Kyv_QCClearSight_t::getCustomCPPSettingsPre, true, 2, false, 0},
            {"post", &Kyv_QCClearSight_t::getCustomCPPSettingsPost, false, 0, true, 3},
            {"cam2", &Kyv_QCClearSight_t::getCustomCPPSettingsCam2, true, 1, true, 4},
    };
    for (const auto& c : cases) {
        Kyv_customAsfWnr_t out;
        // A stale index from an earlier use. In the post case the noise-reduction half stays off,
        // so the 99 can become 0 only if the getter clears the whole record first.
        out.wnrIndex = 99;
        EXPECT_TRUE((record.*c.get)(params, enabled, out)) << c.title;
        EXPECT_EQ(out.wnrEnable, c.wnr) << c.title;
        EXPECT_EQ(out.wnrType, c.wnr ? 0x42u : 0u) << c.title;
        EXPECT_EQ(out.wnrIndex, c.wnrIndex) << c.title;
        EXPECT_EQ(out.asfEnable, c.asf) << c.title;
        EXPECT_EQ(out.asfType, c.asf ? 0x42u : 0u) << c.title;
        EXPECT_EQ(out.asfIndex, c.asfIndex) << c.title;

        Kyv_customAsfWnr_t cleared;
        // Starts as an active override, so the disabled row has to switch it off and not just
        // return false.
        cleared.asfEnable = true;
        EXPECT_FALSE((record.*c.get)(params, disabled, cleared)) << c.title;
        EXPECT_FALSE(cleared.asfEnable);
        EXPECT_FALSE(cleared.wnrEnable);
    }
    enabled.numFrames = 5;
    enabled.luxIn = 80.0f;
    EXPECT_EQ(record.getCustomSettingsNumFrames(enabled), 5);
    EXPECT_EQ(record.getCustomSettingsLux(enabled), 80.0f);
    // The disabled row reports 0 frames and a lux of -1, whatever its fields hold.
    EXPECT_EQ(record.getCustomSettingsNumFrames(disabled), 0);
    EXPECT_EQ(record.getCustomSettingsLux(disabled), -1.0f);
}

TEST(Kyv_QCClearSight_t, CapabilitiesAndCppTable_WhenEnabled_PublishAndFindTheTableId) {
    auto record = parseSection(section("[[" + row(true, 0, 8) + "]]"));
    ASSERT_NE(record, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // The literal 10 pins the number under which the capability is published; a changed constant
    // would fail here.
    ASSERT_NE(caps->getIntArrCaps(10), nullptr);
    EXPECT_EQ(*caps->getIntArrCaps(10), (std::vector<int32_t>{1, 0}));
    // Two name and id pairs, of which the second matches. The id is read as hexadecimal, 0x21, and
    // the 3 of the first pair must not be taken.
    record->setCppCapability("mPS-V05:3,qCS-V01:0x21,", 1);
    EXPECT_EQ(record->cppTableId, 0x21u);

    // A record that was only constructed isn't enabled, so setCapabilities must leave the object
    // without an entry.
    Kyv_QCClearSight_t disabled;
    auto none = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(none);
    EXPECT_EQ(none->getIntArrCaps(10), nullptr);
}

TEST(Kyv_QCClearSight_t, ParseJson_WhenDumpBitSet_LogsParametersAndEveryRow) {
    test::LogCollector log;
    // The lambda limits the debug mask to the parse, so the mask is gone again before the checks
    // run.
    auto record = [&] {
        test::ScopedDebugMask mask(0x200000);
        return parseSection(section("[[" + row(true, 0, 8) + "]]"));
    }();
    ASSERT_NE(record, nullptr);
    // Two lines, because logParameters runs once per camera and this line carries no camera name.
    // The next line names its camera and so is expected once.
    EXPECT_EQ(log.count("KYV_AlgQCClearSightInterface: logParameters: Kyv_QCClearSight_t: enable=1, debugDraw=0, "
                        "debugDemo=1 frameDump=0"),
              2u);
    EXPECT_EQ(log.count("KYV_AlgQCClearSightInterface: logParameters: Kyv_QCClearSight_t[0]: minNumFrames=2, "
                        "maxNumFrames=8, numFrames=6,\n             hwWnrAsfTableName=main-tbl luxTriggerUpper=300, "
                        "luxTriggerLower=50, luxParameter=-1.00"),
              1u);
    // The row as the auxiliary pass stored it: base 0 gives the indexes 11 to 16, and luxOut is
    // the helper's luxIn plus 5.
    EXPECT_EQ(log.count("KYV_AlgQCClearSightInterface: logDynamicParams: Kyv_QCClearSight_t[2]: tbl[0][0] enable=1, "
                        "id=0, luxIn=0.0, luxOut=5.0,\n                     numFrames=8 preNRIndex=11, preASFIndex=12, "
                        "postNRIndex=13, postASFIndex=14,\n                     postNRCam2=15, postASFCam2=16, "
                        "brIntensity=0.50, smoothingIntensity=0.25, \n                     nonFusionSharpness=0.75"),
              1u);
}

// The parameter sets' frame counts are only written into the metadata block,
// never counted by: any 32-bit value is read and kept, for both cameras.
TEST(Kyv_QCClearSight_t, ParseJson_WhenAFrameCountIsAnyInt32_KeepsTheRecordAndTheValue) {
    test::expectKeysTakeAnyInt32(
            section("[[" + row(true, 0, 8, 0) + "," + row(true, 50, 6, 100) + "]]"),
            {{"/minNumFrames", 0, 64}, {"/maxNumFrames", 0, 64}, {"/numFrames", 0, 64}},
            [](const rapidjson::Value& node) {
                const auto record = Kyv_QCClearSight_t::parseJson(node, 0);
                if (record == nullptr) return false;
                bool kept = true;
                for (const char* camera : {"0", "2"}) {
                    // Both cameras are compared with the one value in the JSON, as the auxiliary
                    // set takes its counts from the main one.
                    const kyv_qc_clearsight_param_t params = record->getParams(camera);
                    kept = kept && params.minNumFrames == node["minNumFrames"].GetInt() &&
                           params.maxNumFrames == node["maxNumFrames"].GetInt() &&
                           params.numFrames == node["numFrames"].GetInt();
                }
                return kept;
            });
}

// A row's count replaces the capture's frame count, one capture request a
// frame: it lies in 0..64, as the section's own counts. A row outside is
// refused with a line naming the key for each camera's reading, and the
// record is left out; 0 and 64 are kept, in every camera's table.
TEST(Kyv_QCClearSight_t, ParseJson_WhenARowFrameCountLiesOutside0To64_RefusesTheRecordNamingTheKey) {
    const std::string kRowFailed = "KYV_AlgQCClearSightInterface: parseDynamicParams:  Failed to fully parse JSON node";
    // Both edges of the range and their neighbours outside, then two very large values that still
    // fit in 32 bits and so must be refused by the range and not by the type.
    const struct {
        int64_t frames;
        bool read;
    } cases[] = {{-1, false}, {0, true}, {64, true}, {65, false}, {int64_t{1} << 30, false},
                 {std::numeric_limits<int32_t>::max(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        rapidjson::Document doc = test::parseDoc(section("[[" + row(true, 0, 8) + "," + row(true, 50, 6, 100) + "]]"));
        // Changes the second row of the table, so the first, valid row has already been stored
        // when the refusal comes.
        doc["params-dynamic"][0][1]["num-frames"].SetInt64(c.frames);
        test::LogCollector log(ANDROID_LOG_ERROR);
        const auto record = Kyv_QCClearSight_t::parseJson(doc, 0);
        if (!c.read) {
            EXPECT_EQ(record, nullptr);
            const std::string named = "KyvJsonUtils: readInRange: \"num-frames\" is " + std::to_string(c.frames) +
                                      ", outside 0..64 for imager 0";
            // Each camera's pass names the key and then reports its row, and parseJson adds the
            // last line: five lines in all. A pass ends at its first bad row, so there is one pair
            // per camera.
            EXPECT_EQ(log.lines(), (std::vector<std::string>{named, kRowFailed, named, kRowFailed,
                                                             "KYV_AlgQCClearSightInterface: parseJson: Failed to "
                                                             "fully parse JSON node"}));
            continue;
        }
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
        for (const char* camera : {"0", "2"}) {
            // Both rows are enabled, so the changed row keeps position 1 in the stored table.
            EXPECT_EQ(record->mDynamicParams.at(camera).at(0).at(1).numFrames, c.frames) << camera;
        }
    }
}

}  // namespace
}  // namespace kyv
