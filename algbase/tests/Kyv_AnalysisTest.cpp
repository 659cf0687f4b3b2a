// Tests of the per-frame analysis record: its starting values and the partial writes of the plug-ins.
#include <gtest/gtest.h>

#include "Kyv_Analysis_t.h"

namespace kyv {
namespace {

// Exercises Kyv_Analysis_t as a shared record that is written in parts and read by copy. A whole
// statistics record goes in through setFrameStats; setYHistResult and invalidateFrameStats then
// change single fields of it. Readers take a fresh copy with getFrameStats or refill one they keep
// with copyFrameStats, so an earlier copy does not follow later writes.
TEST(Kyv_AnalysisTest, New_WhenMade_HoldsNoStatisticsYet) {
    sp<Kyv_Analysis_t> analysis = sp<Kyv_Analysis_t>::make();
    const Kyv_frameStats_t stats = analysis->getFrameStats();
    EXPECT_EQ(stats.statsValid, 0);
    // The bin count is already set although nothing is valid, so statsValid, not histBins, tells
    // whether the histogram holds data.
    EXPECT_EQ(stats.histBins, KYV_HISTOGRAM_MAX_BINS);
    EXPECT_EQ(stats.y_hist_group, KYV_Y_HIST_UNKNOWN);
    EXPECT_FLOAT_EQ(stats.yhist_covariance, -1.0f);
    EXPECT_EQ(analysis->getFrameHistogram().valid, 0);
    EXPECT_EQ(analysis->getSensorData().valid[KYV_SENSOR_GYROSCOPE], 0);
    EXPECT_EQ(analysis->mFrameScore.load(), -1);
}

TEST(Kyv_AnalysisTest, PartialWrites_WhenStatisticsAreSet_ChangeOnlyTheirFields) {
    sp<Kyv_Analysis_t> analysis = sp<Kyv_Analysis_t>::make();
    Kyv_frameStats_t stats;
    stats.width = 64;
    stats.histogram[10] = 4096;
    stats.statsValid = 1;
    analysis->setFrameStats(stats);

    analysis->setYHistResult(KYV_Y_HIST_SHADOW_HEAVY, 0.5f);
    // The group and covariance change together, while the histogram and the valid flag set before
    // must survive.
    Kyv_frameStats_t read = analysis->getFrameStats();
    EXPECT_EQ(read.y_hist_group, KYV_Y_HIST_SHADOW_HEAVY);
    EXPECT_FLOAT_EQ(read.yhist_covariance, 0.5f);
    EXPECT_EQ(read.statsValid, 1);
    EXPECT_EQ(read.histogram[10], 4096);

    analysis->invalidateFrameStats();
    read = analysis->getFrameStats();
    // Invalidating clears only the flag: width and group keep their old values, so a reader has to
    // test statsValid before using them.
    EXPECT_EQ(read.statsValid, 0);
    EXPECT_EQ(read.width, 64u);
    EXPECT_EQ(read.y_hist_group, KYV_Y_HIST_SHADOW_HEAVY);
}

// A reader's record takes every field, and its region lists keep their
// storage once large enough: no allocation per copy.
TEST(Kyv_AnalysisTest, CopyFrameStats_IntoAKeptRecord_CopiesAllAndKeepsItsStorage) {
    sp<Kyv_Analysis_t> analysis = sp<Kyv_Analysis_t>::make();
    Kyv_frameStats_t stats;
    stats.width = 960;
    stats.regionCount = 16;
    stats.FrameSobel.mean = 12.5f;
    stats.regionLuma.resize(16);
    stats.regionDiff.resize(16);
    stats.regionSobel.resize(16);
    stats.regionSobel[15].mean = 7.0f;
    stats.histogram[255] = 9;
    stats.statsValid = 1;
    analysis->setFrameStats(stats);

    Kyv_frameStats_t kept;
    // Reserving 16 cells up front gives each list its storage, and the copy of 16 entries then
    // fits without reallocating.
    kept.regionLuma.reserve(16);
    kept.regionDiff.reserve(16);
    kept.regionSobel.reserve(16);
    // The addresses are noted before the copy; equal addresses afterwards prove that the lists
    // were not reallocated.
    const void* storage[] = {kept.regionLuma.data(), kept.regionDiff.data(), kept.regionSobel.data()};
    analysis->copyFrameStats(kept);
    EXPECT_EQ(kept.width, 960u);
    EXPECT_FLOAT_EQ(kept.FrameSobel.mean, 12.5f);
    ASSERT_EQ(kept.regionSobel.size(), 16u);
    EXPECT_FLOAT_EQ(kept.regionSobel[15].mean, 7.0f);
    EXPECT_EQ(kept.histogram[255], 9);
    EXPECT_EQ(kept.statsValid, 1);
    EXPECT_EQ(kept.regionLuma.data(), storage[0]);
    EXPECT_EQ(kept.regionDiff.data(), storage[1]);
    EXPECT_EQ(kept.regionSobel.data(), storage[2]);

    // Fewer cells later: the lists shrink to them.
    analysis->setFrameStats(Kyv_frameStats_t{});
    analysis->copyFrameStats(kept);
    EXPECT_TRUE(kept.regionSobel.empty());
    EXPECT_EQ(kept.statsValid, 0);
}

TEST(Kyv_AnalysisTest, MotionScores_WhenCopiedOut_ShareTheVectorBuffer) {
    sp<Kyv_Analysis_t> analysis = sp<Kyv_Analysis_t>::make();
    Kyv_motionScores_t scores;
    // The vectors sit behind a reference-counted pointer, so copying the scores copies the
    // reference and not the 32 bytes.
    scores.raw.vectors = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, 32);
    analysis->setMotionScores(scores);
    EXPECT_EQ(analysis->getMotionScores().raw.vectors.get(), scores.raw.vectors.get());

    // Storing default scores drops the record's reference; the local scores still holds its own.
    analysis->setMotionScores(Kyv_motionScores_t{});
    EXPECT_FALSE(analysis->getMotionScores().raw.vectors);
}

}  // namespace
}  // namespace kyv
