// Tests of the subject-motion engine on synthetic luma sequences: moving squares, static scenes, pans and shifts, the search border, the SAD kernels and the statistics helpers.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvSubjectMotion.h"
#include "KyvSubjectMotionTestUtils.h"

namespace kyv {
namespace {

using imaging_test::fillRandom;
using imaging_test::GuardedBuffer;
using subject_motion_test::addNoise;
using subject_motion_test::scene;

// With blocks of 16 x 16 pixels this frame has 20 columns and 15 rows, the 300 blocks expected as
// numMbs below.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Runs the frames through a fresh engine; the statistics of the last one.
KyvSubjectMotion::smStats_t runSequence(KyvSubjectMotion& engine, const std::vector<std::vector<uint8_t>>& frames) {
    // The engine keeps the previous frame as its reference, so the order of the frames matters.
    // The statistics are cleared for each frame, so what is returned comes from the last frame
    // alone and stays at its defaults if only one frame was given.
    KyvSubjectMotion::smStats_t stats;
    for (const auto& frame : frames) {
        stats = KyvSubjectMotion::smStats_t{};
        EXPECT_EQ(engine.processMEPerFrame(frame.data(), stats), KyvSubjectMotion::KYV_SM_OK);
    }
    return stats;
}

TEST(KyvSubjectMotionTest, ScoreMovingSquare_WhenItCrossesAStaticBackground_CountsAtLeastHalfItsShare) {
    struct Case {
        const char* direction;
        int dx, dy;
    };
    // The square moves 3 pixels per frame in one direction while the background stands still. Over
    // four frames it shifts by 9 pixels, from x 110 to 119 for "right", so it remains near the
    // centre, where blocks are counted.
    const Case cases[] = {{"left", -3, 0}, {"right", 3, 0}, {"down", 0, 3}};
    constexpr int kSize = 96;
    for (const Case& c : cases) {
        KyvSubjectMotion engine(kWidth, kHeight, kWidth);
        std::vector<std::vector<uint8_t>> frames;
        for (int f = 0; f < 4; ++f) {
            frames.push_back(scene(kWidth, kHeight, kWidth, 0, 0, 110 + c.dx * f, 70 + c.dy * f, kSize));
        }
        const KyvSubjectMotion::smStats_t stats = runSequence(engine, frames);
        // The square's area in blocks, as a share of the central blocks.
        const float share = static_cast<float>(kSize * kSize) / 256.0f / static_cast<float>(engine.getMaskCount());
        // A square of 96 pixels covers 9216 pixels, or 36 blocks. The bounds are loose because the
        // square does not sit on the block grid: it covers some blocks only in part, and those may
        // or may not be counted.
        EXPECT_GE(stats.sMotionScore, share / 2.0f) << c.direction;
        EXPECT_LE(stats.sMotionScore, share * 1.2f) << c.direction;
        EXPECT_EQ(stats.numMbs, 300) << c.direction;
    }
}

TEST(KyvSubjectMotionTest, ScoreStaticScene_WhenFramesRepeatOrOnlyNoiseChanges_StaysBelowHalfAPercent) {
    for (const int noise : {0, 2}) {
        KyvSubjectMotion engine(kWidth, kHeight, kWidth);
        std::vector<std::vector<uint8_t>> frames;
        for (int f = 0; f < 4; ++f) {
            frames.push_back(scene(kWidth, kHeight, kWidth, 0, 0));
            // The seed changes with the frame, so the noise differs from one frame to the next.
            // With one fixed seed the frames would be identical and this case would repeat the
            // noise-free one.
            if (noise > 0) addNoise(frames.back(), noise, static_cast<uint32_t>(f + 1));
        }
        const KyvSubjectMotion::smStats_t stats = runSequence(engine, frames);
        EXPECT_LT(stats.sMotionScore, 0.005f) << "noise " << noise;
        // An error of exactly zero can only be demanded when the frames are identical; with noise,
        // even the best match leaves a difference.
        if (noise == 0) {
            EXPECT_FLOAT_EQ(stats.sMotionError, 0.0f);
        }
    }
}

TEST(KyvSubjectMotionTest, ScoreUniformPan_WhenTheWholeFrameMoves_StaysNearZero) {
    KyvSubjectMotion engine(kWidth, kHeight, kWidth);
    std::vector<std::vector<uint8_t>> frames;
    // The whole scene moves by (3, 1) between frames. Every block then follows the dominant
    // motion, and the score, which measures motion that departs from it, should stay low.
    for (int f = 0; f < 4; ++f) frames.push_back(scene(kWidth, kHeight, kWidth, 3 * f, f));
    EXPECT_LT(runSequence(engine, frames).sMotionScore, 0.03f);
}

// The band around the dominant angle is A - B .. A + B on the angle's own
// scale (0 to 360): a subject block whose angle lies outside it counts, also
// when the dominant angle sits just below 360 and the subject's just above 0.
TEST(KyvSubjectMotionTest, FilterVectors_WhenTheSubjectsAngleLiesOutsideTheBand_CountsItsBlocks) {
    struct Case {
        const char* what;
        KyvSubjectMotion::mv_t background;
        // The vector (20, -1) points to about 357.1 degrees and (21, 1) to about 2.7. They are
        // less than 6 degrees apart around the circle but far apart on the 0 to 360 scale. Their
        // lengths, about 20 and 21, are nearly equal, so the angle has to tell them apart.
        KyvSubjectMotion::mv_t subject;
    } cases[] = {
            {"pan at 357 degrees, subject at 3", {20, -1}, {21, 1}},
            {"pan at 90 degrees, subject at 87", {0, 20}, {1, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KyvSubjectMotion engine(kWidth, kHeight, kWidth);  // 20 x 15 blocks
        const int columns = engine.getColumns();
        // Vectors are stored row by row, so block (row i, column j) is at i * columns + j.
        // Everything starts as background before the subject is written over it.
        std::vector<KyvSubjectMotion::mv_t> raw(static_cast<size_t>(engine.getNumMbs()), c.background);
        // A 6 x 6 block subject around the centre of the central mask.
        for (int i = 5; i <= 10; ++i) {
            for (int j = 7; j <= 12; ++j) raw[static_cast<size_t>(i) * columns + j] = c.subject;
        }
        std::vector<KyvSubjectMotion::mv_t> filtered(raw.size());
        KyvSubjectMotion::mvStats_t rawStats, filteredStats;
        const float score = engine.filterMotionVectors(raw.data(), filtered.data(), engine.getNumMbs(), rawStats,
                                                       filteredStats);
        // Block (7, 10) lies well inside the subject, which spans rows 5 to 10 and columns 7 to
        // 12. Its vector must come through the filter unchanged.
        const auto& centre = filtered[static_cast<size_t>(7) * columns + 10];
        EXPECT_EQ(centre.x, c.subject.x);
        EXPECT_EQ(centre.y, c.subject.y);
        // The subject has 36 blocks, of which at least 28 must be counted, leaving some room for
        // blocks that the filter drops at its edge.
        EXPECT_GE(score, 28.0f / static_cast<float>(engine.getMaskCount()));
    }
}

TEST(KyvSubjectMotionTest, Vectors_WhenTheFrameShiftsByThreeAlongX_PointThreePixelsAlongX) {
    // A stride wider than the frame, as preview planes have.
    KyvSubjectMotion engine(kWidth, kHeight, kWidth + 24);
    const KyvSubjectMotion::smStats_t stats = runSequence(
            engine, {scene(kWidth, kHeight, kWidth + 24, 0, 0), scene(kWidth, kHeight, kWidth + 24, 3, 0)});
    const auto& vectors = engine.getRawVectors();
    int interior = 0, matching = 0;
    // The outermost ring of blocks is skipped, since a block there may have its match outside the
    // frame. This leaves 13 x 18 = 234 blocks, of which 222 must give exactly (3, 0).
    for (int i = 1; i + 1 < engine.getRows(); ++i) {
        for (int j = 1; j + 1 < engine.getColumns(); ++j) {
            const auto& v = vectors[static_cast<size_t>(i) * engine.getColumns() + j];
            ++interior;
            matching += (v.x == 3 && v.y == 0) ? 1 : 0;
        }
    }
    EXPECT_GE(matching, interior * 95 / 100);
    EXPECT_LT(stats.sMotionError, 2.0f);
}

TEST(KyvSubjectMotionTest, Process_WhenFirstFrameOrFlatFrames_GivesNoVectors) {
    KyvSubjectMotion engine(64, 48, 64);
    const std::vector<uint8_t> grey(64 * 48, 128);
    KyvSubjectMotion::smStats_t stats;
    // The value -1 is a marker that the engine would not write itself, so it reveals whether a
    // call filled the statistics.
    stats.width = -1;
    EXPECT_EQ(engine.processMEPerFrame(grey.data(), stats), KyvSubjectMotion::KYV_SM_OK);
    EXPECT_EQ(stats.width, -1);  // the first frame only becomes the reference
    EXPECT_EQ(engine.processMEPerFrame(grey.data(), stats), KyvSubjectMotion::KYV_SM_OK);
    EXPECT_EQ(stats.width, 64);
    EXPECT_FLOAT_EQ(stats.sMotionError, 0.0f);
    EXPECT_FLOAT_EQ(stats.sMotionScore, 0.0f);
    for (const auto& v : engine.getRawVectors()) EXPECT_TRUE(v.x == 0 && v.y == 0);

    // An engine without an area refuses a valid frame, and a ready engine refuses a null one. The
    // two conditions have different result codes.
    KyvSubjectMotion idle(0, 0, 0);
    EXPECT_EQ(idle.processMEPerFrame(grey.data(), stats), KyvSubjectMotion::KYV_SM_NOT_INITIALIZED);
    EXPECT_EQ(engine.processMEPerFrame(nullptr, stats), KyvSubjectMotion::KYV_SM_NO_FRAME);
}

TEST(KyvSubjectMotionTest, Process_WhenTheFrameHasFewerBlocksThanADraw_ScoresZero) {
    // 5 x 1 blocks: the consensus cannot draw 6 distinct blocks.
    KyvSubjectMotion engine(80, 16, 80);
    const auto stats = runSequence(engine, {scene(80, 16, 80, 0, 0), scene(80, 16, 80, 3, 0)});
    EXPECT_EQ(stats.numMbs, 5);
    EXPECT_FLOAT_EQ(stats.sMotionScore, 0.0f);
    const KyvSubjectMotion::mvG pairs[5] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}};
    // All five vectors agree, yet a draw of 6 cannot be filled from 5. The function must return a
    // zero vector and not keep looking for a sixth distinct block, which would never end.
    const auto dominant = engine.sampleMotionVectors(pairs, 5, 6, 16, 60.0f, 2);
    EXPECT_FLOAT_EQ(dominant.length, 0.0f);
}

TEST(KyvSubjectMotionTest, HexSearch_WhenTheSadKeepsFallingAlongTheBorder_StaysInsideThePaddedReference) {
    // The reference brightens downwards and its last column is white, like
    // the current block. The cheapest step is down and to the left, step
    // after step; past the left border a block would wrap into the white
    // right border of the row above and seem cheaper still.
    constexpr int w = 64, h = 128;
    KyvSubjectMotion engine(w, h, w);
    KyvSubjectMotion::rtParameters_t params;
    // The range has to allow the walk of at least 64 rows that is asserted below.
    params.meRange = 80;
    engine.setParams(params);
    std::vector<uint8_t> reference(w * h);
    for (int y = 0; y < h; ++y) {
        // Row y has the value 40 + y, from 40 to 167, so it stays below 255 and the difference to
        // the white block shrinks with every row.
        std::memset(reference.data() + y * w, 40 + y, w - 1);
        reference[static_cast<size_t>(y) * w + w - 1] = 255;
    }
    engine.copyNewRefFrame(reference.data(), w, h, w);
    const std::vector<uint8_t> current(w * h, 255);

    KyvSubjectMotion::mv_t best;
    int32_t zeroSad = 0;
    engine.hexSearch(current.data(), engine.getReferenceOrigin(), 0, 0, KyvSubjectMotion::mv_t{}, best, zeroSad,
                     1000.0f);
    // A vector moves the block's top left corner, here from (0, 0). The left and upper limits
    // apply to that corner, the right and lower ones to the corner plus the 16 pixels of the
    // block.
    EXPECT_GE(best.x, -KyvSubjectMotion::kBorder);
    EXPECT_LE(best.x + 16, w + KyvSubjectMotion::kBorder);
    EXPECT_GE(best.y, 64);  // it did walk down the ramp
    EXPECT_LE(best.y + 16, h + KyvSubjectMotion::kBorder);
    // The cost at the zero vector, worked out by hand: 16 rows of 16 pixels with a difference of
    // 255 - 40 - y. The row numbers 0 to 15 add up to 120, so the sum is 55040 - 1920 = 53120.
    EXPECT_EQ(zeroSad, 256 * (255 - 40) - 16 * 120);
}

TEST(KyvSubjectMotionTest, Sad_WhenBlocksAreUnalignedAndEndAtAPage_VectorMatchesReference) {
    int checked = 0;
    for (const int stride : {16, 17, 31, 64, 333}) {
        for (int offset = 0; offset < 16; ++offset) {
            // Each block's last byte is the last byte before a guard page.
            const size_t span = static_cast<size_t>(stride) * 15 + 16 + offset;
            GuardedBuffer a(span);
            GuardedBuffer b(span + 3);
            fillRandom(a.data(), a.size(), static_cast<uint32_t>(stride * 16 + offset));
            fillRandom(b.data(), b.size(), static_cast<uint32_t>(stride + offset * 7));
            const uint8_t* pa = a.data() + offset;
            // The extra 3 bytes give the two blocks different alignments at every offset, so the
            // vector code cannot rely on both pointers being aligned alike.
            const uint8_t* pb = b.data() + offset + 3;
            EXPECT_EQ(KyvSubjectMotion::sad16x16_neon(pa, pb, stride, stride),
                      KyvSubjectMotion::sad16x16Ref(pa, pb, stride, stride))
                    << "stride " << stride << " offset " << offset;
            ++checked;
        }
    }
    // The extremes: 0 against 255 everywhere.
    const std::vector<uint8_t> black(16 * 16, 0), white(16 * 20, 255);
    // The strides differ, so each pointer has to advance by its own. The sum is 65280, the largest
    // a 16 x 16 block can give, and still fits in 16 unsigned bits.
    EXPECT_EQ(KyvSubjectMotion::sad16x16_neon(black.data(), white.data(), 16, 20), 256u * 255u);
    EXPECT_EQ(KyvSubjectMotion::sad16x16Ref(black.data(), white.data(), 16, 20), 256u * 255u);
    // Five strides times 16 offsets. The count catches a loop that was cut short and compared too
    // little.
    EXPECT_EQ(checked, 80);
}

TEST(KyvSubjectMotionTest, Stats_WhenFewerThanTwoPairs_HaveNoDeviation) {
    KyvSubjectMotion::mvStats_t stats;
    const KyvSubjectMotion::mvG one[1] = {{3.0f, 90.0f}};
    KyvSubjectMotion::calcStats(one, 1, stats);
    EXPECT_FLOAT_EQ(stats.meanLength, 3.0f);
    EXPECT_FLOAT_EQ(stats.stddevLength, 0.0f);
    EXPECT_FLOAT_EQ(stats.stddevAngle, 0.0f);
    EXPECT_FLOAT_EQ(stats.medianLength, 3.0f);
    // The same stats object is passed again on purpose: with no pairs, the mean of 3 left by the
    // previous call must be overwritten with 0.
    KyvSubjectMotion::calcStats(one, 0, stats);
    EXPECT_FLOAT_EQ(stats.meanLength, 0.0f);

    const KyvSubjectMotion::mvG four[4] = {{1, 0}, {4, 0}, {2, 0}, {3, 0}};
    KyvSubjectMotion::calcStats(four, 4, stats);
    EXPECT_FLOAT_EQ(stats.medianLength, 2.0f);  // the lower middle
    // The deviation divides by n - 1: the mean is 2.5, the squared distances add up to 5, and the
    // root of 5 / 3 is 1.29099. With a single pair that divisor would be 0, hence the fixed 0
    // checked above.
    EXPECT_NEAR(stats.stddevLength, 1.2909944f, 1e-6);
}

TEST(KyvSubjectMotionTest, Angle_WhenVectorsPointAround_GivesDegreesFromZeroTo360) {
    struct Case {
        int x, y;
        float degrees;
    };
    // Angles grow from the positive x axis towards positive y and are never negative, so (0, -2)
    // gives 270 and not -90. The zero vector has no direction and is defined as 0.
    const Case cases[] = {{0, 0, 0}, {3, 0, 0}, {-3, 0, 180}, {0, 2, 90}, {0, -2, 270}, {1, 1, 45}, {1, -1, 315}};
    for (const Case& c : cases) {
        EXPECT_NEAR(KyvSubjectMotion::vectorAngle(c.x, c.y), c.degrees, 1e-4) << c.x << "," << c.y;
    }
}

TEST(KyvSubjectMotionTest, Geometry_WhenWidthIsNoBlockMultiple_DropsTheRemainderAndKeepsParameters) {
    // 100 pixels hold 6 whole blocks of 16; the remaining 4 columns of pixels belong to no block.
    KyvSubjectMotion engine(100, 48, 100);
    EXPECT_EQ(engine.getColumns(), 6);
    EXPECT_EQ(engine.getRows(), 3);
    KyvSubjectMotion::rtParameters_t params;
    // Negative values ask for the defaults: meRange becomes 24 and filterMVScaler 1.0, while the
    // given lowVarThreshold of 50 is kept. The parameters are set before the second init() to show
    // that a new geometry does not reset them.
    params.meRange = -1;
    params.lowVarThreshold = 50;
    params.filterMVScaler = -1.0f;
    engine.setParams(params);
    engine.init(128, 64, 128);
    EXPECT_EQ(engine.getParams().meRange, 24);
    EXPECT_EQ(engine.getParams().lowVarThreshold, 50);
    EXPECT_FLOAT_EQ(engine.getParams().filterMVScaler, 1.0f);
    // 8 x 4 blocks: a diamond of rows 0..3 around (row 2, column 4).
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 1, 0, 0, 0,  //
                                           0, 0, 1, 1, 1, 1, 1, 0,  //
                                           1, 1, 1, 1, 1, 1, 1, 1,  //
                                           0, 0, 1, 1, 1, 1, 1, 0};
    EXPECT_EQ(engine.getMask(), expected);
    // The rows of the mask hold 1, 5, 8 and 5 blocks, 19 together. This count must match the mask,
    // since scores are shares of it.
    EXPECT_EQ(engine.getMaskCount(), 19);
}

}  // namespace
}  // namespace kyv
