// Tests of the machine-learning training parameters: labels, chosen values, capabilities.
#include "KyvMLrnParameters.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCapabilities.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvTestCapabilities.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

using test::intCaps;
using test::LogCollector;
using test::parseDoc;

// Parses a text for one imager, the first by default. The document is local and gone on return, so
// the record must not depend on it afterwards.
std::shared_ptr<KyvMLrnParameters> parseMLrn(const char* json, int32_t imager = 0) {
    auto doc = parseDoc(json);
    return KyvMLrnParameters::parseJson(doc, imager);
}

// An empty label list and a false "enabled" both still give a record; what counts is that both
// keys read. A label that is not a string fails like a missing list, with the GroundTruths line,
// while a missing "enabled" has a line of its own.
TEST(KyvMLrnParametersTest, ParseJson_WhenKeysVary_NeedsBothKeys) {
    struct Case {
        const char* json;
        const char* log;  // null: a record
    } cases[] = {
        {R"({"enabled": false, "ground-truth": []})", nullptr},
        {R"({"enabled": false})", "KyvMLrnParameters: parseJson: Failed to fully parse MLrn config GroundTruths JSON node"},
        {R"({"ground-truth": ["cat"]})", "KyvMLrnParameters: parseJson: Failed to fully parse MLrn config JSON node"},
        {R"({"enabled": true, "ground-truth": [1]})",
         "KyvMLrnParameters: parseJson: Failed to fully parse MLrn config GroundTruths JSON node"},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto record = parseMLrn(c.json);
        EXPECT_EQ(record != nullptr, c.log == nullptr) << c.json;
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u) << c.json;
        }
    }
}

// Imager 1 takes the second inner list, so the labels are cat, dog and car. Commas split the text,
// empty pieces are dropped and spaces inside a piece stay: ",dog,,car," gives dog and car, and "a
// b,c" gives "a b" and "c".
TEST(KyvMLrnParametersTest, SetMLrnGroundTruths_WhenTextVaries_SplitsOnCommas) {
    auto record = parseMLrn(R"({"enabled": true, "ground-truth": [["cat"], ["cat", "dog", "car"]]})", 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->groundTruthLabels, (std::vector<std::string>{"cat", "dog", "car"}));
    struct Case {
        const char* text;
        std::vector<std::string> values;
    } cases[] = {
        {"dog", {"dog"}},
        {",dog,,car,", {"dog", "car"}},
        {",,,", {}},
        {"", {}},
        {"a b,c", {"a b", "c"}},
    };
    for (const Case& c : cases) {
        // The same record is used for all rows, so each set must replace the earlier values: ",,,"
        // comes after two values and has to leave none.
        record->setMLrnGroundTruths(c.text);
        EXPECT_EQ(record->getMLrnGroundTruths(), c.values) << c.text;
        // The user mode follows the result and not the text: ",,," is not empty but yields no
        // value, so the mode is 0.
        EXPECT_EQ(record->userMode.load(), c.values.empty() ? 0 : 1) << c.text;
    }
}

// With the feature off the record still exists, but setting even a known label changes nothing,
// and neither the mode under 42 nor the labels under 43 are published.
TEST(KyvMLrnParametersTest, SetMLrnGroundTruths_WhenDisabled_IgnoresTextAndPublishesNothing) {
    auto record = parseMLrn(R"({"enabled": false, "ground-truth": ["cat"]})");
    ASSERT_NE(record, nullptr);
    record->setMLrnGroundTruths("cat");
    EXPECT_TRUE(record->getMLrnGroundTruths().empty());
    EXPECT_EQ(record->userMode.load(), 0);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    EXPECT_TRUE(intCaps(*caps).empty());
    EXPECT_EQ(caps->getStringArrCaps(43), nullptr);
}

TEST(KyvMLrnParametersTest, SetCapabilities_WhenEnabled_PublishesModeAndLabels) {
    auto record = parseMLrn(R"({"enabled": true, "ground-truth": ["cat", "dog"]})");
    ASSERT_NE(record, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    LogCollector log;
    // Turns on the detail lines checked below; they are written while this bit is set.
    gKyvLogDD = 0x200000;
    record->setCapabilities(caps);
    record->setMLrnGroundTruths("dog");
    // The flag is global, so it is put back before the checks to keep later tests quiet.
    gKyvLogDD = 0;
    EXPECT_EQ(intCaps(*caps), (std::map<int32_t, std::vector<int32_t>>{{42, {1}}}));
    EXPECT_EQ(*caps->getStringArrCaps(43), (std::vector<std::string>{"cat", "dog"}));
    EXPECT_EQ(log.count("KyvMLrnParameters: setCapabilities: modes=1,groundTruth(s)={cat,dog}"), 1u);
    // The first count is the labels offered and the second the values chosen: two labels, of which
    // only "dog" was set.
    EXPECT_EQ(log.count("KyvMLrnParameters: DEBUG_logInfo: enabled=1, user=1, ground-truth: caps(2): {cat,dog}, "
                        "values(1): {dog}"),
              1u);
}

// The writer switches between one and two labels while this thread reads. Each read must give one
// complete list, never a mixture; an empty list is allowed because a read may come before the
// first write.
TEST(KyvMLrnParametersTest, GetMLrnGroundTruths_WhenSetConcurrently_ReadsWholeLists) {
    auto record = parseMLrn(R"({"enabled": true, "ground-truth": ["a", "b"]})");
    ASSERT_NE(record, nullptr);
    // Setting the labels works through a pointer to const, so holders of a read-only record can
    // still change the chosen values.
    std::shared_ptr<const KyvMLrnParameters> shared = record;
    std::thread writer([shared] {
        for (int i = 0; i < 500; ++i) shared->setMLrnGroundTruths(i % 2 ? "a,b" : "a");
    });
    for (int i = 0; i < 500; ++i) {
        const auto values = shared->getMLrnGroundTruths();
        // The check does not leave the test on failure, which matters here: returning before the
        // join would destroy a running thread and end the whole program.
        EXPECT_TRUE(values == std::vector<std::string>{"a"} || values == (std::vector<std::string>{"a", "b"}) ||
                    values.empty());
    }
    writer.join();
}

}  // namespace
}  // namespace kyv
