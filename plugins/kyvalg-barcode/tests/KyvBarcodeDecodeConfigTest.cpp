// Tests of the barcode configuration record: reading "VNR4-barcodedecode" and its capabilities.
#include "Kyv_barcodeDecodeConfig_Zxing_t.h"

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

// Checks how a JSON node becomes a configuration record, when it is refused, and what an accepted
// record announces and logs. Most tests parse kFixture, some after damaging one key, and a log
// collector counts the lines written while it exists. The expected log texts include tag and
// function name, so renaming either breaks these tests.
constexpr const char* kFailed = "KYV_AlgInterface: parseJson: Failed to fully parse JSON node";

const char* const kFixture = R"({
    "enable": true, "analysTimeDifMs": 700, "analysFrameDif": 3, "analysSnapDelMs": 1500,
    "qrDecode": true, "oneDDecode": false
})";

TEST(KyvBarcodeDecodeConfigTest, ParseJson_WhenEnabled_ReadsEveryKey) {
    auto doc = test::parseDoc(kFixture);
    auto record = Kyv_barcodeDecodeConfig_Zxing_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_BARCODE);
    EXPECT_TRUE(record->enable);
    EXPECT_EQ(record->analysTimeDifMs, 700);
    EXPECT_EQ(record->analysFrameDif, 3);
    EXPECT_EQ(record->analysSnapDelMs, 1500);
    EXPECT_TRUE(record->qrDecode);
    EXPECT_FALSE(record->oneDDecode);
    // Not a JSON key: the 1 is derived from "enable" by initDynamicParams once the keys are read.
    EXPECT_EQ(record->activeMode.load(), 1);
    EXPECT_FALSE(record->boost);
}

// Goes through five keys and two kinds of damage, ten cases in all. The document is parsed anew
// for each case, so the damage does not add up.
TEST(KyvBarcodeDecodeConfigTest, ParseJson_WhenAnyKeyMissingOrMistyped_GivesNoRecord) {
    for (const char* key : {"analysTimeDifMs", "analysFrameDif", "analysSnapDelMs", "qrDecode", "oneDDecode"}) {
        for (bool remove : {true, false}) {
            auto doc = test::parseDoc(kFixture);
            if (remove) {
                doc.RemoveMember(key);
            } else {
                // A string is wrong for the integer keys and the boolean keys alike, so one
                // replacement serves all five.
                doc[key].SetString("x");
            }
            test::LogCollector log(ANDROID_LOG_ERROR);
            EXPECT_EQ(Kyv_barcodeDecodeConfig_Zxing_t::parseJson(doc, 0), nullptr) << key;
            EXPECT_EQ(log.count(kFailed), 1u) << key;
        }
    }
}

// Only a node that is not an object counts as an error. A disabled node gives no record and no
// error line even though most keys are missing, and a missing "enable" is treated like false.
TEST(KyvBarcodeDecodeConfigTest, ParseJson_WhenNotObjectOrDisabled_GivesNoRecord) {
    struct Case {
        const char* json;
        size_t errors;  // lines at error level
    } cases[] = {
        {R"("VNR4")", 1},
        {R"({"enable": false, "analysTimeDifMs": 7})", 0},
        {R"({"analysTimeDifMs": 7})", 0},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(c.json);
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(Kyv_barcodeDecodeConfig_Zxing_t::parseJson(doc, 0), nullptr) << c.json;
        EXPECT_EQ(log.lines().size(), c.errors) << c.json;
    }
}

TEST(KyvBarcodeDecodeConfigTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    // An array holds one value per sensor index, while a plain value such as "analysFrameDif"
    // serves both. Index 2 lies past the end of the two-entry arrays, so the last parse below
    // gives no record.
    auto doc = test::parseDoc(R"({"enable": true, "analysTimeDifMs": [500, 2000], "analysFrameDif": 1,
                         "analysSnapDelMs": 0, "qrDecode": [true, false], "oneDDecode": [false, true]})");
    auto first = Kyv_barcodeDecodeConfig_Zxing_t::parseJson(doc, 0);
    auto second = Kyv_barcodeDecodeConfig_Zxing_t::parseJson(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->analysTimeDifMs, 500);
    EXPECT_TRUE(first->qrDecode);
    EXPECT_FALSE(first->oneDDecode);
    EXPECT_EQ(second->analysTimeDifMs, 2000);
    EXPECT_FALSE(second->qrDecode);
    EXPECT_TRUE(second->oneDDecode);
    EXPECT_EQ(Kyv_barcodeDecodeConfig_Zxing_t::parseJson(doc, 2), nullptr);
}

TEST(KyvBarcodeDecodeConfigTest, SetCapabilities_WhenEnabled_DeclaresThreeDecoderCapabilities) {
    auto doc = test::parseDoc(kFixture);
    auto record = Kyv_barcodeDecodeConfig_Zxing_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // The ids are written as plain numbers on purpose of the check: a renumbering of the three
    // capabilities would make it fail.
    for (int32_t id : {0, 1, 2}) {
        auto list = caps->getIntArrCaps(id);
        ASSERT_NE(list, nullptr) << id;
        EXPECT_EQ(*list, (std::vector<int32_t>{1, 0})) << id;
    }

    std::shared_ptr<KyvCapabilities> none;
    record->setCapabilities(none);  // no store: nothing to do

    // A record made directly, without parseJson, starts disabled and therefore must leave the
    // store untouched.
    Kyv_barcodeDecodeConfig_Zxing_t disabled;
    auto untouched = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(untouched);
    EXPECT_EQ(untouched->getIntArrCaps(0), nullptr);
}

TEST(KyvBarcodeDecodeConfigTest, DEBUG_logInfo_WhenBothDumpBitsSet_LogsTheRecordOnParse) {
    auto doc = test::parseDoc(kFixture);
    const std::string line =
            "KYV_AlgInterface: DEBUG_logInfo:enable: 1,analysTimeDifMs: 700,analysFrameDif: 3, analysSnapDelMs: 1500, "
            "analysSnapDelMs:1500, qrDecode = 1, oneDDecode:0";
    struct Case {
        uint32_t mask;
        bool logged;
    } cases[] = {{0x200000, false}, {0x100, false}, {0x200100, true}};
    // The line needs both bits at once, 0x200000 | 0x100 = 0x200100; either bit alone logs
    // nothing. parseJson is the only call made here, so the line comes from parsing itself.
    for (const auto& c : cases) {
        test::ScopedDebugMask mask(c.mask);
        test::LogCollector log;
        ASSERT_NE(Kyv_barcodeDecodeConfig_Zxing_t::parseJson(doc, 0), nullptr);
        EXPECT_EQ(log.count(line), c.logged ? 1u : 0u) << std::hex << c.mask;
    }
}

}  // namespace
}  // namespace kyv
