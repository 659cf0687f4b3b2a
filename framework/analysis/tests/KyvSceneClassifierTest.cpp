// Tests of the scene classifier: the HDR vote rings and decision rule, the per-frame votes weighed over the history, resets, super resolution, overrides and the capture queries.
#include "KyvSceneClassifier.h"

#include <atomic>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCaptureFeatures.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvScopedManualClock.h"
#include "KyvSceneTestSupport.h"
#include "KyvTestMakernotes.h"
#include "KyvVendorData.h"
#include "Kyv_barcodeDecodeResults_Zxing_t.h"
#include "Kyv_sceneClassifier_config_t.h"

namespace kyv {
namespace {

using test::SceneEngine;
using test::SceneFrame;

constexpr int64_t kFrameNs = 33000000;

// Each character of votes is cast in turn; decisions holds the decision
// expected after each vote.
struct VoteCase {
    const char* name;
    std::string votes;
    std::string decisions;
    int32_t tally;  // after the last vote
};

TEST(KyvSceneClassifierTest, DynamicRangeDecision_WhenVotesAreCast_FollowsTheTallyAndTheEqualRun) {
    const VoteCase cases[] = {
            // Ten equal 1-votes switch on at the tenth (the tally is only 41).
            {"ten ones", "1111111111", "0000000001", 41},
            // Alternating votes switch on once 12 of the 24 slots hold 1.
            {"alternating", "10101010101010101010101", "00000000000000000000001", 50},
            // Ten equal 0-votes switch off again although the tally stays 41.
            {"ten ones then ten zeros", "11111111110000000000", "00000000011111111110", 41},
            // A vote of 2 takes no tally slot and breaks the equal run.
            {"two breaks the run", "111112111111", "000000000000", 45},
    };
    for (const VoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        KyvSceneClassifier classifier(nullptr);
        std::string decisions;
        for (char vote : c.votes) {
            classifier.castKyvDynamicRangeVote(vote - '0');
            decisions += static_cast<char>('0' + classifier.getKyvDynamicRangeDecision());
        }
        EXPECT_EQ(decisions, c.decisions);
        EXPECT_EQ(classifier.getKyvDynamicRangeTally(), c.tally);
    }
}

// The destruction line is a plain debug line, written with no detail bit set.
TEST(KyvSceneClassifierTest, Destructor_WithNoDetailBit_WritesItsDebugLine) {
    const test::ScopedDebugMask mask(0);
    test::LogCollector log(3, "KyvSceneClassifier");
    { KyvSceneClassifier classifier(nullptr); }
    EXPECT_EQ(log.count("KyvSceneClassifier: ~KyvSceneClassifier"), 1u);
}

TEST(KyvSceneClassifierTest, DynamicRangeDecision_WhenOnAndTheTallyFallsToTwenty_SwitchesOff) {
    KyvSceneClassifier classifier(nullptr);
    // Twelve ones switch on; then ones and zeros alternate so that no equal
    // run forms while the ring forgets the ones: off at five of 24.
    for (int i = 0; i < 12; ++i) classifier.castKyvDynamicRangeVote(1);
    ASSERT_EQ(classifier.getKyvDynamicRangeDecision(), 1);
    int32_t votes = 0;
    while (classifier.getKyvDynamicRangeDecision() == 1 && votes < 48) {
        classifier.castKyvDynamicRangeVote(votes % 9 == 0 ? 1 : 0);
        ++votes;
    }
    EXPECT_EQ(classifier.getKyvDynamicRangeDecision(), 0);
    EXPECT_LE(classifier.getKyvDynamicRangeTally(), 20);
}

TEST(KyvSceneClassifierTest, LastDynamicRangeVote_AfterThreeVotes_IsTheEmptySlotTheNextVoteTakes) {
    KyvSceneClassifier classifier(nullptr);
    for (int i = 0; i < 3; ++i) classifier.castKyvDynamicRangeVote(1);
    EXPECT_EQ(classifier.getLastDynamicRangeVote(), 0);
    classifier.getKyvDynamicRangeDecision();
    classifier.setKyvLastDynamicRangeDecision();
    EXPECT_EQ(classifier.getLastDynamicRangeDecision(), 0);
}

// A classifier over SceneEngine on a manual clock; each frame is added to the
// history and classified in turn, 33 ms apart.
class ClassifierRig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mEngine.loadResult, 0);
        ASSERT_EQ(mEngine.sessionResult, 0);
        mClassifier.init();
    }
    Kyv_sceneClassifier_config_t& settings() { return *mEngine.getConfig()->getSceneClassifierConfig(); }
    int32_t classify(const SceneFrame& frame = SceneFrame{}) {
        mClock.advance(kFrameNs);
        mTs += kFrameNs;
        mLast = mEngine.addFrame(mTs, frame);
        return mClassifier.sceneClassifierDetect(mTs);
    }
    // One frame per lux value.
    void classifyLux(const std::vector<float>& luxes, SceneFrame frame = SceneFrame{}) {
        for (float lux : luxes) {
            frame.lux = lux;
            classify(frame);
        }
    }
    static std::vector<float> repeat(float lux, int n) { return std::vector<float>(n, lux); }
    static std::vector<float> join(std::vector<float> a, const std::vector<float>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    test::ScopedManualClock mClock;
    SceneEngine mEngine;
    KyvSceneClassifier mClassifier{&mEngine};
    int64_t mTs = 1000000000;
    sp<KyvFrameData> mLast;
};

struct SceneCase {
    const char* name;
    std::vector<float> luxes;  // one frame each (5 frames needed first)
    Kyv_Mode_e flash;
    Kyv_Mode_e hdr;
    Kyv_Mode_e superResolution;
    float zoom;
    int32_t scene, confidence, hits, samples;
};

TEST_F(ClassifierRig, SceneClassifierDetect_WhenFramesVote_WeighsTheLastFramesVotes) {
    const std::vector<float> bright = repeat(250.0f, 5);
    const SceneCase cases[] = {
            {"low light on the last three", join(bright, repeat(10, 3)), KYV_MODE_OFF, KYV_MODE_OFF, KYV_MODE_OFF,
             1.0f, KYV_SCENE_LOW_LIGHT, 30, 3, 5},
            {"low light on the last two", join(join(bright, {250}), repeat(10, 2)), KYV_MODE_OFF, KYV_MODE_OFF,
             KYV_MODE_OFF, 1.0f, KYV_SCENE_LOW_LIGHT, 20, 2, 5},
            {"low light on three older only", join(join(bright, repeat(10, 3)), {250}), KYV_MODE_OFF, KYV_MODE_OFF,
             KYV_MODE_OFF, 1.0f, KYV_SCENE_NORMAL, 100, 0, 5},
            {"lux at the in-level", join(bright, repeat(30, 3)), KYV_MODE_OFF, KYV_MODE_OFF, KYV_MODE_OFF, 1.0f,
             KYV_SCENE_LOW_LIGHT, 30, 3, 5},
            // Between the levels low light holds only once it is the scene.
            {"between the levels", join(bright, repeat(45, 3)), KYV_MODE_OFF, KYV_MODE_OFF, KYV_MODE_OFF, 1.0f,
             KYV_SCENE_NORMAL, 100, 0, 5},
            {"between the levels after low light", join(join(bright, repeat(10, 3)), repeat(45, 2)), KYV_MODE_OFF,
             KYV_MODE_OFF, KYV_MODE_OFF, 1.0f, KYV_SCENE_LOW_LIGHT, 50, 5, 5},
            {"flash on", join(bright, repeat(10, 1)), KYV_MODE_ON, KYV_MODE_OFF, KYV_MODE_OFF, 1.0f, KYV_SCENE_FLASH,
             100, 0, 5},
            {"hdr on, flash auto", join(bright, repeat(250, 1)), KYV_MODE_AUTO, KYV_MODE_ON, KYV_MODE_OFF, 1.0f,
             KYV_SCENE_HDR, 100, 0, 5},
            {"super resolution of low light", join(bright, repeat(10, 3)), KYV_MODE_OFF, KYV_MODE_OFF, KYV_MODE_ON,
             2.5f, KYV_SCENE_SUPER_RESOLUTION, 100, 0, 5},
            {"super resolution of normal", bright, KYV_MODE_OFF, KYV_MODE_OFF, KYV_MODE_ON, 2.0f,
             KYV_SCENE_SUPER_RESOLUTION, 100, 0, 5},
            {"below the zoom range", join(bright, repeat(10, 3)), KYV_MODE_OFF, KYV_MODE_OFF, KYV_MODE_ON, 1.5f,
             KYV_SCENE_LOW_LIGHT, 30, 3, 5},
            {"flash stays flash", join(bright, repeat(10, 1)), KYV_MODE_ON, KYV_MODE_OFF, KYV_MODE_ON, 2.5f,
             KYV_SCENE_FLASH, 100, 0, 5},
            {"hdr on stays hdr", join(bright, repeat(250, 1)), KYV_MODE_OFF, KYV_MODE_ON, KYV_MODE_ON, 2.5f,
             KYV_SCENE_HDR, 100, 0, 5},
    };
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.name);
        SceneEngine engine;
        KyvSceneClassifier classifier(&engine);
        classifier.init();
        engine.getConfig()->setFlashMode(c.flash);
        engine.getConfig()->setHdrMode(c.hdr);
        engine.getConfig()->setSuperResolutionMode(c.superResolution);
        ASSERT_EQ(engine.getConfig()->getFlashMode(), c.flash);
        int64_t ts = mTs;
        for (float lux : c.luxes) {
            mClock.advance(kFrameNs);
            ts += kFrameNs;
            SceneFrame frame;
            frame.lux = lux;
            frame.zoom = c.zoom;
            engine.addFrame(ts, frame);
            EXPECT_EQ(classifier.sceneClassifierDetect(ts), 0);
        }
        const KyvScenePropertyScene_t scene = classifier.getCurrentSceneMode();
        EXPECT_EQ(scene.sceneMode, c.scene);
        EXPECT_EQ(scene.confidence, c.confidence);
        EXPECT_EQ(scene.hits, c.hits);
        EXPECT_EQ(scene.samples, c.samples);
        ASSERT_FALSE(engine.mHost.modes().empty());
        EXPECT_EQ(engine.mHost.modes().back(), c.scene);
    }
}

TEST_F(ClassifierRig, SceneClassifierDetect_WhenHistoryIsShort_RecordsNormalAndPostsNothing) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(classify(), 0);
    const std::vector<KyvScenePropertyScene_t> scenes = mLast->getData()->getScenes();
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes[0].sceneMode, KYV_SCENE_NORMAL);
    EXPECT_EQ(scenes[0].confidence, 100);
    EXPECT_EQ(scenes[0].samples, 5);
    EXPECT_EQ(mEngine.mHost.modes(), std::vector<int32_t>{KYV_SCENE_NORMAL});  // init's post only
    EXPECT_TRUE(mEngine.mHost.properties().empty());
}

TEST_F(ClassifierRig, SceneClassifierDetect_WhenFrameIsNotUsable_SkipsItOnce) {
    struct Case {
        const char* name;
        SceneFrame frame;
        int32_t status;
    };
    SceneFrame tagged;
    tagged.tag = 0x10001;
    SceneFrame precapture;
    precapture.aeState = 5;
    const Case cases[] = {{"usable", SceneFrame{}, 0}, {"tagged request", tagged, 2}, {"AE precapture", precapture, 2}};
    for (int i = 0; i < 5; ++i) classify();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify(c.frame), c.status);
        EXPECT_EQ((mLast->getProcessedEvents() & KYV_FRAME_EVENT_CLASSIFIED) != 0, c.status == 0);
        EXPECT_EQ(mClassifier.sceneClassifierDetect(mTs), 2);  // the same timestamp again
    }
    EXPECT_EQ(mClassifier.sceneClassifierDetect(mTs + 1), 7);  // no such frame
}

TEST_F(ClassifierRig, SetSceneMode_WhileTheSceneStaysTheSame_PostsItAgainOnlyAfterMoreThanASecond) {
    for (int i = 0; i < 5; ++i) classify();
    mEngine.mHost.clearScene();
    // 30 frames of 33 ms: 990 ms since init's post; the 31st is past 1 s.
    for (int i = 5; i < 30; ++i) classify();
    EXPECT_TRUE(mEngine.mHost.modes().empty());
    classify();
    EXPECT_TRUE(mEngine.mHost.modes().empty());
    classify();
    EXPECT_EQ(mEngine.mHost.modes(), std::vector<int32_t>{KYV_SCENE_NORMAL});
}

TEST_F(ClassifierRig, SceneClassifierDetect_WhenPreviewGeometryChangesOrPostsPause_ResetsTheVoteHistory) {
    struct Case {
        const char* name;
        int32_t width, height;
        int64_t pauseMs;
        bool reset;
    };
    const Case cases[] = {
            {"same size", 64, 48, 0, false},
            {"height only", 64, 60, 0, false},
            {"both sides", 40, 30, 0, true},
            {"six seconds without a post", 64, 48, 6000, true},
            {"five seconds", 64, 48, 4000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneEngine engine;
        KyvSceneClassifier classifier(&engine);
        classifier.init();
        int64_t ts = mTs;
        auto step = [&](int32_t width, int32_t height) {
            mClock.advance(kFrameNs);
            ts += kFrameNs;
            SceneFrame frame;
            frame.width = width;
            frame.height = height;
            engine.addFrame(ts, frame);
            return classifier.sceneClassifierDetect(ts);
        };
        step(64, 48);
        for (int i = 0; i < 6; ++i) classifier.castKyvDynamicRangeVote(1);
        ASSERT_EQ(classifier.getKyvDynamicRangeTally(), 25);
        mClock.advanceMs(c.pauseMs);
        test::LogCollector log(3, "KyvSceneClassifier");
        step(c.width, c.height);
        EXPECT_EQ(classifier.getKyvDynamicRangeTally(), c.reset ? 0 : 25);
        // The reset writes the line of init, as init does.
        EXPECT_EQ(log.count("KyvSceneClassifier: init "), c.reset ? 1u : 0u);
    }
}

TEST_F(ClassifierRig, SceneClassifierDetect_WithDebugOverride_TheLastMatchingBitWins) {
    struct Case {
        int32_t bits;
        int32_t scene;
    };
    const Case cases[] = {{0x1, KYV_SCENE_NORMAL},    {0x3, KYV_SCENE_LOW_LIGHT}, {0x4, KYV_SCENE_FUSION_LOW_LIGHT},
                          {0x24, KYV_SCENE_PSCS_FUSION}, {0x2C, KYV_SCENE_DEPTH}, {0x108, KYV_SCENE_BLUR}};
    for (int i = 0; i < 5; ++i) classify();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        mEngine.getConfig()->setDebugParamsMode(c.bits, 1);
        classify();
        const KyvScenePropertyScene_t scene = mClassifier.getCurrentSceneMode();
        EXPECT_EQ(scene.sceneMode, c.scene);
        EXPECT_EQ(scene.confidence, 100);
        EXPECT_EQ(scene.samples, 5);
    }
    mEngine.getConfig()->setDebugParamsMode(0, 1);
    settings().sceneModeOverride = KYV_SCENE_DEPTH;
    classify();
    EXPECT_EQ(mClassifier.getCurrentSceneMode().sceneMode, KYV_SCENE_DEPTH);
}

TEST_F(ClassifierRig, AutoHdr_WhenPaused_CastsNothingForTwentyNineEvaluations) {
    mEngine.getConfig()->setHdrMode(KYV_MODE_AUTO);
    SceneFrame frame;
    frame.lux = 3000.0f;  // outdoor
    frame.yHistGroup = 1;
    for (int i = 0; i < 5; ++i) classify(frame);
    const int32_t before = mClassifier.getKyvDynamicRangeTally();
    mClassifier.pauseKyvDynamicRangeHistory();
    for (int i = 0; i < 29; ++i) classify(frame);
    EXPECT_EQ(mClassifier.getKyvDynamicRangeTally(), before);
    classify(frame);
    EXPECT_GT(mClassifier.getKyvDynamicRangeTally(), before);
    EXPECT_EQ(mClassifier.getPauseCounter(), 0);
}

TEST_F(ClassifierRig, AutoHdr_WhenOutdoorFramesVote_ReportsHdrAndItsMakerNotes) {
    mEngine.getConfig()->setHdrMode(KYV_MODE_AUTO);
    SceneFrame frame;
    frame.lux = 3000.0f;
    frame.yHistGroup = 3;  // shadow-heavy: HDR only outdoors
    for (int i = 0; i < 16; ++i) classify(frame);
    EXPECT_EQ(mClassifier.getCurrentSceneMode().sceneMode, KYV_SCENE_HDR);
    mClassifier.setKyvLastDynamicRangeDecision();
    auto vendorData = std::make_shared<KyvVendorData>();
    mClassifier.setVendorData(vendorData);
    const auto notes = test::asciiMakernotes(*vendorData);
    EXPECT_EQ(notes.at(0x6433), "1");
    EXPECT_EQ(notes.at(0x6434), "0");
    EXPECT_EQ(notes.at(0x6451), "0.35");
    EXPECT_EQ(notes.at(0x6410), "YES");

    frame.lux = 1000.0f;  // indoors the same group votes 0
    for (int i = 0; i < 10; ++i) classify(frame);
    EXPECT_EQ(mClassifier.getCurrentDynamicRangeDecision(), 0);
}

TEST_F(ClassifierRig, SceneClassifierDetect_WhenClassified_MarksTheFrameAndQueuesItsStatisticsOnce) {
    for (int i = 0; i < 5; ++i) classify();
    EXPECT_NE(mLast->getProcessedEvents() & KYV_FRAME_EVENT_CLASSIFIED, 0u);
    EXPECT_NE(mLast->getProcessedEvents() & KYV_FRAME_EVENT_LT_STATS, 0u);
    const int nodes = mEngine.ltStatsNodes;
    EXPECT_GE(nodes, 1);
    mLast->resetProcessedEvents(KYV_FRAME_EVENT_CLASSIFIED);
    mClassifier.sceneClassifierDetect(mTs - 1);  // another, unknown timestamp
    mClassifier.sceneClassifierDetect(mTs);      // classified again: the node is not made twice
    EXPECT_EQ(mEngine.ltStatsNodes, nodes);
}

TEST_F(ClassifierRig, FaceScene_WhenTheLastFramesHaveFaces_SwitchesTheFaceFlag) {
    struct Case {
        int32_t frameNum;
        std::vector<bool> faces;
        bool faceScene;
    };
    const Case cases[] = {{3, {true, true, true, true, true}, true},
                          {3, {true, true, true, false, true}, false},
                          {0, {false, false, false, false, false}, true}};
    for (const Case& c : cases) {
        settings().faceDetectFrameNum = c.frameNum;
        for (bool faces : c.faces) {
            SceneFrame frame;
            frame.faces = faces;
            classify(frame);
        }
        EXPECT_EQ(mLast->getData()->getFaceScene(), c.faceScene);
    }
}

// Any frame count of the configuration is sound: the classifier never asks
// the history for more frames than it holds. A count of 0 or less needs no
// earlier frame and takes no vote; a count beyond the history keeps the scene
// normal. The face scene needs exactly the counted frames with faces, which
// no negative count and no count beyond the history can be.
TEST_F(ClassifierRig, SceneClassifierDetect_WhenAFrameCountIsExtreme_StaysWithinTheHistory) {
    struct Case {
        int32_t count;
        bool faceScene;
    };
    const Case cases[] = {{INT32_MIN, false}, {-1, false}, {0, true}, {257, false}, {INT32_MAX, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count));
        settings().validFrameNum = c.count;
        settings().faceDetectFrameNum = c.count;
        SceneFrame frame;
        frame.lux = 10.0f;  // low light, were votes taken
        frame.faces = true;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(classify(frame), 0);
        // A history too short leaves the decision on the frame only.
        const std::vector<KyvScenePropertyScene_t> frameScenes = mLast->getData()->getScenes();
        ASSERT_FALSE(frameScenes.empty());
        const KyvScenePropertyScene_t scene = c.count > 0 ? frameScenes.back() : mClassifier.getCurrentSceneMode();
        EXPECT_EQ(scene.sceneMode, KYV_SCENE_NORMAL);
        EXPECT_EQ(scene.samples, c.count);
        EXPECT_EQ(mLast->getData()->getFaceScene(), c.faceScene);
    }
}

TEST_F(ClassifierRig, Properties_WhenFramesAreClassified_OfferTheSceneListAndFlatSceneChanges) {
    SceneFrame textured;
    textured.regionSobel = std::vector<float>(16, 5.0f);
    SceneFrame flat;
    flat.regionSobel = std::vector<float>(16, 0.0f);
    for (int i = 0; i < 6; ++i) classify(textured);
    for (int i = 0; i < 12; ++i) classify(flat);
    int lists = 0;
    std::vector<bool> flatFlags;
    for (const auto& sent : mEngine.mHost.properties()) {
        for (const auto& property : sent) {
            if (property->getType() == KYV_SCENE_PROPERTY_SCENES) ++lists;
            if (property->getType() == KYV_SCENE_PROPERTY_FLAT_SCENE) {
                flatFlags.push_back(static_cast<const KyvScenePropertyFlatScene&>(*property).isFlat());
            }
        }
    }
    EXPECT_EQ(lists, 1);  // 13 lists offered within 1 s: the first is sent
    EXPECT_EQ(flatFlags, std::vector<bool>{true});
}

TEST_F(ClassifierRig, Properties_FrameAfterFrame_EachSentSceneListCarriesItsOwnFramesDecision) {
    for (int i = 0; i < 5; ++i) classify();  // the history the decisions need
    mEngine.mHost.clearScene();
    // The decision forced frame by frame; more than the resend period apart,
    // so every frame's list goes out. A list offered again while the decision
    // stays must still read that decision, a changed one the new one.
    const int32_t decisions[] = {KYV_SCENE_LOW_LIGHT, KYV_SCENE_LOW_LIGHT, KYV_SCENE_HDR, KYV_SCENE_HDR,
                                 KYV_SCENE_LOW_LIGHT, KYV_SCENE_FLASH};
    std::vector<int32_t> sent;
    for (const int32_t decision : decisions) {
        mClock.advance(ms2ns(KyvScenePropertyScenes::kPeriodMs));
        settings().sceneModeOverride = decision;
        ASSERT_EQ(classify(), 0);
        const auto received = mEngine.mHost.properties();
        ASSERT_FALSE(received.empty());
        for (const auto& property : received.back()) {
            if (property->getType() != KYV_SCENE_PROPERTY_SCENES) continue;
            const std::vector<KyvScenePropertyScene_t> scenes =
                    static_cast<const KyvScenePropertyScenes&>(*property).getScenes();
            ASSERT_EQ(scenes.size(), 1u);
            EXPECT_EQ(scenes[0].confidence, 100);
            sent.push_back(scenes[0].sceneMode);
        }
    }
    EXPECT_EQ(sent, std::vector<int32_t>(std::begin(decisions), std::end(decisions)));
}

TEST_F(ClassifierRig, RecentFramesAverageLux_OverTheNewestFrames_IsTheirMean) {
    float lux = -1.0f;
    EXPECT_FALSE(mClassifier.getRecentFramesAverageLux(lux, 3));
    classifyLux({100, 200, 400});
    ASSERT_TRUE(mClassifier.getRecentFramesAverageLux(lux, 2));
    EXPECT_FLOAT_EQ(lux, 300.0f);
    ASSERT_TRUE(mClassifier.getRecentFramesAverageLuxCam(lux, 3, "0"));
    EXPECT_FLOAT_EQ(lux, 700.0f / 3.0f);
    EXPECT_FALSE(mClassifier.getRecentFramesAverageLuxCam(lux, 3, "7"));
}

// The camera's lux of each of the newest frames at what a camera may give:
// a NaN or an infinity is no lux and left out of the mean; lux values near
// the float limit have a mean within it.
TEST_F(ClassifierRig, RecentFramesAverageLux_WhenALuxIsNotFiniteOrNearTheFloatLimit_IsTheMeanOfTheFiniteOnes) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    const struct Case {
        std::vector<float> luxes;  // the camera's, oldest first
        bool found;
        float mean;
    } cases[] = {
        {{kNaN, 100.0f, 200.0f}, true, 150.0f},
        {{100.0f, kInf, 200.0f}, true, 150.0f},
        {{100.0f, 200.0f, -kInf}, true, 150.0f},
        {{kNaN, kInf, -kInf}, false, 0.0f},
        {{3e38f, 3e38f, 3e38f}, true, 3e38f},
        {{kMax, kMax, kMax}, true, kMax},
        {{-kMax, -kMax, -kMax}, true, -kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.luxes));
        for (float value : c.luxes) {
            classify();
            mLast->getData()->getCaptureResult("0")->update<float>(KYV_VENDOR_TAG_LUX, {value});
        }
        float lux = 0.0f;
        ASSERT_EQ(mClassifier.getRecentFramesAverageLux(lux, 3), c.found);
        if (c.found) {
            EXPECT_FLOAT_EQ(lux, c.mean);
        }
    }
}

TEST_F(ClassifierRig, HdrHistory_WhenCaptureThreadsPauseAndSnapshot_WhileFramesAreClassified_StaysConsistent) {
    mEngine.getConfig()->setHdrMode(KYV_MODE_AUTO);
    std::atomic<bool> done{false};
    std::thread capture([&] {
        while (!done.load()) {
            mClassifier.pauseKyvDynamicRangeHistory();
            mClassifier.setKyvLastDynamicRangeDecision();
            mClassifier.setVendorData(std::make_shared<KyvVendorData>());
            mClassifier.resumeKyvDynamicRangeHistory();
        }
    });
    SceneFrame frame;
    frame.lux = 3000.0f;
    frame.yHistGroup = 1;
    for (int i = 0; i < 200; ++i) classify(frame);
    done.store(true);
    capture.join();
    EXPECT_GE(mClassifier.getPauseCounter(), 0);
    EXPECT_LE(mClassifier.getPauseCounter(), KyvSceneClassifier::kPauseIterations);
}

// The stored barcode result becomes one property, field by field (the
// decoded text in the byte list, the guessed encoding as the text), and is
// then marked offered; a result without a decoded text or decode time, or
// not valid, gives none.
TEST_F(ClassifierRig, SendClassifierBG_WithAStoredBarcode_OffersItOnce) {
    struct Case {
        const char* label;
        bool valid;
        std::vector<uint8_t> text;
        std::vector<uint8_t> data;
        bool offered;
    };
    const Case cases[] = {
            {"decoded", true, {'k', 'y', 'v', ' ', '1'}, std::vector<uint8_t>(8, 0), true},
            {"not valid", false, {'k', 'y', 'v'}, std::vector<uint8_t>(8, 0), false},
            {"no decode time", true, {'k', 'y', 'v'}, {}, false},
            {"no text", true, {}, std::vector<uint8_t>(8, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto stored = std::make_shared<Kyv_barcodeDecodeResults_Zxing_t>();
        stored->mValid = c.valid;
        stored->decodeResult.format = "QR_CODE";
        stored->decodeResult.text = c.text;
        stored->decodeResult.encoding = "UTF-8";
        stored->decodeResult.data = c.data;
        stored->decodeResult.roi = {{{10, 20}, {110, 20}, {110, 120}, {-1, -1}}};
        mEngine.bgResults[KYV_ALGO_BARCODE] = stored;
        mEngine.mHost.clearScene();
        EXPECT_EQ(mClassifier.sendClassifierBG(), 0);
        EXPECT_EQ(mClassifier.sendClassifierBG(), 0);  // already offered
        const auto lists = mEngine.mHost.properties();
        ASSERT_EQ(lists.size(), c.offered ? 1u : 0u);
        EXPECT_EQ(stored->mValid, c.valid && !c.offered);
        if (!c.offered) continue;
        ASSERT_EQ(lists[0].size(), 1u);
        const auto* barcode = dynamic_cast<const KyvScenePropertyBarcode*>(lists[0][0].get());
        ASSERT_NE(barcode, nullptr);
        EXPECT_EQ(barcode->getType(), KYV_SCENE_PROPERTY_BARCODE);
        EXPECT_EQ(barcode->getFormat(), "QR_CODE");
        EXPECT_EQ(barcode->getText(), "UTF-8");
        EXPECT_EQ(barcode->getRawBytes(), c.text);
        EXPECT_EQ(barcode->getData(), c.data);
        EXPECT_EQ(barcode->getPoints()[2].x, 110);
        EXPECT_EQ(barcode->getPoints()[3].y, -1);
    }
    mEngine.bgResults.erase(KYV_ALGO_BARCODE);
}

}  // namespace
}  // namespace kyv
