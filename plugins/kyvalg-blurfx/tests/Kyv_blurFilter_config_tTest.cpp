// Tests of the blur configuration: kernel names, failures, per-imager values, capabilities, text form.
#include "Kyv_blurFilter_config_t.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvBlurFilter.h"
#include "KyvCapabilities.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// Exercises how the blur configuration is read from JSON, printed as text and published as a
// capability. The tests build small documents with test::parseDoc, parse them for an imager index,
// and check either the record that comes back or the null that stands for a disabled or refused
// blur. Where messages matter, a log collector is alive around the parse, so the lines are checked
// together with the result. Capabilities are read back under key 14 of a fresh store.
TEST(Kyv_blurFilter_config_t, ParseJson_WhenTypeNamed_MapsEveryKernelName) {
    const struct {
        const char* name;
        Kyv_blurFilter_type_e type;
    } kernels[] = {
            {"gaussian", KYV_BLUR_FILTER_GAUSSIAN},
            {"boxfilter", KYV_BLUR_FILTER_BOXFILTER},
            {"pixelation", KYV_BLUR_FILTER_PIXELATION},
    };
    // Ties the table above to the parser's map: a fourth kernel added to the map without a row
    // here gives 4 against 3 and fails.
    EXPECT_EQ(Kyv_blurFilter_config_t::mFilterTypeJsonMap.size(), std::size(kernels));
    for (const auto& kernel : kernels) {
        // The two debug flags get opposite values, so a parser or a printer that swapped them
        // would show in the text compared below.
        auto doc = test::parseDoc(std::string(R"({"enable": true, "type": ")") + kernel.name +
                         R"(", "strength": 3, "debugDraw": false, "debugDemo": true})");
        auto record = Kyv_blurFilter_config_t::parseJson(doc, 0);
        ASSERT_NE(record, nullptr) << kernel.name;
        EXPECT_EQ(record->type, kernel.type);
        // The whole text is compared, which also pins what the JSON does not set, such as
        // algorithmId=8 and the nested base parts.
        EXPECT_EQ(record->toString(),
                  std::string("{enable=1,type=") + kernel.name +
                          ",strength=3,debugDraw=0,debugDemo=1,base={algorithmId=8,libName=,activeMode=1,"
                          "boost=0,base={userMode=1,needCheckUserMode=0}}}");
    }
}

// Null covers two situations, told apart by the log: a missing or false "enable" gives null
// without an error line, while a faulty node gives null with the listed errors.
TEST(Kyv_blurFilter_config_t, ParseJson_WhenNodeFaulty_GivesNoRecordWithItsMessage) {
    const char* kTag = "KyvAlgInterface_BlurFilter: ";
    const struct {
        const char* json;
        std::vector<std::string> errors;  // error lines in order
    } cases[] = {
            {R"([1, 2])", {"parseJson: Object type expected but not found"}},
            {R"({"type": "gaussian", "strength": 3, "debugDraw": false, "debugDemo": false})", {}},
            {R"({"enable": false, "type": "gaussian", "strength": 3, "debugDraw": false, "debugDemo": false})", {}},
            {R"({"enable": true, "type": "median", "strength": 3, "debugDraw": false, "debugDemo": false})",
             {"parseJson: filter type median not recognized", "parseJson: Failed to fully parse JSON node"}},
            {R"({"enable": true, "strength": 3, "debugDraw": false, "debugDemo": false})",
             {"KyvJsonUtils", "parseJson: filter type  not recognized", "parseJson: Failed to fully parse JSON node"}},
            {R"({"enable": true, "type": "gaussian", "debugDraw": false, "debugDemo": false})",
             {"KyvJsonUtils", "parseJson: Failed to fully parse JSON node"}},
            {R"({"enable": true, "type": "gaussian", "strength": 2.5, "debugDraw": false, "debugDemo": false})",
             {"KyvJsonUtils", "parseJson: Failed to fully parse JSON node"}},
            {R"({"enable": true, "type": "gaussian", "strength": 3, "debugDemo": false})",
             {"KyvJsonUtils", "parseJson: Failed to fully parse JSON node"}},
    };
    for (const auto& c : cases) {
        // Built anew for each case and before the parse, so it sees that parse's lines and none
        // from the case before.
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(c.json);
        EXPECT_EQ(Kyv_blurFilter_config_t::parseJson(doc, 0), nullptr) << c.json;
        std::vector<std::string> ours;
        for (const auto& line : log.lines()) {
            // Lines with the blur's own tag keep their message; a line from elsewhere is cut at
            // its first colon, so "KyvJsonUtils: ..." counts as "KyvJsonUtils" and its wording may
            // change freely.
            if (line.rfind(kTag, 0) == 0) ours.push_back(line.substr(std::string(kTag).size()));
            else ours.push_back(line.substr(0, line.find(':')));  // another component's line
        }
        // Order and number of lines count too. A missing "type" gives the JSON helper's line
        // first, then the complaint about an empty name, hence the two spaces, then the closing
        // line.
        EXPECT_EQ(ours, c.errors) << c.json;
    }
}

// A list is indexed by the imager number, while a plain value such as "debugDemo" here serves
// imagers 0 and 1 alike.
TEST(Kyv_blurFilter_config_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(R"({"enable": [true, false], "type": ["boxfilter", "pixelation"],
                        "strength": [4, 9], "debugDraw": [false, true], "debugDemo": false})");
    auto first = Kyv_blurFilter_config_t::parseJson(doc, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, KYV_BLUR_FILTER_BOXFILTER);
    EXPECT_EQ(first->strength, 4);
    EXPECT_FALSE(first->debugDraw);
    EXPECT_EQ(Kyv_blurFilter_config_t::parseJson(doc, 1), nullptr);  // disabled on imager 1

    // "enable" is a plain true this time, because the false for imager 1 above ends in null before
    // its other entries can be checked.
    auto enabledBoth = test::parseDoc(R"({"enable": true, "type": ["boxfilter", "pixelation"],
                                "strength": [4, 9], "debugDraw": [false, true], "debugDemo": false})");
    auto second = Kyv_blurFilter_config_t::parseJson(enabledBoth, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->type, KYV_BLUR_FILTER_PIXELATION);
    EXPECT_EQ(second->strength, 9);
    EXPECT_TRUE(second->debugDraw);
    // An imager beyond the lists fails the read.
    EXPECT_EQ(Kyv_blurFilter_config_t::parseJson(enabledBoth, 2), nullptr);
}

TEST(Kyv_blurFilter_config_t, SetCapabilities_WhenEnabledOrNot_PublishesOnlyWhenEnabled) {
    auto doc = test::parseDoc(R"({"enable": true, "type": "gaussian", "strength": 1, "debugDraw": false, "debugDemo": false})");
    auto record = Kyv_blurFilter_config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // A fatal check, since the next line dereferences the pointer.
    ASSERT_NE(caps->getIntArrCaps(14), nullptr);
    EXPECT_EQ(*caps->getIntArrCaps(14), (std::vector<int32_t>{1, 0}));

    // Built directly because parseJson gives null for a disabled blur and so cannot supply such a
    // record.
    Kyv_blurFilter_config_t disabled;
    auto other = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(other);
    EXPECT_EQ(other->getIntArrCaps(14), nullptr);
    std::shared_ptr<KyvCapabilities> none;
    record->setCapabilities(none);  // no store: nothing happens
}

TEST(Kyv_blurFilter_config_t, ParseJson_WhenDumpBitSet_LogsTheRecord) {
    auto doc = test::parseDoc(R"({"enable": true, "type": "pixelation", "strength": 5, "debugDraw": false, "debugDemo": false})");
    test::LogCollector log;
    {
        // The mask covers the parse alone, while the collector lives outside the block and can
        // still be counted afterwards.
        test::ScopedDebugMask mask(0x200000);
        ASSERT_NE(Kyv_blurFilter_config_t::parseJson(doc, 0), nullptr);
    }
    EXPECT_EQ(log.count("KyvAlgInterface_BlurFilter: DEBUG_logInfo: enabled=1, type=pixelation(2), strength=5"), 1u);

    // 7 lies outside the three named kernels, so the text has to fall back to "unknown" for a
    // value without a name.
    Kyv_blurFilter_config_t unnamed;
    unnamed.type = static_cast<Kyv_blurFilter_type_e>(7);
    EXPECT_NE(unnamed.toString().find(",type=unknown,"), std::string::npos);
}

// "strength" is any whole number of 32 bits: no value of it costs the
// record, and an enabled blur publishes its capability whatever the strength.
TEST(Kyv_blurFilter_config_t, ParseJson_WhenTheStrengthIsAnyInt32_KeepsTheRecordAndPublishesTheCapability) {
    // Both ends of the 32-bit range, values around zero and one past the filter's kMaxRadius: the
    // configuration must not apply the filter's own limit.
    for (const int64_t value : {int64_t{INT32_MIN}, int64_t{-1}, int64_t{0}, int64_t{725}, int64_t{726},
                                int64_t{KyvBlurFilter::kMaxRadius + 1}, int64_t{INT32_MAX}}) {
        SCOPED_TRACE("strength = " + std::to_string(value));
        auto doc = test::parseDoc(
                R"({"enable": true, "type": "gaussian", "strength": 12, "debugDraw": false, "debugDemo": false})");
        // Replaces the 12 in the parsed document. RapidJSON marks a number set this way as an int
        // when it fits 32 bits, just as it does when parsing text.
        doc["strength"].SetInt64(value);
        test::LogCollector errors(ANDROID_LOG_ERROR);
        const auto record = Kyv_blurFilter_config_t::parseJson(doc, 0);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->strength, value);
        EXPECT_EQ(errors.lines(), std::vector<std::string>{});
        auto caps = std::make_shared<KyvCapabilities>();
        record->setCapabilities(caps);
        ASSERT_NE(caps->getIntArrCaps(14), nullptr);
        EXPECT_EQ(*caps->getIntArrCaps(14), (std::vector<int32_t>{1, 0}));
    }
    // Beyond 32 bits the value is mistyped: the record is refused.
    auto doc = test::parseDoc(
            R"({"enable": true, "type": "gaussian", "strength": 2147483648, "debugDraw": false, "debugDemo": false})");
    // 2147483648 is INT32_MAX + 1; with INT32_MAX accepted in the loop, this fixes the upper edge
    // exactly.
    EXPECT_EQ(Kyv_blurFilter_config_t::parseJson(doc, 0), nullptr);
}

}  // namespace
}  // namespace kyv
