// Tests of the relighting configuration: keys, light types, run-time settings shared between threads, copies.
#include "Kyv_Relighting_Config_t.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// Exercises the relighting record from JSON text to run-time use. The parsing tests feed small
// documents to parseJson and look at the record, or at the error lines when there is none. The
// others call the const setters directly, from a second thread in one case, and check that reads
// stay whole and that a copy goes its own way. This complete section is shared by the tests that
// need every key present.
constexpr const char* kComplete = R"({"enable": true, "face-size-threshold": 2.5, "lux-threshold": 40,
    "light-type": "stage", "capture-model-path": "/m/capture.bin", "preview-model-path": "/m/preview.bin",
    "relight-model-path": "/m/relight.bin", "cache-path": "/cache"})";

TEST(Kyv_Relighting_Config_t, ParseJson_WhenComplete_ReadsKeysForTheGivenId) {
    auto doc = test::parseDoc(kComplete);
    auto r = Kyv_Relighting_Config_t::parseJson(doc, 0, KYV_ALGO_RELIGHTING);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->algorithmId, KYV_ALGO_RELIGHTING);
    EXPECT_FLOAT_EQ(r->faceSizeThreshold, 2.5f);
    EXPECT_FLOAT_EQ(r->luxThreshold, 40.0f);
    EXPECT_EQ(r->getRelightingType(), "stage");
    EXPECT_EQ(r->currentLightType(), MG_HUM_LIGHT_TYPE_STAGE);
    const auto files = r->getFiles();
    EXPECT_EQ(files.captureModelPath, "/m/capture.bin");
    EXPECT_EQ(files.previewModelPath, "/m/preview.bin");
    EXPECT_EQ(files.relightModelPath, "/m/relight.bin");
    EXPECT_EQ(files.cachePath, "/cache");
    // JSON can give only paths; descriptors stay at -1 until setModelFds is called.
    EXPECT_EQ(files.captureModel.fd, -1);
    // An enabled section starts with the active mode on but the user mode off, until
    // updateRelightingParams changes it.
    EXPECT_EQ(r->activeMode.load(), 1);
    EXPECT_EQ(r->userMode.load(), 0);
    EXPECT_TRUE(r->needCheckUserMode);

    // Only the required keys: the optional ones fall back to light type none and empty paths. The
    // id comes from the caller, not from the JSON.
    auto minimal = test::parseDoc(R"({"enable": true, "face-size-threshold": 1, "lux-threshold": 0})");
    auto preview = Kyv_Relighting_Config_t::parseJson(minimal, 0, KYV_ALGO_RELIGHTING_PREVIEW);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->algorithmId, KYV_ALGO_RELIGHTING_PREVIEW);
    EXPECT_EQ(preview->currentLightType(), MG_HUM_LIGHT_TYPE_NONE);
    EXPECT_TRUE(preview->getFiles().cachePath.empty());
}

// Separates the two ways of getting no record: a section that is not enabled gives no error line
// of ours, and a faulty one gives exactly one. The row with the list [1, 2] and imager 2 asks for
// an entry past the end of the list.
TEST(Kyv_Relighting_Config_t, ParseJson_WhenSectionFaulty_GivesNoRecordWithItsMessage) {
    const char* kFailed = "Kyv_Relighting_Config_t: parseJson: Failed to fully parse JSON node";
    const struct {
        const char* json;
        int32_t sensorIndex;
        const char* error;  // our error line, null when none
    } cases[] = {
            {R"(1)", 0, "Kyv_Relighting_Config_t: parseJson: Object type expected but not found"},
            {R"({"enable": false, "face-size-threshold": 1, "lux-threshold": 0})", 0, nullptr},
            {R"({"face-size-threshold": 1, "lux-threshold": 0})", 0, nullptr},
            {R"({"enable": true, "lux-threshold": 0})", 0, kFailed},
            {R"({"enable": true, "face-size-threshold": 1, "lux-threshold": "dark"})", 0, kFailed},
            {R"({"enable": true, "face-size-threshold": 1, "lux-threshold": 0, "cache-path": 5})", 0, kFailed},
            {R"({"enable": true, "face-size-threshold": [1, 2], "lux-threshold": 0})", 2, kFailed},
            {R"({"enable": true, "face-size-threshold": 1, "lux-threshold": 0, "light-type": "neon"})", 0,
             "Kyv_Relighting_Config_t: parseJson: light-type \"neon\", face-size-threshold 1.000000 or "
             "lux-threshold 0.000000 out of range"},
            {R"({"enable": true, "face-size-threshold": 120, "lux-threshold": 0})", 0,
             "Kyv_Relighting_Config_t: parseJson: light-type \"none\", face-size-threshold 120.000000 or "
             "lux-threshold 0.000000 out of range"},
    };
    for (const auto& c : cases) {
        // Created afresh for each case and before parsing, so the counts cover this case alone.
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(c.json);
        EXPECT_EQ(Kyv_Relighting_Config_t::parseJson(doc, c.sensorIndex, KYV_ALGO_RELIGHTING), nullptr) << c.json;
        size_t ours = 0;
        // Adds one for each line that begins with our tag; lines logged under other tags do not
        // count.
        for (const auto& line : log.lines()) ours += line.rfind("Kyv_Relighting_Config_t:", 0) == 0;
        EXPECT_EQ(ours, c.error != nullptr ? 1u : 0u) << c.json;
        if (c.error != nullptr) {
            EXPECT_EQ(log.count(c.error), 1u) << c.json;
        }
    }
}

// A plain value may stand beside lists: lux 10 serves both imagers, while the threshold and light
// type are picked by index.
TEST(Kyv_Relighting_Config_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(R"({"enable": true, "face-size-threshold": [1.5, 3.5], "lux-threshold": 10,
        "light-type": ["soft", "split"]})");
    auto first = Kyv_Relighting_Config_t::parseJson(doc, 0, KYV_ALGO_RELIGHTING);
    auto second = Kyv_Relighting_Config_t::parseJson(doc, 1, KYV_ALGO_RELIGHTING);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(first->faceSizeThreshold, 1.5f);
    EXPECT_FLOAT_EQ(second->faceSizeThreshold, 3.5f);
    EXPECT_EQ(first->currentLightType(), MG_HUM_LIGHT_TYPE_SOFT);
    EXPECT_EQ(second->currentLightType(), MG_HUM_LIGHT_TYPE_SPLIT);
}

// The last two names are not in the table: they light as none, yet the getter returns them
// unchanged. The record is const and not enabled, and neither stops the light type from being set.
TEST(Kyv_Relighting_Config_t, CurrentLightType_WhenTypeNamed_MapsEveryName) {
    const struct {
        const char* name;
        MGHUMLightType type;
    } types[] = {{"none", MG_HUM_LIGHT_TYPE_NONE},   {"soft", MG_HUM_LIGHT_TYPE_SOFT},
                 {"window", MG_HUM_LIGHT_TYPE_WINDOW}, {"stage", MG_HUM_LIGHT_TYPE_STAGE},
                 {"split", MG_HUM_LIGHT_TYPE_SPLIT}, {"contour", MG_HUM_LIGHT_TYPE_CONTOUR},
                 {"neon", MG_HUM_LIGHT_TYPE_NONE},   {"", MG_HUM_LIGHT_TYPE_NONE}};
    const Kyv_Relighting_Config_t record;
    for (const auto& t : types) {
        record.setRelightingType(t.name);
        EXPECT_EQ(record.currentLightType(), t.type) << t.name;
        EXPECT_EQ(record.getRelightingType(), t.name);
    }
}

TEST(Kyv_Relighting_Config_t, RunTimeSettings_WhenChangedWhileRead_StayWholeAndCopiesStayApart) {
    auto doc = test::parseDoc(kComplete);
    std::shared_ptr<const Kyv_Relighting_Config_t> r = Kyv_Relighting_Config_t::parseJson(doc, 0, KYV_ALGO_RELIGHTING);
    ASSERT_NE(r, nullptr);
    // Sets up the rule the reader checks, size - fd = 90, before the writer starts: 99 - 9 = 90.
    r->setModelFds({9, 0, 99}, {20, 0, 200}, {30, 0, 300}, "/cache");
    std::thread writer([&r] {
        for (int i = 0; i < 200; ++i) {
            r->setRelightingType(i % 2 ? "soft" : "contour");
            // Keeps the difference at 90 for every i, since (100 + i) - (10 + i) = 90. A torn
            // read, say fd 13 from i = 3 with size 104 from i = 4, would give 91.
            r->setModelFds({10 + i, i, 100 + i}, {20, 0, 200}, {30, 0, 300}, "/cache" + std::to_string(i));
            r->setModelPaths("/c", "/p", "/r", "/cache" + std::to_string(i));
        }
    });
    for (int i = 0; i < 200; ++i) {
        const auto files = r->getFiles();
        EXPECT_EQ(files.captureModel.size - files.captureModel.fd, 90);  // one write seen whole
        const MGHUMLightType type = r->currentLightType();
        // Stage is the parsed value, seen until the writer's first change; after that only contour
        // (even i) and soft (odd i) can appear.
        EXPECT_TRUE(type == MG_HUM_LIGHT_TYPE_STAGE || type == MG_HUM_LIGHT_TYPE_SOFT ||
                    type == MG_HUM_LIGHT_TYPE_CONTOUR);
    }
    // After the join the last round, i = 199, is final: fd 10 + 199 = 209, cache "/cache199" and,
    // 199 being odd, light type soft. The thread also holds r by reference, so it must end before
    // r does.
    writer.join();
    EXPECT_EQ(r->getFiles().captureModel.fd, 209);
    EXPECT_EQ(r->getFiles().cachePath, "/cache199");

    // The preview record is a copy of the capture one with its own settings.
    Kyv_Relighting_Config_t copy(*r);
    // Changes only the copy; the checks below find the source still at soft and user mode off.
    copy.algorithmId = KYV_ALGO_RELIGHTING_PREVIEW;
    copy.setRelightingType("window");
    copy.updateRelightingParams(KYV_MODE_ON);
    EXPECT_EQ(copy.getFiles().cachePath, "/cache199");
    EXPECT_EQ(r->currentLightType(), MG_HUM_LIGHT_TYPE_SOFT);
    EXPECT_EQ(copy.currentLightType(), MG_HUM_LIGHT_TYPE_WINDOW);
    EXPECT_EQ(copy.userMode.load(), KYV_MODE_ON);
    EXPECT_EQ(r->userMode.load(), KYV_MODE_OFF);

    // Never parsed, so enable is false and the mode change must have no effect.
    const Kyv_Relighting_Config_t disabled;
    disabled.updateRelightingParams(KYV_MODE_ON);
    EXPECT_EQ(disabled.userMode.load(), 0);
}

// The dump is written inside parseJson, once the record is complete, so parsing alone must produce
// it.
TEST(Kyv_Relighting_Config_t, ParseJson_WhenDumpBitSet_LogsTheRecord) {
    auto doc = test::parseDoc(kComplete);
    test::LogCollector log;
    {
        test::ScopedDebugMask mask(0x200000);
        ASSERT_NE(Kyv_Relighting_Config_t::parseJson(doc, 0, KYV_ALGO_RELIGHTING), nullptr);
    }
    // Pins the dump's wording, field order and two-decimal rounding; a change to the format in
    // DEBUG_logInfo must be made here too.
    EXPECT_EQ(log.count("Kyv_Relighting_Config_t: DEBUG_logInfo: algorithmId=18, enable=1, userMode=0, "
                        "faceSizeThreshold=2.50, luxThreshold=40.00, lightType=stage"),
              1u);
}

}  // namespace
}  // namespace kyv
