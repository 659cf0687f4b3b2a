// Tests of the machine-learning model parameters.
#include "KyvModelParameters.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::parseDoc;

// A missing "enabled" is named by one error line; the record's own failure
// line is written only while the configuration is dumped.
TEST(KyvModelParametersTest, ParseJson_WhenKeyIsMisnamed_NamesTheMissingKey) {
    auto doc = parseDoc(R"({"enable": true})");
    const char* kMissing = "KyvJsonUtils: parseJson: Error: missing JSON value: enabled";
    {
        LogCollector log;
        EXPECT_EQ(KyvModelParameters::parseJson(doc, 0), nullptr);
        EXPECT_EQ(log.lines(), std::vector<std::string>{kMissing});
    }
    LogCollector log;
    gKyvLogDD = 0x200000;
    EXPECT_EQ(KyvModelParameters::parseJson(doc, 0), nullptr);
    gKyvLogDD = 0;
    EXPECT_EQ(log.count(kMissing), 1u);
    EXPECT_EQ(log.count("KyvModelParameters: parseJson: Failed to fully parse model config JSON node"), 1u);
}

TEST(KyvModelParametersTest, ParseJson_WhenEnabledReads_GivesRecordPerImager) {
    auto doc = parseDoc(R"({"enabled": [true, false]})");
    EXPECT_TRUE(KyvModelParameters::parseJson(doc, 0)->enabled);
    EXPECT_FALSE(KyvModelParameters::parseJson(doc, 1)->enabled);
    auto notObject = parseDoc("true");
    EXPECT_EQ(KyvModelParameters::parseJson(notObject, 0), nullptr);
}

}  // namespace
}  // namespace kyv
