// Tests of the auto-capture parameters: triggers, user modes, capabilities and text forms.
#include "KyvAutoCaptureParameters.h"

#include <string>
#include <thread>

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

// The imager selects the element where a key holds one value per imager: [500, 700] read for
// imager 1 gives 700. The result is null when the section cannot be parsed, so callers check it
// before use.
std::shared_ptr<KyvAutoCaptureParameters> parse(const char* json, int32_t imager = 0) {
    auto doc = parseDoc(json);
    return KyvAutoCaptureParameters::parseJson(doc, imager);
}

// A disabled section needs nothing else. An enabled one needs both the smile and the gesture
// member, even if each just says that it is off, and a trigger that is on needs all its values:
// the smile without "period-ms" fails the whole record.
TEST(KyvAutoCaptureParametersTest, ParseJson_WhenTriggersVary_ReadsWhatEachNeeds) {
    const char* kFailed = ": parseJson: Failed to fully parse auto-capture config JSON node";
    struct Case {
        const char* title;
        const char* json;
        bool ok;
        const char* log;
    } cases[] = {
        {"disabled section", R"({"enable": false})", true, nullptr},
        {"smile off, gesture on",
         R"({"enable": true, "smile": {"enable": false},
             "gesture": {"enable": true, "trigger-label": "thumbs-up", "trigger-score": 0.8, "period-ms": 500}})",
         true, nullptr},
        {"smile member missing", R"({"enable": true, "gesture": {"enable": false}})", false,
         ": parseJsonSmile: Error: missing JSON value: smile"},
        {"gesture member missing", R"({"enable": true, "smile": {"enable": false}})", false,
         ": parseJsonGesture: Error: missing JSON value: gesture"},
        {"smile member not an object", R"({"enable": true, "smile": 0, "gesture": {"enable": false}})", false,
         ": parseJsonSmile: \"smile\" is not a valid object for imager 0"},
        {"gesture member not an object", R"({"enable": true, "smile": {"enable": false}, "gesture": [true]})", false,
         ": parseJsonGesture: \"gesture\" is not a valid object for imager 0"},
        {"enabled smile lacks its period",
         R"({"enable": true, "smile": {"enable": true, "smile-rating": 50, "min-smile-ratio": 0.5},
             "gesture": {"enable": false}})",
         false, kFailed},
        {"section without enable", R"({"smile": {"enable": false}, "gesture": {"enable": false}})", false, kFailed},
        {"not an object", "3", false, ": parseJson: Object type expected but not found"},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto record = parse(c.json);
        EXPECT_EQ(record != nullptr, c.ok) << c.title;
        // A null log means that the case makes no claim about the log, not that the log must be
        // empty.
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u) << c.title;
        }
    }
}

TEST(KyvAutoCaptureParametersTest, SetCapabilities_WhenOnlyGestureIsOn_PublishesGestureModes) {
    auto record = parse(R"({"enable": true, "smile": {"enable": false},
        "gesture": {"enable": true, "trigger-label": "palm", "trigger-score": 0.8, "period-ms": [500, 700]}})",
                        1);
    ASSERT_NE(record, nullptr);
    // The period is an array and the record was parsed for imager 1, hence 700; the single score
    // of 0.8 applies as it stands.
    EXPECT_EQ(record->gesture.periodMs, 700);
    EXPECT_EQ(record->gesture.toString(), "{enable=1,userMode=0,triggerLabel=palm,triggerScore=0.8,periodMs=700}");
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // The whole map is compared, so this also shows that the disabled smile trigger publishes
    // nothing. Key 54 carries the three modes the gesture trigger can be set to.
    EXPECT_EQ(intCaps(*caps), (std::map<int32_t, std::vector<int32_t>>{{54, {0, 1, 2}}}));

    auto disabled = parse(R"({"enable": false})");
    auto none = std::make_shared<KyvCapabilities>();
    disabled->setCapabilities(none);
    EXPECT_TRUE(intCaps(*none).empty());
}

TEST(KyvAutoCaptureParametersTest, SetAutoCaptureParams_WhenTypeVaries_SetsThatTriggerOnly) {
    auto record = parse(R"({"enable": true, "smile": {"enable": true, "smile-rating": 60, "min-smile-ratio": 0.25,
        "period-ms": 1000}, "gesture": {"enable": false}})");
    ASSERT_NE(record, nullptr);
    // The mode is stored whether or not the trigger is enabled: gesture is off in this config and
    // still ends with mode 1. AUTO shows up as userMode=2 in the smile text below.
    record->setAutoCaptureParams(KYV_AUTO_CAPTURE_SMILE, KYV_MODE_AUTO);
    record->setAutoCaptureParams(KYV_AUTO_CAPTURE_GESTURE, KYV_MODE_ON);
    {
        LogCollector log;
        // Type 3 is neither trigger. The call logs one line and changes neither mode, which the
        // checks after this block confirm.
        record->setAutoCaptureParams(3, KYV_MODE_ON);
        EXPECT_EQ(log.count(": setAutoCaptureParams: invalid auto-capture type: 3"), 1u);
    }
    EXPECT_EQ(record->smile.toString(), "{enable=1,userMode=2,mSmileRatingThresh=60,minSmileRatio=0.25,periodMs=1000}");
    EXPECT_EQ(record->gesture.userMode.load(), 1);
    record->userMode = 1;
    // Gesture still has the 1 set above, so code that wants it cleared has to set it explicitly
    // and cannot rely on this reset.
    record->initDynamicParams();  // base and smile modes reset, gesture kept
    EXPECT_EQ(record->userMode.load(), 0);
    EXPECT_EQ(record->smile.userMode.load(), 0);
    EXPECT_EQ(record->gesture.userMode.load(), 1);
}

TEST(KyvAutoCaptureParametersTest, SetAutoCaptureParams_WhenCalledWhileReadElsewhere_StaysConsistent) {
    auto record = parse(R"({"enable": false})");
    ASSERT_NE(record, nullptr);
    // Both threads use a pointer to const, so the setter has to stay a const method and the modes
    // must be changeable through it. That is why the modes are read with load().
    std::shared_ptr<const KyvAutoCaptureParameters> shared = record;
    std::thread writer([shared] {
        for (int i = 0; i < 1000; ++i) shared->setAutoCaptureParams(KYV_AUTO_CAPTURE_SMILE, static_cast<Kyv_Mode_e>(i % 3));
    });
    int32_t seen = 0;
    // Each mode read sets one bit: 0, 1 and 2 give 1, 2 and 4. The number of different modes seen
    // depends on timing, so the test asks just for a nonzero result.
    for (int i = 0; i < 1000; ++i) seen |= 1 << shared->smile.userMode.load();
    writer.join();
    EXPECT_NE(seen, 0);
    // Read after the join, so the writer's last value is in place: i = 999 gives 999 % 3 = 0.
    EXPECT_EQ(shared->smile.userMode.load(), 999 % 3);
}

}  // namespace
}  // namespace kyv
