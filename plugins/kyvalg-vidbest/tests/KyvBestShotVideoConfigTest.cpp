// Tests of the best-shot-video configuration record: reading "best-shot-video", capability, run-time mode.
#include "Kyv_BestShotVideo_config_t.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvDebugGlobals.h"
#include "KyvCapabilities.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// The whole line as collected, with the log tag and function name in front, so renaming either
// makes the counts below fail.
constexpr const char* kFailed =
        "KyvAlgInterface_BestShotVideo: parseJson: Failed to fully parse best shot video JSON node";

// Holds the eight keys parseJson needs. The tests parse it afresh and then remove or replace
// single members, so a failure can be traced to that one key.
const char* const kFixture = R"({
    "enable": true, "time-before-capture-s": 1.5, "time-after-capture-s": 1.0, "minVideoDurationS": 0.5,
    "sensorDelayBeginTsS": 0, "sensorDelayEndTsS": 0.15, "startMotionThresh": 3, "stopMotionThresh": 2
})";

TEST(KyvBestShotVideoConfigTest, ParseJson_WhenComplete_ReadsSecondsAsNanoseconds) {
    auto doc = test::parseDoc(kFixture);
    auto record = Kyv_BestShotVideo_config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_BEST_SHOT_VIDEO);
    EXPECT_TRUE(record->enable);
    // 1.5, 1.0 and 0.5 are exact in float and so are their products with 1e9, which allows a
    // comparison for equality.
    EXPECT_EQ(record->timeBeforeCapNs, 1500000000);
    EXPECT_EQ(record->timeAfterCapNs, 1000000000);
    EXPECT_EQ(record->minVideoDurationNs, 500000000);
    EXPECT_EQ(record->sensorDelayBeginNs, 0);
    // 0.15 is not exact in float: the product is about 150000006, but floats of this size lie 16
    // apart, and the nearest one is 150000000.
    EXPECT_EQ(record->sensorDelayEndNs, 150000000);
    EXPECT_EQ(record->startMotionThresh, 3);
    EXPECT_EQ(record->stopMotionThresh, 2);
    // Both modes come from the enable flag, which is why they are checked together with the parsed
    // fields.
    EXPECT_EQ(record->activeMode.load(), 1);
    EXPECT_EQ(record->userMode.load(), 1);
    EXPECT_TRUE(record->isConfigEnable());
}

TEST(KyvBestShotVideoConfigTest, ParseJson_WhenDisabledButComplete_GivesInactiveRecord) {
    auto doc = test::parseDoc(kFixture);
    // A false flag is a valid value and not a parse failure: the record is still returned, with
    // both modes at 0.
    doc["enable"].SetBool(false);
    auto record = Kyv_BestShotVideo_config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->activeMode.load(), 0);
    EXPECT_EQ(record->userMode.load(), 0);
}

TEST(KyvBestShotVideoConfigTest, ParseJson_WhenAnyKeyMissing_GivesNoRecord) {
    for (const char* key : {"enable", "time-before-capture-s", "time-after-capture-s", "minVideoDurationS",
                            "sensorDelayBeginTsS", "sensorDelayEndTsS", "startMotionThresh", "stopMotionThresh"}) {
        // Parsed again for each key, because RemoveMember changes the document and the keys
        // removed earlier would otherwise stay missing.
        auto doc = test::parseDoc(kFixture);
        doc.RemoveMember(key);
        // Lives for one pass of the loop, so the count below covers this key alone.
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(Kyv_BestShotVideo_config_t::parseJson(doc, 0), nullptr) << key;
        EXPECT_EQ(log.count(kFailed), 1u) << key;
    }
    // A node that is no object is refused before any key is read. Comparing the full list of lines
    // also shows that the message about a failed parse does not follow.
    auto notObject = test::parseDoc(R"([1])");
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(Kyv_BestShotVideo_config_t::parseJson(notObject, 0), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
            "KyvAlgInterface_BestShotVideo: parseJson: Object type expected but not found"});
}

TEST(KyvBestShotVideoConfigTest, ParseJson_WhenTimeAtItsLimits_AcceptsOrRefuses) {
    using Field = int64_t Kyv_BestShotVideo_config_t::*;
    // The first case yields about 2.5 ns and is cut to 2. The second gives 8589934592000000000,
    // still below 2^63, and is exact because multiplying by a power of two only shifts the
    // exponent. Plus and minus 1e10 s give 1e19 ns in size and are refused on either side. 3.0e38
    // still fits in a float as seconds, but its product overflows to infinity and is caught by the
    // finiteness test.
    struct Case {
        const char* key;
        Field field;
        double seconds;
        bool accepted;
        int64_t ns;  // the stored value when accepted
    } cases[] = {
        // The integer part of the nanoseconds.
        {"time-after-capture-s", &Kyv_BestShotVideo_config_t::timeAfterCapNs, 0.0000000025, true, 2},
        // 2^33 s, exact in float and still within 64-bit nanoseconds.
        {"time-after-capture-s", &Kyv_BestShotVideo_config_t::timeAfterCapNs, 8589934592.0, true,
         8589934592000000000},
        {"time-after-capture-s", &Kyv_BestShotVideo_config_t::timeAfterCapNs, 1.0e10, false, 0},
        {"time-before-capture-s", &Kyv_BestShotVideo_config_t::timeBeforeCapNs, -1.0e10, false, 0},
        {"minVideoDurationS", &Kyv_BestShotVideo_config_t::minVideoDurationNs, 3.0e38, false, 0},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(kFixture);
        doc[c.key].SetDouble(c.seconds);
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto record = Kyv_BestShotVideo_config_t::parseJson(doc, 0);
        // A fatal check, because the accepted branch dereferences the record.
        ASSERT_EQ(record != nullptr, c.accepted) << c.key << " " << c.seconds;
        if (c.accepted) {
            // The member pointer picks the field that belongs to the case's key, so one loop can
            // check different times.
            EXPECT_EQ((*record).*c.field, c.ns) << c.key << " " << c.seconds;
        } else {
            EXPECT_EQ(log.count(kFailed), 1u) << c.key << " " << c.seconds;
        }
    }
}

// The stop threshold is any 32-bit number: the plug-in itself refuses one
// below its keep marker (-1) and keeps its own, so no value costs the record.
TEST(KyvBestShotVideoConfigTest, ParseJson_WhenStopThresholdIsAnyInt32_KeepsTheRecordAndTheValue) {
    // The values surround -1, the lowest threshold the plug-in accepts, and add both int32 limits,
    // where a narrower or unsigned read would change the number.
    for (const int32_t value : {INT32_MIN, -1000, -2, -1, 0, 5, INT32_MAX}) {
        auto doc = test::parseDoc(kFixture);
        doc["stopMotionThresh"].SetInt(value);
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto record = Kyv_BestShotVideo_config_t::parseJson(doc, 0);
        ASSERT_NE(record, nullptr) << value;
        EXPECT_EQ(record->stopMotionThresh, value);
        // The record must not even log an error here, since refusing a low threshold is left to
        // the plug-in's own setConfig.
        EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
    }
}

TEST(KyvBestShotVideoConfigTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    // Arrays hold one entry per imager, while a plain value applies to each of them. The document
    // mixes both forms, and whole numbers such as 1 must be readable as seconds too.
    auto doc = test::parseDoc(R"({"enable": [true, false], "time-before-capture-s": [1.0, 2.0], "time-after-capture-s": 1,
                         "minVideoDurationS": 1, "sensorDelayBeginTsS": 0, "sensorDelayEndTsS": 0.15,
                         "startMotionThresh": [3, 5], "stopMotionThresh": 2})");
    auto first = Kyv_BestShotVideo_config_t::parseJson(doc, 0);
    auto second = Kyv_BestShotVideo_config_t::parseJson(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->timeBeforeCapNs, 1000000000);
    EXPECT_EQ(first->startMotionThresh, 3);
    EXPECT_EQ(first->activeMode.load(), 1);
    EXPECT_EQ(second->timeBeforeCapNs, 2000000000);
    EXPECT_EQ(second->startMotionThresh, 5);
    // The enable flag is chosen by imager as well, so the second record is complete but inactive.
    EXPECT_EQ(second->activeMode.load(), 0);
    // Index 2 lies past the end of the two-entry arrays. That makes those keys unreadable and so
    // costs the whole record.
    EXPECT_EQ(Kyv_BestShotVideo_config_t::parseJson(doc, 2), nullptr);
}

TEST(KyvBestShotVideoConfigTest, SetCapabilities_WhenEnabledOrNot_PublishesOrLogs) {
    auto doc = test::parseDoc(kFixture);
    auto record = Kyv_BestShotVideo_config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // The literal pins the number under which the list is published, so renumbering the constant
    // fails here. The fatal check protects the dereference below.
    ASSERT_NE(caps->getIntArrCaps(36), nullptr);
    EXPECT_EQ(*caps->getIntArrCaps(36), (std::vector<int32_t>{0, 1}));

    // A record that was never parsed is disabled, which supplies the first of the two refusals;
    // the enabled record with an empty pointer supplies the second.
    Kyv_BestShotVideo_config_t disabled;
    auto untouched = std::make_shared<KyvCapabilities>();
    std::shared_ptr<KyvCapabilities> none;
    test::LogCollector log(ANDROID_LOG_ERROR);
    disabled.setCapabilities(untouched);
    record->setCapabilities(none);
    EXPECT_EQ(untouched->getIntArrCaps(36), nullptr);
    // Both refusals log the same text, hence one count of two.
    EXPECT_EQ(log.count("KyvAlgInterface_BestShotVideo: BSV: setCapabilities NULL"), 2u);
}

TEST(KyvBestShotVideoConfigTest, UpdateBestShotVideoParams_WhenModeChanges_SetsActiveModeOnly) {
    auto doc = test::parseDoc(kFixture);
    // Held through a pointer to const, so the test also fails to compile if the update stops being
    // a const method.
    std::shared_ptr<const Kyv_BestShotVideo_config_t> record = Kyv_BestShotVideo_config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    for (Kyv_Mode_e mode : {KYV_MODE_AUTO, KYV_MODE_OFF, KYV_MODE_ON}) {
        record->updateBestShotVideoParams(mode);
        EXPECT_EQ(record->activeMode.load(), mode);
        // userMode keeps the 1 from the enabled fixture through each change, even when the active
        // mode is off.
        EXPECT_EQ(record->userMode.load(), 1);
    }
}

TEST(KyvBestShotVideoConfigTest, DEBUG_logInfo_WhenDumpBitAndDebugFlagSet_LogsTheRecordOnParse) {
    auto doc = test::parseDoc(kFixture);
    // Two switches are needed: this mask lets parseJson call the dump, and the algorithm's debug
    // flag lets the lines through.
    test::ScopedDebugMask mask(0x200000);
    // exchange sets the flag and returns its old value in one step; the array is global, so the
    // value is needed to put it back.
    const int32_t savedFlag = gKyvAlgorithmDebugFlags[20].exchange(1);
    // Made without a minimum level, unlike in the other tests, because the lines expected here are
    // debug output.
    test::LogCollector log;
    ASSERT_NE(Kyv_BestShotVideo_config_t::parseJson(doc, 0), nullptr);
    gKyvAlgorithmDebugFlags[20].store(savedFlag);
    // The order counts as well: the line written by parseJson itself comes first, and the dump
    // follows after the modes are set.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
            "KyvAlgInterface_BestShotVideo: BSV: mTimeBeforeCapNS=1500000000 , mTimeAfterCapNS=1000000000",
            "KyvAlgInterface_BestShotVideo: DEBUG_logInfo: BestShotVideo enabled=1 mTimeBeforeCapNS:1500000000 , "
            "mTimeAfterCapNS:1000000000"}));
}

}  // namespace
}  // namespace kyv
