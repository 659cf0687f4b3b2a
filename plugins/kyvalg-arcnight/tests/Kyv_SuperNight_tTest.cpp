// Tests of the super-night configuration: keys, failures, per-imager values, capability, user mode.
#include "Kyv_SuperNight_t.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvCapabilities.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "KyvTestKeyBounds.h"
#include "android/log.h"

namespace kyv {
namespace {

// Checks how one imager's configuration node becomes a record or is refused, which log lines go
// with each outcome, and what an enabled and a disabled record do afterwards. Most tests start
// from this complete node and either parse it whole or take one key away, so a change to its
// values or its key count must be carried into the expectations below. Log collectors live in the
// scope of a single parse, which is why exact line counts can be asserted.
constexpr const char* kComplete = R"({"enable": true, "num_frames": 8, "frame_dump": true,
    "frames_to_request": 10, "num_output_buffers": 1, "brightness": 3, "contrast": 4, "sharpness": 5,
    "deviceID": 17})";

TEST(Kyv_SuperNight_t, ParseJson_WhenComplete_ReadsEveryKey) {
    auto doc = test::parseDoc(kComplete);
    test::LogCollector log;
    // The lambda limits the debug mask to the parse itself. The info line counted at the end of
    // the test is written while the mask is set, and the collector outlives it.
    auto r = [&] {
        test::ScopedDebugMask mask(0x200000);
        return Kyv_SuperNight_t::parseJson(doc, 0);
    }();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->algorithmId, KYV_ALGO_SUPER_NIGHT);
    EXPECT_EQ((std::vector<int32_t>{r->numFrames, r->framesToRequest, r->numOutputBuffers, r->brightness,
                                    r->contrast, r->sharpness, r->deviceID}),
              (std::vector<int32_t>{8, 10, 1, 3, 4, 5, 17}));
    EXPECT_TRUE(r->frameDump);
    // Neither mode is a key of the node; both are derived during the parse, here from an enabled
    // record.
    EXPECT_EQ(r->userMode.load(), 1);
    EXPECT_EQ(r->activeMode.load(), 1);
    EXPECT_TRUE(r->needCheckUserMode);
    EXPECT_EQ(log.count("KyvAlgInterface_SuperNight: DEBUG_logInfo: KyvSupernightInParams: enable=1, "
                        "numFrames=8, frameDump=1"),
              1u);
}

TEST(Kyv_SuperNight_t, ParseJson_WhenNodeFaulty_GivesNoRecordWithItsMessage) {
    auto complete = test::parseDoc(kComplete);
    std::vector<std::string> keys;
    // The keys are gathered from the node itself, so a key added to it is tested too. "enable" is
    // left out because its absence is a silent refusal, covered by the cases below.
    for (auto it = complete.MemberBegin(); it != complete.MemberEnd(); ++it) {
        if (std::string(it->name.GetString()) != "enable") keys.push_back(it->name.GetString());
    }
    // Nine keys less "enable" leave eight; the check also keeps the loop from passing on an empty
    // list.
    ASSERT_EQ(keys.size(), 8u);
    for (const auto& key : keys) {
        // Parsed afresh each round, so that exactly one key is missing at a time.
        auto doc = test::parseDoc(kComplete);
        doc.RemoveMember(key.c_str());
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(Kyv_SuperNight_t::parseJson(doc, 0), nullptr) << key;
        EXPECT_EQ(log.count("KyvAlgInterface_SuperNight: parseJson: Failed to fully parse JSON node"), 1u) << key;
    }
    // A null error marks a refusal that must log nothing at error level: switched off, or no
    // "enable" at all. A node that is not an object must log one line.
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
            {R"({"enable": false})", nullptr},
            {R"({"num_frames": 8})", nullptr},
            {R"("night")", "KyvAlgInterface_SuperNight: parseJson: Object type expected but not found"},
    };
    for (const auto& c : cases) {
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(c.json);
        EXPECT_EQ(Kyv_SuperNight_t::parseJson(doc, 0), nullptr) << c.json;
        // Counts all error lines, not just the expected text, so an extra message fails the case
        // as well.
        EXPECT_EQ(log.lines().size(), c.error != nullptr ? 1u : 0u) << c.json;
        if (c.error != nullptr) {
            EXPECT_EQ(log.count(c.error), 1u);
        }
    }
}

TEST(Kyv_SuperNight_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(R"({"enable": [false, true], "num_frames": [6, 8], "frame_dump": false,
        "frames_to_request": 10, "num_output_buffers": 1, "brightness": [1, 2], "contrast": 4,
        "sharpness": 5, "deviceID": 17})");
    // Imager 0 takes the first entry of each array, so its "enable" is false and no record is
    // made. Imager 1 gets true, 8 and 2, while plain values such as "contrast" serve both.
    EXPECT_EQ(Kyv_SuperNight_t::parseJson(doc, 0), nullptr);
    auto second = Kyv_SuperNight_t::parseJson(doc, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->numFrames, 8);
    EXPECT_EQ(second->brightness, 2);
}

TEST(Kyv_SuperNight_t, UpdateAndCapabilities_WhenEnabledOrNot_ActOnlyOnEnabledRecord) {
    auto doc = test::parseDoc(kComplete);
    auto record = Kyv_SuperNight_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    record->updateSuperNightParams(KYV_MODE_AUTO);
    EXPECT_EQ(record->userMode.load(), KYV_MODE_AUTO);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    ASSERT_NE(caps->getIntArrCaps(60), nullptr);
    EXPECT_EQ(*caps->getIntArrCaps(60), (std::vector<int32_t>{1, 0}));

    // A default-constructed record is not enabled, so the update must leave its user mode at 0 and
    // capability 60 must stay undeclared.
    Kyv_SuperNight_t disabled;
    disabled.updateSuperNightParams(KYV_MODE_ON);
    EXPECT_EQ(disabled.userMode.load(), 0);
    auto none = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(none);
    EXPECT_EQ(none->getIntArrCaps(60), nullptr);
}

// The three frame counts are kept and logged, never counted by: any 32-bit
// value is read and kept.
TEST(Kyv_SuperNight_t, ParseJson_WhenAFrameCountIsAnyInt32_KeepsTheRecordAndTheValue) {
    test::expectKeysTakeAnyInt32(
            kComplete, {{"/num_frames", 0, 64}, {"/frames_to_request", 0, 64}, {"/num_output_buffers", 0, 64}},
            [](const rapidjson::Value& node) {
                const auto record = Kyv_SuperNight_t::parseJson(node, 0);
                // The null test comes first, so a refused record yields false instead of being
                // dereferenced. Comparing with the node's own numbers would expose any clamping.
                return record != nullptr && record->numFrames == node["num_frames"].GetInt() &&
                       record->framesToRequest == node["frames_to_request"].GetInt() &&
                       record->numOutputBuffers == node["num_output_buffers"].GetInt();
            });
}

}  // namespace
}  // namespace kyv
