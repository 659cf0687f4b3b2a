// Tests of the enhance-normal and auto-capture state machines: filters by zoom, pre/post-touch choice, reference frames, best effort.
#include "KyvStateMachineEnhanceNormal.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterBase.h"
#include "KyvScopedDebugMask.h"
#include "KyvSequence.h"
#include "KyvStateMachineAutoCapture.h"
#include "KyvStateMachineTestSupport.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::collect;
using test::LogCollector;
using test::settledFrame;

constexpr int64_t kOneMs = 1'000'000;
// Timestamps are in nanoseconds, so the touch goes down at 10 s and lifts 100 ms later. The frames
// below are placed relative to these two instants, and moving either one shifts which side of the
// touch they fall on.
constexpr int64_t kEnhanceTouchDown = 10'000 * kOneMs;
constexpr int64_t kEnhanceTouchUp = 10'100 * kOneMs;

class KyvStateMachineEnhanceNormalTest : public ::testing::Test {
protected:
    KyvStateMachineEnhanceNormalTest() { newJob(); }
    // A new job: no reference frames yet.
    void newJob() {
        // Each call replaces mSequence. State machines receive the sequence as a plain pointer, so
        // a test calls this before it makes the machines that are to use the new job.
        Kyv_sequenceParams_t params;
        params.jobId = 0x70000;
        params.touchDown.timestamp = kEnhanceTouchDown;
        params.touchUp.timestamp = kEnhanceTouchUp;
        mSequence = sp<KyvSequence>::make(&mManager, params, 0);
    }
    // Returns a reference into the manager's own configuration, so a value set in one loop pass
    // stays until it is overwritten. The tests write it before preparing the machine that should
    // see it.
    Kyv_StateMachine_config_t& smConfig() { return *mManager.config()->getStateMachineConfig(); }
    // The zoom has to be set before prepareStateMachine, because preparation picks the filter from
    // it. EXPECT is used because the fatal ASSERT macros cannot appear in a function that returns
    // a value.
    sp<KyvStateMachineEnhanceNormal> makePrepared(float zoom) {
        auto sm = sp<KyvStateMachineEnhanceNormal>::make(1, mSequence.get());
        sm->core().setZoomRatio(zoom);
        EXPECT_EQ(sm->prepareStateMachine(), 0);
        return sm;
    }
    // Reads back the frames the sequence holds as references. getRefFrameData also fills a list of
    // algorithms, which these tests don't need.
    std::vector<sp<KyvFrameData_t>> references() {
        std::vector<sp<KyvFrameData_t>> frames;
        std::list<Kyv_algorithms_e> algorithms;
        mSequence->getRefFrameData(frames, algorithms);
        return frames;
    }

    // Must stay declared before mSequence, which is built with its address: members are
    // constructed in this order and destroyed in reverse, so the manager outlives the fixture's
    // hold on the sequence.
    test::ConfiguredCaptureManager mManager;
    sp<KyvSequence> mSequence;
};

TEST_F(KyvStateMachineEnhanceNormalTest, PrepareRequestFilters_BelowTheZoomThresholdAsksOnDemand) {
    smConfig().enhanceNormalConfig.framesRequiredPost = 2;
    struct Case {
        float threshold;
        float zoom;
        uint32_t filterId;
    };
    // On demand is chosen only when zoom < threshold: 1.0 < 2.0 holds, 2.0 < 2.0 does not. A
    // threshold of -1 lies below any real zoom, so it switches on demand off, which other tests
    // rely on.
    const Case cases[] = {{2.0f, 1.0f, KYV_FILTER_ON_DEMAND},
                          {2.0f, 2.0f, KYV_FILTER_ENHANCE_NORMAL},  // the comparison is strict
                          {-1.0f, 0.5f, KYV_FILTER_ENHANCE_NORMAL}};
    for (const Case& c : cases) {
        smConfig().enhanceNormalConfig.zoomOnDemandThresh = c.threshold;
        const auto sm = makePrepared(c.zoom);
        EXPECT_EQ(sm->getFilterId(), c.filterId) << c.threshold << " at zoom " << c.zoom;
        if (c.filterId == KYV_FILTER_ON_DEMAND) {
            const sp<Kyv_request_t> request = sm->getRequestFilters().front()->getRequest(KYV_FILTER_ON_DEMAND);
            ASSERT_NE(request, nullptr);
            // The count comes from framesRequiredPost, set to 2 above.
            EXPECT_EQ(request->numFrame, 2);
            EXPECT_FALSE(request->aeLock);
        }
    }
}

TEST_F(KyvStateMachineEnhanceNormalTest, PrepareRequestFilters_NamesThePrePostFilterOnlyInTheDetailLog) {
    smConfig().enhanceNormalConfig.zoomOnDemandThresh = -1.0f;
    for (const uint32_t mask : {0u, static_cast<uint32_t>(KYV_LOGDD_STATE_MACHINE)}) {
        test::ScopedDebugMask debug(mask);
        // The collector has to exist before makePrepared, since the message is written while the
        // machine is being prepared.
        LogCollector log(ANDROID_LOG_DEBUG, "KYV_ENHANCE_NORMAL_STATE_MACHINE");
        makePrepared(1.0f);
        EXPECT_EQ(log.count("KYV_ENHANCE_NORMAL_STATE_MACHINE: setupPrePostRequestFilter: Construct Streaming Pre/Post "
                            "Request Filter "),
                  mask != 0 ? 1u : 0u)
                << mask;
    }
}

TEST_F(KyvStateMachineEnhanceNormalTest, FrameSelection_KeepsThePreTouchFrameUnlessThePostTouchOneIsSharperByTheRatio) {
    struct Case {
        // The pre-touch frame wins when its sharpness is at least ratio times that of the
        // post-touch frame. With 1.2 and a post sharpness of 9 the bar is 10.8, and at ratio 1.0 a
        // tie of 9 to 9 keeps the pre-touch frame.
        float ratio;
        float pre;   // -1: no pre-touch frame
        float post;  // -1: no post-touch frame
        const char* chosen;
    };
    const Case cases[] = {
            {1.2f, 11.0f, 9.0f, "pre"},   // 11 >= 10.8
            {1.2f, 10.0f, 9.0f, "post"},  // 10 < 10.8
            {1.0f, 9.0f, 9.0f, "pre"},
            {1.0f, -1.0f, 9.0f, "post"},
            {1.0f, 9.0f, -1.0f, "pre"},
            {1.0f, -1.0f, -1.0f, "first"},
    };
    smConfig().enhanceNormalConfig.zoomOnDemandThresh = -1.0f;
    for (const Case& c : cases) {
        smConfig().enhanceNormalConfig.touchSharpnessThresh = c.ratio;
        // Without a fresh job, the frame chosen in the previous case would still be a reference
        // and could cover this shot, leaving no candidate.
        newJob();
        const auto sm = makePrepared(1.0f);
        ASSERT_EQ(sm->getFilterId(), static_cast<uint32_t>(KYV_FILTER_ENHANCE_NORMAL));
        // Outside both windows, collected first.
        const auto outside = settledFrame(kEnhanceTouchUp + 5'000 * kOneMs, 50.0f);
        // At 9,990 ms this lies just before the touch, and the post-touch frame at 10,170 ms lies
        // 70 ms after it. The outside frame, at 15,100 ms, is the sharpest of all with 50, so
        // choosing by sharpness alone would fail the first five cases.
        const auto pre = settledFrame(kEnhanceTouchDown - 10 * kOneMs, c.pre);
        const auto post = settledFrame(kEnhanceTouchUp + 70 * kOneMs, c.post);
        // The outside frame leads the list because the last case expects the first collected frame
        // when neither window has one.
        std::vector<sp<KyvFrameData_t>> preFrames = {outside};
        if (c.pre >= 0) preFrames.push_back(pre);
        collect(sm, 0, preFrames);
        if (c.post >= 0) collect(sm, 1, {post});

        EXPECT_EQ(sm->processRequestFilters(), 0);

        const std::string what = std::string(c.chosen) + " at ratio " + std::to_string(c.ratio);
        ASSERT_EQ(sm->getCandidateFrames().size(), 1u) << what;
        const int64_t expected = std::string(c.chosen) == "pre"    ? pre->mTimestamp.load()
                                 : std::string(c.chosen) == "post" ? post->mTimestamp.load()
                                                                   : outside->mTimestamp.load();
        EXPECT_EQ(sm->getCandidateFrames()[0]->mTimestamp.load(), expected) << what;
    }
}

// Both machines share one sequence and collect the same frame before either is processed.
// Processing the first makes the frame a reference; the second then finds the shot covered, still
// returns 0, and ends with no candidate.
TEST_F(KyvStateMachineEnhanceNormalTest, ProcessRequestFilters_WhenTheReferencesCoverTheShot_DropsTheCandidate) {
    smConfig().enhanceNormalConfig.zoomOnDemandThresh = -1.0f;
    const auto first = makePrepared(1.0f);
    const auto second = makePrepared(1.0f);
    const auto frame = settledFrame(kEnhanceTouchDown - 10 * kOneMs, 5.0f);
    collect(first, 0, {frame});
    collect(second, 0, {frame});

    EXPECT_EQ(first->processRequestFilters(), 0);
    EXPECT_EQ(second->processRequestFilters(), 0);

    EXPECT_EQ(first->getCandidateFrames().size(), 1u);
    EXPECT_TRUE(second->getCandidateFrames().empty());
    EXPECT_EQ(references().size(), 1u);
}

TEST_F(KyvStateMachineEnhanceNormalTest, PrepareBestEffortRequestFilters_AsksForOneFrame) {
    const auto sm = makePrepared(1.0f);
    sm->prepareBestEffortRequestFilters();
    const sp<Kyv_request_t> request = sm->getRequestFilters().front()->getRequest(KYV_FILTER_BEST_EFFORT);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->numFrame, 1);
    // The attempt is counted when the filters are prepared, as nothing has been processed yet.
    EXPECT_EQ(sm->core().getBestEffortAttempts(), 1);
}

// ---- Auto capture.

TEST_F(KyvStateMachineEnhanceNormalTest, AutoCapture_TakesTheReservedFrameAndOffersItOnce) {
    const auto first = sp<KyvStateMachineAutoCapture>::make(1, mSequence.get());
    const auto second = sp<KyvStateMachineAutoCapture>::make(2, mSequence.get());
    ASSERT_EQ(first->prepareStateMachine(), 0);
    ASSERT_EQ(second->prepareStateMachine(), 0);
    EXPECT_EQ(first->getFilterId(), static_cast<uint32_t>(KYV_FILTER_AUTO_CAPTURE));
    // Taken 300 ms before touch-down, at 9,700 ms.
    const auto reserved = settledFrame(kEnhanceTouchDown - 300 * kOneMs, 2.0f);
    collect(first, KYV_FILTER_AUTO_CAPTURE, {reserved});
    collect(second, KYV_FILTER_AUTO_CAPTURE, {reserved});

    EXPECT_EQ(first->processRequestFilters(), 0);
    EXPECT_EQ(second->processRequestFilters(), 0);

    ASSERT_EQ(first->getCandidateFrames().size(), 1u);
    EXPECT_EQ(first->getCandidateFrames()[0]->mTimestamp.load(), reserved->mTimestamp.load());
    EXPECT_TRUE(second->getCandidateFrames().empty());  // the references already cover it
    EXPECT_EQ(references().size(), 1u);
}

TEST_F(KyvStateMachineEnhanceNormalTest, AutoCapture_RetriesAndFilterCountFollowItsSubConfiguration) {
    smConfig().autoCaptureConfig.filterRetries = 0;
    const auto sm = sp<KyvStateMachineAutoCapture>::make(1, mSequence.get());
    ASSERT_EQ(sm->prepareStateMachine(), 0);
    EXPECT_FALSE(sm->bestEffortRequestRequired());

    // prepareStateMachine has already added one filter and this call appends another, so
    // processing sees two, logs an error and returns 8.
    sm->prepareRequestFilters();  // a second filter
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineAutoCapture");
    EXPECT_EQ(sm->processRequestFilters(), 8);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"processRequestFilters Invalid number of requests 2"}));

    // A second machine is prepared after the change, so that it starts with a single filter and
    // three retries.
    smConfig().autoCaptureConfig.filterRetries = 3;
    const auto retrying = sp<KyvStateMachineAutoCapture>::make(2, mSequence.get());
    ASSERT_EQ(retrying->prepareStateMachine(), 0);
    EXPECT_TRUE(retrying->bestEffortRequestRequired());
    retrying->prepareBestEffortRequestFilters();
    const sp<Kyv_request_t> request = retrying->getRequestFilters().front()->getRequest(KYV_FILTER_BEST_EFFORT);
    ASSERT_NE(request, nullptr);
    // Auto capture asks for five frames at best effort, where the enhance-normal machine asks for
    // one.
    EXPECT_EQ(request->numFrame, 5);
}

}  // namespace
}  // namespace kyv
