// Tests of the JPEG section.
#include "Kyv_Jpeg_config_t.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::parseDoc;

// Two outcomes give no record and differ only in the log: "enable" set to false is a valid choice
// and stays silent, while a missing key or a wrong root type writes an error. When enabled, both
// qualities are required.
TEST(KyvJpegConfigTest, ParseJson_WhenEnableVaries_GivesRecordOrNothing) {
    const char* kFailed = "KYV_JpegConfig: parseJson: Failed to fully parse JPEG config JSON node";
    struct Case {
        const char* json;
        bool ok;
        const char* log;
    } cases[] = {
        {R"({"enable": true, "quality": 95, "thumbnailQuality": 80})", true, nullptr},
        {R"({"enable": false})", false, nullptr},
        {R"({"enable": true, "quality": 95})", false, kFailed},
        {R"({"quality": 95, "thumbnailQuality": 80})", false, kFailed},
        {"[]", false, "KYV_JpegConfig: parseJson: Object type expected but not found"},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto doc = parseDoc(c.json);
        auto record = Kyv_Jpeg_config_t::parseJson(doc, 0);
        EXPECT_EQ(record != nullptr, c.ok) << c.json;
        if (c.log != nullptr) {
            // Rows with an expected text need it exactly once.
            EXPECT_EQ(log.count(c.log), 1u) << c.json;
        } else if (!c.ok) {
            // The row that is switched off must write no line at all, so that a disabled section
            // does not look like a broken one.
            EXPECT_TRUE(log.lines().empty()) << c.json;
        }
        if (record) {
            EXPECT_EQ(record->quality, 95);
            EXPECT_EQ(record->thumbnailQuality, 80);
            // The section carries no image size, so the record starts with its size marked as not
            // valid.
            EXPECT_FALSE(record->imageSizeValid);
        }
    }
}

// Both qualities take any whole number of 32 bits; the encoder refuses one
// outside 1..100 itself, so no value costs the record.
TEST(KyvJpegConfigTest, ParseJson_WhenAQualityIsAnyInt32_KeepsTheRecordAndTheValue) {
    for (const char* key : {"quality", "thumbnailQuality"}) {
        // The values sit at both ends of 32 bits and on each side of the limits 1 and 100: 0 and
        // 1, then 100 and 101.
        for (const int64_t value : {int64_t{INT32_MIN}, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{100},
                                    int64_t{101}, int64_t{INT32_MAX}}) {
            SCOPED_TRACE(std::string(key) + " " + std::to_string(value));
            auto doc = parseDoc(R"({"enable": true, "quality": 95, "thumbnailQuality": 80})");
            // Only the key under test is overwritten; the other quality keeps its normal value, so
            // a refusal could come from this value alone.
            doc[key].SetInt64(value);
            // Collects at error level, so lines of lower priority do not fail the check.
            LogCollector errors(ANDROID_LOG_ERROR);
            auto record = Kyv_Jpeg_config_t::parseJson(doc, 0);
            ASSERT_NE(record, nullptr);
            // Picks the member that belongs to the changed key; the value must arrive without
            // being clamped to 1..100.
            EXPECT_EQ(std::string(key) == "quality" ? record->quality : record->thumbnailQuality, value);
            EXPECT_TRUE(errors.lines().empty()) << ::testing::PrintToString(errors.lines());
        }
    }
}

}  // namespace
}  // namespace kyv
