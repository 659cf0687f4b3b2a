// Tests of the smile auto-capture rules: the smile filters' medians, the decision and its text, the period, AF and AE stability.
#include <cstdint>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAutoCaptureParameters.h"
#include "KyvCameraMetadata.h"
#include "KyvFgAnalysis.h"
#include "KyvModes.h"

namespace kyv {
namespace {

using SmileParams = KyvAutoCaptureParameters::AutoCaptureSmileParameters_t;

// Hands back parameters with the feature on in both places, the enable flag and the user mode, so
// that threshold, ratio and period alone decide. A test of the off path changes one of the two
// after this call.
SmileParams smileParams(int32_t threshold, float minRatio, int64_t periodMs) {
    SmileParams params;
    params.enable = true;
    params.userMode.store(KYV_MODE_ON);
    params.mSmileRatingThresh = threshold;
    params.minSmileRatio = minRatio;
    params.periodMs = periodMs;
    return params;
}

// An analysis without an engine: both constructor arguments are null. Each call makes a new
// object, so every user starts with no smile filters. Only calls that manage without an engine may
// be tested on it.
sp<KyvFgAnalysis> orphanAnalysis() { return sp<KyvFgAnalysis>::make(nullptr, nullptr); }

// Feeds one face, id 7, one rating per call and asks for its median after each. The median is that
// of the five newest ratings in sorted order, not their average.
TEST(KyvFgAnalysisSmileFilterTest, Median_WhenRatingsArrive_FollowsTheLastFiveOnceTheWindowIsFull) {
    struct Step {
        uint8_t rating;
        int32_t median;  // -1: the window is not full yet
    };
    // The 200 row also pins ratings as unsigned: with 50 70 20 21 in the window the median is 50,
    // while 200 read as a signed byte would be -56 and give 21.
    const Step steps[] = {
            {10, -1}, {90, -1}, {30, -1}, {50, -1},
            {70, 50},   // 10 30 50 70 90
            {20, 50},   // 20 30 50 70 90
            {21, 30},   // 20 21 30 50 70
            {200, 50},  // 20 21 50 70 200
            {0, 21},    // 0 20 21 70 200
    };
    sp<KyvFgAnalysis> analysis = orphanAnalysis();
    for (const Step& step : steps) {
        analysis->manageAutoCaptureSmileFilters({step.rating}, {7});
        // Set anew for every step, so the check of the value below also shows that a lookup on an
        // unfilled window leaves the caller's variable alone.
        int32_t median = -1;
        const bool full = analysis->getAutoCaptureSmileMedians(7, median);
        EXPECT_EQ(full, step.median != -1) << int(step.rating);
        EXPECT_EQ(median, step.median) << int(step.rating);
    }
}

// There is one filter per face id, and each call replaces the set of known faces: ids that are not
// in the newest list lose their history.
TEST(KyvFgAnalysisSmileFilterTest, Filters_WhenFacesLeaveOrListsDisagree_AreDropped) {
    sp<KyvFgAnalysis> analysis = orphanAnalysis();
    analysis->manageAutoCaptureSmileFilters({50, 60}, {1, 2});
    EXPECT_EQ(analysis->getSmileFilterCount(), 2u);
    // Face 1 left the scene: its history goes.
    analysis->manageAutoCaptureSmileFilters({61}, {2});
    EXPECT_EQ(analysis->getSmileFilterCount(), 1u);
    // A face id listed twice feeds its filter twice.
    analysis->manageAutoCaptureSmileFilters({62, 63}, {2, 2});
    // Face 2 has now been fed 60, 61, 62, 63 and 64, which fills its window with the median 62.
    // Had the doubled id counted once, only four ratings would be there and the lookup below would
    // fail.
    analysis->manageAutoCaptureSmileFilters({64}, {2});
    int32_t median = 0;
    ASSERT_TRUE(analysis->getAutoCaptureSmileMedians(2, median));
    EXPECT_EQ(median, 62);
    // Lists of different lengths, then no faces: every filter goes.
    analysis->manageAutoCaptureSmileFilters({1, 2}, {2});
    // Two ratings for one id cannot be paired, so even the full window of face 2 is given up.
    EXPECT_EQ(analysis->getSmileFilterCount(), 0u);
    // Puts one filter in place first; without it the count of 0 after the empty lists would prove
    // nothing.
    analysis->manageAutoCaptureSmileFilters({70}, {3});
    analysis->manageAutoCaptureSmileFilters({}, {});
    EXPECT_EQ(analysis->getSmileFilterCount(), 0u);
}

// One run of frames through a single analysis. The expected type, score and text are those after
// the last frame; the earlier frames are there to fill the windows.
struct DecisionCase {
    const char* name;
    std::vector<std::vector<uint8_t>> frames;  // ratings per frame, one face id per index (ids 1, 2, ...)
    float minRatio;
    int32_t type;      // of the last frame
    float score;       // of the last frame
    const char* text;  // of the last frame ("" when none is handed out)
};

TEST(KyvFgAnalysisSmileDecisionTest, Decide_ForFaceRatings_AnswersTypeScoreAndText) {
    // A face counts as smiling when its full window's median and its newest rating both pass the
    // threshold: 80 80 80 80 40 has the median 80 but does not count because of the 40. Smiling
    // faces over all faces must then reach the minimum ratio, equality included, so 1 of 2 passes
    // at 0.5 and fails at 0.6. An unfilled window shows as m:(0) in the text. With no faces
    // nothing is decided, even at ratio 0.
    const DecisionCase cases[] = {
            {"one face smiling from its fifth rating on", {{80}, {80}, {80}, {80}, {90}}, 0.6f, 1, 90.0f,
             "{faceCount=1,[id:1,s:(90),m:(80)],thresh(70),smiles=1,ratio=1,minRatio=0.6}"},
            {"one face, window not full yet", {{80}, {80}, {80}, {90}}, 0.6f, 0, 0.0f, ""},
            {"two faces, one smiling: ratio 0.5 below 0.6", {{80, 10}, {80, 10}, {80, 10}, {80, 10}, {80, 10}},
             0.6f, 0, 0.0f, ""},
            {"two faces, one smiling: ratio 0.5 at 0.5",
             {{80, 10}, {80, 10}, {80, 10}, {80, 10}, {75, 10}},
             0.5f, 1, 75.0f,
             "{faceCount=2,[id:1,s:(75),m:(80)][id:2,s:(10),m:(10)],thresh(70),smiles=1,ratio=0.5,minRatio=0.5}"},
            {"smiling median, rating dropped below", {{80}, {80}, {80}, {80}, {40}}, 0.6f, 0, 0.0f, ""},
            {"minimum ratio 0: a capture with nobody smiling", {{5}}, 0.0f, 1, 0.0f,
             "{faceCount=1,[id:1,s:(5),m:(0)],thresh(70),smiles=0,ratio=0,minRatio=0}"},
            {"no faces", {{}}, 0.0f, 0, 0.0f, ""},
    };
    for (const DecisionCase& c : cases) {
        sp<KyvFgAnalysis> analysis = orphanAnalysis();
        // The period of 500 ms never holds a case back: the frames are decided at 1000 ms on an
        // analysis without an earlier capture.
        const SmileParams params = smileParams(70, c.minRatio, 500);
        // Start values that no case expects, so a result that was never written shows up as a
        // mismatch.
        int32_t type = -1;
        float score = -1.0f;
        std::string text;
        for (const std::vector<uint8_t>& ratings : c.frames) {
            std::vector<int32_t> ids;
            // Ids follow the index, so the rating at one position feeds the same filter in every
            // frame.
            for (size_t i = 0; i < ratings.size(); ++i) ids.push_back(static_cast<int32_t>(i + 1));
            type = analysis->decideAutoCaptureSmile(params, ratings, ids, ms2ns(1000), score, text);
        }
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_FLOAT_EQ(score, c.score) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// The smile itself passes in every row, so only the distance between the last capture and now
// makes the difference. A blocked smile still reports its score.
TEST(KyvFgAnalysisSmileDecisionTest, Decide_WithinThePeriod_KeepsTheScoreButDecidesNothing) {
    struct Row {
        int64_t periodMs;
        int64_t lastNs;
        int64_t nowNs;
        int32_t type;
    };
    // A capture is allowed once now minus the last one is at least the period: 1500 - 1000 reaches
    // 500, 1499 - 1000 does not. In the 5000 ms row 4.5 s have passed; the period's 5000000000 ns
    // cut to 32 bits would be 705032704 and let the capture through too early.
    const Row rows[] = {
            {500, 0, ms2ns(500), 1},                     // the first capture once now reaches the period
            {500, 0, ms2ns(499), 0},
            {500, ms2ns(1000), ms2ns(1499), 0},
            {500, ms2ns(1000), ms2ns(1500), 1},
            // A period whose nanoseconds exceed 32 bits is not cut short.
            {5000, ms2ns(10000), ms2ns(10000) + 4500000000LL, 0},
            {5000, ms2ns(10000), ms2ns(15000), 1},
            // A document's period beyond the nanoseconds int64 holds: held
            // at the limit, so the smile never triggers; a negative one as
            // far below always does.
            {std::numeric_limits<int64_t>::max(), 0, std::numeric_limits<int64_t>::max() - 1, 0},
            {std::numeric_limits<int64_t>::max() / 1000000 + 1, 0, std::numeric_limits<int64_t>::max() - 1, 0},
            {std::numeric_limits<int64_t>::min(), ms2ns(1000), ms2ns(1000), 1},
    };
    for (const Row& row : rows) {
        sp<KyvFgAnalysis> analysis = orphanAnalysis();
        // Stands in for an earlier capture; 0 is the value for none so far.
        analysis->setLastAutoCaptureNs(row.lastNs);
        const SmileParams params = smileParams(70, 0.5f, row.periodMs);
        float score = 0.0f;
        std::string text;
        int32_t type = 0;
        // Five equal ratings fill the window, so the fifth call is the first that can reach the
        // ratio of 0.5; its result is the one kept.
        for (int i = 0; i < 5; ++i) type = analysis->decideAutoCaptureSmile(params, {90}, {3}, row.nowNs, score, text);
        EXPECT_EQ(type, row.type) << row.periodMs << " " << row.nowNs;
        EXPECT_FLOAT_EQ(score, 90.0f);
        // The text comes only with a decision, unlike the score, which is 90 in the blocked rows
        // too.
        EXPECT_EQ(text.empty(), row.type == 0);
    }
}

TEST(KyvFgAnalysisSmileDecisionTest, Decide_WhenDisabledOrOff_DecidesNothingAndKeepsTheFilters) {
    // AUTO counts as on. With OFF the ratings do not even reach the filters, which the count of 0
    // shows.
    for (const int32_t mode : {KYV_MODE_OFF, KYV_MODE_AUTO}) {
        sp<KyvFgAnalysis> analysis = orphanAnalysis();
        // Ratio 0 and period 0 let the very first rating decide, so no window has to be filled and
        // a result of 0 can only come from the switch.
        SmileParams params = smileParams(70, 0.0f, 0);
        params.userMode.store(mode);
        float score = -1.0f;
        std::string text = "stale";
        const int32_t type = analysis->decideAutoCaptureSmile(params, {90}, {1}, ms2ns(1), score, text);
        EXPECT_EQ(type, mode == KYV_MODE_AUTO ? 1 : 0) << mode;
        EXPECT_EQ(analysis->getSmileFilterCount(), mode == KYV_MODE_AUTO ? 1u : 0u) << mode;
    }
    sp<KyvFgAnalysis> analysis = orphanAnalysis();
    SmileParams params = smileParams(70, 0.0f, 0);
    // The enable flag wins over the user mode, which smileParams left at ON.
    params.enable = false;
    float score = -1.0f;
    // Old contents in both outputs: the early answer has to reset them, or a caller would read the
    // score and text of an earlier frame.
    std::string text = "stale";
    EXPECT_EQ(analysis->decideAutoCaptureSmile(params, {90}, {1}, ms2ns(1), score, text), 0);
    EXPECT_EQ(score, 0.0f);
    EXPECT_TRUE(text.empty());
}

TEST(KyvFgAnalysisGestureTest, GesturePeriod_OfLongPeriods_IsComputedIn64Bits) {
    KyvAutoCaptureParameters::AutoCaptureGestureParameters_t params;
    params.periodMs = 5000;
    // 5000 ms are 5000000000 ns, more than the 2147483647 a signed 32-bit product can hold; the
    // 300 ms below would fit either way.
    EXPECT_EQ(KyvFgAnalysis::gesturePeriodNs(params), 5000000000LL);
    params.periodMs = 300;
    EXPECT_EQ(KyvFgAnalysis::gesturePeriodNs(params), 300000000LL);
    // Without the machine-learning thread no gesture capture is decided.
    params.enable = true;
    params.userMode.store(KYV_MODE_ON);
    // At 100 s the 300 ms period is long over and both switches are on, so neither of them
    // explains the 0.
    EXPECT_EQ(orphanAnalysis()->decideAutoCaptureGesture(params, ms2ns(100000)), 0);
}

// Wraps the entries into a metadata document. An empty string gives an empty list, which still
// parses, so a missing state can be tested apart from missing metadata.
std::shared_ptr<KyvCameraMetadata> metadataOf(const std::string& entries) {
    return KyvCameraMetadata::createFromJsonText("{\"entries\":[" + entries + "]}");
}

// Builds one entry of bytes as JSON text, with a comma before each value but the first: {4, 1}
// becomes "values":[4,1].
std::string byteEntry(const char* tag, std::vector<int> values) {
    std::string text = std::string("{\"tag\":\"") + tag + "\",\"type\":\"u8\",\"values\":[";
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
    return text + "]}";
}

TEST(KyvFgAnalysisStabilityTest, AfAndAe_ForModesAndStates_AreStableAsTheRulesSay) {
    struct Row {
        const char* name;
        std::string entries;
        bool af;
        bool ae;
    };
    // A mode of 0 (off) is stable without any state. Otherwise the state decides: scanning (AF 1
    // and 3) or searching (AE 1) is unstable, and a state that is absent counts as unstable. In
    // the array row the 4 is stable and the 1 is not, so reading the wrong element would turn the
    // answer. The i32 row carries a 2, stable as a byte, and is treated as absent.
    const Row rows[] = {
            {"AF and AE off", byteEntry("ANDROID_CONTROL_AF_MODE", {0}) + "," + byteEntry("ANDROID_CONTROL_AE_MODE", {0}),
             true, true},
            {"AF passive scan, AE searching",
             byteEntry("ANDROID_CONTROL_AF_MODE", {4}) + "," + byteEntry("ANDROID_CONTROL_AF_STATE", {1}) + "," +
                     byteEntry("ANDROID_CONTROL_AE_MODE", {1}) + "," + byteEntry("ANDROID_CONTROL_AE_STATE", {1}),
             false, false},
            {"AF active scan, AE converged",
             byteEntry("ANDROID_CONTROL_AF_MODE", {1}) + "," + byteEntry("ANDROID_CONTROL_AF_STATE", {3}) + "," +
                     byteEntry("ANDROID_CONTROL_AE_MODE", {1}) + "," + byteEntry("ANDROID_CONTROL_AE_STATE", {2}),
             false, true},
            {"AF focused, AE locked",
             byteEntry("ANDROID_CONTROL_AF_MODE", {4}) + "," + byteEntry("ANDROID_CONTROL_AF_STATE", {2}) + "," +
                     byteEntry("ANDROID_CONTROL_AE_MODE", {1}) + "," + byteEntry("ANDROID_CONTROL_AE_STATE", {3}),
             true, true},
            {"states as arrays: the first value counts",
             byteEntry("ANDROID_CONTROL_AF_STATE", {4, 1}) + "," + byteEntry("ANDROID_CONTROL_AE_STATE", {4, 1}),
             true, true},
            {"AE flash required, AE precapture",
             byteEntry("ANDROID_CONTROL_AE_STATE", {4}) + "," + byteEntry("ANDROID_CONTROL_AF_STATE", {0}), true, true},
            {"states missing", "", false, false},
            {"states of the wrong type",
             "{\"tag\":\"ANDROID_CONTROL_AF_STATE\",\"type\":\"i32\",\"values\":[2]},"
             "{\"tag\":\"ANDROID_CONTROL_AE_STATE\",\"type\":\"i32\",\"values\":[2]}",
             false, false},
    };
    for (const Row& row : rows) {
        const std::shared_ptr<KyvCameraMetadata> metadata = metadataOf(row.entries);
        ASSERT_NE(metadata, nullptr) << row.name;
        EXPECT_EQ(KyvFgAnalysis::isAfStable(metadata), row.af) << row.name;
        EXPECT_EQ(KyvFgAnalysis::isAeStable(metadata), row.ae) << row.name;
    }
    // Without metadata the answer is unstable, the same as for a frame whose states are missing.
    EXPECT_FALSE(KyvFgAnalysis::isAfStable(nullptr));
    EXPECT_FALSE(KyvFgAnalysis::isAeStable(nullptr));
}

}  // namespace
}  // namespace kyv
