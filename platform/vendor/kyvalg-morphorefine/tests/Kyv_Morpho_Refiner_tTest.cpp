// Tests of the image-refiner configuration: the two variants, ranges, per-imager values, init record, runtime params.
#include "Kyv_Morpho_Refiner_t.h"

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

// Feeds inline JSON to parseJson and checks which of three outcomes follows: a filled record, a
// null without an error line of its own, or a null with exactly one. The boolean argument picks
// the part that is read, "hdr" for true and "frame-stack" for false, while sizes and cores come
// from the top level that both share. Kept records are checked through their fields, their runtime
// parameters and toInitParams. This complete document serves the tests of both variants, of the
// dump line and of the integer range, so a changed value here must be changed in their
// expectations too.
constexpr const char* kComplete = R"({"enable": true, "max-image-width": 4000, "max-image-height": 3000,
    "num-cores": 4, "output-format": "YVU420_SEMIPLANAR",
    "hdr": {"enable": true, "max-num-input-images": 3, "max-num-evs": 3, "enable-synthetic-ev-image": true,
            "runtime-params": {"MfnrFaceCareEnabled": 1, "ColorEnhancementLevels": [1.0, 2.0]}},
    "frame-stack": {"enable": true, "max-num-input-images": 8, "max-num-evs": 1}})";

TEST(Kyv_Morpho_Refiner_t, ParseJson_WhenBothVariantsGiven_ReadsEachFromItsPart) {
    auto doc = test::parseDoc(kComplete);
    auto hdr = Kyv_Morpho_Refiner_t::parseJson(KYV_ALGO_MORPHO_REFINER_HDR, true, doc, 0);
    auto stack = Kyv_Morpho_Refiner_t::parseJson(KYV_ALGO_MORPHO_REFINER_DIS, false, doc, 0);
    ASSERT_NE(hdr, nullptr);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(hdr->algorithmId, KYV_ALGO_MORPHO_REFINER_HDR);
    EXPECT_EQ(stack->algorithmId, KYV_ALGO_MORPHO_REFINER_DIS);
    EXPECT_TRUE(hdr->hdr);
    EXPECT_FALSE(stack->hdr);

    morpho_ImageRefiner_InitParam init{};
    ASSERT_TRUE(hdr->toInitParams(&init));
    EXPECT_EQ((std::vector<int32_t>{init.max_image_width, init.max_image_height, init.max_num_input_images,
                                    init.max_num_evs, init.enable_synthetic_ev_image, init.num_cores}),
              (std::vector<int32_t>{4000, 3000, 3, 3, 1, 4}));
    // The document has no "input-format", so this is the default; the output format below differs
    // from it because it is given.
    EXPECT_STREQ(init.p_input_format_str, "YUV420_SEMIPLANAR");
    EXPECT_STREQ(init.p_output_format_str, "YVU420_SEMIPLANAR");
    // init still holds the HDR values 3, 3 and 1, so reading 8, 1 and 0 afterwards shows that
    // toInitParams overwrites all three. The 0 matters most: "frame-stack" has no
    // "enable-synthetic-ev-image", and a skipped field would keep the 1.
    ASSERT_TRUE(stack->toInitParams(&init));
    EXPECT_EQ((std::vector<int32_t>{init.max_num_input_images, init.max_num_evs, init.enable_synthetic_ev_image}),
              (std::vector<int32_t>{8, 1, 0}));
    EXPECT_FALSE(stack->toInitParams(nullptr));

    // Must be an assertion that ends the test, because rapidjson allows a lookup by name only on
    // an object.
    ASSERT_TRUE(hdr->runtimeParams().IsObject());
    EXPECT_EQ(hdr->runtimeParams()["MfnrFaceCareEnabled"].GetInt(), 1);
    EXPECT_EQ(hdr->runtimeParams()["ColorEnhancementLevels"].Size(), 2u);
    // "frame-stack" has no "runtime-params", yet the accessor gives an empty object and not a null
    // value, so members can be counted without a type check first.
    EXPECT_TRUE(stack->runtimeParams().IsObject());
    EXPECT_EQ(stack->runtimeParams().MemberCount(), 0u);
    // Both modes are already 1 after parsing, with no setter called in between.
    EXPECT_EQ(hdr->userMode.load(), 1);
    EXPECT_EQ(hdr->activeMode.load(), 1);
}

TEST(Kyv_Morpho_Refiner_t, ParseJson_WhenSectionFaulty_GivesNoRecordWithItsMessage) {
    const char* kFailed = "Kyv_Morpho_Refiner_t: parseJson: Failed to fully parse JSON node";
    // Holds the shared keys without the outer braces, so that a row can append its own part, or
    // nothing, and then close the object.
    const std::string base = R"("enable": true, "max-image-width": 4000, "max-image-height": 3000, "num-cores": 4)";
    const struct {
        std::string json;
        bool hdr;
        const char* error;  // our error line, null when none
    } cases[] = {
            {"[]", true, "Kyv_Morpho_Refiner_t: parseJson: Object type expected but not found"},
            {R"({"enable": false, "hdr": {"enable": true}})", true, nullptr},
            {"{" + base + "}", true, nullptr},
            {"{" + base + R"(, "hdr": {"enable": false, "max-num-input-images": 3, "max-num-evs": 3}})", true, nullptr},
            {"{" + base + R"(, "hdr": {"enable": true, "max-num-input-images": 3, "max-num-evs": 3}})", false, nullptr},
            {"{" + base + R"(, "hdr": {"enable": true, "max-num-input-images": 3}})", true, kFailed},
            {"{" + base + R"(, "hdr": {"enable": true, "max-num-input-images": 3, "max-num-evs": 3,
                 "runtime-params": [1]}})", true, kFailed},
            {R"({"enable": true, "max-image-width": 4000, "num-cores": 4,
                 "hdr": {"enable": true, "max-num-input-images": 3, "max-num-evs": 3}})", true, kFailed},
            {"{" + base + R"(, "input-format": "NV12", "hdr": {"enable": true, "max-num-input-images": 3,
                 "max-num-evs": 3}})", true,
             "Kyv_Morpho_Refiner_t: parseJson: hdr: \"input-format\" NV12 is not YUV420_SEMIPLANAR or "
             "YVU420_SEMIPLANAR"},
            // The frames handed to the engine have two planes: a planar format does not describe them.
            {"{" + base + R"(, "output-format": "YUV420_PLANAR", "frame-stack": {"enable": true,
                 "max-num-input-images": 3, "max-num-evs": 1}})", false,
             "Kyv_Morpho_Refiner_t: parseJson: frame-stack: \"output-format\" YUV420_PLANAR is not "
             "YUV420_SEMIPLANAR or YVU420_SEMIPLANAR"},
            {"{" + base + R"(, "input-format": "YUV420_PLANAR", "hdr": {"enable": true, "max-num-input-images": 3,
                 "max-num-evs": 3}})", true,
             "Kyv_Morpho_Refiner_t: parseJson: hdr: \"input-format\" YUV420_PLANAR is not YUV420_SEMIPLANAR or "
             "YVU420_SEMIPLANAR"},
    };
    for (const auto& c : cases) {
        // Made anew for each row and before the parse, so the counts below cover this row alone.
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(c.json);
        // A typing mistake in a row could also end in a null record and pass for the expected
        // refusal, so the text itself must be valid JSON first.
        ASSERT_FALSE(doc.HasParseError()) << c.json;
        // The id stays HDR even where c.hdr is false, so the flag alone decides which part is
        // read: the row with false and only an "hdr" part gives null without an error line.
        EXPECT_EQ(Kyv_Morpho_Refiner_t::parseJson(KYV_ALGO_MORPHO_REFINER_HDR, c.hdr, doc, 0), nullptr) << c.json;
        size_t ours = 0;
        // rfind with position 0 can match only at the start of the line, so this adds 1 for a line
        // that begins with our tag and 0 for others. Errors logged under another tag therefore do
        // not fail a row.
        for (const auto& line : log.lines()) ours += line.rfind("Kyv_Morpho_Refiner_t:", 0) == 0;
        EXPECT_EQ(ours, c.error != nullptr ? 1u : 0u) << c.json;
        if (c.error != nullptr) {
            // The count above would accept any single line of ours; this check ties it to the
            // expected text.
            EXPECT_EQ(log.count(c.error), 1u) << c.json;
        }
    }
}

TEST(Kyv_Morpho_Refiner_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    // Sizes and the "frame-stack" part are lists with one entry per imager, while "num-cores" is a
    // single value that serves both. Index 1 therefore takes 3264 from the width list and 6 images
    // from the second part.
    auto doc = test::parseDoc(R"({"enable": true, "max-image-width": [4000, 3264], "max-image-height": [3000, 2448],
        "num-cores": 4, "frame-stack": [{"enable": true, "max-num-input-images": 8, "max-num-evs": 1},
                                        {"enable": true, "max-num-input-images": 6, "max-num-evs": 1,
                                         "runtime-params": {"WeakUvNrIteration": 2}}]})");
    auto first = Kyv_Morpho_Refiner_t::parseJson(KYV_ALGO_MORPHO_REFINER_DIS, false, doc, 0);
    auto second = Kyv_Morpho_Refiner_t::parseJson(KYV_ALGO_MORPHO_REFINER_DIS, false, doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->maxImageWidth, 4000);
    EXPECT_EQ(second->maxImageWidth, 3264);
    EXPECT_EQ(first->maxNumInputImages, 8);
    EXPECT_EQ(second->maxNumInputImages, 6);
    // Only the second entry has "runtime-params", so an empty object here shows that the entries
    // do not mix.
    EXPECT_EQ(first->runtimeParams().MemberCount(), 0u);
    EXPECT_EQ(second->runtimeParams()["WeakUvNrIteration"].GetInt(), 2);
    // Both lists end at index 1, so index 2 finds no entry and gives no record, not that of the
    // last imager.
    EXPECT_EQ(Kyv_Morpho_Refiner_t::parseJson(KYV_ALGO_MORPHO_REFINER_DIS, false, doc, 2), nullptr);
}

TEST(Kyv_Morpho_Refiner_t, ParseJson_WhenDumpBitSet_LogsTheRecord) {
    auto doc = test::parseDoc(kComplete);
    test::LogCollector log;
    {
        // The mask is scoped to this block so that it covers the parse alone; the collector
        // outside outlives it and is read afterwards.
        test::ScopedDebugMask mask(0x200000);
        ASSERT_NE(Kyv_Morpho_Refiner_t::parseJson(KYV_ALGO_MORPHO_REFINER_HDR, true, doc, 0), nullptr);
    }
    // "runtime params=2" is the number of members, not their contents, and the first format is the
    // default, as the document gives only the output format.
    EXPECT_EQ(log.count("Kyv_Morpho_Refiner_t: DEBUG_logInfo: algorithmId=23, hdr: enable=1, max 4000x3000, "
                        "formats YUV420_SEMIPLANAR/YVU420_SEMIPLANAR, images=3, evs=3, syntheticEv=1, cores=4, "
                        "runtime params=2"),
              1u);
}

// The sizes and counts go to the engine, which refuses values outside its
// own limits when it is set up, before it sizes its scratch by them: any
// 32-bit value is read and handed on as it is.
TEST(Kyv_Morpho_Refiner_t, ParseJson_WhenASizeOrCountIsAnyInt32_KeepsTheRecordAndTheValue) {
    // The keys are paths into the document, and two of them lie inside "hdr", which is why the
    // check below parses the HDR variant.
    test::expectKeysTakeAnyInt32(
            kComplete,
            {{"/max-image-width", 1, 16384},
             {"/max-image-height", 1, 16384},
             {"/num-cores", 1, 64},
             {"/hdr/max-num-input-images", 1, 16},
             {"/hdr/max-num-evs", 1, 16}},
            [](const rapidjson::Value& node) {
                const auto record = Kyv_Morpho_Refiner_t::parseJson(KYV_ALGO_MORPHO_REFINER_HDR, true, node, 0);
                morpho_ImageRefiner_InitParam params{};
                // The null test comes first so that toInitParams is called only on a record, and
                // the values are compared only once it has filled params. A clamped or swapped
                // value makes the whole result false.
                return record != nullptr && record->toInitParams(&params) &&
                       params.max_image_width == node["max-image-width"].GetInt() &&
                       params.max_image_height == node["max-image-height"].GetInt() &&
                       params.num_cores == node["num-cores"].GetInt() &&
                       params.max_num_input_images == node["hdr"]["max-num-input-images"].GetInt() &&
                       params.max_num_evs == node["hdr"]["max-num-evs"].GetInt();
            });
}

}  // namespace
}  // namespace kyv
