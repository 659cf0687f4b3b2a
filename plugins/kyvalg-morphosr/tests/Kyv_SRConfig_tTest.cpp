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

namespace kyv {
namespace {

constexpr const char* kComplete = R"({"enable": true, "frame_dump": true, "min-merge-frames": 4,
    "working-threads": 6, "sharpness-ratio-threshold": 0.8, "do-unsharp-factor": 0.5})";

TEST(Kyv_SRConfig_t, ParseJson_WhenComplete_ReadsEveryKey) {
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

TEST(Kyv_SRConfig_t, ParseJson_WhenNodeFaulty_GivesNoRecordWithItsMessage) {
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
    ASSERT_NE(caps->getIntArrCaps(41), nullptr);
    EXPECT_EQ(*caps->getIntArrCaps(41), (std::vector<int32_t>{1}));

    Kyv_SRConfig_t disabled;
    auto none = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(none);
    EXPECT_EQ(none->getIntArrCaps(41), nullptr);
    EXPECT_FALSE(disabled.isConfigEnable());
}

TEST(Kyv_SRConfig_t, ParseJson_WhenACountIsOutOfRange_RefusesNamingTheKey) {
    test::expectKeyBounds(kComplete, {{"/min-merge-frames", 0, 64}, {"/working-threads", 1, 64}},
                          [](const rapidjson::Value& node) { return Kyv_SRConfig_t::parseJson(node, 0) != nullptr; });
}

}  // namespace
}  // namespace kyv
