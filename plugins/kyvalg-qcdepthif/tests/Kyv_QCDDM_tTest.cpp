// Tests of the depth-map configuration: keys, number texts, failures, per-imager values, capabilities, blur levels.
#include "Kyv_QCDDM_t.h"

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

// Shared input holding a value for each key that the complete-record test reads back. The three
// version texts cover three notations: "0x1A" is hexadecimal 26, "012" is octal 10 and "7" is
// plain decimal. The capability and log tests reuse these values, so a change here also changes
// their expected tables.
constexpr const char* kComplete = R"({"enable": true, "debugDraw": true, "debugDemo": false, "frameDump": true,
    "reprocess-data-blob-type": 2, "depth-usePriDataForAux": true, "depth-enable": true,
    "depth-sensorConfiguration": 3, "depth-mode": 4, "min-hw-rev-support-depth": "0x1A",
    "min-cali-ver-support-depth": "012", "rec-cali-ver-support-depth": "7", "min-ram-size-for-zsl-depth": "3GB",
    "zsl-reprocess-fix-needed": true, "render-enable": true, "render-override-app": true,
    "render-effect-debug": 5, "render-focusPoint-x-debug": 640, "render-focusPoint-y-debug": 480,
    "render-intensity-debug": 0.6, "render-brightness": 1.5, "bokeh-blur-level-mapping": [0.2, 0.5, 0.9],
    "thread-priority-boost": true})";

// Replaces one value of the complete input by a text and parses the result for imager 0. The key
// must already be in kComplete, because RapidJSON's operator[] asserts on a missing member. The
// text is copied with the document's allocator, and the document dies on return, so a record may
// not point into it.
std::shared_ptr<Kyv_QCDDM_t> parseWith(const char* key, const char* text) {
    auto doc = test::parseDoc(kComplete);
    doc[key].SetString(text, doc.GetAllocator());
    return Kyv_QCDDM_t::parseJson(doc, 0);
}

TEST(Kyv_QCDDM_t, ParseJson_WhenComplete_ReadsEveryKeyIntoItsField) {
    // A record that was never parsed shows the constructor's defaults, apart from anything the
    // parser sets.
    Kyv_QCDDM_t fresh;
    EXPECT_EQ(fresh.algorithmId, KYV_ALGO_DDM);
    EXPECT_EQ(fresh.minRamSizeSupportDualStreamDepth, 2147483647);

    auto doc = test::parseDoc(kComplete);
    auto r = Kyv_QCDDM_t::parseJson(doc, 0);
    ASSERT_NE(r, nullptr);
    // Flags and numbers are widened to int64_t so that a single comparison covers them all, and a
    // mismatch prints both lists. The order of the two lists must stay in step. Of the focus block
    // only entries 0 and 1 come from keys (640 and 480); entries 2 and 5 must still be 0.
    EXPECT_EQ((std::vector<int64_t>{r->debugDraw, r->debugDemo, r->frameDump, r->reprocessDataBlobType,
                                    r->depthParam.usePriDataForAux, r->depthParam.depthEnable,
                                    r->depthParam.sensorConfiguration, r->depthParam.depthMode,
                                    r->minHwRevSupportDepth, r->minCaliVerSupportDepth, r->recCaliVerSupportDepth,
                                    r->minRamSizeSupportDualStreamDepth, r->zslReprocessFixNeeded,
                                    r->renderEnable.load(), r->overrideAppSettings, r->renderType.load(),
                                    r->focusBlock[0], r->focusBlock[1], r->focusBlock[2], r->focusBlock[5], r->boost}),
              (std::vector<int64_t>{1, 0, 1, 2, 1, 1, 3, 4, 26, 10, 7, 3, 1, 1, 1, 5, 640, 480, 0, 0, 1}));
    EXPECT_FLOAT_EQ(r->intensity.load(), 0.6f);
    EXPECT_FLOAT_EQ(r->brightness, 1.5f);
    // Vector equality is exact, so each JSON number must narrow to the same float as its literal,
    // for instance 0.2 to 0.2f.
    EXPECT_EQ(r->bokehBlurLevelMapping, (std::vector<float>{0.2f, 0.5f, 0.9f}));
    EXPECT_FALSE(r->blurLevelOff.load());
    EXPECT_FALSE(r->removeBGinOrg.load());
    EXPECT_EQ(r->userMode.load(), 1);
    EXPECT_EQ(r->activeMode.load(), 1);
}

// Two number grammars are pinned here. The RAM text must match as a whole and is decimal, so
// "012GB" is 12, and a space, a sign, lower case or a trailing letter leaves the default. The
// three version texts honour the base prefix and stop at the first foreign character: "012" is 10
// and "12abc" is 12. An empty text or a number beyond 32 bits gives 0 there, whereas an oversized
// RAM text gives 2147483647.
TEST(Kyv_QCDDM_t, ParseJson_WhenNumberTextsVary_ConvertsOrKeepsTheDefault) {
    const struct {
        const char* key;
        const char* text;
        int32_t value;
    } cases[] = {
            {"min-ram-size-for-zsl-depth", "3GB", 3},
            {"min-ram-size-for-zsl-depth", "012GB", 12},
            {"min-ram-size-for-zsl-depth", "3 GB", 2147483647},
            {"min-ram-size-for-zsl-depth", "3gb", 2147483647},
            {"min-ram-size-for-zsl-depth", "GB", 2147483647},
            {"min-ram-size-for-zsl-depth", "3GBs", 2147483647},
            {"min-ram-size-for-zsl-depth", "-3GB", 2147483647},
            {"min-ram-size-for-zsl-depth", "2147483647GB", 2147483647},
            {"min-ram-size-for-zsl-depth", "2147483648GB", 2147483647},
            {"min-ram-size-for-zsl-depth", "99999999999999999999GB", 2147483647},
            {"min-hw-rev-support-depth", "0x1A", 26},
            {"min-hw-rev-support-depth", "012", 10},
            {"min-hw-rev-support-depth", "", 0},
            {"min-hw-rev-support-depth", "-5", -5},
            {"min-hw-rev-support-depth", "0x1ffffffff", 0},
            {"min-hw-rev-support-depth", "12abc", 12},
            {"min-cali-ver-support-depth", "0X10", 16},
            {"rec-cali-ver-support-depth", "99999999999", 0},
    };
    for (const auto& c : cases) {
        auto r = parseWith(c.key, c.text);
        // A fatal check, since the record is dereferenced next.
        ASSERT_NE(r, nullptr) << c.key << "=" << c.text;
        // Maps the row's key to the field it fills. The last branch takes whatever is left, so a
        // row with a new key needs its own branch here.
        const int32_t value = std::string(c.key) == "min-ram-size-for-zsl-depth" ? r->minRamSizeSupportDualStreamDepth
                              : std::string(c.key) == "min-hw-rev-support-depth" ? r->minHwRevSupportDepth
                              : std::string(c.key) == "min-cali-ver-support-depth" ? r->minCaliVerSupportDepth
                                                                                   : r->recCaliVerSupportDepth;
        EXPECT_EQ(value, c.value) << c.key << "=" << c.text;
    }
}

// Each row is one way to get no record. A disabled or absent "enable" must stay silent, while a
// root that is not an object and a mistyped key each log their own message.
TEST(Kyv_QCDDM_t, ParseJson_WhenNodeFaulty_GivesNoRecordWithItsMessage) {
    const char* kFailed = "KYV_AlgQDDMInterface: parseJson: Failed to fully parse JSON node";
    const struct {
        const char* json;
        const char* error;  // our error line, null when none
    } cases[] = {
            {R"("depth")", "KYV_AlgQDDMInterface: parseJson: Object type expected but not found"},
            {R"({"enable": false, "depth-enable": true})", nullptr},
            {R"({"depth-enable": true})", nullptr},
            {R"({"enable": true, "depth-mode": "4"})", kFailed},
            {R"({"enable": true, "min-ram-size-for-zsl-depth": 3})", kFailed},
            {R"({"enable": true, "bokeh-blur-level-mapping": ["a"]})", kFailed},
            {R"({"enable": true, "thread-priority-boost": 1})", kFailed},
    };
    for (const auto& c : cases) {
        // A new collector for each row keeps the lines of earlier rows out of the counts.
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(c.json);
        EXPECT_EQ(Kyv_QCDDM_t::parseJson(doc, 0), nullptr) << c.json;
        size_t ours = 0;
        // rfind with position 0 is a starts-with test, and its result adds 0 or 1. Lines under
        // other tags are not counted.
        for (const auto& line : log.lines()) ours += line.rfind("KYV_AlgQDDMInterface:", 0) == 0;
        // The total comes first and the exact text second: together they prove that the expected
        // line is the only one under this tag.
        EXPECT_EQ(ours, c.error != nullptr ? 1u : 0u) << c.json;
        if (c.error != nullptr) {
            EXPECT_EQ(log.count(c.error), 1u) << c.json;
        }
    }
    // A failure before the RAM text keeps the default whatever the text says.
    auto doc = test::parseDoc(R"({"enable": true, "depth-mode": "4", "min-ram-size-for-zsl-depth": "3GB"})");
    EXPECT_EQ(Kyv_QCDDM_t::parseJson(doc, 0), nullptr);
}

// "enable" is the only key a record needs. Depth and render have switches of their own, which stay
// off until their keys are given.
TEST(Kyv_QCDDM_t, ParseJson_WhenOnlyEnabled_GivesRecordWithDefaults) {
    auto doc = test::parseDoc(R"({"enable": true})");
    auto r = Kyv_QCDDM_t::parseJson(doc, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->depthParam.depthEnable);
    EXPECT_FALSE(r->renderEnable.load());
    EXPECT_EQ(r->renderType.load(), 0);
    EXPECT_EQ(r->minRamSizeSupportDualStreamDepth, 2147483647);
    EXPECT_TRUE(r->bokehBlurLevelMapping.empty());
}

// An array holds one value per imager, and the sensor index picks the entry. The blur table is
// itself an array, so its per-imager form is nested: index 1 takes the whole inner list of three,
// not the second number.
TEST(Kyv_QCDDM_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(R"({"enable": [true, true], "depth-mode": [1, 2], "min-ram-size-for-zsl-depth": ["3GB", "6GB"],
        "bokeh-blur-level-mapping": [[0.1, 0.2], [0.3, 0.4, 0.5]]})");
    auto first = Kyv_QCDDM_t::parseJson(doc, 0);
    auto second = Kyv_QCDDM_t::parseJson(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->depthParam.depthMode, 1);
    EXPECT_EQ(second->depthParam.depthMode, 2);
    EXPECT_EQ(first->minRamSizeSupportDualStreamDepth, 3);
    EXPECT_EQ(second->minRamSizeSupportDualStreamDepth, 6);
    EXPECT_EQ(second->bokehBlurLevelMapping, (std::vector<float>{0.3f, 0.4f, 0.5f}));
    // Index 2 lies past the two entries of each array, so there is no record.
    EXPECT_EQ(Kyv_QCDDM_t::parseJson(doc, 2), nullptr);
}

TEST(Kyv_QCDDM_t, SetCapabilities_WhenEnabled_PublishesTheDepthLimits) {
    auto doc = test::parseDoc(kComplete);
    auto r = Kyv_QCDDM_t::parseJson(doc, 0);
    ASSERT_NE(r, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    r->setCapabilities(caps);
    // The values follow from kComplete: 26, 10 and 7 are the converted version texts, 3 is the
    // number in "3GB", and 1 under 29 is the reprocess flag.
    const std::pair<int32_t, int32_t> expected[] = {{23, 1}, {24, 26}, {25, 10}, {26, 7},
                                                    {27, -1}, {28, 3}, {29, 1}};
    for (const auto& [id, value] : expected) {
        // Fatal, because the next line dereferences the list.
        ASSERT_NE(caps->getIntArrCaps(id), nullptr) << id;
        EXPECT_EQ(*caps->getIntArrCaps(id), (std::vector<int32_t>{value})) << id;
    }
    // A default record is not enabled and must publish nothing, so looking up 23 gives null.
    Kyv_QCDDM_t disabled;
    auto none = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(none);
    EXPECT_EQ(none->getIntArrCaps(23), nullptr);
}

// With three entries, levels 0 to 2 pick their own entry, and 3, 7 and the negative levels pick
// the last, 0.9. All rows share one record, so the -2 row after the -1 row also shows that the off
// flag is cleared again.
TEST(Kyv_QCDDM_t, GetRenderIntensity_WhenLevelVaries_CountsLevelsFromZero) {
    Kyv_QCDDM_t r;
    r.bokehBlurLevelMapping = {0.2f, 0.5f, 0.9f};
    const struct {
        int32_t level;
        float intensity;
        bool off;
    } cases[] = {{0, 0.2f, false}, {1, 0.5f, false}, {2, 0.9f, false}, {3, 0.9f, false},
                 {7, 0.9f, false}, {-1, 0.9f, true}, {-2, 0.9f, false}};
    for (const auto& c : cases) {
        // -5 is not in the table, so an output left unwritten would show.
        float intensity = -5.0f;
        EXPECT_EQ(r.getRenderIntensity(c.level, intensity), 0) << c.level;
        EXPECT_EQ(intensity, c.intensity) << c.level;
        EXPECT_EQ(r.blurLevelOff.load(), c.off) << c.level;
    }
    // Level -1 on an empty table shows that the flag is still updated when the call fails with 8,
    // and that the output is overwritten with 0.
    Kyv_QCDDM_t empty;
    test::LogCollector log(ANDROID_LOG_ERROR);
    float intensity = -5.0f;
    EXPECT_EQ(empty.getRenderIntensity(-1, intensity), 8);
    EXPECT_EQ(intensity, 0.0f);
    EXPECT_TRUE(empty.blurLevelOff.load());
    EXPECT_EQ(log.count("KYV_AlgQDDMInterface: getRenderIntensity: empty LUT for blur render intensity"), 1u);
}

TEST(Kyv_QCDDM_t, ParseJson_WhenDumpBitSet_LogsSixLines) {
    auto doc = test::parseDoc(kComplete);
    test::LogCollector log;
    {
        // The mask is in force only during the parse, so the dump must come from parseJson itself.
        // The collector lives in the outer scope and keeps the lines for the checks below.
        test::ScopedDebugMask mask(0x200000);
        ASSERT_NE(Kyv_QCDDM_t::parseJson(doc, 0), nullptr);
    }
    // Adjacent literals join, so this is six lines. The hardware revision is printed in
    // hexadecimal, 1a for 26. The focal length stays 0.00 because no key sets it.
    const char* lines[] = {
            "KYV_AlgQDDMInterface: DEBUG_logInfo: Kyv_QCDDM_t: json enable=1, minHwRevSupportDepth=1a, "
            "minRamSizeSupportDualStreamDepth=3GB, debugDraw=1, debugDemo=0 frameDump=1",
            "KYV_AlgQDDMInterface: DEBUG_logInfo: Kyv_QCDDM_t: json depth params: enabled=1, sensorConfiguration=3, "
            "focalLengthPrimaryCamera=0.00",
            "KYV_AlgQDDMInterface: DEBUG_logInfo: Kyv_QCDDM_t: depth params: scaleCropRotationDataPrimaryCamera =\n",
            "KYV_AlgQDDMInterface: DEBUG_logInfo: Kyv_QCDDM_t: depth params: scaleCropRotationDataAuxiliaryCamera =\n",
            "KYV_AlgQDDMInterface: DEBUG_logInfo: Kyv_QCDDM_t: depth params: otpCalibration =\n",
            "KYV_AlgQDDMInterface: DEBUG_logInfo: Kyv_QCDDM_t: json render params: enabled=1 overrideAppSettings=1 "
            "renderType=5, intensity=0.60, focus(640,480) removeBGinOrg 0",
    };
    for (const char* line : lines) EXPECT_EQ(log.count(line), 1u) << line;
}

}  // namespace
}  // namespace kyv
