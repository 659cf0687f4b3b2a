// Tests of the scene core: the rule text reader, the confidence, and the real photographs through the shipped rules.
#include "KyvSceneRules.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "KyvSceneStats.h"
#include "KyvTestPictures.h"

namespace kyv {
namespace {

// Checks three stages that build on each other: rule text is parsed into a table, an NV12 view is
// reduced to statistics, and the table is matched against those statistics to give labels with
// confidences. The parse, match and view tests use small inputs written in place. The last two
// tests load the shipped rule text from the path in KYV_SCENE_RULES and run it on photographs and
// on a drawn picture. A rules file that cannot be opened reads as an empty string, which parse
// refuses, so those tests stop at their ASSERT on parse.
std::string readRulesFile() {
    std::ifstream in(KYV_SCENE_RULES);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Scales a picture to a 640x480 NV12 frame, with gain passed on to the conversion, and reduces it
// to statistics. The checks are EXPECT because gtest's ASSERT macros need a function returning
// void; after a failed one the function still goes on and returns stats.
KyvSceneStats_t statsOfPicture(const char* file, float gain) {
    const auto picture = test::readPicture(std::string(KYV_SCENE_PICTURES) + "/" + file);
    EXPECT_GT(picture.width, 0) << file;
    auto frame = test::toNv12(picture, 640, 480, gain);
    // The view only points into frame, so frame has to stay in scope until compute has returned. U
    // and V share one interleaved plane, V one byte after U, and chromaStep keeps its default.
    KyvSceneImage_t view;
    view.luma = frame.luma();
    view.lumaStride = frame.stride;
    view.u = frame.chroma();
    view.v = frame.chroma() + 1;
    view.chromaStride = frame.stride;
    view.width = frame.width;
    view.height = frame.height;
    KyvSceneStats_t stats;
    EXPECT_TRUE(KyvSceneStats::compute(view, stats)) << file;
    return stats;
}

// The label of the most confident match, "" without one.
std::string bestLabel(const KyvSceneRules& rules, const KyvSceneStats_t& stats) {
    std::string best;
    float confidence = 0.0f;
    for (const auto& m : rules.match(stats)) {
        // The strict comparison keeps the earlier of two equally confident matches, and a match of
        // confidence 0 never replaces the empty label.
        if (m.confidence > confidence) {
            best = m.label;
            confidence = m.confidence;
        }
    }
    return best;
}

TEST(KyvSceneRulesTest, Parse_WhenALineIsMalformed_RefusesTheTableAndNamesTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "empty or longer than 64 KiB"},
        {"# only a comment\n", "no rule"},
        {"Food 1\n", "line 1: a rule needs a label, a code and a condition"},
        {"Food 1 warm>=0.4\nFo0d 1 warm>=0.4\n", "line 2: bad label"},
        {"Food 256 warm>=0.4", "line 1: bad code"},
        {"Food x warm>=0.4", "line 1: bad code"},
        {"Food 1 warm>0.4", "line 1: a condition reads <statistic>>=<bound> or <statistic><=<bound>"},
        {"Food 1 hue>=0.4", "line 1: unknown statistic"},
        {"Food 1 warm>=1.5", "line 1: a bound is a number in [0, 1]"},
        {"Food 1 warm>=nan", "line 1: a bound is a number in [0, 1]"},
        {"Food 1 warm>=0.4x", "line 1: a bound is a number in [0, 1]"},
        {"A 1 luma>=0 luma>=0 luma>=0 luma>=0 luma>=0 luma>=0 luma>=0 luma>=0 luma>=0", "line 1: more than 8 conditions"},
    };
    // Each text gets a fresh table, so a size of 0 shows that a refused parse keeps nothing. The
    // text whose second line is bad proves it for a table that already had one good rule.
    for (const auto& c : cases) {
        KyvSceneRules rules;
        std::string error;
        EXPECT_FALSE(rules.parse(c.text, std::string(c.text).size(), error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(rules.size(), 0u) << c.text;
    }
    // The explicit length of 17 takes in the NUL after the 16 visible characters; built from the
    // literal alone, the string would end before it and parse would succeed.
    const std::string withZero("Food 1 warm>=0.4\0", 17);
    KyvSceneRules rules;
    std::string error;
    EXPECT_FALSE(rules.parse(withZero.data(), withZero.size(), error));
    const std::string tooLong(KyvSceneRules::kMaxText + 1, '#');
    EXPECT_FALSE(rules.parse(tooLong.data(), tooLong.size(), error));
}

TEST(KyvSceneRulesTest, Match_WhenEveryConditionHolds_GivesConfidenceByTheFirstStatistic) {
    // The text also covers a trailing comment, a CRLF line end and a rule code of 0. The expected
    // confidences run from 0.5 at the bound of a rule's first condition to 1 at the far end of its
    // range: warm 0.75 against >=0.5 gives 0.5 + 0.5 * 0.25 / 0.5 = 0.75, and luma 0.1 against
    // <=0.2 gives 0.5 + 0.5 * 0.1 / 0.2 = 0.75.
    const std::string text = "Warm 1 warm>=0.5 luma>=0.2  # comment\r\nDark 0 luma<=0.2\n";
    KyvSceneRules rules;
    std::string error;
    ASSERT_TRUE(rules.parse(text.data(), text.size(), error)) << error;
    const struct {
        float warm, luma;
        const char* label;
        float confidence;
    } cases[] = {
        {0.5f, 0.5f, "Warm", 0.5f},   // at the bound
        {0.75f, 0.5f, "Warm", 0.75f}, // half way to 1
        {1.0f, 0.5f, "Warm", 1.0f},
        {0.9f, 0.1f, "Dark", 0.75f},  // warm but too dark for the first rule
        {0.0f, 0.0f, "Dark", 1.0f},
        {0.4f, 0.5f, "", 0.0f},
    };
    for (const auto& c : cases) {
        KyvSceneStats_t stats;
        stats.warm = c.warm;
        stats.luma = c.luma;
        const auto matches = rules.match(stats);
        if (c.label[0] == '\0') {
            EXPECT_TRUE(matches.empty());
            continue;
        }
        // ASSERT rather than EXPECT, because the next lines index matches[0].
        ASSERT_EQ(matches.size(), 1u) << c.label;
        EXPECT_STREQ(matches[0].label, c.label);
        EXPECT_NEAR(matches[0].confidence, c.confidence, 1e-5f) << c.label;
    }
}

TEST(KyvSceneRulesTest, Compute_WhenTheViewIsUnusable_AnswersFalse) {
    uint8_t plane[64 * 64] = {};
    KyvSceneImage_t good;
    good.luma = plane;
    good.lumaStride = 16;
    good.u = plane;
    good.v = plane + 1;
    good.chromaStride = 16;
    good.width = 16;
    good.height = 16;
    KyvSceneStats_t stats;
    // The unchanged view has to pass first; each case below then differs from it in one field, so
    // that field alone explains the refusal.
    EXPECT_TRUE(KyvSceneStats::compute(good, stats));
    KyvSceneImage_t cases[5] = {good, good, good, good, good};
    cases[0].luma = nullptr;
    cases[1].width = 6;
    // One byte less than the 16 pixels of a row.
    cases[2].lumaStride = 15;
    cases[3].chromaStep = 3;
    // Eight interleaved U and V pairs need 16 bytes a row, so 8 is too short.
    cases[4].chromaStride = 8;
    for (const auto& c : cases) EXPECT_FALSE(KyvSceneStats::compute(c, stats));
}

TEST(KyvSceneRulesTest, ShippedRules_RealPhotos_GiveTheirScene) {
    const std::string text = readRulesFile();
    KyvSceneRules rules;
    std::string error;
    ASSERT_TRUE(rules.parse(text.data(), text.size(), error)) << error;
    const struct {
        const char* file;
        float gain;
        const char* label;
    } cases[] = {
        {"coffee-160x120.ppm", 1.0f, "Food"},
        {"page-384x191.pgm", 1.0f, "Document"},
        {"rocket-120x160.ppm", 1.0f, "BlueSky"},
        {"coffee-160x120.ppm", 0.1f, "Night"},
    };
    // The coffee picture appears twice, at full gain and at a tenth, so the same content has to
    // change from Food to Night by brightness alone.
    for (const auto& c : cases) {
        EXPECT_EQ(bestLabel(rules, statsOfPicture(c.file, c.gain)), c.label) << c.file << " x" << c.gain;
    }
    // The darkened cup is no longer food to any rule.
    for (const auto& m : rules.match(statsOfPicture("coffee-160x120.ppm", 0.1f))) EXPECT_STRNE(m.label, "Food");
}

TEST(KyvSceneRulesTest, ShippedRules_OneBrightDiscOnDark_IsTheMoon) {
    const std::string text = readRulesFile();
    KyvSceneRules rules;
    std::string error;
    ASSERT_TRUE(rules.parse(text.data(), text.size(), error)) << error;
    test::RgbPicture sky;
    sky.width = 160;
    sky.height = 120;
    sky.rgb.assign(160 * 120 * 3, 8);
    // Paints a disc of radius 12 around (100, 40), about 2.3% of the picture, at level 230 on a
    // background of 8. The three channels are equal everywhere, so the scene has no colour and
    // only brightness and its layout can decide.
    for (int32_t y = 0; y < 120; ++y) {
        for (int32_t x = 0; x < 160; ++x) {
            if ((x - 100) * (x - 100) + (y - 40) * (y - 40) <= 12 * 12) {
                for (int c = 0; c < 3; ++c) sky.rgb[(static_cast<size_t>(y) * 160 + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)] = 230;
            }
        }
    }
    auto frame = test::toNv12(sky, 640, 480);
    KyvSceneImage_t view;
    view.luma = frame.luma();
    view.lumaStride = frame.stride;
    view.u = frame.chroma();
    view.v = frame.chroma() + 1;
    view.chromaStride = frame.stride;
    view.width = frame.width;
    view.height = frame.height;
    KyvSceneStats_t stats;
    ASSERT_TRUE(KyvSceneStats::compute(view, stats));
    EXPECT_EQ(bestLabel(rules, stats), "moon");
}

}  // namespace
}  // namespace kyv
