// Tests of frame ranking: the focus/exposure pass, the face pass, the order of a ranked list and bounds on metadata values.
#include "KyvTopScore.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "KyvBestShot.h"
#include "KyvLogCollector.h"
#include "KyvQuorinFocusExposure.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

// Holds the values by which the test frames differ. With the defaults, {50.0f} describes a frame
// without motion, with nothing in the brightest bin and a full 256-bin histogram.
struct FrameLook {
    float sharpness;
    float difference = 0.0f;
    float topBinShare = 0.0f;  // share of the pixels in the brightest bin
    uint32_t bins = 256;
};

// Builds a frame ready for ranking, with its analysis data attached and its id equal to its
// timestamp. The default event mask includes the key-stream capture result, without which a frame
// is left out of the ranked list.
sp<KyvFrameData_t> makeScoredFrame(int64_t ts, const FrameLook& look, uint32_t events = 0xF) {
    sp<KyvFrameData_t> frame = sp<KyvFrameData_t>::make("0");
    frame->mTimestamp.store(ts);
    frame->mFrameId.store(static_cast<uint64_t>(ts));
    frame->mProcessedEvents.store(events);
    frame->mAnalysisData = sp<Kyv_Analysis_t>::make();
    Kyv_frameStats_t stats;
    stats.width = 100;
    stats.height = 100;
    stats.FrameSobel.mean = look.sharpness;
    stats.FrameDiff.mean = look.difference;
    stats.FrameLuma.mean = 120.0f;
    // The frame has 100 x 100 = 10000 pixels, so a share becomes a pixel count: 0.06 gives 600.
    stats.histogram[KYV_HISTOGRAM_MAX_BINS - 1] = static_cast<int32_t>(look.topBinShare * 10000.0f);
    stats.histBins = look.bins;
    frame->mAnalysisData->setFrameStats(stats);
    return frame;
}

// Ranks frames stamped 1000, 1001 and so on, making the last one the newest. The scores are read
// back from the frames and not from the ranked list, so they come in input order and include
// frames that scored 0.
std::vector<int32_t> rank(const std::vector<FrameLook>& looks) {
    std::vector<sp<KyvFrameData_t>> frames;
    for (size_t i = 0; i < looks.size(); ++i) frames.push_back(makeScoredFrame(1000 + static_cast<int64_t>(i), looks[i]));
    KyvTopScore topScore;
    std::vector<BestShotScore> scores;
    EXPECT_EQ(topScore.addTopScoreList(frames, scores), 0);
    std::vector<int32_t> fe;
    for (const auto& frame : frames) fe.push_back(frame->mAnalysisData->mFrameScore.load());
    return fe;
}

struct FocusCase {
    const char* name;
    std::vector<FrameLook> frames;
    // Expected frame scores, one for each entry of frames and in the same order.
    std::vector<int32_t> feS;
};

TEST(KyvTopScoreTest, FindBestFocusExp_WhenFramesDiffer_GivesRelativeScores) {
    // A rejected frame also loses its place as reference. In the last two cases the sharpest
    // frame, 70, scores 0, so 45 gets 100 and 40 is measured against it, giving 16. That 16 is the
    // same with 1% of the pixels in the brightest bin as with none, so only the 6% share counts as
    // crowded.
    const FocusCase cases[] = {
            {"flat list: last 100, others 99", {{50.0f}, {50.5f}, {51.0f}}, {99, 99, 100}},
            {"newest frame close to the best is the reference", {{40.0f}, {20.0f}, {80.0f}}, {34, 1, 100}},
            {"sharpest older frame is the reference", {{60.0f}, {20.0f}, {30.0f}}, {100, 2, 26}},
            {"crowded brightest bin scores 0", {{70.0f, 0.0f, 0.06f}, {40.0f, 0.0f, 0.01f}, {45.0f}}, {0, 16, 100}},
            {"moving frame scores 0", {{70.0f, 250.0f}, {40.0f}, {45.0f}}, {0, 16, 100}},
    };
    for (const FocusCase& c : cases) EXPECT_EQ(rank(c.frames), c.feS) << c.name;
}

// The bin count comes from the producer: an impossible one must not index
// past the histogram; the frame then counts as over-exposed.
TEST(KyvTopScoreTest, FindBestFocusExp_WhenHistogramBinCountIsOutOfRange_TreatsFrameAsOverExposed) {
    // Covers no bins at all, one more than the 256 of a normal frame, and a count far beyond it.
    for (uint32_t bins : {0u, 257u, 100000u}) {
        FrameLook broken{70.0f};
        broken.bins = bins;
        // The brightest bin is empty here, so the 0 can come only from the bin count. The other
        // two frames score as they do beside a crowded frame, which shows that the bad one does
        // not disturb them.
        EXPECT_EQ(rank({broken, {40.0f}, {45.0f}}), (std::vector<int32_t>{0, 16, 100})) << bins;
    }
}

TEST(KyvTopScoreTest, AddTopScoreList_WhenFramesLackKeyResultOrTie_ListsInRankOrder) {
    std::vector<sp<KyvFrameData_t>> frames = {
            makeScoredFrame(1000, {50.0f}),
            makeScoredFrame(1001, {50.0f}),
            makeScoredFrame(1002, {90.0f}, 0x4),  // no key-stream capture result
            makeScoredFrame(1003, {20.0f}),
    };
    KyvTopScore topScore;
    std::vector<BestShotScore> scores;
    ASSERT_EQ(topScore.addTopScoreList(frames, scores), 0);
    // The frame with sharpness 90 would lead on focus alone, yet it is the one missing from the
    // list.
    ASSERT_EQ(scores.size(), 3u);
    // The two equal frames keep capture order; the unlisted frame's bsS is its feS.
    EXPECT_EQ(scores[0].ts, 1000);
    EXPECT_EQ(scores[1].ts, 1001);
    EXPECT_EQ(scores[2].ts, 1003);
    // This frame was fourth in the input and is third in the list, so frameIdx is neither of those
    // positions.
    EXPECT_EQ(scores[2].frameIdx, 0);
    EXPECT_FLOAT_EQ(frames[2]->mAnalysisData->mBestShotScore.load(),
                    static_cast<float>(frames[2]->mAnalysisData->mFrameScore.load()));

    // The second frame has no analysis data. The usable frame comes first, so a list filled before
    // the problem was noticed would show up as a changed size.
    std::vector<sp<KyvFrameData_t>> broken = {makeScoredFrame(1, {10.0f}), sp<KyvFrameData_t>::make("0")};
    // One element is put in beforehand, so the size check catches both clearing and appending.
    std::vector<BestShotScore> untouched = {BestShotScore{}};
    EXPECT_EQ(topScore.addTopScoreList(broken, untouched), KYV_ALG_WARNING);
    EXPECT_EQ(untouched.size(), 1u);
}

struct FaceCase {
    const char* name;
    int32_t gaze;
    int32_t blinkDetected;
    int32_t faceId;  // 1 has a record in the face-id list
    float added;     // to the face sum
};

// A frontal gaze adds 100 and a turned one 50. Open eyes add to that only for a face with a record
// and no detected blink: closures of 20 and 40 average 30, which leaves 70 and makes 170.
TEST(KyvTopScoreTest, GetFaceFEScore_WhenFacesVary_AddsOpenEyeAndGazeWeights) {
    const FaceCase cases[] = {
            {"frontal, eyes 20/40 closed", 0, 0, 1, 170.0f},
            {"frontal, blink detected", 0, 1, 1, 100.0f},
            {"turned, unknown face", 45, 0, 7, 50.0f},
            {"face id far outside the list", 0, 0, 1000000000, 100.0f},
            {"negative face id", 0, 0, -5, 100.0f},
    };
    for (const FaceCase& c : cases) {
        sp<KyvFrameData_t> frame = makeScoredFrame(1000, {50.0f});
        // Replaces the frame score with a known 40, so the total can be checked exactly: 170 + 40
        // = 210 in the first case.
        frame->mAnalysisData->mFrameScore.store(40);
        camera_face_t face;
        face.id = c.faceId;
        face.gaze_angle = c.gaze;
        face.blink_detected = c.blinkDetected;
        face.leye_blink = 20;
        face.reye_blink = 40;
        frame->addPreviewFaces({face});

        // Two records starting at id 1 leave ids 7, 1000000000 and -5 outside the list. Such faces
        // must be scored by gaze alone, without reading past either end.
        FaceIdList list(2);
        list[0].id = 1;  // first face id 1
        KyvBestShot bestShot;
        bestShot.initKyvBestShotFromSeqData(&list, 1);
        // The call returns face and frame score together but stores only the face part in the
        // frame, so both are checked.
        const float total = bestShot.getFaceFEScore(frame);
        EXPECT_FLOAT_EQ(frame->mAnalysisData->mFaceScore.load(), c.added) << c.name;
        EXPECT_FLOAT_EQ(total, c.added + 40.0f) << c.name;
    }
}

TEST(KyvTopScoreTest, PopulateFaceIdBasedData_WhenIdsSpreadWide_KeepsABoundedListFromTheSmallestId) {
    sp<KyvFrameData_t> frame = sp<KyvFrameData_t>::make("0");
    camera_face_t a;
    a.id = 3;
    a.smile_degree = 40;
    a.leye_blink = 10;
    a.reye_blink = 60;
    camera_face_t b = a;
    // A list reaching from id 3 to this one would need about two billion records, so this face has
    // to be dropped.
    b.id = 2000000000;
    camera_face_t c = a;
    // Negative ids do not take part: otherwise -1 and not 3 would become the first id.
    c.id = -1;
    frame->addPreviewFaces({a, b, c});
    KyvFaceIdBasedData data;
    // The null entry checks that a missing frame in the sequence is skipped without losing the
    // faces of the others.
    data.populateFaceIdBasedData({frame, nullptr});
    EXPECT_EQ(data.getFirstFaceId(), 3);
    ASSERT_EQ(data.getFaceIdList()->size(), 1u);
    const Kyv_faceIdRecord_t& record = data.getFaceIdList()->front();
    EXPECT_EQ(record.id, 3);
    EXPECT_FLOAT_EQ(record.smileMean, 40.0f);
    // The eye values 10 and 60 differ on purpose; with equal ones this order could not be checked.
    EXPECT_LT(record.eyeMeasureFirst, record.eyeMeasureSecond);
}

// The camera's ids may lie anywhere in 32 bits: a smallest id near INT32_MAX
// keeps its face, and the warning names the span up to the limit.
TEST(KyvTopScoreTest, PopulateFaceIdBasedData_WhenTheSmallestIdIsNearInt32Max_KeepsItsFaceAndNamesTheSpanToTheLimit) {
    // Must exist before the list is populated in order to catch the warning checked at the end.
    test::LogCollector log;
    sp<KyvFrameData_t> frame = sp<KyvFrameData_t>::make("0");
    camera_face_t a;
    // Only one larger id fits in 32 bits, so a range of full list length counted from here would
    // overflow if its end were not capped.
    a.id = std::numeric_limits<int32_t>::max() - 1;
    a.smile_degree = 40;
    camera_face_t b = a;
    b.id = -1;
    frame->addPreviewFaces({a, b});
    KyvFaceIdBasedData data;
    data.populateFaceIdBasedData({frame});
    EXPECT_EQ(data.getFirstFaceId(), std::numeric_limits<int32_t>::max() - 1);
    ASSERT_EQ(data.getFaceIdList()->size(), 1u);
    EXPECT_EQ(data.getFaceIdList()->front().id, std::numeric_limits<int32_t>::max() - 1);
    // The span runs from the smallest id to the largest 32-bit value, and the one face left out is
    // the one with id -1.
    EXPECT_EQ(log.countContaining("1 faces with ids outside [2147483646, 2147483647] left out"), 1u);
}

}  // namespace
}  // namespace kyv
