// Tests of BestShotScore: the order of a ranked list and the text form.
#include "BestShotScore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kyv {
namespace {

BestShotScore scoreOf(int32_t idx, float frameScore, float sobel, float faces, int64_t ts) {
    BestShotScore s;
    s.frameIdx = idx;
    s.frameScore = frameScore;
    s.sobelScore = sobel;
    s.facesScore = faces;
    s.ts = ts;
    return s;
}

TEST(BestShotScoreTest, StableSort_WhenKeysTie_FallsBackToSumThenEarlierThenInputOrder) {
    std::vector<BestShotScore> scores = {
            scoreOf(0, 10.0f, 1.0f, 1.0f, 500),  // ties with 1 on everything: stays before it
            scoreOf(1, 10.0f, 1.5f, 0.5f, 500),
            scoreOf(2, 10.0f, 1.0f, 1.0f, 400),  // same sum, earlier
            scoreOf(3, 10.0f, 3.0f, 0.0f, 900),  // larger sum
            scoreOf(4, 20.0f, 0.0f, 0.0f, 999),  // larger frame score
    };
    std::stable_sort(scores.begin(), scores.end(), BestShotScore::isRankedBefore);
    std::vector<int32_t> order;
    for (const auto& s : scores) order.push_back(s.frameIdx);
    EXPECT_EQ(order, (std::vector<int32_t>{4, 3, 2, 0, 1}));
}

TEST(BestShotScoreTest, ToString_WhenFilled_ListsEveryFieldInBraces) {
    BestShotScore s = scoreOf(2, 1.5f, 3.0f, 4.0f, 123456789);
    s.frameId = 7;
    s.feScore = 80.0f;
    s.blinks = 1;
    s.smiles = true;
    EXPECT_EQ(s.toString(),
              "{frameId=7,frameIdx=2,frameScore=1.5,feScore=80,sobelScore=3,facesScore=4,blinks=1,smiles=1,"
              "ts=123456789}");
    EXPECT_EQ(sizeof(BestShotScore), 40u);
}

}  // namespace
}  // namespace kyv
