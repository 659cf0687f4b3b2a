// Tests of the stabiliser plug-in's version-5 settings: reading them and choosing a request's row.
#include "Kyv_DISConfig_Vndr2_ver5_t.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/pointer.h>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvMorphoDisExports.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "KyvTestKeyBounds.h"
#include "android/log.h"

namespace kyv {
namespace {

// Builds settings documents as JSON text, parses them through the plug-in's exported function and
// checks the record's fields and the log lines. One helper writes a row, a second wraps the levels
// into a document, and a third parses it and owns the result. The request tests feed such a record
// to the row choice and compare the selection and the frame count. Log lines are matched by the
// tag below, and the debug lines of the row choice also need the request filter bit to be set.
constexpr const char* kTag = "Kyv_DISConfig_Vndr2_ver5_t";

// A row with every key; lux-in, frames and the two post indexes as given,
// the key `without` left out.
std::string row(float luxIn, int frames, int asf = 1, int nr = 2, const std::string& without = "") {
    std::string text = "{";
    // The comma depends on the text already holding more than the opening brace, so the result
    // stays valid JSON even when the first key is the one left out.
    auto add = [&](const std::string& key, const std::string& value) {
        if (key == without) return;
        if (text.size() > 1) text += ",";
        text += "\"" + key + "\":" + value;
    };
    add("enable", "true");
    add("lux-in", std::to_string(luxIn));
    // Written as an integer although the field is a float; the reader is expected to accept it.
    add("lux-out", "0");
    add("num-frames", std::to_string(frames));
    add("blur-detect-lvl", "0.5");
    add("tex-preserve-lvl", "3");
    // Shorter than the table on purpose, so that a test can see the entries after the third stay
    // 0.
    add("luma-nr-tbl", "[1,2,3]");
    add("luma-nr-coeff", "0.25");
    add("chroma-nr-tbl", "[4,5]");
    add("chroma-nr-coeff", "0.5");
    add("chroma-nr-iteration", "2");
    add("sharpness-lvl", "4");
    add("sharpness-scale1", "1.5");
    add("sharpness-scale2", "2.5");
    add("gain", "7");
    add("saturation", "8");
    add("gamma", "9");
    add("contrast", "10");
    add("weak-uv-nr", "1");
    // The key order here is nr, then asf, the reverse of the parameter order.
    add("post-nr-index", std::to_string(nr));
    add("post-asf-index", std::to_string(asf));
    return text + "}";
}

// The argument is an array of levels, each an array of rows, so a single row needs double
// brackets. The mask 240 is 0xF0.
std::string disNode(const std::string& levels) {
    return R"({"enable": true, "ver_5": {"threadNom-numthreads": 4, "threadNom-affinityMask": 240,
               "params-dynamic": )" + levels + "}}";
}

// The document ends with this function, so the record must not point into it. The cast is valid
// because the parser creates this one type, and a null result stays null.
std::unique_ptr<Kyv_DISConfig_Vndr2_ver5_t> parse(const std::string& json) {
    const auto doc = test::parseDoc(json);
    return std::unique_ptr<Kyv_DISConfig_Vndr2_ver5_t>(
            static_cast<Kyv_DISConfig_Vndr2_ver5_t*>(parseJsonAlternative(doc, 0)));
}

TEST(Kyv_DISConfig_Vndr2_ver5_t, ParseJsonAlternative_WhenRowsGiven_ReadsEveryKey) {
    test::LogCollector log(ANDROID_LOG_DEBUG, kTag);
    // The last two arguments differ from each other and from the defaults, so swapped post indexes
    // would be noticed at the end of the test.
    const auto record = parse(disNode("[[" + row(10, 6, 3, 4) + "]]"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->asVersion5(), record.get());
    EXPECT_EQ(record->threadCount, 4);
    EXPECT_EQ(record->affinityMask, 240);
    const auto& r = record->rows[0][0];
    EXPECT_TRUE(r.enable);
    EXPECT_EQ(r.luxIn, 10.0f);
    EXPECT_EQ(r.numFrames, 6);
    EXPECT_EQ(r.blurDetectLvl, 0.5f);
    EXPECT_EQ(r.lumaNrTbl[2], 3.0f);
    // The list had three values, so the fourth entry must still be 0.
    EXPECT_EQ(r.lumaNrTbl[3], 0.0f);
    EXPECT_EQ(r.chromaNrTbl[1], 5);
    EXPECT_EQ(r.sharpnessScale2, 2.5f);
    EXPECT_EQ(r.weakUvNr, 1);
    EXPECT_EQ(r.overrideExtAlgorithmASFIdx, 3);
    EXPECT_EQ(r.overrideExtAlgorithmWNRIdx, 4);
    // A row the document does not give must stay disabled, or the row choice could pick it.
    EXPECT_FALSE(record->rows[0][1].enable);
    EXPECT_EQ(log.count(std::string(kTag) + ": parseJsonAlternative: Done success=1"), 1u);
}

TEST(Kyv_DISConfig_Vndr2_ver5_t, ParseJsonAlternative_WhenDocumentIsOdd_ClipsOrRefusesWithItsLine) {
    // The flag says whether a record must come back; the line is the log text expected once,
    // without its tag.
    struct Case {
        const char* name;
        std::string json;
        bool record;
        std::string line;
    };
    std::string twelve = "[[";
    // Gives lux-in 10 to 120 in steps of 10, two rows more than a level holds.
    for (int i = 0; i < 12; ++i) twelve += (i > 0 ? "," : "") + row(10.0f * (i + 1), 6);
    twelve += "]]";
    // "ver_51" begins with the wanted name but must not match. The row without gamma still yields
    // a record, and just the success value in the log turns to 0.
    const Case cases[] = {
            {"no ver_5", R"({"enable": true, "ver_51": {}})", false,
             "parseJsonAlternative: There is no PhotoSolid version 5 config in json"},
            {"twelve rows", disNode(twelve), true, "parseJsonAlternative: dynamic params array clipped 12"},
            {"two levels", disNode("[[" + row(10, 6) + "],[" + row(20, 5) + "]]"), true,
             "parseJsonAlternative: dis level array clipped 2"},
            {"row without gamma", disNode("[[" + row(10, 6, 1, 2, "gamma") + "]]"), true,
             "parseJsonAlternative: Done success=0"},
    };
    for (const Case& c : cases) {
        test::LogCollector log(ANDROID_LOG_DEBUG, kTag);
        const auto record = parse(c.json);
        EXPECT_EQ(record != nullptr, c.record) << c.name;
        EXPECT_EQ(log.count(std::string(kTag) + ": " + c.line), 1u) << c.name;
        // Row 9 is the last one kept, with lux-in 10 x (9 + 1) = 100; the rows for 110 and 120 are
        // dropped.
        if (std::string(c.name) == "twelve rows") {
            EXPECT_TRUE(record->rows[0][9].enable);
            EXPECT_EQ(record->rows[0][9].luxIn, 100.0f);
        }
    }
}

// The first two values are the request; the others are the expected row, the frame count
// afterwards and whether the fallback line is logged.
struct RowCase {
    float lux;
    int32_t frames;
    uint8_t row;
    int32_t framesAfter;
    bool cannotFind;
};

class RequestRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RequestRowTest, UpdateRequestConfigAlternative_WhenLuxGiven_ChoosesTheFirstRowServingIt) {
    const RowCase& c = GetParam();
    // The row choice takes the address of a shared_ptr, so the parser's unique_ptr is converted
    // here. The post indexes rise with the row, 1 and 2, 3 and 4, 5 and 6, which lets them be
    // computed from the row number below.
    std::shared_ptr<Kyv_DISConfig_Vndr2_ver5_t> record =
            parse(disNode("[[" + row(10, 6, 1, 2) + "," + row(50, 6, 3, 4) + "," + row(300, 4, 5, 6) + "]]"));
    ASSERT_NE(record, nullptr);
    // Without this bit the row choice writes neither of the two debug lines counted at the end.
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    test::LogCollector log(ANDROID_LOG_DEBUG, kTag);
    Kyv_dynamicRowSelection_t selection{};
    int32_t frames = c.frames;
    updateRequestConfigAlternative(&record, &selection, &frames, c.lux);
    EXPECT_EQ(selection.tableIndex, 0);
    EXPECT_EQ(selection.rowIndex, c.row);
    // Row 2 gives 1 + 2 x 2 = 5 here and 2 + 2 x 2 = 6 for the other index.
    EXPECT_EQ(selection.postAsfIndex, 1 + 2 * c.row);
    EXPECT_EQ(selection.postWnrIndex, 2 + 2 * c.row);
    EXPECT_EQ(selection.lux, c.lux);
    EXPECT_EQ(frames, c.framesAfter);
    EXPECT_EQ(log.countContaining("Cannot find table with lux"), c.cannotFind ? 1u : 0u);
    // The line belongs to an actual change, so a request that is already low enough must not log
    // it.
    EXPECT_EQ(log.countContaining("update Request number of frames"), c.framesAfter != c.frames ? 1u : 0u);
}

// Lux 30 passes over row 10 and takes row 50; lux 10 equals its row's limit and still fits; lux
// 500 exceeds 300 and falls back to the last row. In the last case 4 frames stay 4, since the row
// allows 6.
INSTANTIATE_TEST_SUITE_P(Rows, RequestRowTest,
                         ::testing::Values(RowCase{30.0f, 8, 1, 6, false}, RowCase{10.0f, 8, 0, 6, false},
                                           RowCase{500.0f, 8, 2, 4, true}, RowCase{30.0f, 4, 1, 4, false}));

// A row's frame count, whatever it is, only ever lowers the request's count.
TEST(Kyv_DISConfig_Vndr2_ver5_t, UpdateRequestConfigAlternative_WhenTheRowsCountIsExtreme_NeverRaisesTheRequest) {
    for (const int32_t rowFrames : {INT32_MIN, -1, 0, 8, 65, INT32_MAX}) {
        SCOPED_TRACE("row num-frames " + std::to_string(rowFrames));
        std::shared_ptr<Kyv_DISConfig_Vndr2_ver5_t> record = parse(disNode("[[" + row(10, rowFrames) + "]]"));
        ASSERT_NE(record, nullptr);
        Kyv_dynamicRowSelection_t selection{};
        // Set anew in each pass, as the call writes to it.
        int32_t frames = 8;
        updateRequestConfigAlternative(&record, &selection, &frames, 5.0f);
        // A count of 65 leaves 8, 0 gives 0 and -1 gives -1: the row's value is taken as it
        // stands, with no lower limit.
        EXPECT_EQ(frames, std::min(8, rowFrames));
    }
}

TEST(Kyv_DISConfig_Vndr2_ver5_t, UpdateRequestConfigAlternative_WhenConfigurationMissing_LogsAndChangesNothing) {
    test::LogCollector log(ANDROID_LOG_ERROR, kTag);
    std::shared_ptr<Kyv_DISConfig_Vndr2_ver5_t> none;
    // The nines are marks: a selection written in spite of the error would no longer hold them.
    Kyv_dynamicRowSelection_t selection{9, 9, 9, 9, 9.0f};
    int32_t frames = 8;
    // First an empty shared_ptr, then no pointer at all. Both must end in the same error line,
    // which is logged without the filter bit.
    updateRequestConfigAlternative(&none, &selection, &frames, 30.0f);
    updateRequestConfigAlternative(nullptr, &selection, &frames, 30.0f);
    EXPECT_EQ(frames, 8);
    EXPECT_EQ(selection.rowIndex, 9);
    EXPECT_EQ(log.count(std::string(kTag) + ": updateRequestConfigAlternative: unexpected null pointer"), 2u);
}

// A row's frame count only ever lowers a request's count, the thread count
// goes to the stabiliser, which takes at least one thread, and the stabiliser
// refuses a count of noise-reduction passes outside its own range when the
// row is applied: any 32-bit value is read and kept.
TEST(Kyv_DISConfig_Vndr2_ver5_t, ParseJsonAlternative_WhenACountIsAnyInt32_KeepsTheValue) {
    // Two rows are given so that one count can be tested in a row other than the first.
    test::expectKeysTakeAnyInt32(disNode("[[" + row(10, 6) + "," + row(100, 4) + "]]"),
                                 {{"/ver_5/threadNom-numthreads", 0, 64},
                                  {"/ver_5/params-dynamic/0/1/num-frames", 0, 64},
                                  {"/ver_5/params-dynamic/0/0/chroma-nr-iteration", 0, 8}},
                                 [](const rapidjson::Value& node) {
                                     const std::unique_ptr<Kyv_DISConfig_Vndr2_ver5_t> record(
                                             static_cast<Kyv_DISConfig_Vndr2_ver5_t*>(parseJsonAlternative(node, 0)));
                                     // Reads the expected number from the same node the parser
                                     // got, so the check holds for whatever value was put there.
                                     // The path must exist, as the result is used without a null
                                     // test.
                                     auto given = [&node](const char* pointer) {
                                         return rapidjson::Pointer(pointer).Get(node)->GetInt();
                                     };
                                     // The null test comes first to guard the field reads.
                                     // Comparing the three fields together also shows that
                                     // changing one key leaves the others intact.
                                     return record != nullptr &&
                                            record->threadCount == given("/ver_5/threadNom-numthreads") &&
                                            record->rows[0][1].numFrames ==
                                                    given("/ver_5/params-dynamic/0/1/num-frames") &&
                                            record->rows[0][0].chromaNrIter ==
                                                    given("/ver_5/params-dynamic/0/0/chroma-nr-iteration");
                                 });
}

}  // namespace
}  // namespace kyv
