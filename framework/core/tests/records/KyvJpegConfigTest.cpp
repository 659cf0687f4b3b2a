// Tests of the JPEG section.
#include "Kyv_Jpeg_config_t.h"

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::parseDoc;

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
            EXPECT_EQ(log.count(c.log), 1u) << c.json;
        } else if (!c.ok) {
            EXPECT_TRUE(log.lines().empty()) << c.json;
        }
        if (record) {
            EXPECT_EQ(record->quality, 95);
            EXPECT_EQ(record->thumbnailQuality, 80);
            EXPECT_FALSE(record->imageSizeValid);
        }
    }
}

}  // namespace
}  // namespace kyv
