// Tests of the HDR configuration: the (misspelt) keys, failures, per-imager values, capability merge, dump.
#include "Kyv_Morpho_HDR_t.h"

#include <cstdint>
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

// The numbers 11 to 17 are all different, so a key read into the wrong field shows up as a wrong
// value. The reader looks for these exact spellings; a corrected key would count as missing.
constexpr const char* kComplete = R"({"enable": true, "debugDraw": false, "debugDemo": true, "num_frames": 3,
    "frame_dump": false, "ghostSenLel": 11, "ghostRate_threadhold": 12, "contract_level": 13,
    "rel_rect_rate_thres": 14, "ghost_rem_strength_level": 15, "saturation_level": 16, "shrink_ratio": 17})";

TEST(Kyv_Morpho_HDR_t, ParseJson_WhenComplete_ReadsEveryKeyIntoItsField) {
    auto doc = test::parseDoc(kComplete);
    test::LogCollector log;
    // The lambda limits the debug mask to the parse, so the dump lines are asked for there and the
    // checks below run without it.
    auto r = [&] {
        test::ScopedDebugMask mask(0x200000);
        return Kyv_Morpho_HDR_t::parseJson(doc, 0);
    }();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->algorithmId, KYV_ALGO_HDR);
    EXPECT_FALSE(r->debugDraw);
    EXPECT_TRUE(r->debugDemo);
    EXPECT_FALSE(r->frameDump);
    // The fields are listed in the order of the dump, not of the JSON, hence 16, 15, 14 near the
    // end. drCheckParams has no key in the document and is expected to be 0.
    EXPECT_EQ((std::vector<int32_t>{r->numFrames, r->ghostDetSenLevel, r->ghostRateThres, r->contrastLevel,
                                    r->drCheckParams, r->saturationLevel, r->ghostRemStrengthLevel,
                                    r->relRectRateThres, r->shrinkRatio}),
              (std::vector<int32_t>{3, 11, 12, 13, 0, 16, 15, 14, 17}));
    EXPECT_EQ(r->activeMode.load(), 1);
    EXPECT_EQ(log.count("KyvAlgInterface_MorphoHDR: DEBUG_logInfo: enable=1, debugDraw=0, debugDemo=1, "
                        "numFrames=3, frameDump=0"),
              1u);
    EXPECT_EQ(log.count("KyvAlgInterface_MorphoHDR: DEBUG_logInfo: ghostDetSenLevel=11, ghostRateThres=12, "
                        "contrastLevel=13, drCheckParams=0, saturationLevel=16, ghostRemStrengthLevel=15, "
                        "relRectRateThres=14, shrinkRatio=17"),
              1u);
}

TEST(Kyv_Morpho_HDR_t, ParseJson_WhenAnyKeyMissing_GivesNoRecordWithTheMessage) {
    auto complete = test::parseDoc(kComplete);
    std::vector<std::string> keys;
    for (auto it = complete.MemberBegin(); it != complete.MemberEnd(); ++it) {
        // "enable" is left out because a document without it is turned down silently, which the
        // second loop checks.
        if (std::string(it->name.GetString()) != "enable") keys.push_back(it->name.GetString());
    }
    // Twelve keys less "enable". This also keeps the loop below from passing on an empty list.
    ASSERT_EQ(keys.size(), 11u);
    for (const auto& key : keys) {
        // Parsed anew for each key, so exactly one key is missing at a time.
        auto doc = test::parseDoc(kComplete);
        doc.RemoveMember(key.c_str());
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(Kyv_Morpho_HDR_t::parseJson(doc, 0), nullptr) << key;
        EXPECT_EQ(log.count("KyvAlgInterface_MorphoHDR: parseJson: Failed to fully parse JSON node"), 1u) << key;
    }
    // A record that is switched off, or has no "enable" at all, is no error: the result is null
    // but nothing is logged, although the other keys are missing too.
    for (const char* silent : {R"({"enable": false})", R"({"shrink_ratio": 2})"}) {
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(silent);
        EXPECT_EQ(Kyv_Morpho_HDR_t::parseJson(doc, 0), nullptr) << silent;
        EXPECT_TRUE(log.lines().empty()) << silent;
    }
    test::LogCollector log(ANDROID_LOG_ERROR);
    // The text "null" is valid JSON but not an object, so it gets a message of its own instead of
    // passing silently like a disabled record.
    auto notObject = test::parseDoc("null");
    EXPECT_EQ(Kyv_Morpho_HDR_t::parseJson(notObject, 0), nullptr);
    EXPECT_EQ(log.count("KyvAlgInterface_MorphoHDR: parseJson: Object type expected but not found"), 1u);
}

TEST(Kyv_Morpho_HDR_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(kComplete);
    rapidjson::Value shrink(rapidjson::kArrayType);
    shrink.PushBack(2, doc.GetAllocator()).PushBack(4, doc.GetAllocator());
    // RapidJSON moves the value on assignment, so shrink is null afterwards. Only this key becomes
    // an array; the others stay plain values and must serve imager 1 as well as imager 0.
    doc["shrink_ratio"] = shrink;
    auto first = Kyv_Morpho_HDR_t::parseJson(doc, 0);
    auto second = Kyv_Morpho_HDR_t::parseJson(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->shrinkRatio, 2);
    EXPECT_EQ(second->shrinkRatio, 4);
}

TEST(Kyv_Morpho_HDR_t, SetCapabilities_WhenCapabilityHeldValues_PrependsOneZero) {
    auto doc = test::parseDoc(kComplete);
    auto record = Kyv_Morpho_HDR_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    ASSERT_NE(caps->getIntArrCaps(5), nullptr);
    EXPECT_EQ(*caps->getIntArrCaps(5), (std::vector<int32_t>{1, 0}));
    // Replaces the list {1, 0} with {2}, so the next call meets a value that is not its own. The
    // record's entries must go in front of it, giving {1, 0, 2}.
    caps->setIntArrCaps(5, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{2}));
    record->setCapabilities(caps);
    EXPECT_EQ(*caps->getIntArrCaps(5), (std::vector<int32_t>{1, 0, 2}));

    // A record built by default, without a parse, adds nothing: the capability stays null rather
    // than becoming an empty list.
    Kyv_Morpho_HDR_t disabled;
    auto none = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(none);
    EXPECT_EQ(none->getIntArrCaps(5), nullptr);
}

// "num_frames" is read and kept as given: the merge always takes three
// frames and only the dumps print the value, so no value of it costs the
// record.
TEST(Kyv_Morpho_HDR_t, ParseJson_WhenTheFrameCountIsAnyInt32_KeepsTheRecordAndTheValue) {
    // Both ends of the int32 range, a negative, zero and a count far above three.
    for (const int64_t value : {int64_t{INT32_MIN}, int64_t{-1}, int64_t{0}, int64_t{65}, int64_t{INT32_MAX}}) {
        SCOPED_TRACE(value);
        auto doc = test::parseDoc(kComplete);
        doc["num_frames"].SetInt64(value);
        test::LogCollector errors(ANDROID_LOG_ERROR);
        const auto record = Kyv_Morpho_HDR_t::parseJson(doc, 0);
        ASSERT_NE(record, nullptr);
        // The int32 field is widened to int64 for the comparison, so a value that was clamped or
        // cut on the way in would not match.
        EXPECT_EQ(record->numFrames, value);
        EXPECT_EQ(errors.lines(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kyv
