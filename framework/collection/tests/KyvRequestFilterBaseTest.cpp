// Tests of KyvRequestFilterBase and Kyv_request_t: completion, copies of added frames, the matching pipeline, the builders and the exposure readout.
#include "KyvRequestFilterBase.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterTestSupport.h"
#include "KyvScopedDebugMask.h"

namespace kyv {
namespace {

using test::FilterJob;
using test::makeFrame;
using test::makeResult;
using test::ResultSpec;

// Builds a request by hand with just the fields that completion looks at, so these tests need no
// job or configuration. The other fields keep their defaults.
sp<Kyv_request_t> request(int32_t numFrame, bool completeWithoutFrames = false) {
    sp<Kyv_request_t> r = sp<Kyv_request_t>::make();
    r->valid = true;
    r->numFrame = numFrame;
    r->completeWithoutFrames = completeWithoutFrames;
    return r;
}

// The timestamp is the one value set, because addFrame tells frames apart by it.
sp<KyvFrameData_t> frameAt(int64_t timestamp) {
    sp<KyvFrameData_t> frame = sp<KyvFrameData_t>::make("0");
    frame->mTimestamp.store(timestamp);
    return frame;
}

// The filter's initializer reads job, so job has to stay declared above it: members are built in
// declaration order and destroyed in reverse, which also keeps the owner alive as long as the
// filter.
class RequestFilterBaseTest : public ::testing::Test {
protected:
    FilterJob job;
    sp<KyvRequestFilterBase> filter = sp<KyvRequestFilterBase>::make(job.owner.get(), job.config(), KYV_FILTER_NORMAL);
};

// With no request to wait for, both questions are answered true, so a filter that never got a
// request counts as completed and as empty at once.
TEST(RequestFilterCompletion, CheckRequestsFiltersCompleted_WhenNoRequests_CompletedAndFramesEmpty) {
    sp<KyvRequestFilterBase> filter = sp<KyvRequestFilterBase>::make(KYV_FILTER_NORMAL);
    EXPECT_TRUE(filter->checkRequestsFiltersCompleted());
    EXPECT_TRUE(filter->areRequestFiltersFramesEmpty());
    EXPECT_EQ(filter->describeCompletion(), "id = 1 requests=[]");
}

// The walk stops at the first incomplete request. The third one would complete without frames, but
// it is missing from the report because the second, with 0 of 2 frames, ends the loop. The numbers
// after "req:" are positions in the list, not request ids.
TEST(RequestFilterCompletion, CheckRequestsFiltersCompleted_WhenSecondOfThreeIncomplete_ListsTwoAndFalse) {
    sp<KyvRequestFilterBase> filter = sp<KyvRequestFilterBase>::make(KYV_FILTER_NORMAL);
    sp<Kyv_request_t> first = request(1);
    first->addFrame(frameAt(10));
    filter->addRequest(std::vector<sp<Kyv_request_t>>{first, request(2), request(0, true)});

    test::ScopedDebugMask mask(0);  // the report is written whatever the mask
    test::LogCollector log;
    EXPECT_FALSE(filter->checkRequestsFiltersCompleted());
    EXPECT_TRUE(log.contains(
            "KyvRequestFilterBase: checkRequestsFiltersCompleted: id = 1 requests=[(req:0 completed=true, max=1, "
            "rcvd=1)(req:1 completed=false, max=2, rcvd=0)] completed=0"));
    // One frame held by any request is enough to make this false, even while the filter as a whole
    // is incomplete.
    EXPECT_FALSE(filter->areRequestFiltersFramesEmpty());
}

// There are two ways to complete with nothing received: a count of 0, which 0 frames already
// satisfy, and completeWithoutFrames, which overrides a count of 3.
TEST(RequestFilterCompletion, CheckCompleted_WhenZeroFramesOrCompleteWithoutFrames_Completed) {
    sp<Kyv_request_t> none = request(0);
    // completed is a stored flag, so it is read only after checkCompleted has brought it up to
    // date.
    none->checkCompleted();
    EXPECT_TRUE(none->completed);

    sp<KyvRequestFilterBase> filter = sp<KyvRequestFilterBase>::make(KYV_FILTER_NORMAL);
    filter->addRequest(request(3, true));
    EXPECT_TRUE(filter->checkRequestsFiltersCompleted());
}

// Duplicates are found by timestamp, not by pointer: the second frame is another object, but it
// also carries 10 and is dropped. The request therefore stays at 1 of 2 frames and is not
// completed.
TEST(RequestFilterCompletion, AddFrame_WhenSameTimestampTwice_KeepsOnePrivateCopy) {
    sp<Kyv_request_t> r = request(2);
    sp<KyvFrameData_t> original = frameAt(10);
    r->addFrame(original);
    r->addFrame(frameAt(10));
    ASSERT_EQ(r->frames.size(), 1u);
    // The request keeps its own copy, so the stored pointer differs from the one handed in.
    EXPECT_NE(r->frames[0].get(), original.get());
    EXPECT_FALSE(r->completed);

    // A request completed by its first frame stays completed when the
    // duplicate does not re-run the check, and a later frame never clears it.
    sp<Kyv_request_t> one = request(1);
    one->addFrame(original);
    // One frame is now too few for a count of 5, so a check that recomputed the flag from scratch
    // would clear it here.
    one->numFrame = 5;
    one->addFrame(original);
    EXPECT_TRUE(one->completed);
}

// The owner is told the frame's timestamp and the id of the request that took it, here 42 and 9.
// The second call has no owner, must not crash, and leaves both the owner's list and the request's
// frames at one entry.
TEST_F(RequestFilterBaseTest, AddFrameToRequest_WhenAdded_TellsStateMachineWithRequestId) {
    sp<Kyv_request_t> r = request(1);
    r->id = 9;
    r->addFrameToRequest(frameAt(42), job.owner);
    r->addFrameToRequest(frameAt(43), nullptr);
    ASSERT_EQ(job.owner->added.size(), 1u);
    EXPECT_EQ(job.owner->added[0], (test::FilterOwner::Added{42, 9}));
    EXPECT_EQ(r->frames.size(), 1u);
}

// ---- time window

struct WindowCase {
    // The name becomes the suffix of the generated test name, so within a suite it must be unique
    // and hold only characters that are valid in an identifier.
    const char* name;
    // In either bound 0 switches the window off, while -1 is compared as the largest unsigned
    // value.
    int64_t lower;
    int64_t upper;
    int64_t timestamp;
    bool matched;
};

class TimeWindowTest : public RequestFilterBaseTest, public ::testing::WithParamInterface<WindowCase> {};

// Only the two bounds and the frame's timestamp vary. The request is otherwise a plain valid one,
// so the answer comes from the window test alone.
TEST_P(TimeWindowTest, MatchTimeStampRange_WhenBoundsGiven_AnswersInclusiveUnsignedTest) {
    const WindowCase& c = GetParam();
    sp<Kyv_request_t> r = request(1);
    r->timeLower = c.lower;
    r->timeUpper = c.upper;
    ResultSpec spec;
    spec.timestamp = c.timestamp;
    EXPECT_EQ(filter->matchTimeStampRange(r, makeResult(spec).get()), c.matched);
}

// The bounds are inclusive: 100 and 200 pass for the window 100 to 200, 99 and 201 do not.
// Compared as unsigned, an upper bound of -1 is 2^64 - 1, so even the largest int64_t lies below
// it and the window is open-ended. A lower bound of -1 turns into that same huge number, so 150
// falls short of it. A 0 on either side accepts the frame even when the other bound would refuse
// it, as with 5000 against an upper bound of 100.
INSTANTIATE_TEST_SUITE_P(
        Windows, TimeWindowTest,
        ::testing::Values(WindowCase{"LowerZeroAcceptsAll", 0, 100, 5000, true},
                          WindowCase{"UpperZeroAcceptsAll", 100, 0, 5, true},
                          WindowCase{"InsideWindow", 100, 200, 150, true},
                          WindowCase{"OnLowerBound", 100, 200, 100, true},
                          WindowCase{"OnUpperBound", 100, 200, 200, true},
                          WindowCase{"BelowWindow", 100, 200, 99, false},
                          WindowCase{"AboveWindow", 100, 200, 201, false},
                          WindowCase{"UpperMinusOneAdmitsLater", 100, -1, std::numeric_limits<int64_t>::max(), true},
                          WindowCase{"UpperMinusOneRefusesEarlier", 100, -1, 99, false},
                          WindowCase{"LowerMinusOneAdmitsNone", -1, -1, 150, false},
                          WindowCase{"NoTimestampRefused", 100, 200, -1, false}),
        [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// ---- AF and AE criteria

enum Criterion { kFocusState, kLensNotMoving, kAfLocked, kAeConverged, kAeLocked };

// One row of the truth table for a single AF or AE criterion. mode and state are written to the AF
// or the AE fields, depending on the criterion.
struct CriterionCase {
    const char* name;
    Criterion criterion;
    int mode;   // AF or AE mode, -1 absent
    int state;  // AF or AE state, -1 absent
    int aeLock;
    // Goes into the product document as passive-focused-granted. It decides whether
    // PASSIVE_FOCUSED is good enough for the AF lock criterion.
    bool passiveGranted;
    bool passes;
};

class CriteriaTest : public ::testing::TestWithParam<CriterionCase> {};

// Each row builds its own job, since the product document is handed over when the job is
// constructed. The matchers are called directly, so neither tag nor time window can influence the
// answer.
TEST_P(CriteriaTest, Criterion_WhenModeAndStateGiven_AnswersTable) {
    const CriterionCase& c = GetParam();
    test::ProductDocument document;
    document.set("focus-config", std::string("{\"passive-focused-granted\": ") + (c.passiveGranted ? "true" : "false") +
                                  "}");
    FilterJob job(KYV_CAPTURE_NORMAL, 1000000000, 1100000000, document.text());
    sp<KyvRequestFilterBase> filter = sp<KyvRequestFilterBase>::make(job.owner.get(), job.config(), 1);
    ResultSpec spec;
    // Picks the pair of fields that receives mode and state. The other pair keeps the defaults of
    // ResultSpec.
    const bool af = c.criterion == kFocusState || c.criterion == kLensNotMoving || c.criterion == kAfLocked;
    (af ? spec.afMode : spec.aeMode) = c.mode;
    (af ? spec.afState : spec.aeState) = c.state;
    spec.aeLock = c.aeLock;
    const auto result = makeResult(spec);
    // Starts as false, so a criterion without a case in the switch would fail the rows that expect
    // a pass.
    bool passes = false;
    switch (c.criterion) {
        case kFocusState: passes = filter->matchAFRequest_focusState(result.get()); break;
        case kLensNotMoving: passes = filter->matchAFRequest_lensNotMoving(result.get()); break;
        case kAfLocked: passes = filter->matchAFRequest_locked(result.get()); break;
        case kAeConverged: passes = filter->matchAERequest_converged(result.get()); break;
        case kAeLocked: passes = filter->matchAERequest_locked(result.get()); break;
    }
    EXPECT_EQ(passes, c.passes);
}

// Mode 0 (off) passes each criterion it is tried on, whatever the state. An unreadable mode is
// treated differently: the focus test goes on to the state, the AF lock test passes outright, and
// both AE tests refuse. The focus test refuses the scanning states 1 and 3 and anything above 6,
// while the lens test accepts 9 and refuses 3. The passive grant lets state 2 count as locked but
// not state 0. AE lock needs state 3 and the lock flag together: 3 without the flag fails, and so
// does 2 with it.
INSTANTIATE_TEST_SUITE_P(
        Criteria, CriteriaTest,
        ::testing::Values(
                CriterionCase{"FocusAfOff", kFocusState, 0, 1, 0, false, true},
                CriterionCase{"FocusInactive", kFocusState, 1, 0, 0, false, true},
                CriterionCase{"FocusPassiveScan", kFocusState, 1, 1, 0, false, false},
                CriterionCase{"FocusPassiveFocused", kFocusState, 1, 2, 0, false, true},
                CriterionCase{"FocusActiveScan", kFocusState, 1, 3, 0, false, false},
                CriterionCase{"FocusPassiveUnfocused", kFocusState, 1, 6, 0, false, true},
                CriterionCase{"FocusStateAboveSix", kFocusState, 1, 7, 0, false, false},
                CriterionCase{"FocusModeUnreadableFallsThrough", kFocusState, -1, 4, 0, false, true},
                CriterionCase{"FocusStateUnreadable", kFocusState, 1, -1, 0, false, false},
                CriterionCase{"LensAfOff", kLensNotMoving, 0, 3, 0, false, true},
                CriterionCase{"LensActiveScan", kLensNotMoving, 1, 3, 0, false, false},
                CriterionCase{"LensStateAboveSix", kLensNotMoving, 1, 9, 0, false, true},
                CriterionCase{"LensStateUnreadable", kLensNotMoving, 1, -1, 0, false, false},
                CriterionCase{"LockedModeUnreadable", kAfLocked, -1, 1, 0, false, true},
                CriterionCase{"LockedFocusedLocked", kAfLocked, 1, 4, 0, false, true},
                CriterionCase{"LockedNotFocusedLocked", kAfLocked, 1, 5, 0, false, true},
                CriterionCase{"LockedPassiveFocusedNotGranted", kAfLocked, 1, 2, 0, false, false},
                CriterionCase{"LockedPassiveFocusedGranted", kAfLocked, 1, 2, 0, true, true},
                CriterionCase{"LockedInactive", kAfLocked, 1, 0, 0, true, false},
                CriterionCase{"ConvergedAeOff", kAeConverged, 0, 1, 0, false, true},
                CriterionCase{"ConvergedConverged", kAeConverged, 1, 2, 0, false, true},
                CriterionCase{"ConvergedFlashRequired", kAeConverged, 1, 4, 0, false, true},
                CriterionCase{"ConvergedSearching", kAeConverged, 1, 1, 0, false, false},
                CriterionCase{"ConvergedModeUnreadable", kAeConverged, -1, 2, 0, false, false},
                CriterionCase{"AeLockedLockOn", kAeLocked, 1, 3, 1, false, true},
                CriterionCase{"AeLockedLockOff", kAeLocked, 1, 3, 0, false, false},
                CriterionCase{"AeLockedConvergedLockOn", kAeLocked, 1, 2, 1, false, false},
                CriterionCase{"AeLockedAeOff", kAeLocked, 0, 1, 0, false, true},
                CriterionCase{"AeLockedModeUnreadable", kAeLocked, -1, 3, 1, false, false}),
        [](const ::testing::TestParamInfo<CriterionCase>& info) { return std::string(info.param.name); });

// ---- the whole pipeline

TEST_F(RequestFilterBaseTest, MatchFilterSignature_WhenFrameTagged_RefusedThoughAllElsePasses) {
    // The request demands no AF or AE criterion, and its window of 500 to 2000 admits the default
    // timestamp of ResultSpec. The untagged frame therefore passes, and the tag added below is the
    // only difference that can cause the refusal.
    sp<Kyv_request_t> r = filter->constructPostTouchRequest("0", 1, 1, {500, 2000}, false, false, false, false,
                                                            false, false, false, true);
    ASSERT_NE(r, nullptr);
    ResultSpec spec;
    EXPECT_TRUE(filter->matchFilterSignature(r, makeFrame("0", spec)));
    // A tag carries the job in its upper bits and the instance in its lower ones, so the two are
    // joined with a bitwise or.
    spec.tag = static_cast<int32_t>(FilterJob::kJobId | FilterJob::kInstance);
    EXPECT_FALSE(filter->matchFilterSignature(r, makeFrame("0", spec)));
    // Without a capture result of the request's camera nothing matches.
    EXPECT_FALSE(filter->matchFilterSignature(r, makeFrame("1", ResultSpec{})));
}

TEST_F(RequestFilterBaseTest, MatchEdgeAndNoiseReduction_WhenFeatureDoesNotNeedThem_RefusesHighQualityOnly) {
    // The product's key stream streams with fast edge and noise reduction,
    // so the normal feature wants frames without them.
    ResultSpec spec;
    // Only the pair is refused. High quality edge together with fast noise reduction still passes,
    // so the test has to see both modes at high quality before it turns a frame down.
    spec.edge = ANDROID_EDGE_MODE_HIGH_QUALITY;
    spec.nr = ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY;
    EXPECT_FALSE(filter->matchEdgeAndNoiseReduction("0", makeResult(spec).get()));
    spec.nr = 1;  // FAST
    EXPECT_TRUE(filter->matchEdgeAndNoiseReduction("0", makeResult(spec).get()));
    spec.edge = -1;  // unreadable counts as not applied
    EXPECT_TRUE(filter->matchEdgeAndNoiseReduction("0", makeResult(spec).get()));
}

// ---- tags

struct TagCase {
    // One frame tag and the answer expected for a request that belongs to the fixture's job and
    // instance. A tag of -1 stands for an untagged frame.
    const char* name;
    int32_t tag;
    bool matched;
};

class RequestTagTest : public RequestFilterBaseTest, public ::testing::WithParamInterface<TagCase> {};

// The request's ids come from the job behind the filter, not from an argument of the builder. A
// frame matches when both parts of its tag agree with them.
TEST_P(RequestTagTest, MatchRequestTag_WhenFrameTagGiven_ComparesJobBitsUnshiftedAndInstanceBits) {
    sp<Kyv_request_t> r = filter->constructPostTouchRequest("0", 1, 1, {0, 0}, false, false, false, false, false,
                                                            true, true, false);
    ASSERT_NE(r, nullptr);
    // The job id is kept in place in the upper bits, so it can be compared with the masked tag
    // without a shift.
    EXPECT_EQ(r->jobId, FilterJob::kJobId);
    EXPECT_EQ(r->instanceId, FilterJob::kInstance);
    ResultSpec spec;
    spec.tag = GetParam().tag;
    EXPECT_EQ(filter->matchRequestTag(r, makeResult(spec).get()), GetParam().matched);
}

// Each refused row spoils one thing. Instance 8 instead of 7 fails although the job agrees, and
// job bits of 0x00060000 fail although the instance agrees. Shifting the job down moves its number
// into the instance bits and leaves the job bits empty, which catches a comparison that shifts
// only one side.
INSTANTIATE_TEST_SUITE_P(
        Tags, RequestTagTest,
        ::testing::Values(TagCase{"Untagged", -1, false},
                          TagCase{"SameJobAndInstance", static_cast<int32_t>(FilterJob::kJobId | 7), true},
                          TagCase{"OtherInstance", static_cast<int32_t>(FilterJob::kJobId | 8), false},
                          TagCase{"OtherJob", static_cast<int32_t>(0x00060000 | 7), false},
                          TagCase{"JobShiftedDown", static_cast<int32_t>((FilterJob::kJobId >> 16) | 7), false}),
        [](const ::testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

// ---- builders

TEST_F(RequestFilterBaseTest, ConstructPostTouchRequest_WhenFlagsGiven_FillsRecordAndCaptureRequest) {
    // The two flags after the window choose the edge and noise reduction modes separately: true
    // gives high quality, as for edge, and false gives zero shutter lag, as for noise reduction.
    // The 3 is the frame count and the 5 the request id.
    sp<Kyv_request_t> r = filter->constructPostTouchRequest("2", 3, 5, {100, 900}, true, false, true, true, true,
                                                            true, true, false);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->valid);
    // One argument feeds both counts, so as many frames are asked for as are needed to complete
    // the request.
    EXPECT_EQ(r->numFrame, 3);
    EXPECT_EQ(r->numFramesToRequest, 3);
    EXPECT_EQ(r->cameraId, "2");
    EXPECT_TRUE(r->afFocused && r->afLensNotMoving && r->aeConverged && r->afLock && r->aeLock);
    EXPECT_TRUE(r->postFramesRequired);
    EXPECT_EQ(r->frameType, 2);
    ASSERT_TRUE(r->captureRequest);
    const Kyv_CaptureRequest_t& c = *r->captureRequest;
    EXPECT_EQ(c.edgeMode, ANDROID_EDGE_MODE_HIGH_QUALITY);
    EXPECT_EQ(c.noiseReductionMode, ANDROID_NOISE_REDUCTION_MODE_ZERO_SHUTTER_LAG);
    // The lock request covers white balance as well as exposure. The sum is 4 when both values and
    // both of their set flags are 1.
    EXPECT_EQ(c.aeLockSet + c.aeLock + c.awbLockSet + c.awbLock, 4);
    EXPECT_EQ(c.jobIdValid, 1);
    EXPECT_EQ(c.jobId, FilterJob::kJobId);
    EXPECT_EQ(c.instanceId, FilterJob::kInstance);
    EXPECT_EQ(filter->getCaptureRequest(5), nullptr);  // not added yet
    filter->addRequest(r);
    // The lookup goes by request id and returns the address inside the stored request, not a copy,
    // so the pointer is good only while that request lives.
    EXPECT_EQ(filter->getCaptureRequest(5), r->captureRequest.get());
}

// This filter was made from an id alone and has neither owner nor configuration. The builders then
// return null instead of a half-filled request, so callers must test the result, and the clock
// answers 0.
TEST(RequestFilterBuilders, Builders_WhenConfigurationMissing_BuildNothing) {
    sp<KyvRequestFilterBase> filter = sp<KyvRequestFilterBase>::make(KYV_FILTER_NORMAL);
    EXPECT_EQ(filter->constructPostTouchRequest("0", 1, 1, {}, false, false, false, false, false, false, false,
                                                false),
              nullptr);
    EXPECT_EQ(filter->constructBracketingRequest(1, {}, Kyv_expInfo{1.0, 1.0, 1.0}, 100.0f, 1), nullptr);
    EXPECT_EQ(filter->getCurrentTimeNanos(), 0);
}

// The exposure lists gain, boost and time in that order. Gain times isoPerGain gives the
// sensitivity, boost times 100 gives the post-raw boost, and the time is in nanoseconds.
struct BracketCase {
    const char* name;
    Kyv_expInfo exposure;
    float isoPerGain;
    int32_t iso;
    int32_t boost;
    int64_t time;
};

class BracketRoundingTest : public RequestFilterBaseTest, public ::testing::WithParamInterface<BracketCase> {};

// The record takes its count, id and window from the arguments, while the capture request takes
// the rounded exposure. Each value has a set flag of its own, which is checked along with it.
TEST_P(BracketRoundingTest, ConstructBracketingRequest_WhenExposureGiven_RoundsToNearest) {
    const BracketCase& c = GetParam();
    sp<Kyv_request_t> r = filter->constructBracketingRequest(3, {10, 20}, c.exposure, c.isoPerGain, 2);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->captureRequest);
    const Kyv_CaptureRequest_t& capture = *r->captureRequest;
    EXPECT_EQ(capture.sensitivity, c.iso);
    EXPECT_EQ(capture.postRawSensitivityBoost, c.boost);
    EXPECT_EQ(capture.exposureTime, c.time);
    // The frame duration is set to the exposure time.
    EXPECT_EQ(capture.frameDuration, c.time);
    // The sum reaches 5 only if each of the five flags is 1, so one forgotten flag fails the test.
    EXPECT_EQ(capture.aeModeSet + capture.sensitivitySet + capture.postRawSensitivityBoostSet +
                      capture.exposureTimeSet + capture.frameDurationSet,
              5);
    // Auto exposure has to be off, because the camera ignores manual sensitivity and exposure time
    // while it runs.
    EXPECT_EQ(capture.aeMode, 0);
    EXPECT_EQ(capture.edgeMode, ANDROID_EDGE_MODE_OFF);
    EXPECT_EQ(capture.noiseReductionMode, ANDROID_NOISE_REDUCTION_MODE_OFF);
    EXPECT_EQ(capture.jobIdValid, 0);  // the record is tagged, the capture request is not
    EXPECT_TRUE(r->jobIdValid && r->instanceIdValid && r->postFramesRequired);
    // The bracketing builder takes no camera argument; the camera comes from the job's
    // configuration.
    EXPECT_EQ(r->cameraId, "0");
}

// In the second row 1.235 * 100 = 123.5 becomes 124 and 999.5 becomes 1000, where truncation would
// give 123 and 999. In the third row 0.5024 * 1000 = 502.4 becomes 502, 0.994 * 100 = 99.4 becomes
// 99 and 10.49 becomes 10, where rounding up would give 503, 100 and 11.
INSTANTIATE_TEST_SUITE_P(
        Rounding, BracketRoundingTest,
        ::testing::Values(BracketCase{"Plain", {2.0, 1.0, 33333333.4}, 100.0f, 200, 100, 33333333},
                          BracketCase{"HalvesRoundUp", {1.005, 1.235, 999.5}, 200.0f, 201, 124, 1000},
                          BracketCase{"BelowHalfRoundsDown", {0.5024, 0.994, 10.49}, 1000.0f, 502, 99, 10}),
        [](const ::testing::TestParamInfo<BracketCase>& info) { return std::string(info.param.name); });

// ---- exposure readout

TEST_F(RequestFilterBaseTest, GetExpValue_WhenNoBoostAndNoRanges_KeepsCallerBoostAndDefaultLimits) {
    auto result = makeResult(ResultSpec{});
    result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {400});
    result->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {20000000});
    // The 7.0 is a marker: the result carries no boost entry, so the readout must leave the
    // caller's value alone and not reset it to 1.
    Kyv_expInfo exposure{0.0, 7.0, 0.0};
    Kyv_expInfo limits;
    ASSERT_TRUE(filter->cameraCaptureResult_getExpValue(result.get(), 0.01f, exposure, limits));
    // The expected value repeats the float multiplication, because 0.01f is not exactly 0.01 and a
    // literal 4.0 could differ in the last digits.
    EXPECT_DOUBLE_EQ(exposure.gain, static_cast<double>(400 * 0.01f));
    EXPECT_DOUBLE_EQ(exposure.boost, 7.0);
    EXPECT_DOUBLE_EQ(exposure.time, 20000000.0);
    // No session has been started, so there are no ranges to read and the limits fall back to gain
    // 32, boost 1 and 250000000 ns, which is a quarter of a second.
    EXPECT_DOUBLE_EQ(limits.gain, 32.0);
    EXPECT_DOUBLE_EQ(limits.boost, 1.0);
    EXPECT_DOUBLE_EQ(limits.time, 250000000.0);
}

TEST_F(RequestFilterBaseTest, GetExpValue_WhenSessionCameraGivesRanges_TakesMaxima) {
    auto characteristics = test::cameraCharacteristics("");
    characteristics->update<int64_t>(ANDROID_SENSOR_INFO_EXPOSURE_TIME_RANGE, {1000, 500000000});
    characteristics->update<int32_t>(ANDROID_SENSOR_INFO_SENSITIVITY_RANGE, {100, 6400});
    characteristics->update<int32_t>(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST_RANGE, {100, 800});
    // The limits are looked up through the session's camera, so the session has to start before
    // the readout.
    ASSERT_EQ(job.config()->startSession("0", characteristics, "0", test::sensorInfo({})), 0);
    auto result = makeResult(ResultSpec{});
    result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {100});
    result->update<int32_t>(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, {150});
    result->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {1000});
    Kyv_expInfo exposure;
    Kyv_expInfo limits;
    ASSERT_TRUE(filter->cameraCaptureResult_getExpValue(result.get(), 0.01f, exposure, limits));
    // A boost of 100 means a factor of 1, so 150 reads as 1.5 and the range's upper end of 800 as
    // 8.
    EXPECT_DOUBLE_EQ(exposure.boost, 1.5);
    EXPECT_DOUBLE_EQ(limits.time, 500000000.0);
    // The limits take the second, larger element of each range. The sensitivity maximum is scaled
    // by the same factor as the gain: 6400 * 0.01f is about 64.
    EXPECT_DOUBLE_EQ(limits.gain, static_cast<double>(6400 * 0.01f));
    EXPECT_DOUBLE_EQ(limits.boost, 8.0);
}

// Sensitivity and exposure time are both required, unlike the boost. The result is tried as null,
// then with neither value, then with sensitivity alone, and each attempt has to fail.
TEST_F(RequestFilterBaseTest, GetExpValue_WhenGainOrTimeMissing_Fails) {
    Kyv_expInfo exposure;
    Kyv_expInfo limits;
    EXPECT_FALSE(filter->cameraCaptureResult_getExpValue(nullptr, 1.0f, exposure, limits));
    auto result = makeResult(ResultSpec{});
    EXPECT_FALSE(filter->cameraCaptureResult_getExpValue(result.get(), 1.0f, exposure, limits));
    result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {100});
    EXPECT_FALSE(filter->cameraCaptureResult_getExpValue(result.get(), 1.0f, exposure, limits));
}

// The exact comparison is between the request and what the camera was asked for: 2.0 * 100 = 200
// and 1000 ns. The values the sensor delivered, 190 and 990, differ from these and still do not
// prevent the match.
TEST_F(RequestFilterBaseTest, MatchAERequestBracketing_WhenRequestAskedExactValues_Matches) {
    sp<Kyv_request_t> r = filter->constructBracketingRequest(1, {0, 0}, Kyv_expInfo{2.0, 1.0, 1000.0}, 100.0f, 1);
    ASSERT_NE(r, nullptr);
    auto asked = makeResult(ResultSpec{});
    asked->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {200});
    asked->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {1000});
    auto result = makeResult(ResultSpec{});
    result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {190});
    result->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {990});
    EXPECT_TRUE(filter->matchAERequest_bracketing(r, asked.get(), result.get()));
    // One nanosecond off in the asked time is enough to refuse, so this frame was captured for
    // some other request.
    asked->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {1001});
    EXPECT_FALSE(filter->matchAERequest_bracketing(r, asked.get(), result.get()));
    EXPECT_FALSE(filter->matchAERequest_bracketing(r, asked.get(), nullptr));
}

TEST_F(RequestFilterBaseTest, SetFastCaptureIfAvailable_WhenKeyCameraListsIt_SetsOnlyWithCaptureRequest) {
    auto characteristics = test::cameraCharacteristics("");
    // The tag's name has to be in the vendor table before it can be written by name below. The
    // table is copied, extended and then set on the characteristics. Vendor tag ids start at
    // 0x80000000.
    auto table = std::make_shared<KyvVendorTagTable>(*characteristics->getVendorTagTable());
    (*table)[KYV_VENDOR_TAG_FAST_CAPTURE] = 0x80000010;
    characteristics->setVendorTagTable(table);
    sp<Kyv_request_t> r = filter->constructPostTouchRequest("0", 1, 1, {}, false, false, false, false, false, false,
                                                            true, false);
    ASSERT_NE(r, nullptr);

    // The list holds the modes the camera offers. Without a 1 in it fast capture is unavailable,
    // and the set flag must stay 0.
    characteristics->update<int32_t>(KYV_VENDOR_TAG_FAST_CAPTURE, {0, 2});
    ASSERT_EQ(job.config()->startSession("0", characteristics, "0", test::sensorInfo({})), 0);
    filter->setFastCaptureIfAvailable(*r);
    EXPECT_EQ(r->captureRequest->fastCaptureSet, 0);

    // The session is not restarted: the configuration keeps using this same characteristics
    // object, so the new list takes effect at once.
    characteristics->update<int32_t>(KYV_VENDOR_TAG_FAST_CAPTURE, {0, 1});
    filter->setFastCaptureIfAvailable(*r);
    EXPECT_EQ(r->captureRequest->fastCaptureSet, 1);
    EXPECT_EQ(r->captureRequest->fastCapture, 1);

    // A request without a capture request is left as it is; the call must not create one just to
    // hold the flag.
    sp<Kyv_request_t> bare = request(1);
    filter->setFastCaptureIfAvailable(*bare);
    EXPECT_FALSE(bare->captureRequest);
}

}  // namespace
}  // namespace kyv
