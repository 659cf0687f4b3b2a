// Tests of the scene properties (resend periods on the monotonic clock) and the flat-scene attribute (weighted score, running mean, property on a change).
#include "KyvSceneProperties.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvFlatSceneAttribute.h"
#include "KyvSceneAttributes.h"
#include "KyvScopedManualClock.h"
#include "KyvSceneTestSupport.h"
#include "Kyv_sceneClassifier_config_t.h"

namespace kyv {
namespace {

using test::SceneEngine;
using test::SceneFrame;

// Sets only the scene mode and leaves the record's other fields at their defaults, so the tests
// can tell lists apart by mode alone.
std::shared_ptr<KyvScenePropertyBase> sceneList(int32_t scene) {
    KyvScenePropertyScene_t record;
    record.sceneMode = scene;
    return std::make_shared<KyvScenePropertyScenes>(std::vector<KyvScenePropertyScene_t>{record});
}

// The kinds of the properties of each host call, as text ("5", "1 6", ...).
std::vector<std::string> sentKinds(test::SceneHost& host) {
    // One entry per host call, kinds in the order sent. A call with an empty list would still add
    // an empty string, so it can't be mistaken for no call at all.
    std::vector<std::string> calls;
    for (const auto& sent : host.properties()) {
        std::string kinds;
        for (const auto& property : sent) kinds += (kinds.empty() ? "" : " ") + std::to_string(property->getType());
        calls.push_back(kinds);
    }
    return calls;
}

TEST(KyvScenePropertiesTest, UpdateProperties_OnTheInjectedClock_SendsTimedKindsOncePerPeriodAndOthersAlways) {
    struct Offer {
        int64_t atMs;  // since the first offer
        std::vector<int32_t> kinds;
    };
    struct Case {
        const char* name;
        std::vector<Offer> offers;
        // One entry per host call, not per offer: an offer whose properties are all held back
        // leaves no entry.
        std::vector<std::string> sent;
    };
    // In the first case the list at 400 ms falls within 1000 ms of the one sent at 0 and is
    // dropped, while the one at 1100 ms goes out. The second case pins the boundary: a gap of
    // exactly 1000 ms is enough.
    const Case cases[] = {
            {"scene lists 0, 400, 1100 ms", {{0, {5}}, {400, {5}}, {1100, {5}}}, {"5", "5"}},
            {"exactly one period later", {{0, {5}}, {1000, {5}}}, {"5", "5"}},
            {"a barcode twice", {{0, {1}}, {10, {1}}}, {"1", "1"}},
            {"scene list limited, flat scene passes", {{0, {5}}, {300, {5, 6}}}, {"5", "6"}},
            {"nothing passes: no call", {{0, {5}}, {10, {5}}, {20, {5}}}, {"5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedManualClock clock;
        SceneEngine engine;
        KyvSceneProperties properties(&engine);
        const int64_t start = clock.now();
        for (const Offer& offer : c.offers) {
            // Offer times are absolute but the clock moves by a difference, so offers at 0, 400
            // and 1100 ms advance it by 0, 400 and 700 ms. Times within a case must not decrease.
            clock.advance(start + offer.atMs * 1000000 - clock.now());
            KyvSceneProperties::PropertyList list;
            for (int32_t kind : offer.kinds) {
                if (kind == KYV_SCENE_PROPERTY_SCENES) list.push_back(sceneList(KYV_SCENE_NORMAL));
                if (kind == KYV_SCENE_PROPERTY_BARCODE) list.push_back(std::make_shared<KyvScenePropertyBarcode>());
                if (kind == KYV_SCENE_PROPERTY_FLAT_SCENE) list.push_back(std::make_shared<KyvScenePropertyFlatScene>(true));
            }
            properties.updateProperties(list);
        }
        EXPECT_EQ(sentKinds(engine.mHost), c.sent);
    }
}

TEST(KyvScenePropertiesTest, UpdateProperties_WhenALimitedListIsSentLater_SendsTheNewestOffered) {
    test::ScopedManualClock clock;
    SceneEngine engine;
    KyvSceneProperties properties(&engine);
    properties.updateProperties({sceneList(KYV_SCENE_NORMAL)});
    clock.advanceMs(500);
    properties.updateProperties({sceneList(KYV_SCENE_LOW_LIGHT)});
    // Now 1100 ms after the first send but only 600 ms after the withheld offer, so the period has
    // to run from the last send, not the last offer.
    clock.advanceMs(600);
    properties.updateProperties({sceneList(KYV_SCENE_HDR)});
    const auto sent = engine.mHost.properties();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(static_cast<const KyvScenePropertyScenes&>(*sent[1][0]).getScenes()[0].sceneMode, KYV_SCENE_HDR);
    // The clock stands still after the second send, so a third call can only come from deinit
    // having dropped the remembered send.
    properties.deinit();
    properties.updateProperties({sceneList(KYV_SCENE_NORMAL)});  // an empty cache sends at once
    EXPECT_EQ(engine.mHost.properties().size(), 3u);
}

// The region weights add up to 1, so with 16 equal regions the frame's score is regionMean itself.
SceneFrame sobelFrame(float regionMean) {
    SceneFrame frame;
    frame.regionSobel = std::vector<float>(16, regionMean);
    return frame;
}

TEST(KyvFlatSceneAttributeTest, Update_OverTheLastTenScores_ComparesTheirMeanWithTheThreshold) {
    struct Case {
        const char* name;
        std::vector<float> scores;  // every region of a frame holds its score
        float threshold;
        float mean;
        bool flat;
    };
    std::vector<float> nineTwos(9, 2.0f);
    std::vector<float> tenTwosThenThirteen(10, 2.0f);
    tenTwosThenThirteen.push_back(13.0f);
    // The eleventh score pushes out the first two: (9 * 2 + 13) / 10 = 3.1, where a mean over all
    // eleven would be 3.0. With fewer scores the divisor is the number held, (1 + 3) / 2 = 2. A
    // mean equal to the threshold is not flat.
    const Case cases[] = {
            {"ten twos and a thirteen", tenTwosThenThirteen, 4.0f, 3.1f, true},
            {"fewer than ten", {1.0f, 3.0f}, 1.0f, 2.0f, false},
            {"mean equal to the threshold", nineTwos, 2.0f, 2.0f, false},
            {"twenty scores keep ten", std::vector<float>(20, 0.5f), 1.0f, 0.5f, true},
    };
    SceneEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new attribute per case, as the scores it holds would otherwise run into the next mean.
        // The engine only supplies frames and can be shared.
        KyvFlatSceneAttribute attribute;
        attribute.init(c.threshold);
        int64_t ts = 1;
        for (float score : c.scores) attribute.update(engine.addFrame(ts++, sobelFrame(score))->getData());
        EXPECT_NEAR(attribute.getMean(), c.mean, 1e-5);
        EXPECT_EQ(attribute.isFlat(), c.flat);
    }
}

TEST(KyvFlatSceneAttributeTest, ScoreOf_WithOrWithoutSixteenRegions_WeighsTheCentreOrTakesTheWholeFrame) {
    Kyv_frameStats_t stats;
    stats.FrameSobel.mean = 7.0f;
    EXPECT_FLOAT_EQ(KyvFlatSceneAttribute::scoreOf(stats), 7.0f);
    stats.regionSobel.resize(16);
    stats.regionSobel[5].mean = 16.0f;  // a centre cell: 3/16
    stats.regionSobel[1].mean = 32.0f;  // an edge cell: 1/32
    stats.regionSobel[0].mean = 99.0f;  // a corner: 0
    // 16 * 3/16 + 32 * 1/32 + 99 * 0 = 3 + 1 + 0 = 4, distinct from the whole-frame mean of 7.
    EXPECT_FLOAT_EQ(KyvFlatSceneAttribute::scoreOf(stats), 4.0f);
    // The weighted cells 0, 1 and 5 survive the shrink, so getting 7 shows that a count other than
    // 16 ignores the regions altogether.
    stats.regionSobel.resize(12);
    EXPECT_FLOAT_EQ(KyvFlatSceneAttribute::scoreOf(stats), 7.0f);
}

TEST(KyvSceneAttributesTest, FlatSceneProp_WhileTheFlagStays_IsMadeOnlyAtTheChange) {
    SceneEngine engine;
    engine.getConfig()->getSceneClassifierConfig()->flatSceneThreshold = 1.0f;
    KyvSceneAttributes attributes(&engine);
    EXPECT_EQ(attributes.getFlatSceneProp(), nullptr);  // disabled until init
    attributes.init();
    std::vector<bool> made;
    int64_t ts = 1;
    // After eight zeros the ten scores average 10 / 10 = 1, which is not below the threshold. The
    // ninth pushes out a 5, the mean drops to 0.5 and the flag turns; the zeros after it change
    // nothing and make no property.
    for (float score : {5.0f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}) {
        attributes.update(engine.addFrame(ts++, sobelFrame(score))->getData());
        if (const auto property = attributes.getFlatSceneProp()) made.push_back(property->isFlat());
    }
    EXPECT_EQ(made, std::vector<bool>{true});
    // The flag clears at once, without waiting for another frame to be scored.
    attributes.reset();
    EXPECT_FALSE(attributes.getFlatScene());
}

}  // namespace
}  // namespace kyv
