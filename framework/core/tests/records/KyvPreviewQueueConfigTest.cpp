// Tests of the preview-queue section.
#include "Kyv_PreviewQueue_config_t.h"

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::parseDoc;

// Both keys are required even when the queue is off: {"enable": false} without a size is refused,
// and so is a size without "enable". A disabled section still gives a record, unlike a refused
// one.
TEST(KyvPreviewQueueConfigTest, ParseJson_WhenKeysVary_NeedsBothKeys) {
    struct Case {
        const char* json;
        int32_t imager;
        bool ok;
        // The size expected for the row's imager, so [4, 6] gives 6 for imager 1; rows that are
        // refused do not use it.
        int32_t size;
    } cases[] = {
        {R"({"enable": false, "size": 0})", 0, true, 0},
        {R"({"enable": true, "size": [4, 6]})", 1, true, 6},
        // The size is stored as read; the queue applies its own limits.
        {R"({"enable": true, "size": 0})", 0, true, 0},
        {R"({"enable": true, "size": -3})", 0, true, -3},
        {R"({"enable": false})", 0, false, 0},
        {R"({"size": 4})", 0, false, 0},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto doc = parseDoc(c.json);
        auto record = Kyv_PreviewQueue_config_t::parseJson(doc, c.imager);
        // Stops the test on a mismatch, as the branch below would otherwise check the wrong
        // outcome.
        ASSERT_EQ(record != nullptr, c.ok) << c.json;
        if (record) {
            EXPECT_EQ(record->size, c.size);
        } else {
            EXPECT_EQ(log.count("KYV_PreviewQueueConfig: parseJson: Failed to fully parse preview queue config JSON node"),
                      1u);
        }
    }
}

}  // namespace
}  // namespace kyv
