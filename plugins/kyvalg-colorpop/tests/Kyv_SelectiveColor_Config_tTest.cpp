// Tests of the selective-colour configuration: parsing, per-imager values, capabilities, run-time updates.
#include "Kyv_SelectiveColor_Config_t.h"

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

// Follows the configuration from a JSON node through the parsed record to the published
// capabilities, and then through the updates made at run time. Tests of normal behaviour parse
// this complete node and look at the record, the capabilities or the log; others use faulty nodes
// or nodes with one value per imager. A node that is faulty or not enabled gives no record, so the
// tests assert the pointer before using it.
constexpr const char* kComplete =
        R"({"enable": true, "preview-enable": true, "snapshot-enable": false, "replace": true, "max-fps": 30})";

TEST(Kyv_SelectiveColor_Config_t, ParseJson_WhenComplete_ReadsKeysForTheGivenId) {
    auto doc = test::parseDoc(kComplete);
    for (Kyv_algorithms_e id : {KYV_ALGO_SELECTIVE_COLOR, KYV_ALGO_SELECTIVE_COLOR_PREVIEW}) {
        auto record = Kyv_SelectiveColor_Config_t::parseJson(doc, 0, id);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->algorithmId, id);
        EXPECT_TRUE(record->enable);
        EXPECT_TRUE(record->previewEnable);
        EXPECT_FALSE(record->snapshotEnable);
        EXPECT_TRUE(record->replace);
        EXPECT_EQ(record->maxFps, 30);
        // The node has no keys for the values from here on; they are what a freshly parsed record
        // starts with.
        EXPECT_EQ(record->activeMode.load(), 1);
        EXPECT_EQ(record->userMode.load(), 0);
        EXPECT_TRUE(record->needCheckUserMode);
        EXPECT_EQ(record->threshold.load(), 0.0f);
    }
}

// Two kinds of refusal give the same null result. A node whose enable is false or absent is
// dropped without an error, whereas a node of the wrong type, a missing key or a value of the
// wrong type in an enabled node logs one line.
TEST(Kyv_SelectiveColor_Config_t, ParseJson_WhenNodeFaulty_GivesNoRecordWithItsMessage) {
    const struct {
        const char* json;
        const char* error;  // our error line, null when none
    } cases[] = {
            {R"("selective")", "Kyv_SelectiveColor_Config_t: parseJson: Object type expected but not found"},
            {R"({"enable": false, "preview-enable": true, "snapshot-enable": false, "replace": true, "max-fps": 30})",
             nullptr},
            {R"({"preview-enable": true, "snapshot-enable": false, "replace": true, "max-fps": 30})", nullptr},
            {R"({"enable": true, "preview-enable": true, "snapshot-enable": false, "replace": true})",
             "Kyv_SelectiveColor_Config_t: parseJson: Failed to fully parse JSON node"},
            {R"({"enable": true, "preview-enable": 1, "snapshot-enable": false, "replace": true, "max-fps": 30})",
             "Kyv_SelectiveColor_Config_t: parseJson: Failed to fully parse JSON node"},
    };
    for (const auto& c : cases) {
        // Created anew for each case, so that the counts start from zero.
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(c.json);
        EXPECT_EQ(Kyv_SelectiveColor_Config_t::parseJson(doc, 0, KYV_ALGO_SELECTIVE_COLOR), nullptr) << c.json;
        size_t ours = 0;
        // Each comparison adds 0 or 1. Counting every line with the record's prefix catches a
        // second, unexpected error that the search for one exact message would miss.
        for (const auto& line : log.lines()) ours += line.rfind("Kyv_SelectiveColor_Config_t:", 0) == 0;
        EXPECT_EQ(ours, c.error != nullptr ? 1u : 0u) << c.json;
        if (c.error != nullptr) {
            EXPECT_EQ(log.count(c.error), 1u) << c.json;
        }
    }
}

// An array is indexed by the imager number given to parseJson, while a plain value such as replace
// applies to whichever imager is asked for. Imager 0 gets 24 frames per second and imager 1 gets
// 60.
TEST(Kyv_SelectiveColor_Config_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(R"({"enable": [true, true, false], "preview-enable": [false, true, true],
                        "snapshot-enable": false, "replace": false, "max-fps": [24, 60, 30]})");
    auto first = Kyv_SelectiveColor_Config_t::parseJson(doc, 0, KYV_ALGO_SELECTIVE_COLOR);
    auto second = Kyv_SelectiveColor_Config_t::parseJson(doc, 1, KYV_ALGO_SELECTIVE_COLOR);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(first->previewEnable);
    EXPECT_EQ(first->maxFps, 24);
    EXPECT_TRUE(second->previewEnable);
    EXPECT_EQ(second->maxFps, 60);
    // The third enable entry is false, so this imager gets no record although its other values are
    // valid.
    EXPECT_EQ(Kyv_SelectiveColor_Config_t::parseJson(doc, 2, KYV_ALGO_SELECTIVE_COLOR), nullptr);
}

TEST(Kyv_SelectiveColor_Config_t, SetCapabilities_WhenEnabled_PublishesModesAndFrameRate) {
    auto doc = test::parseDoc(kComplete);
    auto record = Kyv_SelectiveColor_Config_t::parseJson(doc, 0, KYV_ALGO_SELECTIVE_COLOR);
    ASSERT_NE(record, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // Asserted first, because the comparisons below dereference both results.
    ASSERT_NE(caps->getIntArrCaps(7), nullptr);
    ASSERT_NE(caps->getIntArrCaps(33), nullptr);
    EXPECT_EQ(*caps->getIntArrCaps(7), (std::vector<int32_t>{0, 1}));
    // The single entry is the max-fps value of the parsed node.
    EXPECT_EQ(*caps->getIntArrCaps(33), (std::vector<int32_t>{30}));

    // A default-constructed record is not enabled and must publish nothing.
    Kyv_SelectiveColor_Config_t disabled;
    auto none = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(none);
    EXPECT_EQ(none->getIntArrCaps(7), nullptr);
}

TEST(Kyv_SelectiveColor_Config_t, UpdateSelectiveColorSelection_WhenColourGiven_StoresNormalisedBt601) {
    auto doc = test::parseDoc(kComplete);
    auto record = Kyv_SelectiveColor_Config_t::parseJson(doc, 0, KYV_ALGO_SELECTIVE_COLOR);
    ASSERT_NE(record, nullptr);
    const struct {
        int r, g, b;
        float luma, cr, cb;
    } colours[] = {
            {255, 0, 0, 0.29257f, 0.99975f, 0.33152f},
            {128, 128, 128, 0.5f * 128 * (0.257f + 0.504f + 0.098f) / 112, 0.5f, 0.5f},
            {0, 0, 0, 0.0f, 0.5f, 0.5f},
    };
    for (const auto& c : colours) {
        record->updateSelectiveColorSelection(c.r, c.g, c.b);
        EXPECT_NEAR(record->lumaSelection.load(), c.luma, 1e-5) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(record->redDifferenceSelection.load(), c.cr, 1e-5) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(record->blueDifferenceSelection.load(), c.cb, 1e-5) << c.r << "," << c.g << "," << c.b;
    }
    // A grey has no chroma: exactly the neutral value.
    record->updateSelectiveColorSelection(128, 128, 128);
    // Compared exactly, unlike the table above: the coefficients must cancel for equal r, g and b
    // without leaving a rounding remainder.
    EXPECT_EQ(record->redDifferenceSelection.load(), 0.5f);
    EXPECT_EQ(record->blueDifferenceSelection.load(), 0.5f);
}

// Sends the same three updates to an enabled and a disabled record; only the enabled one may take
// them. Code that sets up a record by hand must therefore enable it before updating it.
TEST(Kyv_SelectiveColor_Config_t, Updates_WhenRecordDisabled_LeaveItUnchanged) {
    auto doc = test::parseDoc(kComplete);
    auto enabled = Kyv_SelectiveColor_Config_t::parseJson(doc, 0, KYV_ALGO_SELECTIVE_COLOR_PREVIEW);
    ASSERT_NE(enabled, nullptr);
    Kyv_SelectiveColor_Config_t disabled(KYV_ALGO_SELECTIVE_COLOR_PREVIEW);
    const Kyv_SelectiveColor_Config_t* records[] = {enabled.get(), &disabled};
    // The updates are called through pointers to const, so holders of a read-only record can still
    // change these run-time values.
    for (const Kyv_SelectiveColor_Config_t* record : records) {
        record->updateSelectiveColorParams(KYV_MODE_AUTO);
        record->updateSelectiveColorThreshold(0.25f);
        record->updateSelectiveColorSelection(255, 0, 0);
    }
    EXPECT_EQ(enabled->userMode.load(), KYV_MODE_AUTO);
    EXPECT_EQ(enabled->threshold.load(), 0.25f);
    EXPECT_GT(enabled->redDifferenceSelection.load(), 0.99f);
    EXPECT_EQ(disabled.userMode.load(), 0);
    EXPECT_EQ(disabled.threshold.load(), 0.0f);
    // Still the initial 0, not the neutral 0.5 that an accepted grey would have stored.
    EXPECT_EQ(disabled.redDifferenceSelection.load(), 0.0f);

    // A copy (the preview record made from the capture one) changes on its own.
    Kyv_SelectiveColor_Config_t copy(*enabled);
    copy.updateSelectiveColorThreshold(0.75f);
    EXPECT_EQ(copy.threshold.load(), 0.75f);
    // The copy took 0.75 while its source keeps 0.25, so the two share no state.
    EXPECT_EQ(enabled->threshold.load(), 0.25f);
}

TEST(Kyv_SelectiveColor_Config_t, ParseJson_WhenDumpBitSet_LogsTheSwitches) {
    auto doc = test::parseDoc(kComplete);
    // Declared outside the inner scope, so the lines can still be read after the debug mask has
    // gone.
    test::LogCollector log;
    {
        // The switches are logged during parsing, so the mask has to be in place before parseJson
        // is called.
        test::ScopedDebugMask mask(0x200000);
        ASSERT_NE(Kyv_SelectiveColor_Config_t::parseJson(doc, 0, KYV_ALGO_SELECTIVE_COLOR), nullptr);
    }
    // Booleans appear as 1 and 0; the values match the complete node, where only snapshot-enable
    // is false.
    EXPECT_EQ(log.count("Kyv_SelectiveColor_Config_t: DEBUG_logInfo: enable:1, previewEnable:1, "
                        "snapshotEnable:0, replace:1"),
              1u);
}

}  // namespace
}  // namespace kyv
