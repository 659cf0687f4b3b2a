// Tests of the BS real-time bokeh record.
#include "Kyv_RtBokeh_BS_Config_t.h"

#include <string>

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
using test::without;

// A complete section that both tests share. Only "max-fps" is a list, so it alone differs between
// imagers.
const std::string kBs = R"({"enable": true, "mode": 2, "max-fps": [30, 24], "resolution": 720,
    "pixel-capability": 3, "bokeh-max-blur-level": 9, "low-light-lux": 15.5, "bokeh-default-blur-level": 4,
    "min-hw-rev-support-depth": 5})";

// Reads one text for both imagers: "max-fps" [30, 24] gives 24 for imager 1 and 30 for imager 0.
TEST(KyvRtBokehBsConfigTest, ParseJson_WhenEveryKeyReads_FillsItsMembersPerImager) {
    auto doc = parseDoc(kBs);
    auto record = Kyv_RtBokeh_BS_Config_t::parseJson(doc, 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_RT_BOKEH_BS);
    EXPECT_EQ(record->maxFps, 24);
    EXPECT_EQ(Kyv_RtBokeh_BS_Config_t::parseJson(doc, 0)->maxFps, 30);
    EXPECT_EQ(record->maxBlurLevel.load(), 9);  // read, not derived from a mapping
    // Parsing sets the active mode to 1 but leaves the user mode at 0 and asks for it to be
    // checked.
    EXPECT_EQ(record->activeMode.load(), 1);
    EXPECT_EQ(record->userMode.load(), 0);
    EXPECT_TRUE(record->needCheckUserMode);

    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // Most entries carry a number straight from the text, such as 24 under 20 and 720 under 21.
    // The map is compared whole, so an extra or missing key fails too; the low-light lux has no
    // entry among these integers.
    const std::map<int32_t, std::vector<int32_t>> expected{{16, {0, 1}}, {20, {24}}, {21, {720}}, {22, {3}},
                                                           {23, {0, 1}}, {24, {5}},  {30, {9}},   {31, {4}},
                                                           {32, {2}}};
    EXPECT_EQ(intCaps(*caps), expected);
}

TEST(KyvRtBokehBsConfigTest, ParseJson_WhenAKeyIsMissing_FailsWithItsMessage) {
    // Removes one key at a time from the complete text, so each is shown to be required by itself.
    for (const char* key : {"mode", "max-fps", "resolution", "pixel-capability", "bokeh-max-blur-level",
                            "low-light-lux", "bokeh-default-blur-level", "min-hw-rev-support-depth"}) {
        LogCollector log;
        auto doc = without(kBs, key);
        EXPECT_EQ(Kyv_RtBokeh_BS_Config_t::parseJson(doc, 0), nullptr) << key;
        EXPECT_EQ(log.count("KyvConfig: parseJson: Failed to fully parse RT Bokeh config JSON node"), 1u) << key;
    }
    // A disabled section gives no record, and here the other keys need not be present.
    auto disabled = parseDoc(R"({"enable": false})");
    EXPECT_EQ(Kyv_RtBokeh_BS_Config_t::parseJson(disabled, 0), nullptr);
}

}  // namespace
}  // namespace kyv
