// Tests of the face-utility section.
#include "Kyv_FaceUtils_config_t.h"

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::parseDoc;

// Both keys are required and both must be strings: a missing key and a number in its place are
// refused with the same line, while an array at the root is refused for not being an object.
TEST(KyvFaceUtilsConfigTest, ParseJson_WhenTextsVary_StoresThemOrRefuses) {
    struct Case {
        const char* json;
        bool ok;
        // Null for the row that gives a record, which skips the log check.
        const char* log;
    } cases[] = {
        {R"({"instance-type": "qc", "vendor-tag-platform": "qcom"})", true, nullptr},
        {R"({"instance-type": "qc"})", false, ": parseJson: string type expected but not found"},
        {R"({"instance-type": 5, "vendor-tag-platform": "qcom"})", false,
         ": parseJson: string type expected but not found"},
        {"[]", false, ": parseJson: Object type expected but not found"},
    };
    for (const Case& c : cases) {
        // A new collector for each row keeps the count of 1 from including lines of earlier rows.
        LogCollector log;
        auto doc = parseDoc(c.json);
        auto record = Kyv_FaceUtils_config_t::parseJson(doc);
        EXPECT_EQ(record != nullptr, c.ok) << c.json;
        if (record) {
            EXPECT_EQ(record->instanceType, "qc");
            EXPECT_EQ(record->vendorTagPlatform, "qcom");
        }
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u) << c.json;
        }
    }
}

}  // namespace
}  // namespace kyv
