// Tests of the searchable maker note: the JSON text of model results and its limits.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "Kyv_Model_Results_t.h"
#include "MakernoteSearchable.h"

namespace kyv {
namespace {

using Results = std::vector<std::shared_ptr<Kyv_Model_Results_t>>;

// The payload ends with a NUL that is not part of the JSON, so the last byte is dropped. The empty
// check must come first, because end() - 1 on an empty payload is undefined.
std::string text(const KyvTagBase& tag) {
    const auto& payload = tag.getPayload();
    return payload.empty() ? std::string() : std::string(payload.begin(), payload.end() - 1);
}

Kyv_Model_Results_t::Kyv_Model_Result_t entry(const std::string& label, float score, bool boundingValid,
                                              Kyv_Rect_t bounding = {}) {
    Kyv_Model_Results_t::Kyv_Model_Result_t result;
    result.label = label;
    result.score = score;
    result.boundingValid = boundingValid;
    result.bounding = bounding;
    return result;
}

// Two runs: a detection with one box and one entry without, then a run of an
// unknown model with no entries.
Results twoRuns() {
    auto detection = std::make_shared<Kyv_Model_Results_t>();
    detection->model = KYV_MODEL_OBJECT_DETECTION;
    detection->version = "1.2";
    detection->status = 0;
    // Too large for 32 bits, so a timestamp narrowed on its way to the text would no longer match
    // the expected digits.
    detection->timestamp = 123456789012345;
    // The JSON footprint repeats the first four fields as they are, 10,20,300,200; the last two do
    // not appear in it.
    detection->footprint = Kyv_Rect_t{10, 20, 300, 200, 310, 220};
    // A box is written as corners, unlike the footprint: 5 + 100 and 6 + 50 give [5,6,105,56]. The
    // zero last two fields show that the corners are computed from the first four. The score 0.875
    // is exact in binary.
    detection->results = {entry("person", 0.875f, true, Kyv_Rect_t{5, 6, 100, 50, 0, 0}),
                          entry("tv", 0.1f, false)};
    auto unknown = std::make_shared<Kyv_Model_Results_t>();
    unknown->model = static_cast<Kyv_Model_e>(5);
    unknown->status = -1;
    // The null run in the middle must be skipped without leaving an element or a stray comma.
    return {detection, nullptr, unknown};
}

TEST(MakernoteSearchable, Finalize_WithoutMembers_IsEmptyObject) {
    MakernoteSearchable tag;
    tag.add({});
    EXPECT_EQ(tag.finalize(), 0);
    EXPECT_EQ(tag.getId(), 0x7116);
    EXPECT_EQ(text(tag), "{}");
    // Two braces and the terminating NUL.
    EXPECT_EQ(tag.getCount(), 3);
    EXPECT_TRUE(tag.isValidTag());
}

TEST(MakernoteSearchable, Finalize_WithRuns_GivesCompactJsonInOrder) {
    MakernoteSearchable tag;
    tag.add(twoRuns());
    ASSERT_EQ(tag.finalize(), 0);
    // Compared as a whole string, so member order, spacing and number format are all fixed here.
    // An entry whose box is not valid has no bounding member at all.
    const std::string golden =
            "{\"ml-results\":["
            "{\"model\":\"SSDMOBILENET\",\"version\":\"1.2\",\"status\":0,\"timestampNs\":123456789012345,"
            "\"footprint\":[10,20,300,200],\"results\":["
            "{\"label\":\"person\",\"score\":0.875,\"boundingValid\":true,\"bounding\":[5,6,105,56]},"
            "{\"label\":\"tv\",\"score\":0.1,\"boundingValid\":false}]},"
            "{\"model\":\"UNKNOWN\",\"version\":\"\",\"status\":-1,\"timestampNs\":0,"
            "\"footprint\":[0,0,0,0],\"results\":[]}]}";
    EXPECT_EQ(text(tag), golden);
    EXPECT_EQ(tag.getCount(), golden.size() + 1);

    // Two adds give two members, separated by a comma.
    MakernoteSearchable twice;
    twice.add(twoRuns());
    twice.add(twoRuns());
    twice.finalize();
    rapidjson::Document doc;
    doc.Parse(text(twice).c_str());
    ASSERT_FALSE(doc.HasParseError());
    // RapidJSON keeps members with equal names apart, so this counts both adds.
    EXPECT_EQ(doc.MemberCount(), 2u);
}

// Labels come from the models' label files and versions from the models:
// quotes and backslashes in them must not break the JSON, nor a score that
// is not a number.
TEST(MakernoteSearchable, Finalize_WhenTextsNeedEscapingOrScoreIsNotFinite_StaysValidJson) {
    auto run = std::make_shared<Kyv_Model_Results_t>();
    run->model = KYV_MODEL_IMAGE_CLASSIFICATION;
    // The string holds one backslash; written unescaped, \2 would be an invalid JSON escape.
    run->version = "v\\2";
    // JSON has no literal for NaN or infinity; both scores are expected back as 0.
    run->results = {entry("12\" vinyl", std::numeric_limits<float>::quiet_NaN(), false),
                    entry("tab\there", std::numeric_limits<float>::infinity(), false)};
    MakernoteSearchable tag;
    tag.add({run});
    ASSERT_EQ(tag.finalize(), 0);

    rapidjson::Document doc;
    doc.Parse(text(tag).c_str());
    // Fatal on failure, since the lookups below need a parsed document.
    ASSERT_FALSE(doc.HasParseError()) << text(tag);
    const auto& parsed = doc["ml-results"][0];
    EXPECT_STREQ(parsed["model"].GetString(), "INCEPTION");
    EXPECT_STREQ(parsed["version"].GetString(), "v\\2");
    EXPECT_STREQ(parsed["results"][0]["label"].GetString(), "12\" vinyl");
    EXPECT_EQ(parsed["results"][0]["score"].GetDouble(), 0.0);
    EXPECT_STREQ(parsed["results"][1]["label"].GetString(), "tab\there");
    EXPECT_EQ(parsed["results"][1]["score"].GetDouble(), 0.0);
}

TEST(MakernoteSearchable, Finalize_WhenTextIsTooLong_LeavesTagUnset) {
    auto run = std::make_shared<Kyv_Model_Results_t>();
    // In the format above each entry takes about 86 characters, so 3000 of them come to roughly
    // 258,000.
    run->results.assign(3000, entry("a-rather-long-label", 0.5f, true, Kyv_Rect_t{1, 2, 3, 4, 0, 0}));
    MakernoteSearchable tag;
    tag.add({run});
    // An oversized text is refused as a whole: finalize returns an error and no truncated JSON is
    // left in the tag.
    EXPECT_EQ(tag.finalize(), 7);
    EXPECT_EQ(tag.getType(), KYV_TIFF_TYPE_UNSET);
    EXPECT_FALSE(tag.isValidTag());
}

}  // namespace
}  // namespace kyv
