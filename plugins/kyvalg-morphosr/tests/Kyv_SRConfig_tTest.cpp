// Tests of the super-resolution configuration: keys, failures, per-imager values, capability, dump.
#include "Kyv_SRConfig_t.h"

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

// Feeds JSON nodes to parseJson and checks the record that comes back, or the null and log line
// given instead. The second argument selects the imager, both for values given as arrays and for
// the number in the "not enabled" message. An accepted record is then followed into
// setCapabilities, which publishes an entry only when the record is enabled. This node is the
// accepted baseline, and its four numbers all differ from the defaults.
constexpr const char* kComplete = R"({"enable": true, "frame_dump": true, "min-merge-frames": 4,
    "working-threads": 6, "sharpness-ratio-threshold": 0.8, "do-unsharp-factor": 0.5})";

TEST(Kyv_SRConfig_t, ParseJson_WhenComplete_ReadsEveryKey) {
    // The defaults are pinned first: the parsed 4, 6, 0.8 and 0.5 further down prove a read only
    // because they differ from 6, 8, 0.9 and 1.0.
    Kyv_SRConfig_t defaults;
    EXPECT_EQ(defaults.minMergeFrames, 6);
    EXPECT_EQ(defaults.workingThreads, 8);
    EXPECT_FLOAT_EQ(defaults.sharpnessRatioThreshold, 0.9f);
    EXPECT_FLOAT_EQ(defaults.doUnsharpFactor, 1.0f);

    auto doc = test::parseDoc(kComplete);
    auto record = Kyv_SRConfig_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_SUPER_RESOLUTION);
    EXPECT_TRUE(record->frameDump);
    EXPECT_EQ(record->minMergeFrames, 4);
    EXPECT_EQ(record->workingThreads, 6);
    EXPECT_FLOAT_EQ(record->sharpnessRatioThreshold, 0.8f);
    EXPECT_FLOAT_EQ(record->doUnsharpFactor, 0.5f);
    EXPECT_EQ(record->userMode.load(), 1);
    EXPECT_EQ(record->activeMode.load(), 1);
    EXPECT_TRUE(record->isConfigEnable());
}

// "do-unsharp-factor" is any float the document gives: a factor far beyond
// any strength still makes a record (the wrapper holds the product at the
// int32 limits); only a number float cannot hold is refused, naming the key.
TEST(Kyv_SRConfig_t, ParseJson_WhenTheUnsharpFactorIsHuge_ReadsItOrRefusesItNamingTheKey) {
    // The rows reach past the int32 and uint32 limits: 2147483648 is one above the largest int32.
    // 4294967297 has no exact float, but the literal rounds the same way as the parsed value. -0.0
    // equals 0.0 in a float comparison, so that row does not check the sign. 1e300 is a valid
    // double but lies beyond the float range of about 3.4e38.
    const struct {
        const char* factor;
        bool made;
        float value;
    } cases[] = {
            {"1e18", true, 1e18f},       {"2147483648", true, 2147483648.0f}, {"-1e18", true, -1e18f},
            {"4294967297", true, 4294967297.0f}, {"-0.0", true, 0.0f},      {"0.5", true, 0.5f},
            {"1e300", false, 0.0f},      {"-1e300", false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        // The factor is spliced in as text, so the parser meets the very spelling of the row, such
        // as "1e18" or "-0.0".
        const std::string json = std::string(R"({"enable": true, "frame_dump": false, "min-merge-frames": 4,
            "working-threads": 6, "sharpness-ratio-threshold": 0.8, "do-unsharp-factor": )") + c.factor + "}";
        auto doc = test::parseDoc(json);
        test::LogCollector errors(ANDROID_LOG_ERROR);
        auto record = Kyv_SRConfig_t::parseJson(doc, 0);
        // Fatal on purpose, since the accepted rows dereference the record next.
        ASSERT_EQ(record != nullptr, c.made);
        if (c.made) {
            EXPECT_EQ(record->doUnsharpFactor, c.value);
            EXPECT_TRUE(errors.lines().empty());
        } else {
            // A refusal must name the key in exactly one error line. The collector is created anew
            // in each pass, so earlier rows cannot add to the count.
            EXPECT_EQ(errors.countContaining("\"do-unsharp-factor\""), 1u);
        }
    }
}

TEST(Kyv_SRConfig_t, ParseJson_WhenNodeFaulty_GivesNoRecordWithItsMessage) {
    // An absent "enable" counts as not enabled, just like false. Once enabled, a missing key and a
    // fraction where an integer is wanted (4.5) end in the same message. The two spaces after
    // "parseJson:" in that message belong to the expected text.
    const struct {
        const char* json;
        int32_t sensorIndex;
        const char* line;  // the line of ours expected (any priority)
    } cases[] = {
            {R"(7)", 0, "KYV_AlgInterface: parseJson: Object type expected but not found"},
            {R"({"enable": false})", 3, "KYV_AlgInterface: parseJson: super resolution not enabled on sensor 3"},
            {R"({})", 1, "KYV_AlgInterface: parseJson: super resolution not enabled on sensor 1"},
            {R"({"enable": true, "frame_dump": true, "min-merge-frames": 4, "working-threads": 6,
                "sharpness-ratio-threshold": 0.8})",
             0, "KYV_AlgInterface: parseJson:  Failed to fully parse SuperResolution JSON node"},
            {R"({"enable": true, "frame_dump": true, "min-merge-frames": 4.5, "working-threads": 6,
                "sharpness-ratio-threshold": 0.8, "do-unsharp-factor": 0.5})",
             0, "KYV_AlgInterface: parseJson:  Failed to fully parse SuperResolution JSON node"},
    };
    for (const auto& c : cases) {
        test::LogCollector log;
        auto doc = test::parseDoc(c.json);
        EXPECT_EQ(Kyv_SRConfig_t::parseJson(doc, c.sensorIndex), nullptr) << c.json;
        EXPECT_EQ(log.count(c.line), 1u) << c.json;
    }
}

TEST(Kyv_SRConfig_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    // Arrays and single values may be mixed in one node: imager 1 takes 8 and 0.7 from the second
    // places, while the single "working-threads" and "do-unsharp-factor" serve both imagers.
    auto doc = test::parseDoc(R"({"enable": [true, true], "frame_dump": false, "min-merge-frames": [6, 8],
        "working-threads": 4, "sharpness-ratio-threshold": [0.9, 0.7], "do-unsharp-factor": 1.0})");
    auto first = Kyv_SRConfig_t::parseJson(doc, 0);
    auto second = Kyv_SRConfig_t::parseJson(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->minMergeFrames, 6);
    EXPECT_EQ(second->minMergeFrames, 8);
    EXPECT_FLOAT_EQ(first->sharpnessRatioThreshold, 0.9f);
    EXPECT_FLOAT_EQ(second->sharpnessRatioThreshold, 0.7f);
}

TEST(Kyv_SRConfig_t, SetCapabilitiesAndDump_WhenEnabled_PublishAndLogTheRecord) {
    auto doc = test::parseDoc(kComplete);
    test::LogCollector log;
    // The lambda limits the debug mask to the parse call, and the collector already exists by
    // then, so the dump line checked below is caught while the record is made.
    auto record = [&] {
        test::ScopedDebugMask mask(0x200000);
        return Kyv_SRConfig_t::parseJson(doc, 0);
    }();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(log.count("KYV_AlgInterface: Kyv_SRConfig_t: mEnable=1, mFrameDump=1, mMinMergeFrames=4, "
                        "mWorkingThreads=6"),
              1u);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // The entry is a pointer and may be null, as the disabled record shows further down, so it is
    // checked before it is dereferenced.
    ASSERT_NE(caps->getIntArrCaps(41), nullptr);
    EXPECT_EQ(*caps->getIntArrCaps(41), (std::vector<int32_t>{1}));

    // A default record is not enabled. It gets a capabilities object of its own, because the entry
    // published above would otherwise still be found.
    Kyv_SRConfig_t disabled;
    auto none = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(none);
    EXPECT_EQ(none->getIntArrCaps(41), nullptr);
    EXPECT_FALSE(disabled.isConfigEnable());
}

// The least merge is only compared with the frames at hand, and the engine
// and the sharpness calculator refuse fewer than one thread themselves: any
// 32-bit value is read and kept.
TEST(Kyv_SRConfig_t, ParseJson_WhenACountIsAnyInt32_KeepsTheRecordAndTheValue) {
    test::expectKeysTakeAnyInt32(kComplete, {{"/min-merge-frames", 0, 64}, {"/working-threads", 1, 64}},
                                 [](const rapidjson::Value& node) {
                                     // The record is compared with the node it was parsed from,
                                     // not with fixed numbers, so one check fits whatever value
                                     // the helper puts in. The null test comes first because &&
                                     // stops there and the fields are then not touched.
                                     const auto record = Kyv_SRConfig_t::parseJson(node, 0);
                                     return record != nullptr &&
                                            record->minMergeFrames == node["min-merge-frames"].GetInt() &&
                                            record->workingThreads == node["working-threads"].GetInt();
                                 });
}

}  // namespace
}  // namespace kyv
