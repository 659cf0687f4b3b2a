// Tests of the offline face-detection configuration record: reading "offline-face-det".
#include "Kyv_OfflineFaceDetectConfig_Vndr1_t.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "KyvTestKeyBounds.h"
#include "android/log.h"

namespace kyv {
namespace {

// Each test parses a small JSON document and hands it to parseJson with an imager index, then
// checks either the fields of the returned record or that null came back. The refusal tests also
// count the log lines written during the call, which separates a document that cannot be read from
// one that is merely not enabled. The fixture is parsed afresh wherever it is altered, so one
// variation does not leak into the next.
constexpr const char* kFailed = "KYV_AlgInterface: parseJson: Failed to fully parse JSON node,success=0";

// The three numbers differ from one another, so a key read into the wrong numeric field shows up
// in the comparison.
const char* const kFixture = R"({
    "enable": true, "debug-draw-faces": false, "use-downscale": true, "sort-by-size": true,
    "vendor": 1, "max-num-faces": 10, "downscale-factor": 2
})";

TEST(KyvOfflineFaceDetectConfigTest, ParseJson_WhenEnabled_ReadsEveryKey) {
    auto doc = test::parseDoc(kFixture);
    auto record = Kyv_OfflineFaceDetectConfig_Vndr1_t::parseJson(doc, 0);
    // ASSERT stops the test here on null; the checks below dereference the record.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_OFFLINE_FACE_DETECT);
    EXPECT_TRUE(record->enable);
    EXPECT_FALSE(record->debugDrawFaces);
    EXPECT_TRUE(record->useDownscale);
    EXPECT_TRUE(record->sortSizeEnable);
    EXPECT_EQ(record->vendor, 1);
    EXPECT_EQ(record->maxNumFaces, 10);
    EXPECT_EQ(record->downscaleFactor, 2);
    // Neither the version nor the active mode is in the fixture: both values come with the record
    // itself.
    EXPECT_EQ(record->version, "01.00.000");
    EXPECT_EQ(record->activeMode.load(), 1);
}

TEST(KyvOfflineFaceDetectConfigTest, ParseJson_WhenAnyKeyMissingOrMistyped_GivesNoRecord) {
    // "enable" is left out of this list because its absence is a silent refusal, covered by the
    // next test.
    for (const char* key :
         {"debug-draw-faces", "use-downscale", "sort-by-size", "vendor", "max-num-faces", "downscale-factor"}) {
        for (bool remove : {true, false}) {
            auto doc = test::parseDoc(kFixture);
            if (remove) {
                doc.RemoveMember(key);
            } else {
                // An empty array is neither a boolean nor a number, and as a per-imager list it
                // has no entry for imager 0.
                doc[key].SetArray();
            }
            test::LogCollector log(ANDROID_LOG_ERROR);
            EXPECT_EQ(Kyv_OfflineFaceDetectConfig_Vndr1_t::parseJson(doc, 0), nullptr) << key;
            EXPECT_EQ(log.count(kFailed), 1u) << key;
        }
    }
}

TEST(KyvOfflineFaceDetectConfigTest, ParseJson_WhenNotObjectOrDisabled_GivesNoRecord) {
    struct Case {
        const char* json;
        size_t errors;
    } cases[] = {
        {R"(7)", 1},
        {R"({"enable": false, "vendor": 1})", 0},
        {R"({"vendor": 1})", 0},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(c.json);
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(Kyv_OfflineFaceDetectConfig_Vndr1_t::parseJson(doc, 0), nullptr) << c.json;
        EXPECT_EQ(log.lines().size(), c.errors) << c.json;
    }
}

TEST(KyvOfflineFaceDetectConfigTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    // Plain values serve both imagers; an array is indexed by the imager.
    auto doc = test::parseDoc(R"({"enable": true, "debug-draw-faces": false, "use-downscale": [true, false],
                         "sort-by-size": true, "vendor": 1, "max-num-faces": [10, 4], "downscale-factor": 2})");
    auto first = Kyv_OfflineFaceDetectConfig_Vndr1_t::parseJson(doc, 0);
    auto second = Kyv_OfflineFaceDetectConfig_Vndr1_t::parseJson(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->useDownscale);
    EXPECT_EQ(first->maxNumFaces, 10);
    EXPECT_FALSE(second->useDownscale);
    EXPECT_EQ(second->maxNumFaces, 4);
    // The arrays hold two entries, so imager 2 finds no value and gets no record, although the
    // plain keys would still apply to it.
    EXPECT_EQ(Kyv_OfflineFaceDetectConfig_Vndr1_t::parseJson(doc, 2), nullptr);
}

TEST(KyvOfflineFaceDetectConfigTest, DEBUG_logInfo_WhenDumpBitSet_LogsTheRecordOnParse) {
    auto doc = test::parseDoc(kFixture);
    // The mask has to be set before parseJson, since the dump is written during the parse.
    test::ScopedDebugMask mask(0x200000);
    test::LogCollector log;
    ASSERT_NE(Kyv_OfflineFaceDetectConfig_Vndr1_t::parseJson(doc, 0), nullptr);
    // The whole list is compared, so a second collected line would fail the test as well.
    EXPECT_EQ(log.lines(), std::vector<std::string>{
            "KYV_AlgInterface: DEBUG_logInfo: enable:1, debugDrawFaces:0, useDownscale:1, sortSizeEnable:1, "
            "vendor:1,maxNumFaces:10, downscaleFactor:2"});
}

// The detector refuses a face count outside its own range when it is
// created: any 32-bit value is read and kept.
TEST(KyvOfflineFaceDetectConfigTest, ParseJson_WhenTheFaceCountIsAnyInt32_KeepsTheRecordAndTheValue) {
    // The lambda accepts a document only when a record exists and holds the very number in the
    // node, so a clamped or replaced count fails.
    test::expectKeysTakeAnyInt32(kFixture, {{"/max-num-faces", 1, 255}}, [](const rapidjson::Value& node) {
        const auto record = Kyv_OfflineFaceDetectConfig_Vndr1_t::parseJson(node, 0);
        return record != nullptr && record->maxNumFaces == node["max-num-faces"].GetInt();
    });
}

}  // namespace
}  // namespace kyv
