// Tests of the best-shot state machine: its settings, filters by zoom, the pass-through decision and the candidates of its requests.
#include "KyvStateMachineBestShot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KyvAlgConfigBase.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvRequestFilterBase.h"
#include "KyvSequence.h"
#include "KyvStateMachineTestSupport.h"
#include "Kyv_BestShot_config_t.h"
#include "Kyv_Composition_config_t.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::collect;
using test::settledFrame;

// Test times are written in milliseconds and multiplied up to nanoseconds. 10'000 * kMs is
// 10'000'000'000, more than 32 bits hold, so these constants have to stay int64_t.
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kTouchDown = 10'000 * kMs;
constexpr int64_t kTouchUp = 10'100 * kMs;

// Asks for 5 input frames, the same number as the fixture's 3 frames before and 2 after the shot.
std::shared_ptr<const KyvAlgParametersBase> bestShotRecord() {
    auto record = std::make_shared<Kyv_BestShot_config_t>();
    record->enable = true;
    record->minInputFrames = 5;
    record->outputFrames = 1;
    return record;
}

std::shared_ptr<const KyvAlgParametersBase> compositionRecord() {
    auto record = std::make_shared<Kyv_Composition_config_t>();
    record->enable = true;
    record->minInputFrames = 1;
    record->outputFrames = 1;
    return record;
}

// Each test edits the best-shot section through bs(), then builds a state machine on mSequence,
// feeds frames to its requests by id and looks at the candidates. Edit the section before
// building, because the constructor already takes settings from it.
class KyvStateMachineBestShotTest : public ::testing::Test {
protected:
    // framesRequired is 4 although the two windows together ask for 3 + 2 = 5, so one frame may be
    // lost and the selection still succeeds. A threshold of -1 lies below the zoom ratios used
    // here, which keeps the on-demand filter out unless a test raises it.
    KyvStateMachineBestShotTest() {
        Kyv_sequenceParams_t params;
        params.jobId = 0x70000;
        params.touchDown.timestamp = kTouchDown;
        params.touchUp.timestamp = kTouchUp;
        mSequence = sp<KyvSequence>::make(&mManager, params, 0);
        bs().zoomOnDemandThresh = -1.0f;
        bs().framesRequired = 4;
        bs().framesRequiredPre = 3;
        bs().framesRequiredPost = 2;
        bs().filterRetries = 2;
    }
    // Returns a reference into the manager's own configuration, so a write here reaches state
    // machines built later in the same test.
    Kyv_stateMachineSubConfig_t& bs() { return mManager.config()->getStateMachineConfig()->bestshotConfig; }
    // The zoom ratio has to be set before the preparation, since that is where it is compared with
    // the threshold to pick the filter. A failed preparation is reported with EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    sp<KyvStateMachineBestShot> makePrepared(float zoom, const KyvStateMachineBase::AlgParamsList& algParams = {}) {
        auto sm = sp<KyvStateMachineBestShot>::make(1, mSequence.get(), algParams);
        sm->core().setZoomRatio(zoom);
        EXPECT_EQ(sm->prepareStateMachine(), 0);
        return sm;
    }
    // Gives the candidates' times in milliseconds, in the order the state machine holds them, so
    // comparing with a list checks the order as well as the content.
    static std::vector<int64_t> candidates(const sp<KyvStateMachineBase>& sm) {
        std::vector<int64_t> out;
        for (const auto& frame : sm->getCandidateFrames()) out.push_back(frame->mTimestamp.load() / kMs);
        return out;
    }

    // Declared before mSequence, which is given its address: members are destroyed in reverse
    // order, so the fixture lets go of the sequence first.
    test::ConfiguredCaptureManager mManager;
    sp<KyvSequence> mSequence;
};

// The state machine is never prepared here, so whatever is checked must have been set by
// construction alone.
TEST_F(KyvStateMachineBestShotTest, Constructor_TakesItsSettingsFromTheBestShotSection) {
    bs().bgProcessTarget = KYV_BG_PROCESS_BG_THREAD;
    bs().bgProcessThresh = 3;
    const auto sm = sp<KyvStateMachineBestShot>::make(1, mSequence.get(), KyvStateMachineBase::AlgParamsList{});
    EXPECT_EQ(sm->getType(), KYV_CAPTURE_BEST_SHOT);
    EXPECT_EQ(sm->getName(), "BestShot State Machine");
    EXPECT_EQ(sm->getBestEffortRetries(), 2);
    EXPECT_EQ(sm->getBgProcessTarget(), KYV_BG_PROCESS_BG_THREAD);
    EXPECT_EQ(sm->core().getBgProcessThreshold(), 3u);
    EXPECT_TRUE(sm->removeFiltersWhenBlocked.load());
    EXPECT_TRUE(sm->requiresReferenceFrames());
    ASSERT_NE(sm->getBestShotConfig(), nullptr);
    EXPECT_EQ(sm->getBestShotConfig()->framesRequired, 4);
}

TEST_F(KyvStateMachineBestShotTest, PrepareRequestFilters_BelowTheZoomThresholdAsksOnDemand) {
    struct Case {
        float threshold;
        float zoom;
        uint32_t filterId;
    };
    // Zoom 1.0 is below 2.0 and asks on demand. Zoom 2.0 equals the threshold and does not. With
    // -1.0 even zoom 0.5 is not below it, so a negative threshold turns the on-demand path off.
    const Case cases[] = {{2.0f, 1.0f, KYV_FILTER_ON_DEMAND},
                          {2.0f, 2.0f, KYV_FILTER_BEST_SHOT},  // the comparison is strict
                          {-1.0f, 0.5f, KYV_FILTER_BEST_SHOT}};
    for (const Case& c : cases) {
        bs().zoomOnDemandThresh = c.threshold;
        const auto sm = makePrepared(c.zoom);
        EXPECT_EQ(sm->getFilterId(), c.filterId) << c.threshold << " at zoom " << c.zoom;
        const auto filter = sm->getRequestFilters().front();
        if (c.filterId == KYV_FILTER_ON_DEMAND) {
            // The on-demand filter's request carries the filter's own id, whereas the best-shot
            // filter numbers its two requests 0 and 1.
            const sp<Kyv_request_t> request = filter->getRequest(KYV_FILTER_ON_DEMAND);
            ASSERT_NE(request, nullptr);
            // The count is 3 + 2 from the two window settings, not the 4 of framesRequired.
            EXPECT_EQ(request->numFrame, 5);  // pre + post
            EXPECT_TRUE(request->postFramesRequired);
            EXPECT_FALSE(request->aeLock || request->afLock);
        } else {
            EXPECT_EQ(filter->getRequests().size(), 2u);
        }
    }
}

// The best-shot record stays first in both chains, so the only difference between the rows is
// whether an enabled composition step follows. That alone decides the pass-through flag.
TEST_F(KyvStateMachineBestShotTest, PrepareStateMachine_WithCompositionInTheChain_AllowsPassThrough) {
    struct Case {
        const char* name;
        bool composition;
        bool passThru;
    };
    const Case cases[] = {{"composition enabled", true, true}, {"no composition", false, false}};
    for (const Case& c : cases) {
        KyvStateMachineBase::AlgParamsList params = {bestShotRecord()};
        if (c.composition) params.push_back(compositionRecord());
        const auto sm = makePrepared(1.0f, params);
        const sp<KyvAlgConfigBase> adapter = sm->findAlgorithmConfig(KYV_ALGO_BEST_SHOT);
        ASSERT_NE(adapter, nullptr) << c.name;
        EXPECT_EQ(adapter->isPassThruAllowed(), c.passThru) << c.name;
        EXPECT_EQ(sm->getAlgorithms().size(), c.composition ? 2u : 1u) << c.name;
    }
}

TEST_F(KyvStateMachineBestShotTest, ProcessRequestFilters_KeepsEveryFrameOnceWhenEnoughWereCollected) {
    struct Case {
        const char* name;
        std::vector<int64_t> pre;
        std::vector<int64_t> post;
        std::vector<int64_t> candidates;
    };
    // framesRequired is 4. The first row has 5 distinct frames. The second has 3 + 2 with 9'700 in
    // both windows, which leaves exactly 4 and still passes. The third has 3, so the whole
    // selection is emptied instead of keeping the 3.
    const Case cases[] = {
            {"five frames", {9'900, 9'800, 9'700}, {10'200, 10'300}, {9'900, 9'800, 9'700, 10'200, 10'300}},
            {"a frame both windows hold counts once", {9'900, 9'800, 9'700}, {9'700, 10'300},
             {9'900, 9'800, 9'700, 10'300}},
            {"three of four", {9'900, 9'800}, {10'300}, {}},
    };
    for (const Case& c : cases) {
        const auto sm = makePrepared(1.0f);
        // Makes new frame objects on each call. The two 9'700 frames are therefore different
        // objects with one timestamp, which shows that duplicates are found by time and not by
        // pointer.
        auto frames = [](const std::vector<int64_t>& ms) {
            std::vector<sp<KyvFrameData_t>> out;
            for (int64_t t : ms) out.push_back(settledFrame(t * kMs, 1.0f));
            return out;
        };
        collect(sm, 0, frames(c.pre));
        collect(sm, 1, frames(c.post));
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBestShot");

        // The status is 0 in the row with too few frames as well. A caller learns of that failure
        // from the empty candidate list and the error line, not from the return value.
        EXPECT_EQ(sm->processRequestFilters(), 0) << c.name;

        // Candidates come in the order collected, the window before the shot first, and are not
        // sorted by time.
        EXPECT_EQ(candidates(sm), c.candidates) << c.name;
        if (c.candidates.empty()) {
            EXPECT_EQ(log.messages(),
                      (std::vector<std::string>{"frameSelection: invalid collected frame count for bestshot: 3"}));
        }
    }
}

// The detail lines of the state machine's own steps come once, under its own
// tag, and only with the state-machine bit.
TEST_F(KyvStateMachineBestShotTest, DetailLines_WhenOnDemandOrDirtyFramesArise_AreItsOwnAndGated) {
    struct Case {
        uint32_t mask;
        size_t lines;
    };
    for (const Case& c : {Case{KYV_LOGDD_STATE_MACHINE, 1}, Case{0, 0}}) {
        test::ScopedDebugMask mask(c.mask);
        // No tag is given here, so lines from other classes are collected too. The two counts need
        // this: count() looks for the full line under this class's tag, countContaining() would
        // also find the same text written under another tag.
        test::LogCollector log(ANDROID_LOG_DEBUG);
        bs().zoomOnDemandThresh = 2.0f;
        const auto onDemand = makePrepared(1.0f);
        ASSERT_EQ(onDemand->getFilterId(), static_cast<uint32_t>(KYV_FILTER_ON_DEMAND));
        EXPECT_EQ(log.count("KyvStateMachineBestShot: setupOnDemandRequestFilter: Construct onDemand Request Filter "),
                  c.lines)
                << "mask " << c.mask;
        EXPECT_EQ(log.countContaining("Construct onDemand Request Filter"), c.lines) << "mask " << c.mask;

        // Back to the best-shot filter, whose request 0 the dirty frame is fed to below.
        bs().zoomOnDemandThresh = -1.0f;
        const auto sm = makePrepared(1.0f);
        const auto dirty = settledFrame(9'900 * kMs, 1.0f);
        // The dirty mark is set for this state machine's own instance number, so the mark has to
        // follow the construction of sm.
        dirty->getFullFrame(test::kKeyStream)->setDirty(true, sm->getInstanceIdentifier()->getInstance());
        collect(sm, 0, {dirty});
        EXPECT_EQ(sm->processRequestFilters(), 0);
        const std::string skipped = "KyvStateMachineBestShot: preprocessFrames: Skip Frame - dirty ts=" +
                                    std::to_string(9'900 * kMs) + ", frameId=" +
                                    std::to_string(dirty->mFrameId.load()) + " SM(" + sm->getName() + ") cam(" +
                                    test::kKeyStream + ")";
        EXPECT_EQ(log.count(skipped), c.lines) << "mask " << c.mask;
        EXPECT_EQ(log.countContaining("Skip Frame - dirty"), c.lines) << "mask " << c.mask;
    }
}

// One frame is enough here although framesRequired is 4: after a best-effort retry the minimum
// count is not applied.
TEST_F(KyvStateMachineBestShotTest, ProcessRequestFilters_AfterABestEffortRetry_KeepsWhateverWasCollected) {
    const auto sm = makePrepared(1.0f);
    sm->prepareBestEffortRequestFilters();
    ASSERT_EQ(sm->getFilterId(), static_cast<uint32_t>(KYV_FILTER_BEST_EFFORT));
    // The best-effort filter's request is addressed by the filter id, not by 0 or 1.
    collect(sm, KYV_FILTER_BEST_EFFORT, {settledFrame(10'200 * kMs, 1.0f)});

    EXPECT_EQ(sm->processRequestFilters(), 0);
    EXPECT_EQ(candidates(sm), (std::vector<int64_t>{10'200}));
}

TEST_F(KyvStateMachineBestShotTest, ProcessRequestFilters_WhenNothingOrTooMuchWasSetUp_Reports) {
    const auto sm = makePrepared(1.0f);
    {
        // The block ends this collector before the second one starts, so each part compares only
        // its own error lines.
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBestShot");
        EXPECT_EQ(sm->processRequestFilters(), 0);
        EXPECT_TRUE(sm->getCandidateFrames().empty());
        EXPECT_EQ(log.messages(), (std::vector<std::string>{"processRequestFilters: No frames found in request filter"}));
    }
    // Calling this again adds a filter beside the first instead of replacing it. With two filters
    // the processing gives up with status 8, while one filter without frames is status 0.
    sm->prepareRequestFilters();  // a second filter
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBestShot");
    EXPECT_EQ(sm->processRequestFilters(), 8);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"processRequestFilters Invalid number of requests 2"}));
}

TEST_F(KyvStateMachineBestShotTest, CheckFrameTimeStamp_RefusesNullAndRepeatedTimestamps) {
    const auto sm = makePrepared(1.0f);
    const auto frame = settledFrame(100 * kMs, 1.0f);
    EXPECT_TRUE(sm->checkFrameTimeStamp(frame, {}));
    EXPECT_TRUE(sm->checkFrameTimeStamp(frame, {settledFrame(200 * kMs, 1.0f)}));
    // The frames differ in their second argument but share the timestamp 100 ms, and that alone is
    // enough to refuse. A null frame is refused even when there is nothing to compare it with.
    EXPECT_FALSE(sm->checkFrameTimeStamp(frame, {settledFrame(100 * kMs, 2.0f)}));
    EXPECT_FALSE(sm->checkFrameTimeStamp(nullptr, {}));
}

}  // namespace
}  // namespace kyv
