// Tests of KyvRequestFilterZodArize: the focus bracket (also from a short distance list) and matching settled manual-focus frames.
#include "KyvRequestFilterZodArize.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvRequestFilterTestSupport.h"

namespace kyv {
namespace {

using test::FilterJob;

// Evaluates to 0x00050007: the job id keeps its low 16 bits zero, so OR-ing in instance 7 loses
// nothing. The matching cases below put this tag on frames that should count as the owner's own.
constexpr int32_t kZodArizeOwnTag = static_cast<int32_t>(FilterJob::kJobId | FilterJob::kInstance);

// What one built request should hold. numFrame is how many frames complete it, toRequest how many
// are asked of the host, and the two differ on purpose: a bracket step can ask for 4 frames and
// still be done after 1.
struct Step {
    float distance;
    int32_t numFrame;
    int32_t toRequest;
};

// One configuration and the requests it should give. The number of bracket steps is the smaller of
// framesRequired and the length of distances, and one restore request to the current distance
// follows them.
struct ZodArizeBracketCase {
    const char* name;
    std::vector<float> distances;
    int32_t framesRequired;
    int32_t framesToRequest;
    float current;
    std::vector<Step> steps;  // the requests in order, the restore request last
};

class ZodArizeBracketTest : public ::testing::TestWithParam<ZodArizeBracketCase> {};

TEST_P(ZodArizeBracketTest, ConstructRequest_WhenDistancesConfigured_BracketsThemAndRestores) {
    const ZodArizeBracketCase& c = GetParam();
    FilterJob job(KYV_CAPTURE_ZODARIZE);
    // Taken by reference so that the edits below land in the configuration itself. They have to be
    // made before constructRequest, which builds the bracket from these values.
    auto& section = job.owner->getStateMachineConfig()->zodArizeConfig;
    section.lensFocusDistance = c.distances;
    section.framesRequired = c.framesRequired;
    section.framesToRequest = c.framesToRequest;
    sp<KyvRequestFilterZodArize> filter =
            sp<KyvRequestFilterZodArize>::make(job.owner.get(), job.config(), KYV_FILTER_ZODARIZE);
    Kyv_sequence_3a_params_t params;
    // The lens position at the time of the request. It stands in for the first configured distance
    // and is also where the restore request sends the lens back to.
    params.focusDistance = c.current;

    ASSERT_EQ(filter->constructRequest(params), 0);
    const auto& requests = filter->getRequests();
    // Fatal on a mismatch, because the loop indexes c.steps with the positions of requests.
    ASSERT_EQ(requests.size(), c.steps.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i]->id, i);
        // Fatal as well, since the next line dereferences captureRequest.
        ASSERT_TRUE(requests[i]->captureRequest);
        EXPECT_FLOAT_EQ(requests[i]->captureRequest->focusDistance, c.steps[i].distance);
        EXPECT_EQ(requests[i]->numFrame, c.steps[i].numFrame);
        EXPECT_EQ(requests[i]->numFramesToRequest, c.steps[i].toRequest);
    }
}

// In FirstReplacedByLens the lens is at 3.0, so 10.0 gives way to 3.0 and that step asks for 1
// frame, while 5.0, 2.0 and 0.5 ask for framesToRequest = 4 each. In DistanceAtLensAsksOneFrame
// the second entry equals the lens position, so it too asks for 1. ShortListBracketsWhatItHolds
// wants 4 steps but has 2 distances, giving 2 steps plus the restore. A restore has numFrame 0: it
// needs no frame to be complete.
INSTANTIATE_TEST_SUITE_P(
        Brackets, ZodArizeBracketTest,
        ::testing::Values(
                ZodArizeBracketCase{"FirstReplacedByLens", {10.0f, 5.0f, 2.0f, 0.5f}, 4, 4, 3.0f,
                            {{3.0f, 1, 1}, {5.0f, 1, 4}, {2.0f, 1, 4}, {0.5f, 1, 4}, {3.0f, 0, 1}}},
                ZodArizeBracketCase{"DistanceAtLensAsksOneFrame", {10.0f, 3.0f, 2.0f}, 3, 4, 3.0f,
                            {{3.0f, 1, 1}, {3.0f, 1, 1}, {2.0f, 1, 4}, {3.0f, 0, 1}}},
                ZodArizeBracketCase{"ShortListBracketsWhatItHolds", {10.0f, 5.0f}, 4, 3, 1.0f,
                            {{1.0f, 1, 1}, {5.0f, 1, 3}, {1.0f, 0, 1}}},
                ZodArizeBracketCase{"NoBracketFramesOnlyRestores", {10.0f, 5.0f}, 0, 3, 1.0f, {{1.0f, 0, 1}}}),
        [](const ::testing::TestParamInfo<ZodArizeBracketCase>& info) { return std::string(info.param.name); });

// An empty list is an error, not an empty bracket: the call returns 7, and not even the restore
// request is built.
TEST(RequestFilterZodArize, ConstructRequest_WhenDistanceListEmpty_BuildsNoRequestAndLogs) {
    FilterJob job(KYV_CAPTURE_ZODARIZE);
    job.owner->getStateMachineConfig()->zodArizeConfig.lensFocusDistance.clear();
    sp<KyvRequestFilterZodArize> filter = sp<KyvRequestFilterZodArize>::make(job.owner.get(), job.config(), 2048);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvRequestFilterZodArize");
    EXPECT_EQ(filter->constructRequest(Kyv_sequence_3a_params_t{}), 7);
    EXPECT_TRUE(filter->getRequests().empty());
    EXPECT_EQ(log.messages(), std::vector<std::string>{"constructRequest: no lens-focus-distance configured, no bracket"});
}

// Two ways to lack the section: an owner without a configuration, and a plain KyvConfig without an
// owner. Both end in the same code 7 as an empty distance list, and the second is also checked to
// leave no requests behind.
TEST(RequestFilterZodArize, ConstructRequest_WhenConfigurationOrSectionMissing_Fails) {
    FilterJob job(KYV_CAPTURE_ZODARIZE);
    sp<KyvRequestFilterZodArize> noConfig = sp<KyvRequestFilterZodArize>::make(job.owner.get(), nullptr, 2048);
    EXPECT_EQ(noConfig->constructRequest(Kyv_sequence_3a_params_t{}), 7);
    auto bare = std::make_shared<KyvConfig>();
    sp<KyvRequestFilterZodArize> noSection = sp<KyvRequestFilterZodArize>::make(nullptr, bare, 2048);
    EXPECT_EQ(noSection->constructRequest(Kyv_sequence_3a_params_t{}), 7);
    EXPECT_TRUE(noSection->getRequests().empty());
}

TEST(RequestFilterZodArize, ConstructFrameRequest_WhenBuilt_AsksTaggedManualFocusWithLockedExposure) {
    FilterJob job(KYV_CAPTURE_ZODARIZE);
    sp<KyvRequestFilterZodArize> filter = sp<KyvRequestFilterZodArize>::make(job.owner.get(), job.config(), 2048);
    EXPECT_EQ(filter->getSkipPattern(), KYV_SKIP_PATTERN_NO_SKIP);
    // -1 means that no frame has matched yet. It can't equal a real focus distance, which is never
    // negative.
    EXPECT_FLOAT_EQ(filter->getLastMatchedFocusDistance(), -1.0f);
    sp<Kyv_request_t> r = filter->constructFrameRequest(2, {10, 20}, 4.5f, 3);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->valid && r->postFramesRequired && r->jobIdValid && r->instanceIdValid);
    EXPECT_TRUE(r->afFocused && r->afLensNotMoving);
    EXPECT_FALSE(r->aeConverged || r->collectFromStreaming);
    EXPECT_EQ(r->jobId, FilterJob::kJobId);
    const Kyv_CaptureRequest_t& c = *r->captureRequest;
    // With each flag counting as 1, the sum reaches 5 only if all five are set, so a single
    // missing one fails the check.
    EXPECT_EQ(c.aeLockSet + c.aeLock + c.afModeSet + c.awbModeSet + c.focusDistanceSet, 5);
    // 0 is OFF for both modes in the Android camera metadata; a manual focus distance takes effect
    // only with autofocus off.
    EXPECT_EQ(c.afMode + c.awbMode, 0);
    EXPECT_FLOAT_EQ(c.focusDistance, 4.5f);
    // Without an owner the result is a null request, so callers have to check it before use.
    EXPECT_EQ(sp<KyvRequestFilterZodArize>::make(nullptr, nullptr, 2048)->constructFrameRequest(0, {}, 1.0f, 1),
              nullptr);
}

// ---- matching

struct FocusFrame {
    // The defaults describe a frame that matches a request at 4.0, so each case below changes only
    // what it is about.
    int afMode = 0;  // OFF
    int32_t tag = kZodArizeOwnTag;
    int lensState = 0;  // STATIONARY
    float resultDistance = 4.0f;  // < 0: absent
    float requestDistance = 4.0f;
    bool analysed = true;  // the foreground analysis has handled the frame's preview
};

// Builds the frame with the same tag in request and result, but with separately chosen distances,
// because matching looks at both.
sp<KyvFrameData> focusFrame(const FocusFrame& f, int64_t timestamp = 1000) {
    test::ResultSpec spec;
    spec.timestamp = timestamp;
    spec.afMode = f.afMode;
    spec.tag = f.tag;
    auto request = test::taggedRequest(f.tag);
    request->update<float>(ANDROID_LENS_FOCUS_DISTANCE, {f.requestDistance});
    sp<KyvFrameData> frame = test::makeFrame("0", spec, request);
    auto result = frame->getData()->getCaptureResult("0");
    result->update<uint8_t>(ANDROID_LENS_STATE, {static_cast<uint8_t>(f.lensState)});
    // A negative distance leaves the tag out of the result altogether, which is different from
    // reporting 0 (focus at infinity).
    if (f.resultDistance >= 0) result->update<float>(ANDROID_LENS_FOCUS_DISTANCE, {f.resultDistance});
    if (f.analysed) frame->setProcessedEvents(KYV_FRAME_EVENT_FG_ANALYSED | KYV_FRAME_EVENT_FG_VALID);
    return frame;
}

struct ZodMatchCase {
    const char* name;
    FocusFrame frame;
    bool matched;
};

class ZodArizeMatchTest : public ::testing::TestWithParam<ZodMatchCase> {};

TEST_P(ZodArizeMatchTest, MatchFilterSignature_WhenFrameOffered_NeedsOwnSettledManualFrameAtDistance) {
    FilterJob job(KYV_CAPTURE_ZODARIZE);
    // A new filter for each case, so no earlier match can influence the outcome.
    sp<KyvRequestFilterZodArize> filter = sp<KyvRequestFilterZodArize>::make(job.owner.get(), job.config(), 2048);
    sp<Kyv_request_t> r = filter->constructFrameRequest(0, {0, 0}, 4.0f, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(filter->matchFilterSignature(r, focusFrame(GetParam().frame)), GetParam().matched);
}

// The request wants 4.0. WithinTolerance is off by 0.09 in the result and matches although its
// request metadata says 9.0. NearRequestMetadataOnly is 2.0 away from the wanted distance, yet
// matches because result 6.0 lies within 0.05 of its own request metadata 6.05. FarFromBoth misses
// by 2.0 and 1.0. NoResultDistance fails even with request metadata at exactly 4.0: the result has
// to report a distance. OtherJob shares instance 7 but carries another job id.
INSTANTIATE_TEST_SUITE_P(
        Matching, ZodArizeMatchTest,
        ::testing::Values(ZodMatchCase{"AtRequestedDistance", {}, true},
                          ZodMatchCase{"WithinTolerance", {0, kZodArizeOwnTag, 0, 4.09f, 9.0f}, true},
                          ZodMatchCase{"NearRequestMetadataOnly", {0, kZodArizeOwnTag, 0, 6.0f, 6.05f}, true},
                          ZodMatchCase{"FarFromBoth", {0, kZodArizeOwnTag, 0, 6.0f, 7.0f}, false},
                          ZodMatchCase{"AutoFocusFrame", {1, kZodArizeOwnTag, 0, 4.0f, 4.0f}, false},
                          ZodMatchCase{"LensMoving", {0, kZodArizeOwnTag, 1, 4.0f, 4.0f}, false},
                          ZodMatchCase{"OtherJob", {0, 0x00060007, 0, 4.0f, 4.0f}, false},
                          ZodMatchCase{"Untagged", {0, -1, 0, 4.0f, 4.0f}, false},
                          ZodMatchCase{"NoResultDistance", {0, kZodArizeOwnTag, 0, -1.0f, 4.0f}, false},
                          ZodMatchCase{"NotAnalysedYet", {0, kZodArizeOwnTag, 0, 4.0f, 4.0f, false}, false}),
        [](const ::testing::TestParamInfo<ZodMatchCase>& info) { return std::string(info.param.name); });

TEST(RequestFilterZodArize, MatchFilterSignature_WhenLensStaysPut_OnlyFirstOfTwoFramesMatches) {
    FilterJob job(KYV_CAPTURE_ZODARIZE);
    sp<KyvRequestFilterZodArize> filter = sp<KyvRequestFilterZodArize>::make(job.owner.get(), job.config(), 2048);
    sp<Kyv_request_t> near = filter->constructFrameRequest(0, {0, 0}, 4.0f, 3);
    sp<Kyv_request_t> far = filter->constructFrameRequest(1, {0, 0}, 8.0f, 3);
    FocusFrame atFour;
    EXPECT_TRUE(filter->matchFilterSignature(near, focusFrame(atFour, 1)));
    EXPECT_FALSE(filter->matchFilterSignature(near, focusFrame(atFour, 2)));
    FocusFrame atEight{0, kZodArizeOwnTag, 0, 8.0f, 8.0f};
    EXPECT_TRUE(filter->matchFilterSignature(far, focusFrame(atEight, 3)));
    EXPECT_FLOAT_EQ(filter->getLastMatchedFocusDistance(), 8.0f);

    // Though it asked the host for three frames, one frame completes it.
    near->addFrameToRequest(focusFrame(atFour, 1)->getData(), job.owner);
    EXPECT_TRUE(near->completed);
}

// The frame of a bracket distance arrives twice: when its full frame and
// result complete the record, and again once its preview is analysed. Only
// the second is taken, so the flat-scene test finds the statistics.
TEST(RequestFilterZodArize, MatchFilterSignature_WhenTheAnalysedFrameComesAgain_TakesItThen) {
    FilterJob job(KYV_CAPTURE_ZODARIZE);
    sp<KyvRequestFilterZodArize> filter = sp<KyvRequestFilterZodArize>::make(job.owner.get(), job.config(), 2048);
    sp<Kyv_request_t> r = filter->constructFrameRequest(0, {0, 0}, 4.0f, 1);
    FocusFrame early;
    early.analysed = false;
    EXPECT_FALSE(filter->matchFilterSignature(r, focusFrame(early, 1)));
    // A refused frame must not be remembered. If 4.0 were stored here, the same frame coming back
    // after analysis would look like a lens that stayed put and be refused again.
    EXPECT_FLOAT_EQ(filter->getLastMatchedFocusDistance(), -1.0f);
    EXPECT_TRUE(filter->matchFilterSignature(r, focusFrame(FocusFrame{}, 1)));
}

// The restore request returns the lens only: the bracket is complete once
// each distance has its frame.
TEST(RequestFilterZodArize, CheckRequestsFiltersCompleted_WhenEveryDistanceHasItsFrame_DoesNotWaitForTheRestore) {
    FilterJob job(KYV_CAPTURE_ZODARIZE);
    auto& section = job.owner->getStateMachineConfig()->zodArizeConfig;
    section.lensFocusDistance = {10.0f, 5.0f, 2.0f};
    section.framesRequired = 3;
    section.framesToRequest = 2;
    sp<KyvRequestFilterZodArize> filter = sp<KyvRequestFilterZodArize>::make(job.owner.get(), job.config(), 2048);
    Kyv_sequence_3a_params_t params;
    // Equal to the first configured distance, so replacing that entry with the lens position
    // leaves the bracket at 10.0, 5.0 and 2.0.
    params.focusDistance = 10.0f;
    ASSERT_EQ(filter->constructRequest(params), 0);
    const auto& requests = filter->getRequests();
    // Three distances and the restore request, which sits last at index 3.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_FALSE(filter->checkRequestsFiltersCompleted());
    // Stops before index 3, so the restore request never receives a frame.
    for (size_t i = 0; i < 3; ++i) {
        const float d = requests[i]->captureRequest->focusDistance;
        FocusFrame at{0, kZodArizeOwnTag, 0, d, d};
        // Adds the frame directly, without matchFilterSignature, so that only the completion count
        // is tested.
        requests[i]->addFrameToRequest(focusFrame(at, static_cast<int64_t>(i + 1))->getData(), job.owner);
        // False after the first and second frame, true after the third, although framesToRequest
        // asked for 2 frames for some distances.
        EXPECT_EQ(filter->checkRequestsFiltersCompleted(), i == 2) << i;
    }
}

}  // namespace
}  // namespace kyv
