// Tests of the flash-eye configuration: every key required and read into its field, per-imager values, dump.
#include "Kyv_FlashEyeCorrection_Config_t.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// A complete section with a distinct value for every key.
constexpr const char* kComplete = R"({
    "enable": true, "replace": false, "debug-draw-faces": true, "use-secondary-alg": false,
    "max-num-faces": 5, "blue-bright-det": true, "red-cor": true, "white-cor": false,
    "blue-bright-cor": true, "roi-ratio": 0.75, "max-roi-side": 120, "min-roi-side": 12,
    "max-det-thresh": 230, "min-det-thresh": 180, "max-luma-int": 200, "min-luma-delta-int": 15,
    "max-angle-error": 25, "min-red-det-cr": 150, "min-red-delta-ycr": 20, "min-red-delta-cbcr": 30,
    "min-red2-det-cr": 160, "min-red2-delta-ycr": 21, "min-red2-delta-cbcr": 31,
    "min-blue-det-cb": 140, "min-blue-delta-cbcr": 10, "max-luma-hist-int": 250,
    "alg-disable-lux-thresh": 400.5})";

TEST(Kyv_FlashEyeCorrection_Config_t, ParseJson_WhenComplete_ReadsEveryKeyIntoItsField) {
    auto doc = test::parseDoc(kComplete);
    auto r = Kyv_FlashEyeCorrection_Config_t::parseJson(doc, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->algorithmId, KYV_ALGO_FLASH_EYE);
    const std::vector<int64_t> fields = {
            r->enable, r->replace, r->debugDrawFaces, r->useSecondaryAlg, r->maxNumFaces,
            r->blueBrightDetectEnable, r->redEyeCorrectionEnable, r->whiteEyeCorrectionEnable,
            r->blueBrightCorrectionEnable, r->maxROISide, r->minROISide, r->maxDetectThreshold,
            r->minDetectThreshold, r->maxLumaIntensity, r->minLumaDeltaIntensity, r->maxAngleError,
            r->minCRDetectionRED, r->minDeltaYCRRED, r->minDeltaCBCRRED, r->minCRDetectionRED2,
            r->minDeltaYCRRED2, r->minDeltaCBCRRED2, r->minCBDetectionBLUE, r->minDeltaCBCRBLUE,
            r->maxLumaHistIntensity};
    EXPECT_EQ(fields, (std::vector<int64_t>{1, 0, 1, 0, 5, 1, 1, 0, 1, 120, 12, 230, 180, 200, 15, 25, 150,
                                            20, 30, 160, 21, 31, 140, 10, 250}));
    EXPECT_FLOAT_EQ(r->roiRatio, 0.75f);
    EXPECT_FLOAT_EQ(r->algDisableLuxThreshold, 400.5f);
    EXPECT_EQ(r->userMode.load(), 1);
    EXPECT_EQ(r->activeMode.load(), 1);
    EXPECT_TRUE(r->isConfigEnable());
}

TEST(Kyv_FlashEyeCorrection_Config_t, ParseJson_WhenAnyKeyMissingOrMistyped_GivesNoRecord) {
    auto complete = test::parseDoc(kComplete);
    std::vector<std::string> keys;
    for (auto it = complete.MemberBegin(); it != complete.MemberEnd(); ++it) keys.push_back(it->name.GetString());
    ASSERT_EQ(keys.size(), 27u);
    for (const auto& key : keys) {
        for (bool mistype : {false, true}) {
            auto doc = test::parseDoc(kComplete);
            if (mistype) {
                doc[key.c_str()].SetString("wrong");
            } else {
                doc.RemoveMember(key.c_str());
            }
            test::LogCollector log(ANDROID_LOG_ERROR);
            EXPECT_EQ(Kyv_FlashEyeCorrection_Config_t::parseJson(doc, 0), nullptr) << key << " " << mistype;
            EXPECT_EQ(log.count("KYV_AlgInterface: parseJson: Failed to fully parse JSON node"), 1u) << key;
        }
    }
    test::LogCollector log(ANDROID_LOG_ERROR);
    auto notObject = test::parseDoc("[]");
    EXPECT_EQ(Kyv_FlashEyeCorrection_Config_t::parseJson(notObject, 0), nullptr);
    EXPECT_EQ(log.count("KYV_AlgInterface: parseJson: Object type expected but not found"), 1u);
}

TEST(Kyv_FlashEyeCorrection_Config_t, ParseJson_WhenDisabled_GivesRecordThatIsNotEnabled) {
    auto doc = test::parseDoc(kComplete);
    doc["enable"].SetBool(false);
    auto r = Kyv_FlashEyeCorrection_Config_t::parseJson(doc, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->isConfigEnable());
    EXPECT_EQ(r->userMode.load(), 0);
    EXPECT_EQ(r->activeMode.load(), 0);
}

TEST(Kyv_FlashEyeCorrection_Config_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(kComplete);
    rapidjson::Value perImager(rapidjson::kArrayType);
    perImager.PushBack(300.0, doc.GetAllocator()).PushBack(900.0, doc.GetAllocator());
    doc["alg-disable-lux-thresh"] = perImager;
    rapidjson::Value faces(rapidjson::kArrayType);
    faces.PushBack(2, doc.GetAllocator()).PushBack(8, doc.GetAllocator());
    doc["max-num-faces"] = faces;
    auto first = Kyv_FlashEyeCorrection_Config_t::parseJson(doc, 0);
    auto second = Kyv_FlashEyeCorrection_Config_t::parseJson(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->maxNumFaces, 2);
    EXPECT_EQ(second->maxNumFaces, 8);
    EXPECT_FLOAT_EQ(first->algDisableLuxThreshold, 300.0f);
    EXPECT_FLOAT_EQ(second->algDisableLuxThreshold, 900.0f);
    EXPECT_EQ(Kyv_FlashEyeCorrection_Config_t::parseJson(doc, 2), nullptr);
}

TEST(Kyv_FlashEyeCorrection_Config_t, ParseJson_WhenDumpBitSet_LogsEveryFieldOnOneLine) {
    auto doc = test::parseDoc(kComplete);
    test::LogCollector log;
    {
        test::ScopedDebugMask mask(0x200000);
        ASSERT_NE(Kyv_FlashEyeCorrection_Config_t::parseJson(doc, 0), nullptr);
    }
    EXPECT_EQ(log.count("KYV_AlgInterface: DEBUG_logInfo: enable:1, replace:0, debugDrawFaces:1, "
                        "useSecondaryAlg:0, maxNumFaces:5, blueBrightDetectEnable:1, redEyeCorrectionEnable:1, "
                        "whiteEyeCorrectionEnable:0, blueBrightCorrectionEnable:1, roiRatio:0.750000, "
                        "maxROISide:120, minROISide:12, maxDetectThreshold:230, minDetectThreshold:180, "
                        "maxLumaIntensity:200, minLumaDeltaIntensity:15, maxAngleError:25, "
                        "minCRDetectionRED:150, minDeltaYCRRED:20, minDeltaCBCRRED:30, minCRDetectionRED2:160, "
                        "minDeltaYCRRED2:21, minDeltaCBCRRED2:31, minCBDetectionBLUE:140, minDeltaCBCRBLUE:10, "
                        "maxLumaHistIntensity:250, algDisableLuxThreshold:400.500000"),
              1u);
}

}  // namespace
}  // namespace kyv
