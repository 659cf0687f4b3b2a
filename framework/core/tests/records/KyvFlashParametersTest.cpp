// Tests of the flash parameters.
#include "KyvFlashParameters.h"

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

// A readable "enable" gives a record whether it is true or false; the value only decides if
// capability 11 is published. With [false, true] imager 1 takes the second entry, so the
// capability appears. A missing key gives no record.
TEST(KyvFlashParametersTest, ParseJson_WhenEnableVaries_GivesRecordAndCapability) {
    struct Case {
        const char* json;
        int32_t imager;
        bool ok;
        bool capability;
    } cases[] = {
        {R"({"enable": true})", 0, true, true},
        {R"({"enable": false})", 0, true, false},
        {R"({"enable": [false, true]})", 1, true, true},
        {"{}", 0, false, false},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto doc = parseDoc(c.json);
        auto record = KyvFlashParameters::parseJson(doc, c.imager);
        ASSERT_EQ(record != nullptr, c.ok) << c.json;
        // A refused row has no record to look into, so its error line is the last thing checked.
        if (!record) {
            EXPECT_EQ(log.count("KyvFlashParameters: parseJson: Failed to fully parse flash config JSON node"), 1u);
            continue;
        }
        // Parsing leaves the user mode at 0 even when flash is enabled.
        EXPECT_EQ(record->userMode.load(), 0);
        auto caps = std::make_shared<KyvCapabilities>();
        record->setCapabilities(caps);
        // When disabled, the key must be absent from the capabilities, not present with an empty
        // list.
        EXPECT_EQ(intCaps(*caps).count(11), c.capability ? 1u : 0u) << c.json;
        if (c.capability) {
            EXPECT_EQ(*caps->getIntArrCaps(11), (std::vector<int32_t>{0, 1, 2}));
        }
    }
}

}  // namespace
}  // namespace kyv
