// Tests of the subject-motion configuration record: reading "quorin-subject-motion", capability, switch.
#include "Kyv_SubjectMotion_Config_t.h"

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

constexpr const char* kFailed = "KYV_AlgSubjectMotionInterface: parseJson: Failed to fully parse JSON node";

// Apart from "enable", all the keys here are required. meRange is left out on purpose of the
// comparison below, and the numbers differ so that mixed-up keys are noticed.
const char* const kSubjectFixture = R"({
    "enable": true, "meZeroBias": 2, "lowVarThreshold": 40, "meLowVarThreshold": 60,
    "filterMVThresholds": 1.5, "filterMVScaler": 2.0, "outputRawMV": false, "outputFilteredMV": true
})";

TEST(KyvSubjectMotionConfigTest, ParseJson_WhenEnabled_ReadsEveryKey) {
    auto doc = test::parseDoc(kSubjectFixture);
    auto record = Kyv_SubjectMotion_Config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_SUBJECT_MOTION);
    EXPECT_TRUE(record->enable);
    // The fixture has no meRange, yet the parse succeeds and the field stays at -1. The engine's
    // setParams replaces a meRange of -1 with its own default of 24.
    EXPECT_EQ(record->meRange, -1);
    EXPECT_EQ(record->meZeroBias, 2);
    EXPECT_EQ(record->lowVarThreshold, 40);
    EXPECT_EQ(record->meLowVarThreshold, 60);
    EXPECT_FLOAT_EQ(record->filterMVThresholds, 1.5f);
    EXPECT_FLOAT_EQ(record->filterMVScaler, 2.0f);
    EXPECT_FALSE(record->outputRawMV);
    EXPECT_TRUE(record->outputFilteredMV);
    EXPECT_EQ(record->activeMode.load(), 1);
}

TEST(KyvSubjectMotionConfigTest, ParseJson_WhenAnyKeyMissingOrMistyped_GivesNoRecord) {
    // Unlike the device-motion thresholds, which fall back to -1 one by one, any of these seven
    // keys makes parseJson refuse the whole record when it is absent or has the wrong type.
    for (const char* key : {"meZeroBias", "lowVarThreshold", "meLowVarThreshold", "filterMVThresholds",
                            "filterMVScaler", "outputRawMV", "outputFilteredMV"}) {
        for (bool remove : {true, false}) {
            auto doc = test::parseDoc(kSubjectFixture);
            if (remove) {
                doc.RemoveMember(key);
            } else {
                // The string holds a digit, so this also shows that "2" is not converted to the
                // number 2, nor to a boolean for the two output switches.
                doc[key].SetString("2");
            }
            test::LogCollector log(ANDROID_LOG_ERROR);
            EXPECT_EQ(Kyv_SubjectMotion_Config_t::parseJson(doc, 0), nullptr) << key;
            // One message for each refused document: the failure is reported once for the node as
            // a whole, and the text does not name the key.
            EXPECT_EQ(log.count(kFailed), 1u) << key;
        }
    }
}

TEST(KyvSubjectMotionConfigTest, ParseJson_WhenNotObjectOrDisabled_GivesNoRecord) {
    // A disabled node stays quiet even though most required keys are missing from it, so "enable"
    // has to be evaluated before the other keys are judged. An absent "enable" behaves like false.
    // Only the node that is no object counts as an error.
    struct Case {
        const char* json;
        size_t errors;
    } cases[] = {
        {R"(null)", 1},
        {R"({"enable": false, "meZeroBias": 2})", 0},
        {R"({"meZeroBias": 2})", 0},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(c.json);
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(Kyv_SubjectMotion_Config_t::parseJson(doc, 0), nullptr) << c.json;
        EXPECT_EQ(log.lines().size(), c.errors) << c.json;
    }
}

// Arrays and plain values may be mixed in one node. A plain value such as lowVarThreshold 40
// serves each imager, while an array gives its element at the imager index, so meZeroBias [2, 4]
// is 2 for index 0 and 4 for index 1.
TEST(KyvSubjectMotionConfigTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(R"({"enable": true, "meZeroBias": [2, 4], "lowVarThreshold": 40, "meLowVarThreshold": 60,
                         "filterMVThresholds": [1.5, 3.0], "filterMVScaler": 2.0,
                         "outputRawMV": [false, true], "outputFilteredMV": true})");
    auto first = Kyv_SubjectMotion_Config_t::parseJson(doc, 0);
    auto second = Kyv_SubjectMotion_Config_t::parseJson(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->meZeroBias, 2);
    EXPECT_FLOAT_EQ(first->filterMVThresholds, 1.5f);
    EXPECT_FALSE(first->outputRawMV);
    EXPECT_EQ(second->meZeroBias, 4);
    EXPECT_FLOAT_EQ(second->filterMVThresholds, 3.0f);
    EXPECT_TRUE(second->outputRawMV);
    // Index 2 lies past the end of the two-element arrays. There is no fallback to the first or
    // last element; the record is refused although the plain values alone could be read.
    EXPECT_EQ(Kyv_SubjectMotion_Config_t::parseJson(doc, 2), nullptr);
}

TEST(KyvSubjectMotionConfigTest, UpdateSubjectMotionParams_WhenSwitched_ModesFollow) {
    auto doc = test::parseDoc(kSubjectFixture);
    // As a pointer to const, the record can still be switched, so the three modes must stay
    // changeable inside a const method.
    std::shared_ptr<const Kyv_SubjectMotion_Config_t> record = Kyv_SubjectMotion_Config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    // The parse leaves activeMode at 1, so starting with false makes the first step a real change.
    // Going on to true and back to false covers both directions. There are no separate users here:
    // the one switch decides all three modes.
    for (bool enabled : {false, true, false}) {
        record->updateSubjectMotionParams(enabled);
        const int32_t mode = enabled ? 1 : 0;
        EXPECT_EQ(record->activeMode.load(), mode);
        EXPECT_EQ(record->userMode.load(), mode);
        EXPECT_EQ(record->activeModeCopy.load(), mode);
    }
}

TEST(KyvSubjectMotionConfigTest, SetCapabilities_WhenEnabledOrNot_PublishesOnlyWhenEnabled) {
    auto doc = test::parseDoc(kSubjectFixture);
    auto record = Kyv_SubjectMotion_Config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    ASSERT_NE(caps->getIntArrCaps(37), nullptr);
    EXPECT_EQ(*caps->getIntArrCaps(37), (std::vector<int32_t>{0, 1}));

    // The default-constructed record is disabled; the entry must then be missing altogether, since
    // a published {0, 1} would announce modes that cannot be chosen.
    Kyv_SubjectMotion_Config_t disabled;
    auto untouched = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(untouched);
    EXPECT_EQ(untouched->getIntArrCaps(37), nullptr);
}

TEST(KyvSubjectMotionConfigTest, DEBUG_logInfo_WhenDumpBitSet_LogsTheRecordOnParse) {
    auto doc = test::parseDoc(kSubjectFixture);
    // The mask must be in place before parseJson runs, because the record is dumped at the end of
    // a successful parse.
    test::ScopedDebugMask mask(0x200000);
    test::LogCollector log;
    ASSERT_NE(Kyv_SubjectMotion_Config_t::parseJson(doc, 0), nullptr);
    // The three literals join into one string, so the record is expected as a single log line.
    // Floats are printed with two decimals, 1.5 as 1.50, and switches as 0 or 1.
    EXPECT_EQ(log.lines(), std::vector<std::string>{
            "KYV_AlgSubjectMotionInterface: Kyv_SubjectMotion_Config_t DEBUG_logInfo:enable=1, meRange=-1 "
            "meZeroBias=2 lowVarThreshold=40 meLowVarThreshold=60 filterMVThresholds=1.50 filterMVScaler=2.00, "
            "outputRawMV=0 outputFilteredMV=1"});
}

}  // namespace
}  // namespace kyv
