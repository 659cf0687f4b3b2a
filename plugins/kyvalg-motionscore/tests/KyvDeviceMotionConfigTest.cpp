// Tests of the device-motion configuration record: reading "quorin-device-motion", capability, user switches.
#include "Kyv_DeviceMotion_Config_t.h"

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

// Each key has its own value, so a reader that swapped two keys would fail the comparisons. No
// value is -1, because the tests use -1 to recognise a threshold that was not read.
const char* const kFixture = R"({
    "enable": true, "gyroDeltaNoiseThresh": 0.15, "gyroDeltaUnintentThresh": 1.5, "accDeltaNoiseThresh": 0.25,
    "accDeltaUnintentThresh": 0.9, "orientationThresh": 25, "sensorDataMarginUs": 8000
})";

TEST(KyvDeviceMotionConfigTest, ParseJson_WhenEnabled_ReadsEveryKey) {
    auto doc = test::parseDoc(kFixture);
    auto record = Kyv_DeviceMotion_Config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_DEVICE_MOTION);
    EXPECT_TRUE(record->enable);
    EXPECT_FLOAT_EQ(record->gyroDeltaNoiseThresh, 0.15f);
    EXPECT_FLOAT_EQ(record->gyroDeltaUnintentThresh, 1.5f);
    EXPECT_FLOAT_EQ(record->accDeltaNoiseThresh, 0.25f);
    EXPECT_FLOAT_EQ(record->accDeltaUnintentThresh, 0.9f);
    EXPECT_EQ(record->orientationThresh, 25);
    EXPECT_EQ(record->sensorDataMarginUs, 8000);
    // A freshly parsed, enabled record starts with activeMode 1 while activeModeCopy is still 0.
    // The two agree once updateDeviceMotionParams has run, as the user switch test shows.
    EXPECT_EQ(record->activeMode.load(), 1);
    EXPECT_EQ(record->activeModeCopy.load(), 0);
    for (const auto& flag : record->userEnable) EXPECT_FALSE(flag.load());
}

TEST(KyvDeviceMotionConfigTest, ParseJson_WhenThresholdAbsentOrUnreadable_KeepsEngineDefaultMarker) {
    for (const char* key : {"gyroDeltaNoiseThresh", "gyroDeltaUnintentThresh", "accDeltaNoiseThresh",
                            "accDeltaUnintentThresh", "orientationThresh"}) {
        // Each key is damaged in two ways, by removing it and by giving it a string where a number
        // belongs. The document is parsed anew each time because both edits change it in place.
        for (bool remove : {true, false}) {
            auto doc = test::parseDoc(kFixture);
            if (remove) {
                doc.RemoveMember(key);
            } else {
                doc[key].SetString("high");
            }
            auto record = Kyv_DeviceMotion_Config_t::parseJson(doc, 0);
            ASSERT_NE(record, nullptr) << key;
            // orientationThresh is an integer and is cast so that all five thresholds can be
            // compared in one array; -1 converts to float exactly.
            const float values[] = {record->gyroDeltaNoiseThresh, record->gyroDeltaUnintentThresh,
                                    record->accDeltaNoiseThresh, record->accDeltaUnintentThresh,
                                    static_cast<float>(record->orientationThresh)};
            int unset = 0;
            for (float v : values) unset += (v == -1.0f) ? 1 : 0;
            // Exactly one -1 means that the damaged key fell back and the other four kept their
            // fixture values. A count of 0 would mean the bad value was taken for a number, and 5
            // that one bad key reset them all.
            EXPECT_EQ(unset, 1) << key;
        }
    }
}

TEST(KyvDeviceMotionConfigTest, ParseJson_WhenRefused_GivesNoRecordWithItsMessage) {
    struct Case {
        const char* json;
        const char* error;  // null: nothing at error level
    } cases[] = {
        {R"("motion")", "KYV_AlgDeviceMotionInterface: parseJson: Object type expected but not found"},
        {R"({"enable": false, "sensorDataMarginUs": 8000})", nullptr},
        {R"({"sensorDataMarginUs": 8000})", nullptr},
        {R"({"enable": true, "gyroDeltaNoiseThresh": 0.1})",
         "KYV_AlgDeviceMotionInterface: parseJson: Failed to fully parse JSON node"},
    };
    // An absent "enable" counts as false, and a disabled node is refused without an error line.
    // The last case is enabled but has no sensorDataMarginUs; unlike the thresholds, that key has
    // no fallback, so the whole record is refused.
    for (const auto& c : cases) {
        auto doc = test::parseDoc(c.json);
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(Kyv_DeviceMotion_Config_t::parseJson(doc, 0), nullptr) << c.json;
        if (c.error == nullptr) {
            EXPECT_TRUE(log.lines().empty()) << c.json;
        } else {
            // Comparing the whole list also proves that a refusal logs one error line and no
            // second one.
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.error}) << c.json;
        }
    }
}

// The second argument of parseJson selects the array element: orientationThresh [30, 20] gives 30
// for index 0 and 20 for index 1. "enable" may be an array as well. Three thresholds are left out
// here, which does not stop the parse.
TEST(KyvDeviceMotionConfigTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(R"({"enable": [true, true], "orientationThresh": [30, 20],
                         "gyroDeltaUnintentThresh": [1.0, 2.0], "sensorDataMarginUs": [5000, 9000]})");
    auto first = Kyv_DeviceMotion_Config_t::parseJson(doc, 0);
    auto second = Kyv_DeviceMotion_Config_t::parseJson(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->orientationThresh, 30);
    EXPECT_FLOAT_EQ(first->gyroDeltaUnintentThresh, 1.0f);
    EXPECT_EQ(first->sensorDataMarginUs, 5000);
    EXPECT_EQ(second->orientationThresh, 20);
    EXPECT_FLOAT_EQ(second->gyroDeltaUnintentThresh, 2.0f);
    EXPECT_EQ(second->sensorDataMarginUs, 9000);
}

TEST(KyvDeviceMotionConfigTest, UpdateDeviceMotionParams_WhenUsersSwitch_ModesFollowBestShotVideoUser) {
    auto doc = test::parseDoc(kFixture);
    // The record is held as pointer to const, so updateDeviceMotionParams must remain a const
    // method and the modes and user flags must remain changeable through it.
    std::shared_ptr<const Kyv_DeviceMotion_Config_t> record = Kyv_DeviceMotion_Config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    struct Step {
        bool enable;
        int32_t user;
        int32_t mode;  // user mode, active mode and copy afterwards
    } steps[] = {
        {true, 1, 0},   // another user alone does not switch it on
        {true, 0, 1},
        {false, 1, 1},
        {false, 0, 0},
        {true, 3, 0},
        {true, 4, 0},   // no such user: refused
        {true, -1, 0},  // no such user: refused
    };
    // The steps build on each other, since one record runs through all of them. After {true, 0}
    // the mode is 1; {false, 1} leaves it at 1 because user 0 is still on; {false, 0} brings it to
    // 0. Reordering the rows changes the expected modes.
    for (const auto& s : steps) {
        record->updateDeviceMotionParams(s.enable, static_cast<Kyv_motion_detection_user_e>(s.user));
        EXPECT_EQ(record->userMode.load(), s.mode) << s.user << " " << s.enable;
        EXPECT_EQ(record->activeMode.load(), s.mode) << s.user << " " << s.enable;
        EXPECT_EQ(record->activeModeCopy.load(), s.mode) << s.user << " " << s.enable;
    }
    // User 3's switch is remembered although it left the mode at 0, and the two refused users that
    // came after it did not disturb it.
    EXPECT_TRUE(record->userEnable[3].load());
}

TEST(KyvDeviceMotionConfigTest, SetCapabilities_WhenEnabledOrNot_PublishesOnlyWhenEnabled) {
    auto doc = test::parseDoc(kFixture);
    auto record = Kyv_DeviceMotion_Config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    ASSERT_NE(caps->getIntArrCaps(35), nullptr);
    EXPECT_EQ(*caps->getIntArrCaps(35), (std::vector<int32_t>{0, 1}));

    // A default-constructed record is not enabled, so setCapabilities must leave the entry absent,
    // which getIntArrCaps reports as null, and not publish an empty list.
    Kyv_DeviceMotion_Config_t disabled;
    auto untouched = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(untouched);
    EXPECT_EQ(untouched->getIntArrCaps(35), nullptr);
}

TEST(KyvDeviceMotionConfigTest, DEBUG_logInfo_WhenDumpBitSet_LogsTheRecordOnParse) {
    auto doc = test::parseDoc(kFixture);
    // The mask has to be set before parseJson, because the dump is written during the parse and no
    // test code calls DEBUG_logInfo itself.
    test::ScopedDebugMask mask(0x200000);
    test::LogCollector log;
    ASSERT_NE(Kyv_DeviceMotion_Config_t::parseJson(doc, 0), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KYV_AlgDeviceMotionInterface: DEBUG_logInfo:enable: 1"});
}

}  // namespace
}  // namespace kyv
