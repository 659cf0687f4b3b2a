// Tests of the depth-render filters: windows, modes and counts per camera, the table overrides, and the match of frame pairs.
#include "KyvRequestFilterDepthRender.h"
#include "KyvRequestFilterZslDepthRender.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterTestSupport.h"
#include "KyvScopedDebugMask.h"
#include "KyvScopedManualClock.h"

namespace kyv {
namespace {

using test::FilterJob;

// A record of camera "0" (key) at timestamp holding what the flags say for
// both cameras "0" and "1".
sp<KyvFrameData> pairRecord(int64_t timestamp, int requests, int results, int fullFrames, int aeState = 2,
                            int afState = 4) {
    // The three counts select cameras from the front: 1 stores the item for "0" only, 2 for both,
    // 0 for neither. So (2, 1, 2) is a pair whose capture result for "1" is absent.
    test::ResultSpec spec;
    spec.timestamp = timestamp;
    spec.aeState = aeState;
    spec.afState = afState;
    // Built by hand instead of with makeFrame, so that items left out by the counts are really
    // absent.
    sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
    KyvFrameData_t& data = *frame->getData();
    // The record carries its own timestamp besides the one in the capture results; both get the
    // same value.
    data.mTimestamp.store(timestamp);
    const char* ids[] = {"0", "1"};
    for (int i = 0; i < 2; ++i) {
        if (i < requests) data.mCaptureRequests.set(ids[i], test::taggedRequest(-1));
        if (i < results) data.mCaptureResults.set(ids[i], test::makeResult(spec));
        if (i < fullFrames) data.mFullFrames.set(ids[i], test::makeFlatFrame(0x80));
    }
    return frame;
}

// A complete pair record at timestamp whose capture result of camera "1" is null.
sp<KyvFrameData> nullResultRecord(int64_t timestamp) {
    sp<KyvFrameData> frame = pairRecord(timestamp, 2, 2, 2);
    // Replaces the stored result with null, which is a different case from passing 1 as the
    // results count, where "1" gets no entry at all.
    frame->getData()->mCaptureResults.set("1", nullptr);
    return frame;
}

class DepthRenderFilterTest : public ::testing::Test {
protected:
    // Camera "0" needs 2 frames plus 1 extra and camera "1" needs 3 without extras, so a mix-up of
    // the two cameras or of the two counts shows in the expected numbers.
    DepthRenderFilterTest() {
        job.config()->addStream("1", KYV_STREAM_TYPE_AUX);
        section().framesRequiredPri = 2;
        section().extraFramesRequiredPri = 1;
        section().framesRequiredAux = 3;
        section().extraFramesRequiredAux = 0;
    }
    // Returns a reference into the job's live settings, so a test can change them before it
    // constructs requests.
    Kyv_stateMachineSubConfigDepth_t& section() { return job.owner->getStateMachineConfig()->depthRenderConfig; }

    // Members are built in this order and destroyed in reverse: the clock is under manual control
    // before the job exists, and the filter goes before the job it was made from.
    test::ScopedManualClock clock{ms2ns(5000)};
    FilterJob job{KYV_CAPTURE_DEPTH_RENDER};
    // Made before the constructor body sets the frame counts. The tests still expect those counts,
    // so the filter has to read the settings in constructRequest and not in its own constructor.
    sp<KyvRequestFilterDepthRender> filter =
            sp<KyvRequestFilterDepthRender>::make(job.owner.get(), job.config(), KYV_FILTER_DEPTH_RENDER);
};

TEST_F(DepthRenderFilterTest, ConstructRequest_WhenReprocessSettingVaries_ChoosesWindowAndModesPerCamera) {
    struct Case {
        bool useReprocess;
        int64_t keySpan;  // 1.2 s + 2 frames x interval
        int64_t auxSpan;  // 1.2 s + 3 frames x interval
        uint8_t edge;
        uint8_t nr;
    } cases[] = {
        {true, 1400000000, 1500000000, 3, 4},
        {false, 1600000000, 1800000000, 2, 2},
    };
    // The spans imply an interval of 100 ms with reprocessing and 200 ms without: 1.2 s + 2 x 0.1
    // s = 1.4 s for the key camera and 1.2 s + 3 x 0.2 s = 1.8 s for the other. The factor is
    // numFrame, not numFramesToRequest; the key camera asks for 3 frames but its span counts 2.
    for (const Case& c : cases) {
        section().useReprocess = c.useReprocess;
        // A new filter for each case, because requests add up in a filter and the expected number
        // is exactly two.
        auto built = sp<KyvRequestFilterDepthRender>::make(job.owner.get(), job.config(), KYV_FILTER_DEPTH_RENDER);
        std::vector<std::string> ids{"0", "1"};
        // Read before the requests are built; with the manual clock standing still, timeLower can
        // be compared exactly.
        const int64_t now = job.config()->getCurrentTimeNanos();
        ASSERT_EQ(built->constructRequest(ids, true, Kyv_customAsfWnr_t{}), 0);
        EXPECT_TRUE(built->isDualCameraMode());
        EXPECT_EQ(built->getSkipPattern(), KYV_SKIP_PATTERN_NO_SKIP);
        ASSERT_EQ(built->getRequests().size(), 2u);
        const auto& key = built->getRequests()[0];
        const auto& aux = built->getRequests()[1];
        EXPECT_EQ(key->cameraId, "0");
        EXPECT_EQ(key->id, 128u);
        EXPECT_EQ(key->numFrame, 2);
        // Required plus extra frames: 2 + 1 here and 3 + 0 for the other camera.
        EXPECT_EQ(key->numFramesToRequest, 3);
        EXPECT_EQ(aux->numFrame, 3);
        EXPECT_EQ(aux->numFramesToRequest, 3);
        EXPECT_EQ(key->timeLower, now);
        EXPECT_EQ(key->timeUpper - now, c.keySpan) << c.useReprocess;
        EXPECT_EQ(aux->timeUpper - now, c.auxSpan) << c.useReprocess;
        for (const auto& r : built->getRequests()) {
            EXPECT_TRUE(r->valid && r->postFramesRequired && r->jobIdValid && r->instanceIdValid);
            EXPECT_FALSE(r->collectFromStreaming || r->afLock || r->aeLock);
            // Fatal, because the capture request is dereferenced below.
            ASSERT_TRUE(r->captureRequest);
            EXPECT_EQ(r->captureRequest->edgeMode, c.edge);
            EXPECT_EQ(r->captureRequest->noiseReductionMode, c.nr);
            // Exposure and white balance locks are asked of the capture itself, while the
            // request's own afLock and aeLock stay false, as checked above.
            EXPECT_TRUE(r->captureRequest->aeLock && r->captureRequest->awbLock);
            // The tag is the record's; the capture request keeps a new one's tag members.
            EXPECT_EQ(r->captureRequest->jobIdValid, 0);
            EXPECT_EQ(r->captureRequest->jobId, 0u);
            EXPECT_EQ(r->captureRequest->instanceIdValid, 0);
            EXPECT_FALSE(r->captureRequest->asfSet || r->captureRequest->wnrSet);
        }
    }
}

TEST_F(DepthRenderFilterTest, ConstructRequest_WithFilterLogging_LogsTheStackedRequestOfEachCamera) {
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    test::LogCollector log(ANDROID_LOG_DEBUG);
    std::vector<std::string> ids{"0", "1"};
    ASSERT_EQ(filter->constructRequest(ids, true, Kyv_customAsfWnr_t{}), 0);
    // The logged count is the required one, 2, without the extra frame; the total to request would
    // be 3.
    EXPECT_EQ(log.count("KyvRequestFilterDepthRender: constructStackedPostFrameRequest: frameRequired=2"), 1u);
    EXPECT_EQ(log.count("KyvRequestFilterDepthRender: constructStackedPostFrameRequest: frameRequired=3"), 1u);
    EXPECT_EQ(log.countContaining("stacked post-frame request, tsLower:"), 2u);
    EXPECT_EQ(log.countContaining("constructPostTouchRequest"), 0u);
}

TEST_F(DepthRenderFilterTest, ConstructRequest_WhenOverridesGiven_AppliesOnlyEnabledIndicesToEveryCamera) {
    section().useReprocess = true;  // edge and noise reduction zero-shutter-lag unless overridden
    struct Case {
        // The first three values are the switch, type and index of the noise reduction override
        // (wnr), the last three the same for sharpening (asf).
        Kyv_customAsfWnr_t overrides;
        uint8_t edge;
        uint8_t nr;
        uint8_t asf;
        uint8_t wnr;
    } cases[] = {
        {{false, 0, 0, true, 0x11, 0}, 3, 4, 0, 0},
        {{false, 0, 0, true, 0x11, 3}, 2, 4, 3, 0},
        {{true, 0x22, 2, false, 0, 5}, 3, 2, 0, 2},
        {{true, 0x22, 1, true, 0x11, 1}, 2, 2, 1, 1},
    };
    // An override needs both its switch and a non-zero index. The first row has the sharpening
    // switch on with index 0 and changes nothing; the third has index 5 with the switch off and
    // leaves sharpening alone. An applied sharpening override turns the edge mode from 3 to 2, an
    // applied noise reduction override turns that mode from 4 to 2, independently of each other.
    for (const Case& c : cases) {
        auto built = sp<KyvRequestFilterDepthRender>::make(job.owner.get(), job.config(), KYV_FILTER_DEPTH_RENDER);
        std::vector<std::string> ids{"0", "1"};
        ASSERT_EQ(built->constructRequest(ids, true, c.overrides), 0);
        for (const auto& r : built->getRequests()) {
            const Kyv_CaptureRequest_t& capture = *r->captureRequest;
            EXPECT_EQ(capture.edgeMode, c.edge);
            EXPECT_EQ(capture.noiseReductionMode, c.nr);
            EXPECT_EQ(capture.asfSet != 0, c.asf != 0);
            EXPECT_EQ(capture.asf, c.asf);
            // The type is written only together with an index, so the 0x11 of the first row must
            // not reach the capture request.
            EXPECT_EQ(capture.asfType, c.asf != 0 ? 0x11u : 0u);
            EXPECT_EQ(capture.wnr, c.wnr);
            EXPECT_EQ(capture.wnrType, c.wnr != 0 ? 0x22u : 0u);
        }
    }
}

TEST_F(DepthRenderFilterTest, ConstructRequest_WhenConfigurationIsMissing_Answers8AndBuildsNothing) {
    auto bare = sp<KyvRequestFilterDepthRender>::make(job.owner.get(), nullptr, KYV_FILTER_DEPTH_RENDER);
    auto zsl = sp<KyvRequestFilterZslDepthRender>::make(job.owner.get(), nullptr, KYV_FILTER_ZSL_DEPTH_RENDER);
    std::vector<std::string> ids{"0"};
    // Collects without a tag, so that the lines of both filters are caught and their order can be
    // compared.
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(bare->constructRequest(ids, false, Kyv_customAsfWnr_t{}), KYV_OBJECT_MISSING);
    EXPECT_EQ(zsl->constructRequest(ids, false, Kyv_customAsfWnr_t{}), KYV_OBJECT_MISSING);
    EXPECT_TRUE(bare->getRequests().empty() && zsl->getRequests().empty());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"KyvRequestFilterDepthRender: constructRequest missing config",
                                                     "KyvRequestFilterZslDepthRender: constructRequest missing config"}));
}

TEST_F(DepthRenderFilterTest, MatchFilterSignature_WhenRecordIsIncomplete_MatchesOnlyFullPairs) {
    std::vector<std::string> ids{"0", "1"};
    ASSERT_EQ(filter->constructRequest(ids, true, Kyv_customAsfWnr_t{}), 0);
    const auto& request = filter->getRequests()[0];
    struct Case {
        int requests, results, fullFrames;
        // Each of the three kinds of data has to be there for both cameras; one item short in any
        // of them is enough for a refusal.
        bool matched;
    } cases[] = {
        {2, 2, 2, true}, {1, 2, 2, false}, {2, 1, 2, false}, {2, 2, 1, false}, {0, 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filter->matchFilterSignature(request, pairRecord(7000000000, c.requests, c.results, c.fullFrames)),
                  c.matched)
                << c.requests << c.results << c.fullFrames;
    }
    // The record is complete, so the null request alone explains the refusal.
    EXPECT_FALSE(filter->matchFilterSignature(nullptr, pairRecord(1, 2, 2, 2)));
}

TEST_F(DepthRenderFilterTest, MatchFilterSignature_WhenACaptureResultIsNull_RefusesWithItsLine) {
    std::vector<std::string> ids{"0", "1"};
    ASSERT_EQ(filter->constructRequest(ids, true, Kyv_customAsfWnr_t{}), 0);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRequestFilterDepthRender");
    // No item is left out, so the record is not refused for its counts and the null result itself
    // is what gets reported.
    EXPECT_FALSE(filter->matchFilterSignature(filter->getRequests()[0], nullResultRecord(7000000000)));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"matchFilterSignature: [0] result metadata NULL"});
}

class ZslDepthRenderFilterTest : public ::testing::Test {
protected:
    // The finger is down from 1.0 s to 1.1 s; the expected windows and the touch test are worked
    // out from these two times.
    static constexpr int64_t kTouchDown = 1000000000;
    static constexpr int64_t kTouchUp = 1100000000;

    ZslDepthRenderFilterTest() {
        job.config()->addStream("1", KYV_STREAM_TYPE_AUX);
        // This filter has its own section of the settings, separate from the one used by the plain
        // depth-render filter.
        auto& section = job.owner->getStateMachineConfig()->zslDepthRenderConfig;
        section.framesRequiredPri = 1;
        section.extraFramesRequiredPri = 2;
        section.framesRequiredAux = 4;
    }

    test::ScopedManualClock clock{ms2ns(5000)};
    FilterJob job{KYV_CAPTURE_ZSL_DEPTH, kTouchDown, kTouchUp};
    sp<KyvRequestFilterZslDepthRender> filter =
            sp<KyvRequestFilterZslDepthRender>::make(job.owner.get(), job.config(), KYV_FILTER_ZSL_DEPTH_RENDER);
};

TEST_F(ZslDepthRenderFilterTest, ConstructRequest_WhenBuilt_TakesStreamingFramesAroundTheTouchUp) {
    std::vector<std::string> ids{"0", "1"};
    // Both overrides are switched on with non-zero indices, so they would show if they were used.
    // The requests take frames already streaming and carry no capture request to apply them to.
    Kyv_customAsfWnr_t ignored{true, 1, 2, true, 3, 4};
    ASSERT_EQ(filter->constructRequest(ids, true, ignored), 0);
    ASSERT_EQ(filter->getRequests().size(), 2u);
    const auto& key = filter->getRequests()[0];
    const auto& aux = filter->getRequests()[1];
    EXPECT_EQ(key->id, 16384u);
    EXPECT_EQ(key->numFrame, 1);
    EXPECT_EQ(key->numFramesToRequest, 3);
    EXPECT_EQ(aux->numFrame, 4);
    for (const auto& r : filter->getRequests()) {
        // With the touch-up at 1.1 s the window is 0.9 s to 4.1 s.
        EXPECT_EQ(r->timeLower, kTouchUp - 200000000);
        EXPECT_EQ(r->timeUpper, kTouchUp + 3000000000);
        EXPECT_TRUE(r->valid && r->collectFromStreaming && r->aeConverged && r->afFocused);
        EXPECT_FALSE(r->postFramesRequired || r->jobIdValid || r->captureRequest);
    }

    // Touch-up at 100 ms: 100 ms - 200 ms would be negative, so the window has to start at 0.
    FilterJob early{KYV_CAPTURE_ZSL_DEPTH, 50000000, 100000000};
    // 0x4000 is 16384, the id expected of the requests above.
    auto near = sp<KyvRequestFilterZslDepthRender>::make(early.owner.get(), early.config(), 0x4000);
    std::vector<std::string> key0{"0"};
    ASSERT_EQ(near->constructRequest(key0, false, Kyv_customAsfWnr_t{}), 0);
    EXPECT_EQ(near->getRequests()[0]->timeLower, 0);
}

TEST_F(ZslDepthRenderFilterTest, MatchFilterSignature_WhenTouchAndSettlingVary_RefusesFingerDownAndUnsettledFrames) {
    std::vector<std::string> ids{"0", "1"};
    ASSERT_EQ(filter->constructRequest(ids, true, Kyv_customAsfWnr_t{}), 0);
    const auto& request = filter->getRequests()[0];
    struct Case {
        const char* title;
        sp<KyvFrameData> record;
        bool matched;
    } cases[] = {
        {"after the touch-up", pairRecord(kTouchUp + 1, 2, 2, 2), true},
        {"at the touch-up", pairRecord(kTouchUp, 2, 2, 2), false},
        {"at the touch-down", pairRecord(kTouchDown, 2, 2, 2), false},
        {"before the touch-down", pairRecord(kTouchDown - 1, 2, 2, 2), true},
        {"exposure searching", pairRecord(kTouchUp + 1, 2, 2, 2, 1), false},
        {"focus scanning", pairRecord(kTouchUp + 1, 2, 2, 2, 2, 1), false},
        {"one full frame", pairRecord(kTouchUp + 1, 2, 2, 1), false},
        {"one capture result", pairRecord(kTouchUp + 1, 2, 1, 2), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filter->matchFilterSignature(request, c.record), c.matched) << c.title;
    }
}

// The touch test comes before the test of the capture results: a record taken
// while the finger was down is refused for that, whatever its results hold.
TEST_F(ZslDepthRenderFilterTest, MatchFilterSignature_WhenACaptureResultIsNull_TestsTheTouchFirst) {
    std::vector<std::string> ids{"0", "1"};
    ASSERT_EQ(filter->constructRequest(ids, true, Kyv_customAsfWnr_t{}), 0);
    const auto& request = filter->getRequests()[0];
    struct Case {
        const char* title;
        // The first record is both taken during the touch and missing a result, so its line tells
        // which test ran first; the second, a nanosecond later, gets past the touch test.
        int64_t timestamp;
        const char* line;
    } cases[] = {
        {"finger down", kTouchUp, "matchFilterSignature: [0] timestamp should not be in the range of the touch events"},
        {"after the touch-up", kTouchUp + 1, "matchFilterSignature: [0] result metadata NULL"},
    };
    for (const Case& c : cases) {
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRequestFilterZslDepthRender");
        EXPECT_FALSE(filter->matchFilterSignature(request, nullResultRecord(c.timestamp))) << c.title;
        // Compares the whole list, so a second line from a later test would fail as well.
        EXPECT_EQ(log.messages(), std::vector<std::string>{c.line}) << c.title;
    }
}

// An unsettled frame is an ordinary refusal: its line is a filter detail line.
TEST_F(ZslDepthRenderFilterTest, MatchFilterSignature_WhenAFrameIsNotSettled_LogsItOnlyWithFilterLogging) {
    std::vector<std::string> ids{"0", "1"};
    ASSERT_EQ(filter->constructRequest(ids, true, Kyv_customAsfWnr_t{}), 0);
    const auto& request = filter->getRequests()[0];
    // The cast gives both elements of the braced list one type, which the loop needs in order to
    // deduce it.
    for (const uint32_t mask : {0u, static_cast<uint32_t>(KYV_LOGDD_REQUEST_FILTER)}) {
        SCOPED_TRACE(mask);
        // Set for one round only; the scope ends with the loop body, so the rounds do not affect
        // each other.
        test::ScopedDebugMask debug(mask);
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRequestFilterZslDepthRender");
        EXPECT_FALSE(filter->matchFilterSignature(request, pairRecord(kTouchUp + 1, 2, 2, 2, 1)));
        // Exposure is settled here, so the match gets as far as the focus test; the 1 in the
        // expected line is this focus state.
        EXPECT_FALSE(filter->matchFilterSignature(request, pairRecord(kTouchUp + 1, 2, 2, 2, 2, 1)));
        // The refusal is the same in both rounds and only the line depends on the mask.
        EXPECT_EQ(log.count("KyvRequestFilterZslDepthRender: matchFilterSignature: not matched: ae converged"),
                  mask != 0 ? 1u : 0u);
        EXPECT_EQ(log.count("KyvRequestFilterZslDepthRender: matchFilterSignature: not matched: AF not in passive "
                            "locked[1]"),
                  mask != 0 ? 1u : 0u);
    }
}

}  // namespace
}  // namespace kyv
