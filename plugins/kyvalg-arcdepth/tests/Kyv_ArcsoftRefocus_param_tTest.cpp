// Tests of the refocus capture configuration: keys, number texts, failures, per-imager values, capabilities, blur levels.
#include "Kyv_ArcsoftRefocus_param_t.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvCapabilities.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// Each test builds a JSON node, hands it to the static parseJson with an imager index and checks
// the record that comes back, or the null and the logged error lines. kComplete is the shared
// starting document; the number-text test parses it afresh for each case and overwrites one key.
// The blur-level test skips parsing and fills the mapping of a default record by hand. Log
// collectors are created before the call under test, so they hold the lines which that call
// writes.
constexpr const char* kComplete = R"({"enable": true, "sensor-degree": 270, "debugDraw": true, "debugDemo": false,
    "frameDump": true, "reprocess-data-blob-type": 2, "depth-usePriDataForAux": true, "depth-enable": true,
    "depth-sensorConfiguration": 3, "depth-mode": 4, "min-hw-rev-support-depth": "0x1A",
    "min-cali-ver-support-depth": "012", "rec-cali-ver-support-depth": "7", "min-ram-size-for-zsl-depth": "4GB",
    "zsl-reprocess-fix-needed": true, "render-enable": true, "render-override-app": true,
    "render-effect-debug": 5, "render-focusPoint-x-debug": 640, "render-focusPoint-y-debug": 480,
    "render-intensity-debug": 0.6, "render-brightness": 1.5, "bokeh-blur-level-mapping": [0.2, 0.5, 0.9],
    "thread-priority-boost": true, "lib-name": "libarcsoft_refocus.so", "rotate-depthmap": true})";

TEST(Kyv_ArcsoftRefocus_param_t, ParseJson_WhenComplete_ReadsEveryKeyIntoItsField) {
    Kyv_ArcsoftRefocus_param_t fresh;
    // A default record already carries the algorithm id. The memory limit starts at 2147483647,
    // the largest int32_t, and the number-text cases below expect that same value whenever a text
    // is unusable.
    EXPECT_EQ(fresh.algorithmId, KYV_ALGO_ARCSOFT_REFOCUS);
    EXPECT_EQ(fresh.minRamSizeSupportDualStreamDepth, 2147483647);

    auto doc = test::parseDoc(kComplete);
    auto r = Kyv_ArcsoftRefocus_param_t::parseJson(doc, 0);
    ASSERT_NE(r, nullptr);
    // Flags, integers and atomics are widened to int64_t so that one vector comparison covers
    // them, which means both lists must keep the same order. Three entries are converted texts:
    // "0x1A" gives 26, "012" is read as octal and gives 10, and "4GB" gives 4. The focus entries
    // at 2 and 5 have no key and stay 0.
    EXPECT_EQ((std::vector<int64_t>{r->sensorDegree, r->debugDraw, r->debugDemo, r->frameDump,
                                    r->reprocessDataBlobType, r->depthParam.usePriDataForAux,
                                    r->depthParam.depthEnable, r->depthParam.sensorConfiguration,
                                    r->depthParam.depthMode, r->minHwRevSupportDepth, r->minCaliVerSupportDepth,
                                    r->recCaliVerSupportDepth, r->minRamSizeSupportDualStreamDepth,
                                    r->zslReprocessFixNeeded, r->renderEnable.load(), r->overrideAppSettings,
                                    r->renderType.load(), r->focusBlock[0], r->focusBlock[1], r->focusBlock[2],
                                    r->focusBlock[5], r->boost, r->rotateDepthmap}),
              (std::vector<int64_t>{270, 1, 0, 1, 2, 1, 1, 3, 4, 26, 10, 7, 4, 1, 1, 1, 5, 640, 480, 0, 0, 1, 1}));
    EXPECT_FLOAT_EQ(r->intensity.load(), 0.6f);
    EXPECT_FLOAT_EQ(r->brightness, 1.5f);
    EXPECT_EQ(r->bokehBlurLevelMapping, (std::vector<float>{0.2f, 0.5f, 0.9f}));
    EXPECT_EQ(r->libName, "libarcsoft_refocus.so");
    // These four values have no key in kComplete. With the node enabled, both modes come out as 1
    // and both flags as false.
    EXPECT_FALSE(r->blurLevelOff.load());
    EXPECT_FALSE(r->removeBGinOrg.load());
    EXPECT_EQ(r->userMode.load(), 1);
    EXPECT_EQ(r->activeMode.load(), 1);

    // The depth capture works on a copy of its own.
    Kyv_ArcsoftRefocus_param_t copy(*r);
    // The write goes to the copy after construction, so the source must still report 5 while plain
    // fields such as the sensor degree have come across.
    copy.renderType = 9;
    EXPECT_EQ(copy.sensorDegree, 270);
    EXPECT_TRUE(copy.rotateDepthmap);
    EXPECT_EQ(r->renderType.load(), 5);
}

TEST(Kyv_ArcsoftRefocus_param_t, ParseJson_WhenNumberTextsVary_ConvertsOrKeepsTheDefault) {
    // The memory size needs digits followed directly by upper-case "GB"; a space, lower case or
    // missing digits keep the default. 4294967300 is 2^32 + 4, so a conversion that wrapped to 32
    // bits would wrongly yield 4. The revision text takes its base from the prefix and stops at
    // the first character that does not fit, so "12abc" gives 12. 0x80000000 is one above the
    // int32_t maximum and gives 0.
    const struct {
        const char* key;
        const char* text;
        int32_t value;
    } cases[] = {
            {"min-ram-size-for-zsl-depth", "4GB", 4},
            {"min-ram-size-for-zsl-depth", "4 GB", 2147483647},
            {"min-ram-size-for-zsl-depth", "4gb", 2147483647},
            {"min-ram-size-for-zsl-depth", "GB", 2147483647},
            {"min-ram-size-for-zsl-depth", "", 2147483647},
            {"min-ram-size-for-zsl-depth", "4294967300GB", 2147483647},
            {"min-hw-rev-support-depth", "0x1A", 26},
            {"min-hw-rev-support-depth", "012", 10},
            {"min-hw-rev-support-depth", "", 0},
            {"min-hw-rev-support-depth", "0x80000000", 0},
            {"min-hw-rev-support-depth", "rev2", 0},
            {"min-hw-rev-support-depth", "12abc", 12},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(kComplete);
        // The key must already exist in kComplete, because operator[] on a rapidjson object does
        // not add members. Passing the allocator makes the document keep its own copy of the text.
        doc[c.key].SetString(c.text, doc.GetAllocator());
        auto r = Kyv_ArcsoftRefocus_param_t::parseJson(doc, 0);
        // An unusable number text does not reject the record; the field just falls back to its
        // default.
        ASSERT_NE(r, nullptr) << c.key << "=" << c.text;
        // The key decides which field is compared. Any key other than the memory size is checked
        // against the hardware revision, so a case for a third key needs its own branch here.
        const int32_t value = std::string(c.key) == "min-ram-size-for-zsl-depth" ? r->minRamSizeSupportDualStreamDepth
                                                                                 : r->minHwRevSupportDepth;
        EXPECT_EQ(value, c.value) << c.key << "=" << c.text;
    }
}

TEST(Kyv_ArcsoftRefocus_param_t, ParseJson_WhenNodeFaulty_GivesNoRecordWithItsMessage) {
    const char* kFailed = "KYV_AlgArcsoftRefocusInterface: parseJson: Failed to fully parse JSON node";
    // A node that is disabled or lacks "enable" is refused without an error line, even if other
    // keys are present. Once enabled, a present key of the wrong type refuses the whole record;
    // 90.5 for an integer key is an error and is not rounded.
    const struct {
        const char* json;
        const char* error;  // our error line, null when none
    } cases[] = {
            {R"([true])", "KYV_AlgArcsoftRefocusInterface: parseJson: Object type expected but not found"},
            {R"({"enable": false, "depth-enable": true})", nullptr},
            {R"({"lib-name": "x"})", nullptr},
            {R"({"enable": true, "sensor-degree": 90.5})", kFailed},
            {R"({"enable": true, "lib-name": 3})", kFailed},
            {R"({"enable": true, "rotate-depthmap": "yes"})", kFailed},
    };
    for (const auto& c : cases) {
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(c.json);
        EXPECT_EQ(Kyv_ArcsoftRefocus_param_t::parseJson(doc, 0), nullptr) << c.json;
        size_t ours = 0;
        // rfind with position 0 matches only at the start of the line, and the bool adds 0 or 1.
        // Error lines under other tags are therefore not counted.
        for (const auto& line : log.lines()) ours += line.rfind("KYV_AlgArcsoftRefocusInterface:", 0) == 0;
        EXPECT_EQ(ours, c.error != nullptr ? 1u : 0u) << c.json;
        if (c.error != nullptr) {
            EXPECT_EQ(log.count(c.error), 1u) << c.json;
        }
    }
    // "enable" alone is enough for a record; keys that are absent leave their defaults.
    auto bare = test::parseDoc(R"({"enable": true})");
    auto r = Kyv_ArcsoftRefocus_param_t::parseJson(bare, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->renderType.load(), 0);
    EXPECT_TRUE(r->libName.empty());
}

TEST(Kyv_ArcsoftRefocus_param_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    // The second argument of parseJson picks the array entry. The number-text conversion also
    // applies to the picked entry, so imager 1 turns "8GB" into 8.
    auto doc = test::parseDoc(R"({"enable": true, "sensor-degree": [90, 270], "lib-name": ["liba.so", "libb.so"],
        "min-ram-size-for-zsl-depth": ["4GB", "8GB"]})");
    auto first = Kyv_ArcsoftRefocus_param_t::parseJson(doc, 0);
    auto second = Kyv_ArcsoftRefocus_param_t::parseJson(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->sensorDegree, 90);
    EXPECT_EQ(second->sensorDegree, 270);
    EXPECT_EQ(first->libName, "liba.so");
    EXPECT_EQ(second->libName, "libb.so");
    EXPECT_EQ(first->minRamSizeSupportDualStreamDepth, 4);
    EXPECT_EQ(second->minRamSizeSupportDualStreamDepth, 8);
}

TEST(Kyv_ArcsoftRefocus_param_t, SetCapabilities_WhenEnabled_PublishesTheDepthLimits) {
    auto doc = test::parseDoc(kComplete);
    auto r = Kyv_ArcsoftRefocus_param_t::parseJson(doc, 0);
    ASSERT_NE(r, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    r->setCapabilities(caps);
    // Pairs of capability id and its single value. Ids 24, 25 and 26 show the converted texts
    // "0x1A", "012" and "7" as 26, 10 and 7.
    const std::pair<int32_t, int32_t> expected[] = {{23, 1}, {24, 26}, {25, 10}, {26, 7},
                                                    {27, 0}, {28, 4}, {29, 1}};
    for (const auto& [id, value] : expected) {
        // The assertion ends the test on a missing capability, since the next line dereferences
        // the pointer.
        ASSERT_NE(caps->getIntArrCaps(id), nullptr) << id;
        EXPECT_EQ(*caps->getIntArrCaps(id), (std::vector<int32_t>{value})) << id;
    }
    // A default record is not enabled and must publish nothing; id 23 stands for the whole set
    // here.
    Kyv_ArcsoftRefocus_param_t disabled;
    auto none = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(none);
    EXPECT_EQ(none->getIntArrCaps(23), nullptr);
}

TEST(Kyv_ArcsoftRefocus_param_t, GetRenderIntensity_WhenLevelVaries_SharesTheFirstEntryForLevelsZeroAndOne) {
    Kyv_ArcsoftRefocus_param_t r;
    r.bokehBlurLevelMapping = {0.2f, 0.5f, 0.9f};
    // From level 1 upwards the entry is level - 1, capped at the last one: level 2 reads index 1
    // and gives 0.5, while level 7 is past the three entries and gives 0.9. Negative levels also
    // give the last entry, but only -1 of the two tried raises the off flag.
    const struct {
        int32_t level;
        float intensity;
        bool off;
    } cases[] = {{0, 0.2f, false}, {1, 0.2f, false}, {2, 0.5f, false}, {3, 0.9f, false},
                 {7, 0.9f, false}, {-1, 0.9f, true}, {-7, 0.9f, false}};
    // The cases share one record, so their order matters: -7 follows -1 and shows that the off
    // flag is cleared again. Starting from -5 proves that the call wrote the intensity.
    for (const auto& c : cases) {
        float intensity = -5.0f;
        EXPECT_EQ(r.getRenderIntensity(c.level, intensity), 0) << c.level;
        EXPECT_EQ(intensity, c.intensity) << c.level;
        EXPECT_EQ(r.blurLevelOff.load(), c.off) << c.level;
    }
    // With an empty mapping the call returns 8, yet it still overwrites the output with 0.
    Kyv_ArcsoftRefocus_param_t empty;
    test::LogCollector log(ANDROID_LOG_ERROR);
    float intensity = -5.0f;
    EXPECT_EQ(empty.getRenderIntensity(2, intensity), 8);
    EXPECT_EQ(intensity, 0.0f);
    EXPECT_EQ(log.count("KYV_AlgArcsoftRefocusInterface: getRenderIntensity: empty LUT for blur render intensity"),
              1u);
}

TEST(Kyv_ArcsoftRefocus_param_t, ParseJson_WhenDumpBitSet_LogsFiveLines) {
    auto doc = test::parseDoc(kComplete);
    test::LogCollector log;
    {
        // The mask object lives for the inner block only, so the parse runs under it and the
        // counting below does not.
        test::ScopedDebugMask mask(0x200000);
        ASSERT_NE(Kyv_ArcsoftRefocus_param_t::parseJson(doc, 0), nullptr);
    }
    size_t dumpLines = 0;
    for (const auto& line : log.lines()) {
        dumpLines += line.rfind("KYV_AlgArcsoftRefocusInterface: DEBUG_logInfo: ", 0) == 0;
    }
    EXPECT_EQ(dumpLines, 5u);
    // The hardware revision is printed in hexadecimal without a prefix, so 26 appears as 1a.
    EXPECT_EQ(log.count("KYV_AlgArcsoftRefocusInterface: DEBUG_logInfo: Kyv_ArcsoftRefocus_param_t: json enable=1, "
                        "minHwRevSupportDepth=1a, minRamSizeSupportDualStreamDepth=4GB, debugDraw=1, debugDemo=0 "
                        "frameDump=1"),
              1u);
}

}  // namespace
}  // namespace kyv
