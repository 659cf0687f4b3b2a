// Tests of the Morpho bokeh configuration: keys, ids, ranges, per-imager values, blur level.
#include "Kyv_MorphoBokeh_config_t.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "KyvTestKeyBounds.h"
#include "android/log.h"

namespace kyv {
namespace {

// Checks how Kyv_MorphoBokeh_config_t::parseJson turns a JSON section and an algorithm id into a
// record, and how setBlurLevel changes that record afterwards. This complete section is the shared
// input: several tests parse it as it stands, and the fault table pairs it with a foreign id.
// Faulty sections are judged by the null result and by the error lines collected during the parse.
// The integers are mostly distinct, so most swapped fields would show.
constexpr const char* kComplete = R"({"enable": true, "blur-level": 0.5, "coarse-bokeh-level": 3, "mask-mode": 1,
    "refine-mode": 2, "blur-mode": 4, "num-threads": 4, "face-size-threshold": 3.5, "rotate-depthmap": true})";

// The same document is parsed once per id, and each record must carry the id it was asked for. The
// user mode starts at 0 although the active mode is already 1, because initDynamicParams derives
// only the latter from enable.
TEST(Kyv_MorphoBokeh_config_t, ParseJson_WhenComplete_ReadsOneRecordPerAlgorithm) {
    auto doc = test::parseDoc(kComplete);
    for (Kyv_algorithms_e id : {KYV_ALGO_MORPHO_BOKEH_SEGMENTATION, KYV_ALGO_MORPHO_BOKEH_PREVIEW,
                                KYV_ALGO_MORPHO_BOKEH_CAPTURE, KYV_ALGO_MORPHO_DEPTH_CAPTURE}) {
        auto r = Kyv_MorphoBokeh_config_t::parseJson(doc, 0, id);
        ASSERT_NE(r, nullptr) << id;
        EXPECT_EQ(r->algorithmId, id);
        EXPECT_EQ(r->blurLevel.load(), 0.5);
        EXPECT_EQ((std::vector<int32_t>{r->coarseBokehLevel, r->maskMode, r->refineMode, r->blurMode, r->threadCount}),
                  (std::vector<int32_t>{3, 1, 2, 4, 4}));
        EXPECT_FLOAT_EQ(r->faceSizeThreshold, 3.5f);
        EXPECT_TRUE(r->rotateDepthMap);
        EXPECT_EQ(r->activeMode.load(), 1);
        EXPECT_EQ(r->userMode.load(), 0);
        EXPECT_TRUE(r->needCheckUserMode);
    }
}

// Follows the order of the checks in parseJson: the id comes first, so even the complete section
// is refused for KYV_ALGO_HDR. The range check runs only after all keys were read, which is why
// blur-level -0.5 gives the range message and not kFailed.
TEST(Kyv_MorphoBokeh_config_t, ParseJson_WhenSectionFaulty_GivesNoRecordWithItsMessage) {
    const char* kFailed = "Kyv_MorphoBokeh_config_t: parseJson: Failed to fully parse JSON node";
    const struct {
        const char* json;
        Kyv_algorithms_e id;
        const char* error;  // our error line, null when none
    } cases[] = {
            {kComplete, KYV_ALGO_HDR, "Kyv_MorphoBokeh_config_t: parseJson: algorithm 3 is not a Morpho bokeh algorithm"},
            {R"([])", KYV_ALGO_MORPHO_BOKEH_PREVIEW, "Kyv_MorphoBokeh_config_t: parseJson: Object type expected but not found"},
            {R"({"enable": false})", KYV_ALGO_MORPHO_BOKEH_PREVIEW, nullptr},
            {R"({"blur-level": 1})", KYV_ALGO_MORPHO_BOKEH_PREVIEW, nullptr},
            {R"({"enable": true, "blur-level": 0.5, "coarse-bokeh-level": 3, "mask-mode": 1, "refine-mode": 2,
                 "blur-mode": 4, "num-threads": 4, "face-size-threshold": 3.5})", KYV_ALGO_MORPHO_BOKEH_CAPTURE, kFailed},
            {R"({"enable": true, "blur-level": "strong", "coarse-bokeh-level": 3, "mask-mode": 1, "refine-mode": 2,
                 "blur-mode": 4, "num-threads": 4, "face-size-threshold": 3.5, "rotate-depthmap": true})",
             KYV_ALGO_MORPHO_BOKEH_CAPTURE, kFailed},
            {R"({"enable": true, "blur-level": -0.5, "coarse-bokeh-level": 3, "mask-mode": 1, "refine-mode": 2,
                 "blur-mode": 4, "num-threads": 4, "face-size-threshold": 3.5, "rotate-depthmap": true})",
             KYV_ALGO_MORPHO_DEPTH_CAPTURE,
             "Kyv_MorphoBokeh_config_t: parseJson: blur-level -0.500000 or face-size-threshold 3.500000 out of range"},
    };
    for (const auto& c : cases) {
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(c.json);
        EXPECT_EQ(Kyv_MorphoBokeh_config_t::parseJson(doc, 0, c.id), nullptr) << c.json;
        size_t ours = 0;
        // Counts only lines that begin with this class's tag; lines logged under other tags do not
        // disturb the expected 0 or 1.
        for (const auto& line : log.lines()) ours += line.rfind("Kyv_MorphoBokeh_config_t:", 0) == 0;
        EXPECT_EQ(ours, c.error != nullptr ? 1u : 0u) << c.json;
        if (c.error != nullptr) {
            EXPECT_EQ(log.count(c.error), 1u) << c.json;
        }
    }
}

TEST(Kyv_MorphoBokeh_config_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(R"({"enable": true, "blur-level": [0.5, 0.8], "coarse-bokeh-level": 3, "mask-mode": 1,
        "refine-mode": 2, "blur-mode": 4, "num-threads": [2, 6], "face-size-threshold": 3.5,
        "rotate-depthmap": [false, true]})");
    auto first = Kyv_MorphoBokeh_config_t::parseJson(doc, 0, KYV_ALGO_MORPHO_BOKEH_CAPTURE);
    auto second = Kyv_MorphoBokeh_config_t::parseJson(doc, 1, KYV_ALGO_MORPHO_BOKEH_CAPTURE);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->blurLevel.load(), 0.5);
    // The level stays a double from the JSON value to the record, so 0.8 compares equal without a
    // tolerance; a detour through float would break this.
    EXPECT_EQ(second->blurLevel.load(), 0.8);
    EXPECT_EQ(first->threadCount, 2);
    EXPECT_EQ(second->threadCount, 6);
    EXPECT_FALSE(first->rotateDepthMap);
    EXPECT_TRUE(second->rotateDepthMap);
}

// The cases share one record and depend on their order: a refused level must leave what the case
// before it stored, so -1 still finds 0.0 and -30 still finds 12.0.
TEST(Kyv_MorphoBokeh_config_t, SetBlurLevel_WhenLevelVaries_StoresOnlyLevelsFromZero) {
    auto doc = test::parseDoc(kComplete);
    // Held as pointer to const, the way the record is shared; setBlurLevel still works on it
    // because it is a const method and blurLevel is mutable.
    std::shared_ptr<const Kyv_MorphoBokeh_config_t> r =
            Kyv_MorphoBokeh_config_t::parseJson(doc, 0, KYV_ALGO_MORPHO_BOKEH_PREVIEW);
    ASSERT_NE(r, nullptr);
    const struct {
        int level;
        double stored;
    } cases[] = {{5, 5.0}, {0, 0.0}, {-1, 0.0}, {12, 12.0}, {-30, 12.0}};
    for (const auto& c : cases) {
        test::LogCollector log(ANDROID_LOG_WARN);
        r->setBlurLevel(c.level);
        EXPECT_EQ(r->blurLevel.load(), c.stored) << c.level;
        // A refused level logs one warning, and an accepted one, 0 included, logs nothing at
        // warning level.
        EXPECT_EQ(log.lines().size(), c.level < 0 ? 1u : 0u) << c.level;
    }
}

TEST(Kyv_MorphoBokeh_config_t, ParseJson_WhenDumpBitSet_LogsTheRecord) {
    auto doc = test::parseDoc(kComplete);
    test::LogCollector log;
    {
        // The dump is written inside parseJson and only while its bit is set in gKyvLogDD, so the
        // call must stay in this block.
        test::ScopedDebugMask mask(0x200000);
        ASSERT_NE(Kyv_MorphoBokeh_config_t::parseJson(doc, 0, KYV_ALGO_MORPHO_BOKEH_CAPTURE), nullptr);
    }
    EXPECT_EQ(log.count("Kyv_MorphoBokeh_config_t: DEBUG_logInfo: algorithmId=43, enable=1, userMode=0, "
                        "blurLevel=0.50, coarseBokehLevel=3, maskMode=1, refineMode=2, blurMode=4, threadCount=4, "
                        "faceSizeThreshold=3.50, rotateDepthMap=1"),
              1u);
}

// The thread count is passed on to the defocus engine, which starts no
// thread by it: any 32-bit value is read and kept.
TEST(Kyv_MorphoBokeh_config_t, ParseJson_WhenTheThreadCountIsAnyInt32_KeepsTheRecordAndTheValue) {
    // Comparing with the node's own number, and not just testing for a record, also catches a
    // parser that would clamp the thread count to some range.
    test::expectKeysTakeAnyInt32(kComplete, {{"/num-threads", 0, 64}}, [](const rapidjson::Value& node) {
        const auto record = Kyv_MorphoBokeh_config_t::parseJson(node, 0, KYV_ALGO_MORPHO_BOKEH_CAPTURE);
        return record != nullptr && record->threadCount == node["num-threads"].GetInt();
    });
}

}  // namespace
}  // namespace kyv
