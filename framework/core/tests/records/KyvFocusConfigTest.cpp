// Tests of the focus section.
#include "Kyv_Focus_config_t.h"

#include <gtest/gtest.h>

#include "KyvCapabilities.h"
#include "KyvLogCollector.h"
#include "KyvTestCapabilities.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

using test::intCaps;
using test::LogCollector;
using test::parseDoc;

// One document serves both imagers: entry 0 is false and entry 1 is true, so capability 66 appears
// for imager 1 only. A false grant still gives a record; it just publishes nothing.
TEST(KyvFocusConfigTest, ParseJson_WhenGrantVaries_PublishesPassiveFocus) {
    auto doc = parseDoc(R"({"passive-focused-granted": [false, true]})");
    for (int32_t imager : {0, 1}) {
        auto record = Kyv_Focus_config_t::parseJson(doc, imager);
        ASSERT_NE(record, nullptr);
        auto caps = std::make_shared<KyvCapabilities>();
        record->setCapabilities(caps);
        EXPECT_EQ(intCaps(*caps).count(66), imager == 1 ? 1u : 0u);
    }
    // Created after the good parses, so only the refusal of the empty object is counted.
    LogCollector log;
    auto missing = parseDoc("{}");
    EXPECT_EQ(Kyv_Focus_config_t::parseJson(missing, 0), nullptr);
    EXPECT_EQ(log.count("KyvFocusConfig: parseJson: Failed to fully parse focus config JSON node"), 1u);
}

}  // namespace
}  // namespace kyv
