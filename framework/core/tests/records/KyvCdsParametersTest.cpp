// Tests of the CDS parameters.
#include "KyvCdsParameters.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::parseDoc;

// "enabled" must be present; "skip-frames" is needed once it is true. A disabled section leaves
// the skip at 0. No narrower range is applied: -1 and 65 are taken as they are, while 2147483648,
// one above INT32_MAX, makes the parse fail instead of wrapping to a negative number.
TEST(KyvCdsParametersTest, ParseJson_WhenEnabledVaries_NeedsSkipFramesOnlyWhenEnabled) {
    struct Case {
        const char* json;
        int32_t imager;
        bool ok;
        int32_t skipFrames;
    } cases[] = {
        {R"({"enabled": false})", 0, true, 0},
        {R"({"enabled": true, "skip-frames": [2, 3]})", 1, true, 3},
        {R"({"enabled": true})", 0, false, 0},
        {R"({})", 0, false, 0},
        // Any 32-bit whole number is a skip; beyond 32 bits or not whole, none.
        {R"({"enabled": true, "skip-frames": -2147483648})", 0, true, INT32_MIN},
        {R"({"enabled": true, "skip-frames": -1})", 0, true, -1},
        {R"({"enabled": true, "skip-frames": 0})", 0, true, 0},
        {R"({"enabled": true, "skip-frames": 64})", 0, true, 64},
        {R"({"enabled": true, "skip-frames": 65})", 0, true, 65},
        {R"({"enabled": true, "skip-frames": 2147483647})", 0, true, INT32_MAX},
        {R"({"enabled": true, "skip-frames": 2147483648})", 0, false, 0},
        {R"({"enabled": true, "skip-frames": 1.5})", 0, false, 0},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto doc = parseDoc(c.json);
        auto record = KyvCdsParameters::parseJson(doc, c.imager);
        // An ASSERT, because the branches below rely on the pointer matching the expectation. For
        // failing cases the skipFrames column is not looked at.
        ASSERT_EQ(record != nullptr, c.ok) << c.json;
        if (record) {
            EXPECT_EQ(record->skipFrames, c.skipFrames) << c.json;
        } else {
            EXPECT_EQ(log.count("KyvCdsParameters: parseJson: Failed to fully parse cds config JSON node"), 1u);
            // The reader's line names the key: missing, or not a 32-bit number.
            const bool enabled = std::string(c.json).find("\"enabled\": true") != std::string::npos;
            // The flag comes from a plain text search, so a new case has to spell "enabled": true
            // with the same single space. The empty object fails on "enabled" before the skip is
            // read, so no line may name skip-frames there.
            EXPECT_EQ(log.countContaining("skip-frames"), enabled ? 1u : 0u)
                    << c.json << ::testing::PrintToString(log.lines());
        }
    }
}

}  // namespace
}  // namespace kyv
