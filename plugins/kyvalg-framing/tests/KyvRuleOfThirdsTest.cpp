// Tests of the rule-of-thirds crop: grid, mask translation, candidates and their discards, primary face and gaze votes, and the refusals.
#include "KyvRuleOfThirds.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvCompositionTestFaces.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"

namespace kyv {
namespace {

using test::faceAt;

constexpr Kyv_Rect_t kBound{0, 0, 4000, 3000, 4000, 3000};

bool sameThirdsRect(const Kyv_Rect_t& a, const Kyv_Rect_t& b) {
    return std::memcmp(&a, &b, sizeof(Kyv_Rect_t)) == 0;
}

// Turns the rule's debug lines on for the test's lifetime.
class ScopedRuleDebug {
public:
    ScopedRuleDebug() : mSaved(gKyvAlgorithmDebugFlags[28].exchange(1)) {}
    ~ScopedRuleDebug() { gKyvAlgorithmDebugFlags[28].store(mSaved); }

private:
    int32_t mSaved;
};

class KyvRuleOfThirdsTest : public ::testing::Test {
protected:
    // The rule as the composition sets it up over a 4000 x 3000 bound frame.
    bool run(const std::vector<camera_face_t>& faces, int32_t orientation = 0) {
        mRule.setOrientation(orientation);
        mRule.setROIBoundFrame(kBound);
        mRule.setInputFrame(mFrame);
        mRule.setOutputFrame(mFrame);
        mRule.setFaces(faces, true);
        return mRule.init() && mRule.process();
    }

    ScopedRuleDebug mDebug;
    sp<KyvPixelFrameData> mFrame = imaging_test::makeFrame(KYV_COLOR_SPACE_NV21, 16, 16);
    KyvRuleOfThirds mRule;
};

TEST_F(KyvRuleOfThirdsTest, TranslateProcessMask_WhenTurned_MovesEveryFamily) {
    const uint32_t expected[4][8] = {
        {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
        {0x08, 0x40, 0x01, 0x20, 0x80, 0x04, 0, 0},
        {0x08, 0x10, 0x20, 0x01, 0x02, 0x04, 0, 0},
        {0x04, 0x80, 0x20, 0x01, 0x40, 0x08, 0, 0},
    };
    const int32_t orientations[4] = {0, 90, 180, 270};
    for (int o = 0; o < 4; ++o) {
        for (int bit = 0; bit < 8; ++bit) {
            EXPECT_EQ(KyvRuleOfThirds::translateProcessMask(orientations[o], 1u << bit), expected[o][bit])
                    << orientations[o] << " bit " << bit;
        }
    }
    EXPECT_EQ(KyvRuleOfThirds::translateProcessMask(90, 0x05), 0x09u);
    test::LogCollector log;
    EXPECT_EQ(KyvRuleOfThirds::translateProcessMask(45, 0xFF), 0u);
    EXPECT_EQ(log.countContaining("orientation not supported 45"), 1u);
}

TEST_F(KyvRuleOfThirdsTest, Init_WhenFramesSet_ComputesEvenGridAndResetsRoi) {
    const std::vector<Kyv_point2D> grid = mRule.calc3x3GridPoints(kBound);
    ASSERT_EQ(grid.size(), 4u);
    EXPECT_EQ(grid[0].toString(), "(1332,1000)");
    EXPECT_EQ(grid[1].toString(), "(2664,1000)");
    EXPECT_EQ(grid[2].toString(), "(1332,2000)");
    EXPECT_EQ(grid[3].toString(), "(2664,2000)");
    KyvRuleOfThirds bare;
    test::LogCollector log;
    EXPECT_FALSE(bare.init());
    EXPECT_EQ(log.countContaining("input/output not set"), 1u);
    EXPECT_EQ(mRule.getRule(), "ruleOfThirds");
}

TEST_F(KyvRuleOfThirdsTest, Candidates_WhenEdgesReachedOrCrossed_KeepOrDiscard) {
    test::LogCollector log;
    const Kyv_Rect_t roi{900, 900, 200, 200, 1100, 1100};
    // Eye point 1000 from the left edge: "ulFromLeftR" starts at it and ends
    // exactly at the right entry.
    const std::vector<Kyv_Rect_t> exact =
            mRule.calcThirdsCropCandidates(Kyv_Rect_t{10, 0, 3000, 3000, 3010, 3000}, Kyv_point2D{1010, 1000}, roi,
                                           KyvRuleOfThirds::kUpperLeft);
    ASSERT_FALSE(exact.empty());
    EXPECT_TRUE(sameThirdsRect(exact[0], Kyv_Rect_t{10, 0, 3000, 3000, 3010, 3000}));
    // Eye point 999 from the left edge: the crops reaching the other edges
    // start one pixel left of the bound and are dropped.
    log.takeMessages();
    const std::vector<Kyv_Rect_t> kept =
            mRule.calcThirdsCropCandidates(Kyv_Rect_t{11, 0, 3000, 3000, 3011, 3000}, Kyv_point2D{1010, 1000}, roi,
                                           KyvRuleOfThirds::kUpperLeft);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(sameThirdsRect(kept[0], Kyv_Rect_t{11, 1, 2997, 2997, 3008, 2998}));
    EXPECT_EQ(log.countContaining("discard prelim left: lt,wh: {{10,"), 3u);
    // A face region wider than the crops: every candidate fails right or top.
    const std::vector<Kyv_Rect_t> none = mRule.calcThirdsCropCandidates(
            kBound, Kyv_point2D{2000, 1500}, Kyv_Rect_t{100, 1400, 3800, 200, 3900, 1600}, 0xFF);
    EXPECT_TRUE(none.empty());
    // Twenty candidates with every family asked for.
    log.takeMessages();
    mRule.calcThirdsCropCandidates(kBound, Kyv_point2D{2000, 1500}, roi, 0xFF);
    EXPECT_EQ(log.countContaining("createCropPair"), 20u);
}

TEST_F(KyvRuleOfThirdsTest, FindBestFaceRoi_WhenFacesVote_PrimaryCountsTwice) {
    mRule.setOrientation(0);
    mRule.setROIBoundFrame(kBound);
    struct Case {
        const char* name;
        std::vector<camera_face_t> faces;
        int32_t counted, gaze;
    };
    const Case cases[] = {
        // Primary looks one way (2 votes), the other face the other way.
        {"primary twice", {faceAt(2000, 1500, 60, 100, 80, 1, 1), faceAt(2400, 1500, 60, 100, 80, 2, -1)}, 2, 45},
        // A large face with score 59 is never counted.
        {"score 59", {faceAt(2000, 1500, 60, 100, 80, 1, 0), faceAt(1000, 1500, 60, 100, 59, 2, -1)}, 1, 0},
        // Neutral primary (2) against two faces looking the other way (2): a tie.
        {"tie",
         {faceAt(2000, 1500, 60, 100, 80, 1, 0), faceAt(2400, 1500, 60, 100, 80, 2, -1),
          faceAt(1600, 1500, 60, 100, 80, 3, -1)},
         3, 0},
        {"rolled faces", {faceAt(2000, 1500, 20, 40, 80, 1, 0, 10), faceAt(2400, 1500, 20, 40, 80, 2, 0, 10)}, 2, 45},
    };
    for (const Case& c : cases) {
        std::vector<camera_face_t> faces = c.faces;
        Kyv_Rect_t roi;
        Kyv_point2D eye;
        int32_t gaze = 99;
        EXPECT_EQ(mRule.findBestFaceRoi(faces, roi, eye, gaze), c.counted) << c.name;
        EXPECT_EQ(gaze, c.gaze) << c.name;
    }
    std::vector<camera_face_t> empty;
    Kyv_Rect_t roi;
    Kyv_point2D eye;
    int32_t gaze = 0;
    EXPECT_EQ(mRule.findBestFaceRoi(empty, roi, eye, gaze), 0);
}

TEST_F(KyvRuleOfThirdsTest, FindBestFaceRoi_WhenThreeFaces_WidensLeftAndTopByFivePercent) {
    mRule.setOrientation(0);
    mRule.setROIBoundFrame(kBound);
    // Heads 320 x 332 (eyes 120 apart, mouth 100 below) side by side.
    std::vector<camera_face_t> faces = {faceAt(1600, 1500, 60, 100, 80, 1), faceAt(2000, 1500, 60, 100, 80, 2),
                                        faceAt(2400, 1500, 60, 100, 80, 3)};
    Kyv_Rect_t roi;
    Kyv_point2D eye;
    int32_t gaze = 0;
    ASSERT_EQ(mRule.findBestFaceRoi(faces, roi, eye, gaze), 3);
    // Union 1440..2560 x 1334..1666, then 56 and 16 more on the left and top.
    EXPECT_TRUE(sameThirdsRect(roi, Kyv_Rect_t{1384, 1318, 1176, 348, 2560, 1666}));
    EXPECT_EQ(eye.toString(), "(2000,1500)");
}

TEST_F(KyvRuleOfThirdsTest, FindPrimaryFace_WhenLargerScoreNearCentre_TakesIt) {
    // Sorted: the first face is the largest; a slightly smaller one with a
    // better score in the central region takes over, one outside does not.
    std::vector<camera_face_t> faces = {faceAt(200, 200, 50, 100, 70, 1), faceAt(2000, 1500, 48, 100, 90, 2),
                                        faceAt(3900, 2900, 49, 100, 95, 3)};
    EXPECT_EQ(mRule.findPrimaryFace(faces, kBound).id, 2);
}

TEST_F(KyvRuleOfThirdsTest, Process_WhenSubjectNotFitting_RefusesWithItsReason) {
    struct Case {
        const char* name;
        camera_face_t face;
        const char* message;
    };
    // Heads 800 wide (eyes 300 apart); height 10/3 of the mouth distance.
    const Case cases[] = {
        {"13 %", faceAt(2000, 1500, 150, 585, 80, 1, 0, 0, 100), "Roi is too large"},
        {"on the grid line", faceAt(1332, 1500, 60, 100, 80, 1, 0, 0, 100), "Roi not centered"},
        {"right third", faceAt(3000, 1500, 60, 100, 80, 1, 0, 0, 100), "Roi not centered"},
        {"no face", camera_face_t{}, "No Good Roi found"},
    };
    for (const Case& c : cases) {
        test::LogCollector log;
        std::vector<camera_face_t> faces;
        if (c.face.score != 0) faces.push_back(c.face);
        EXPECT_FALSE(run(faces)) << c.name;
        EXPECT_EQ(log.countContaining(c.message), 1u) << c.name;
        EXPECT_TRUE(sameThirdsRect(mRule.getROI(), kBound)) << c.name;
    }
}

TEST_F(KyvRuleOfThirdsTest, FindCrop_WhenCandidatesTooLargeOrMissing_Refuses) {
    test::LogCollector log;
    Kyv_Rect_t crop{1, 2, 3, 4, 5, 6};
    // The eye point on the upper-left thirds point of the whole bound: the
    // crop would be the bound itself.
    EXPECT_FALSE(mRule.findCrop(kBound, Kyv_Rect_t{1200, 900, 200, 200, 1400, 1100}, Kyv_point2D{1333, 1000}, crop,
                                45, 0, 1));
    EXPECT_EQ(log.countContaining("crop is too similar"), 1u);
    EXPECT_EQ(crop.left, 1);
    EXPECT_FALSE(mRule.findCrop(kBound, Kyv_Rect_t{1200, 900, 200, 200, 1400, 1100}, Kyv_point2D{1333, 1000}, crop,
                                0, 45, 1));
    EXPECT_EQ(log.countContaining("crop is too different"), 1u);
}

TEST_F(KyvRuleOfThirdsTest, FindCrop_WhenWideGroup_UsesTopMiddleWhateverTheGaze) {
    const Kyv_Rect_t wide{1000, 1400, 1300, 500, 2300, 1900};  // 2.6 : 1
    for (const auto& turn : {std::make_pair(0, "processMask=0x2,"), std::make_pair(90, "processMask=0x40,")}) {
        test::LogCollector log;
        Kyv_Rect_t crop;
        mRule.findCrop(kBound, wide, Kyv_point2D{1650, 1600}, crop, 45, turn.first, 3);
        EXPECT_EQ(log.countContaining(turn.second), 1u) << turn.first;
    }
    test::LogCollector log;
    Kyv_Rect_t crop;
    mRule.findCrop(kBound, wide, Kyv_point2D{1650, 1600}, crop, 0, 0, 2);  // two faces: the gaze decides
    EXPECT_EQ(log.countContaining("processMask=0x5,"), 1u);
}

TEST_F(KyvRuleOfThirdsTest, Process_WhenSmallCentredFace_PutsEyesOnUpperThirdsPoint) {
    // Eye midpoint (2000, 1300); the largest candidates tie, the upper-left
    // family's comes first.
    ASSERT_TRUE(run({faceAt(2000, 1300, 60, 100, 80, 1, 0, 0, 100)}));
    EXPECT_TRUE(sameThirdsRect(mRule.getROI(), Kyv_Rect_t{1000, 550, 3000, 2250, 4000, 2800}));
    EXPECT_FLOAT_EQ(mRule.calcScore(), 100.0f);
}

}  // namespace
}  // namespace kyv
