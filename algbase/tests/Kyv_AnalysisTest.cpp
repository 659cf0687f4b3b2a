// Tests of the per-frame analysis record: its starting values and the partial writes of the plug-ins.
#include <gtest/gtest.h>

#include "Kyv_Analysis_t.h"

namespace kyv {
namespace {

TEST(Kyv_AnalysisTest, New_WhenMade_HoldsNoStatisticsYet) {
    sp<Kyv_Analysis_t> analysis = sp<Kyv_Analysis_t>::make();
    const Kyv_frameStats_t stats = analysis->getFrameStats();
    EXPECT_EQ(stats.statsValid, 0);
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
    Kyv_frameStats_t read = analysis->getFrameStats();
    EXPECT_EQ(read.y_hist_group, KYV_Y_HIST_SHADOW_HEAVY);
    EXPECT_FLOAT_EQ(read.yhist_covariance, 0.5f);
    EXPECT_EQ(read.statsValid, 1);
    EXPECT_EQ(read.histogram[10], 4096);

    analysis->invalidateFrameStats();
    read = analysis->getFrameStats();
    EXPECT_EQ(read.statsValid, 0);
    EXPECT_EQ(read.width, 64u);
    EXPECT_EQ(read.y_hist_group, KYV_Y_HIST_SHADOW_HEAVY);
}

TEST(Kyv_AnalysisTest, MotionScores_WhenCopiedOut_ShareTheVectorBuffer) {
    sp<Kyv_Analysis_t> analysis = sp<Kyv_Analysis_t>::make();
    Kyv_motionScores_t scores;
    scores.raw.vectors = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, 32);
    analysis->setMotionScores(scores);
    EXPECT_EQ(analysis->getMotionScores().raw.vectors.get(), scores.raw.vectors.get());

    analysis->setMotionScores(Kyv_motionScores_t{});
    EXPECT_FALSE(analysis->getMotionScores().raw.vectors);
}

}  // namespace
}  // namespace kyv
