// Tests of KyvRequestFilterEnhanceNormal and Kyv_EN_request_t: the two windows and the sharpest-frame heap.
#include "KyvRequestFilterEnhanceNormal.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvRequestFilterTestSupport.h"
#include "KyvScopedDebugMask.h"

namespace kyv {
namespace {

using test::FilterJob;

// Checks how a touch is split into a pre-touch and a post-touch request, and how a request then
// keeps only the sharpest of the frames it examines. The window cases run constructRequest and
// read both requests; the heap cases build one request directly, set its frame count and feed it
// frames in turn. The kept frame, the sharpness heap and the examined count live in the request
// and must agree, so the order of the offers decides ties and which frames are looked at at all.
constexpr int64_t kMs = 1000000;

// The pre-touch window runs from down - preLimit, not below 0, to down. The post-touch window ends
// at up + postLimit and starts at up, or 67 ms later when the two touches differ. For touches at
// 1000 and 1200 ms with limits of 300 and 100 ms, that gives 700 to 1000 and 1267 to 1300.
struct EnWindowCase {
    const char* name;
    int64_t down;
    int64_t up;
    int64_t preLimit;
    int64_t postLimit;
    Kyv_range64_t pre;
    Kyv_range64_t post;
};

class EnhanceNormalWindowTest : public ::testing::TestWithParam<EnWindowCase> {};

TEST_P(EnhanceNormalWindowTest, ConstructRequest_WhenTouchGiven_BuildsPreAndPostWindows) {
    const EnWindowCase& c = GetParam();
    FilterJob job(KYV_CAPTURE_ENHANCE_NORMAL, c.down, c.up);
    sp<KyvRequestFilterEnhanceNormal> filter =
            sp<KyvRequestFilterEnhanceNormal>::make(job.owner.get(), job.config(), KYV_FILTER_ENHANCE_NORMAL);
    ASSERT_EQ(filter->constructRequest(3, 1, c.preLimit, c.postLimit), 0);
    // Stops the test before the two index accesses below if a request is missing.
    ASSERT_EQ(filter->getRequests().size(), 2u);
    const sp<Kyv_request_t>& pre = filter->getRequests()[0];
    const sp<Kyv_request_t>& post = filter->getRequests()[1];
    // The ids follow the order of the requests: 0 before the touch, 1 after it.
    EXPECT_EQ(pre->id, 0u);
    EXPECT_EQ(post->id, 1u);
    EXPECT_EQ(pre->timeLower, c.pre.lower);
    EXPECT_EQ(pre->timeUpper, c.pre.upper);
    EXPECT_EQ(post->timeLower, c.post.lower);
    EXPECT_EQ(post->timeUpper, c.post.upper);
    // The product's enhance-normal section examines 3 frames before and 1 after.
    EXPECT_EQ(pre->numFrame, 3);
    EXPECT_EQ(post->numFrame, 1);
    EXPECT_TRUE(pre->descendingSearch && pre->collectFromStreaming && !pre->postFramesRequired);
}

// A touch-down at INT64_MIN gives the pre-touch range {0, INT64_MIN}: the start is clamped to 0
// while the end stays at the touch-down, so no time lies inside it. Such an empty range is the
// expected result and not an error. The case names become test names, so they must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
        Windows, EnhanceNormalWindowTest,
        ::testing::Values(EnWindowCase{"TouchUpLaterSkipsRinging", 1000 * kMs, 1200 * kMs, 300 * kMs, 100 * kMs,
                                       {700 * kMs, 1000 * kMs}, {1267 * kMs, 1300 * kMs}},
                          EnWindowCase{"EqualTouchesStartAtTouchDown", 1000 * kMs, 1000 * kMs, 300 * kMs, 100 * kMs,
                                       {700 * kMs, 1000 * kMs}, {1000 * kMs, 1100 * kMs}},
                          EnWindowCase{"EarlyTouchClampsToZero", 100 * kMs, 100 * kMs, 300 * kMs, 100 * kMs,
                                       {0, 100 * kMs}, {100 * kMs, 200 * kMs}},
                          // The app's touch times at the int64 limits: the
                          // window ends are held there, never wrapped.
                          EnWindowCase{"TouchDownAtTheLowestTimeHoldsTheEnds", INT64_MIN, INT64_MAX, 300 * kMs,
                                       100 * kMs, {0, INT64_MIN}, {INT64_MAX, INT64_MAX}},
                          EnWindowCase{"BothTouchesAtTheLowestTime", INT64_MIN, INT64_MIN, 300 * kMs, 100 * kMs,
                                       {0, INT64_MIN}, {INT64_MIN, INT64_MIN + 100 * kMs}},
                          EnWindowCase{"BothTouchesAtTheHighestTime", INT64_MAX, INT64_MAX, 300 * kMs, 100 * kMs,
                                       {INT64_MAX - 300 * kMs, INT64_MAX}, {INT64_MAX, INT64_MAX}}),
        [](const ::testing::TestParamInfo<EnWindowCase>& info) { return std::string(info.param.name); });

// Two kinds of missing configuration give different answers: no config object at all is an error,
// 7, while a config without the enhance-normal section returns 0 and leaves no requests.
TEST(RequestFilterEnhanceNormal, ConstructRequest_WhenConfigurationMissing_Fails) {
    sp<KyvRequestFilterEnhanceNormal> filter = sp<KyvRequestFilterEnhanceNormal>::make(nullptr, nullptr, 512);
    EXPECT_EQ(filter->constructRequest(3, 1, 300 * kMs, 100 * kMs), 7);
    auto config = std::make_shared<KyvConfig>();
    sp<KyvRequestFilterEnhanceNormal> noSection = sp<KyvRequestFilterEnhanceNormal>::make(nullptr, config, 512);
    EXPECT_EQ(noSection->constructRequest(3, 1, 300 * kMs, 100 * kMs), 0);
    EXPECT_TRUE(noSection->getRequests().empty());
}

// ---- the sharpness heap

struct Offer {
    // The timestamp also serves as the frame's identity: a second offer with the same value is not
    // examined again, even though it is a separate frame object.
    int64_t timestamp;
    float sharpness;  // < 0: the frame has no analysis record
};

struct HeapCase {
    const char* name;
    // Limits how many frames are examined, not how many are kept; one frame is kept whatever its
    // value.
    int32_t numFrame;
    std::vector<Offer> offers;
    int64_t keptTimestamp;
    int32_t checked;
    // Set once the examined count reaches numFrame. With numFrame 3 and one frame offered twice,
    // only 2 are counted and the request stays open.
    bool completed;
};

class EnhanceNormalHeapTest : public ::testing::TestWithParam<HeapCase> {};

TEST_P(EnhanceNormalHeapTest, AddFrameToRequest_WhenFramesOffered_KeepsSharpestOfFirstExamined) {
    const HeapCase& c = GetParam();
    FilterJob job(KYV_CAPTURE_ENHANCE_NORMAL);
    sp<KyvRequestFilterEnhanceNormal> filter =
            sp<KyvRequestFilterEnhanceNormal>::make(job.owner.get(), job.config(), KYV_FILTER_ENHANCE_NORMAL);
    // The request is made directly with the window {0, 0}. Offers stamped 1 to 3 are still taken,
    // so addFrameToRequest itself does not test the window.
    sp<Kyv_EN_request_t> r = filter->constructPreTouchRequest(job.config(), 0, {0, 0}, 0);
    ASSERT_NE(r, nullptr);
    r->numFrame = c.numFrame;
    for (const Offer& offer : c.offers) {
        test::ResultSpec spec;
        spec.timestamp = offer.timestamp;
        sp<KyvFrameData> frame = test::makeFrame("0", spec, nullptr, true);
        if (offer.sharpness >= 0) {
            // Created only for scores from 0 upwards; a negative sharpness leaves the analysis
            // record null, which is not the same as a score of 0.
            frame->getData()->mAnalysisData = sp<Kyv_Analysis_t>::make();
            frame->getData()->mAnalysisData->mSobelScore.store(offer.sharpness);
        }
        r->addFrameToRequest(frame->getData(), job.owner);
    }
    ASSERT_EQ(r->frames.size(), 1u);
    EXPECT_EQ(r->frames[0]->mTimestamp.load(), c.keptTimestamp);
    ASSERT_EQ(r->sharpnessHeap.size(), 1u);
    // The heap entry and the kept frame have to name the same timestamp; a replacement that
    // updated only one of them would fail here.
    EXPECT_EQ(r->sharpnessHeap[0].timestamp, c.keptTimestamp);
    EXPECT_EQ(r->mCheckedFrameCount, c.checked);
    EXPECT_EQ(r->completed, c.completed);
}

// A newcomer replaces the kept frame only with a strictly higher score, so 0.7 against 0.7 keeps
// the first. Once numFrame frames are examined, later ones are refused however sharp: with 2
// allowed, 0.9 in third place loses to 0.2. A frame without analysis ranks between 0 and 0.002, so
// it beats a true zero but loses to a barely measurable score.
INSTANTIATE_TEST_SUITE_P(
        Heap, EnhanceNormalHeapTest,
        ::testing::Values(
                HeapCase{"SharperReplaces", 3, {{1, 0.2f}, {2, 0.9f}, {3, 0.5f}}, 2, 3, true},
                HeapCase{"TieKeepsFirst", 3, {{1, 0.7f}, {2, 0.7f}, {3, 0.1f}}, 1, 3, true},
                HeapCase{"AfterNumFrameRefused", 2, {{1, 0.1f}, {2, 0.2f}, {3, 0.9f}}, 2, 2, true},
                HeapCase{"SameFrameExaminedOnce", 3, {{1, 0.3f}, {1, 0.3f}, {2, 0.1f}}, 1, 2, false},
                HeapCase{"NoAnalysisScoresLow", 2, {{1, -1.0f}, {2, 0.002f}}, 2, 2, true},
                HeapCase{"MissingAnalysisBeatsZeroScore", 2, {{1, 0.0f}, {2, -1.0f}}, 2, 2, true}),
        [](const ::testing::TestParamInfo<HeapCase>& info) { return std::string(info.param.name); });

// Matching goes by the filter's own signature: the criteria trace, the base
// signature's per-frame "[camera]" line is not written.
TEST(RequestFilterEnhanceNormal, MatchFilterSignature_WhenFilterLoggingOn_WritesNoBaseSignatureLine) {
    // With the mask off, the base line would be absent in any event and the zero count below would
    // prove nothing.
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    FilterJob job(KYV_CAPTURE_ENHANCE_NORMAL);
    sp<KyvRequestFilterEnhanceNormal> filter =
            sp<KyvRequestFilterEnhanceNormal>::make(job.owner.get(), job.config(), KYV_FILTER_ENHANCE_NORMAL);
    sp<Kyv_EN_request_t> r = filter->constructPreTouchRequest(job.config(), 0, {0, 0}, 0);
    ASSERT_NE(r, nullptr);
    test::ResultSpec settled;
    settled.timestamp = 900000000;
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRequestFilterBase");
    EXPECT_TRUE(filter->matchFilterSignature(r, test::makeFrame("0", settled)));
    // Shows that filter logging reached the collector, which gives the zero count on the next line
    // its meaning.
    EXPECT_GT(log.countContaining("matchEdgeAndNoiseReduction: [0]"), 0u);
    EXPECT_EQ(log.countContaining("matchFilterSignature"), 0u);
}

TEST(RequestFilterEnhanceNormal, PreCheck_WhenFrameLacksFullFrame_RefusedWithoutExamining) {
    FilterJob job(KYV_CAPTURE_ENHANCE_NORMAL);
    sp<KyvRequestFilterEnhanceNormal> filter =
            sp<KyvRequestFilterEnhanceNormal>::make(job.owner.get(), job.config(), KYV_FILTER_ENHANCE_NORMAL);
    sp<Kyv_EN_request_t> r = filter->constructPostTouchRequest(job.config(), 1, {0, 0}, 0);
    ASSERT_NE(r, nullptr);
    sp<KyvFrameData> frame = test::makeFrame("0", test::ResultSpec{});
    EXPECT_FALSE(r->preCheck(frame->getData(), job.owner));
    EXPECT_FALSE(r->preCheck(nullptr, job.owner));
    // A refused frame does not use up one of the numFrame places.
    EXPECT_EQ(r->mCheckedFrameCount, 0);
    // addFrameToRequest refuses the frame by itself too, so a caller that skips preCheck adds
    // nothing to the request or to the owner.
    r->addFrameToRequest(frame->getData(), job.owner);
    EXPECT_TRUE(r->frames.empty());
    EXPECT_TRUE(job.owner->added.empty());
}

}  // namespace
}  // namespace kyv
