// Tests of the stabiliser configuration: tables, limits, per-imager values, and the version library's entry points.
#include "Kyv_DISConfig_Vndr2_t.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvScopedDebugMask.h"
#include "KyvLogCollector.h"
#include "KyvTestJson.h"
#include "KyvTestKeyBounds.h"
#include "android/log.h"

namespace kyv {
namespace {

// Builds configuration sections as JSON text, runs them through parseJson and checks the record
// that comes back, or the error lines when there is none. The row helper and kTables supply the
// shared tables; the tests go from plain tables and faulty input through per-imager lists to a
// fake version library, whose record is then used for a row selection. A log collector has to
// exist before the parse it watches, and the loader's memory of library names outlasts a single
// test, which the missing-library test allows for.
std::string row(bool enable, int luxIn, int frames, int nr = 0, int asf = 0) {
    return std::string("{\"enable\": ") + (enable ? "true" : "false") + ", \"lux-in\": " + std::to_string(luxIn) +
           ", \"lux-out\": -1, \"num-frames\": " + std::to_string(frames) + ", \"post-nr-index\": " +
           std::to_string(nr) + ", \"post-asf-index\": " + std::to_string(asf) + "}";
}

// Table 0 has two enabled rows and table 1 a single disabled one. Row 1 of table 0 carries 200
// lux, 4 frames, noise-reduction index 3 and sharpening index 4, so swapped post-processing
// indexes would show.
const std::string kTables = "[[" + row(true, 50, 6, 1, 2) + "," + row(true, 200, 4, 3, 4) + "], [" +
                            row(false, 10, 8) + "]]";

TEST(Kyv_DISConfig_Vndr2_t, ParseJson_WhenTablesGiven_FillsTheRowsAndLeavesTheRestDisabled) {
    auto doc = test::parseDoc(R"({"enable": true, "thread-priority-boost": true, "params-dynamic": )" + kTables + "}");
    auto r = Kyv_DISConfig_Vndr2_t::parseJson(doc, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->algorithmId, KYV_ALGO_PHOTO_SOLID);
    EXPECT_EQ(r->libName, "libkyvalg-morphodis.so");
    EXPECT_TRUE(r->boost);
    // Without a "ver_5" object parseJson never asks for the version library, so the default name
    // is kept but no entry points are attached.
    EXPECT_EQ(r->functionTable, nullptr);
    EXPECT_TRUE(r->isConfigEnable());
    EXPECT_EQ(r->userMode.load(), 1);
    EXPECT_EQ(r->activeMode.load(), 1);
    const Kyv_DISConfig_Dynamic_t& second = r->dynamicParams[0][1];
    EXPECT_TRUE(second.enable);
    EXPECT_FLOAT_EQ(second.luxIn, 200.0f);
    EXPECT_FLOAT_EQ(second.luxOut, -1.0f);
    EXPECT_EQ((std::vector<int32_t>{second.numFrames, second.overrideExtAlgorithmWNRIdx,
                                    second.overrideExtAlgorithmASFIdx}),
              (std::vector<int32_t>{4, 3, 4}));
    // A disabled row is still read in full: its 8 frames are kept, and only the enable flag tells
    // a reader to pass over it.
    EXPECT_FALSE(r->dynamicParams[1][0].enable);
    EXPECT_EQ(r->dynamicParams[1][0].numFrames, 8);
    // Table 0 gives rows 0 and 1 only; row 5, the last slot, keeps its default of disabled.
    EXPECT_FALSE(r->dynamicParams[0][5].enable);

    r->setCppCapability("qCS-V01:7,mPS-V05:0x12,", 1);
    // The text holds two name and value pairs; the table id comes from the second, whose
    // hexadecimal 0x12 is 18.
    EXPECT_EQ(r->cppTableId, 0x12u);
}

// A section that is switched off, or has no "enable" at all, is refused silently. A table fault
// logs its own line and then the general failure line, while a bad library name is found after
// that check and logs one line only.
TEST(Kyv_DISConfig_Vndr2_t, ParseJson_WhenSectionFaulty_GivesNoRecordWithItsMessages) {
    const std::string kFailed = "Kyv_DISConfig_Vndr2_t: parseJson: Failed to fully parse JSON node";
    std::string sevenRows = "[[";
    // Seven rows, one above the limit of six, with lux-in running from 0 to 60; each row but the
    // first is preceded by a comma.
    for (int i = 0; i < 7; ++i) sevenRows += (i ? "," : "") + row(true, 10 * i, 4);
    sevenRows += "]]";
    const struct {
        std::string json;
        std::vector<std::string> errors;  // our lines, in order
    } cases[] = {
            {"true", {"Kyv_DISConfig_Vndr2_t: parseJson: Object type expected but not found"}},
            {R"({"enable": false})", {}},
            {R"({"lib-name": "libx.so"})", {}},
            {R"({"enable": true, "params-dynamic": [[], [], []]})",
             {"Kyv_DISConfig_Vndr2_t: parseJson: 3 tables in params-dynamic, at most 2", kFailed}},
            {R"({"enable": true, "params-dynamic": )" + sevenRows + "}",
             {"Kyv_DISConfig_Vndr2_t: parseJson: table 0 of params-dynamic is not a list of at most 6 rows", kFailed}},
            {R"({"enable": true, "params-dynamic": [[{"enable": true, "lux-in": 5}]]})",
             {"Kyv_DISConfig_Vndr2_t: parseJson: row 0 of table 0 of params-dynamic is incomplete", kFailed}},
            {R"({"enable": true, "params-dynamic": {"rows": 1}})",
             {"Kyv_DISConfig_Vndr2_t: parseJson: params-dynamic is not a list of tables", kFailed}},
            {R"({"enable": true, "lib-name": 5})", {kFailed}},
            {R"({"enable": true, "lib-name": "/tmp/fifo"})",
             {R"(Kyv_DISConfig_Vndr2_t: parseJson: "lib-name" /tmp/fifo is not a bare file name)"}},
            {R"({"enable": true, "lib-name": "../libkyvalg-morphodis.so"})",
             {R"(Kyv_DISConfig_Vndr2_t: parseJson: "lib-name" ../libkyvalg-morphodis.so is not a bare file name)"}},
            {R"({"enable": true, "lib-name": ""})",
             {R"(Kyv_DISConfig_Vndr2_t: parseJson: "lib-name"  is not a bare file name)"}},
    };
    for (const auto& c : cases) {
        // A new collector for each case keeps the lines of earlier cases out of the comparison.
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(c.json);
        EXPECT_EQ(Kyv_DISConfig_Vndr2_t::parseJson(doc, 0), nullptr) << c.json;
        std::vector<std::string> ours;
        for (const auto& line : log.lines()) {
            // Only lines that begin with this class's tag count, so messages logged under another
            // tag by the JSON helpers do not upset the expected list.
            if (line.rfind("Kyv_DISConfig_Vndr2_t:", 0) == 0) ours.push_back(line);
        }
        // Comparing whole lists checks the order too, and an empty list proves that the refusal
        // was silent.
        EXPECT_EQ(ours, c.errors) << c.json;
    }
}

// Lists and single values are mixed on purpose: imager 1 takes 80 from [50, 80] and 5 from [6, 5],
// while the plain lux-out serves both imagers.
TEST(Kyv_DISConfig_Vndr2_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(R"({"enable": true, "lib-name": ["liba.so", "libb.so"], "params-dynamic": [[
        {"enable": true, "lux-in": [50, 80], "lux-out": -1, "num-frames": [6, 5], "post-nr-index": 0,
         "post-asf-index": 0}]]})");
    auto first = Kyv_DISConfig_Vndr2_t::parseJson(doc, 0);
    auto second = Kyv_DISConfig_Vndr2_t::parseJson(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->libName, "liba.so");
    EXPECT_EQ(second->libName, "libb.so");
    EXPECT_FLOAT_EQ(first->dynamicParams[0][0].luxIn, 50.0f);
    EXPECT_FLOAT_EQ(second->dynamicParams[0][0].luxIn, 80.0f);
    EXPECT_EQ(second->dynamicParams[0][0].numFrames, 5);
}

TEST(Kyv_DISConfig_Vndr2_t, ParseJson_WhenVersionSettingsGiven_TakesTheLibrarysRecordAndEntryPoints) {
    auto doc = test::parseDoc(std::string(R"({"enable": true, "lib-name": ")") + KYV_TEST_FAKE_DIS_LIBRARY +
                     R"(", "params-dynamic": )" + kTables + R"(, "ver_5": {"request-frames": 5}})");
    std::shared_ptr<const Kyv_DISConfig_Vndr2_t> r = Kyv_DISConfig_Vndr2_t::parseJson(doc, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->functionTable, nullptr);
    EXPECT_NE(r->functionTable->makeKyvMorphoPhotoSolidWrapper, nullptr);
    EXPECT_NE(r->functionTable->parseJsonAlternative, nullptr);
    ASSERT_NE(r->functionTable->updateRequestConfigAlternative, nullptr);
    // The fake library's reader fills in only its request frames; the name, the enable flag and
    // the active mode come from the record parseJson read first and assigned onto the library's
    // one.
    EXPECT_EQ(r->libName, KYV_TEST_FAKE_DIS_LIBRARY);
    EXPECT_TRUE(r->enable);
    EXPECT_EQ(r->activeMode.load(), 1);

    // The library's row selection works on the record it made, with this part filled.
    Kyv_dynamicRowSelection_t selection;
    // The fake library only ever lowers this count: 8 is above its "request-frames" of 5 and
    // becomes 5, where a 4 would stay. The chosen row's own 4 frames play no part.
    int32_t frames = 8;
    EXPECT_TRUE(Kyv_DISConfig_Vndr2_t::selectRequestRow(r, selection, frames, 35.0f));
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(selection.rowIndex, 1);
    // The fake library picks row 1 of table 0 whatever the lux, and that row was built with noise
    // reduction 3 and sharpening 4.
    EXPECT_EQ(selection.postAsfIndex, 4);
    EXPECT_EQ(selection.postWnrIndex, 3);
    EXPECT_FLOAT_EQ(selection.lux, 35.0f);

    // Settings the library refuses give no record.
    auto refused = test::parseDoc(std::string(R"({"enable": true, "lib-name": ")") + KYV_TEST_FAKE_DIS_LIBRARY +
                         R"(", "ver_5": {"request-frames": "many"}})");
    // Started after the successful parse, so that the count below belongs to the refused section
    // alone.
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(Kyv_DISConfig_Vndr2_t::parseJson(refused, 0), nullptr);
    EXPECT_EQ(log.count(std::string("Kyv_DISConfig_Vndr2_t: parseJson: no stabiliser settings from \"lib-name\" ") +
                        KYV_TEST_FAKE_DIS_LIBRARY),
              1u);
}

TEST(Kyv_DISConfig_Vndr2_t, ParseJson_WhenVersionLibraryMissing_GivesNoRecord) {
    // The loader remembers each name for the life of the process: every run
    // of this test (--gtest_repeat) uses a name of its own.
    static int sRun = 0;
    // The counter is static and raised before use, so the first run asks for a name ending in
    // -1.so and a repeat in the same process for -2.so.
    const std::string absent = "libkyvalg-morphodis-absent-" + std::to_string(++sRun) + ".so";
    auto doc = test::parseDoc(R"({"enable": true, "lib-name": ")" + absent + R"(", "ver_5": {}})");
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(Kyv_DISConfig_Vndr2_t::parseJson(doc, 0), nullptr);
    EXPECT_EQ(log.count("Kyv_DISConfig_Vndr2_t: parseJson: no stabiliser settings from \"lib-name\" " + absent), 1u);
    size_t dlopenLines = 0;
    // Each comparison adds 0 or 1, which makes the sum the number of failed attempts to open a
    // library.
    for (const auto& line : log.lines()) dlopenLines += line.find("dlopen failure for") != std::string::npos;
    EXPECT_EQ(dlopenLines, 1u);
    // The library is not tried again.
    EXPECT_EQ(Kyv_DISConfig_Vndr2_t::parseJson(doc, 1), nullptr);
    // The collector still holds the first call's line, so the count restarts at zero and a total
    // of one means that the second call added none.
    dlopenLines = 0;
    for (const auto& line : log.lines()) dlopenLines += line.find("dlopen failure for") != std::string::npos;
    EXPECT_EQ(dlopenLines, 1u);
}

TEST(Kyv_DISConfig_Vndr2_t, ParseJson_WhenDumpBitSet_LogsEnabledRows) {
    auto doc = test::parseDoc(R"({"enable": true, "params-dynamic": )" + kTables + "}");
    // No priority is given here, unlike in the other tests, because the dump is written as debug
    // lines.
    test::LogCollector log;
    {
        test::ScopedDebugMask mask(0x200000);
        ASSERT_NE(Kyv_DISConfig_Vndr2_t::parseJson(doc, 0), nullptr);
    }
    // No entry points and a table id of 0 are expected, since the section has no "ver_5" and
    // setCppCapability was not called.
    EXPECT_EQ(log.count("Kyv_DISConfig_Vndr2_t: DEBUG_logInfo: enable=1, libName=libkyvalg-morphodis.so, "
                        "entry points=0, cppTableId=0"),
              1u);
    EXPECT_EQ(log.count("Kyv_DISConfig_Vndr2_t: DEBUG_logInfo: tbl[0][1] luxIn=200.0 luxOut=-1.0 numFrames=4 "
                        "postNR=3 postASF=4"),
              1u);
    size_t rows = 0;
    for (const auto& line : log.lines()) rows += line.find("DEBUG_logInfo: tbl[") != std::string::npos;
    // Of the three rows in kTables the one in table 1 is disabled and skipped, as are the slots
    // the document leaves out, so two lines remain.
    EXPECT_EQ(rows, 2u);
}

// A row's frame count only ever lowers a request's count of frames to
// collect, taken as an unsigned 16-bit number: any 32-bit value is read and
// kept.
TEST(Kyv_DISConfig_Vndr2_t, ParseJson_WhenARowsFrameCountIsAnyInt32_KeepsTheRecordAndTheValue) {
    // The two keys cover both kinds of row: row 1 of table 0 is enabled, row 0 of table 1 is not.
    test::expectKeysTakeAnyInt32(
            R"({"enable": true, "thread-priority-boost": true, "params-dynamic": )" + kTables + "}",
            {{"/params-dynamic/0/1/num-frames", 0, 64}, {"/params-dynamic/1/0/num-frames", 0, 64}},
            [](const rapidjson::Value& node) {
                // The expected counts are read back from the node itself, so the check fits
                // whatever number stands there, and looking at both rows shows that neither value
                // disturbs the other.
                const auto record = Kyv_DISConfig_Vndr2_t::parseJson(node, 0);
                return record != nullptr &&
                       record->dynamicParams[0][1].numFrames == node["params-dynamic"][0][1]["num-frames"].GetInt() &&
                       record->dynamicParams[1][0].numFrames == node["params-dynamic"][1][0]["num-frames"].GetInt();
            });
}

}  // namespace
}  // namespace kyv
