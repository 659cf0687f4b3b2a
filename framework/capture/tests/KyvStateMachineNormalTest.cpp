// Tests of the normal, blur and on-demand state machines: construction, filters, selection, reference frames, best effort.
#include "KyvStateMachineNormal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KyvAlgParametersBase.h"
#include "KyvDebugGlobals.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterBase.h"
#include "KyvScopedDebugMask.h"
#include "KyvSequence.h"
#include "KyvStateMachineBlur.h"
#include "KyvStateMachineEnhanceNormal.h"
#include "KyvStateMachineFactory.h"
#include "KyvStateMachineNormalOnDemand.h"
#include "KyvStateMachineTestSupport.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::FrameLook;
using test::LogCollector;
using test::makeLookFrame;
using test::settledFrame;

// Times are in nanoseconds: touch down at 10.0 s, touch up 100 ms later at 10.1 s. The tests write
// every frame time and window bound as an offset from these two, so moving one of them shifts all
// dependent expectations together.
constexpr int64_t kTouchDown = 10'000'000'000;
constexpr int64_t kTouchUp = 10'100'000'000;
constexpr int64_t kMs = 1'000'000;

// The timestamps of a list of frames, to compare lists of private copies.
std::vector<int64_t> timestamps(const std::vector<sp<KyvFrameData_t>>& frames) {
    std::vector<int64_t> out;
    for (const auto& frame : frames) out.push_back(frame->mTimestamp.load());
    return out;
}

// Each test gets a fresh fixture, so changes to the manager's configuration or to its public flags
// do not leak into the next test. Loops inside one test do share the manager and mSequence, which
// is why they build a new state machine per case.
class KyvStateMachineNormalTest : public ::testing::Test {
protected:
    // Sets the current and the original scene type to the same value, so a later difference from
    // the request comes from the state machine and not from the setup. No actions are filled in
    // here; the tests construct their state machines by hand against the returned sequence.
    sp<KyvSequence> makeSequence(Kyv_scene_type_features_e scene = KYV_SCENE_NORMAL) {
        Kyv_sequenceParams_t params;
        params.jobId = 0x70000;
        params.sceneModeParams.sceneType = scene;
        params.sceneModeParams.origSceneType = scene;
        params.touchDown.touch = KYV_TOUCH_DOWN;
        params.touchDown.timestamp = kTouchDown;
        params.touchUp.touch = KYV_TOUCH_UP;
        params.touchUp.timestamp = kTouchUp;
        return sp<KyvSequence>::make(&mManager, params, 0);
    }
    // The last argument is a pointer to member: it selects which sub-configuration of the
    // state-machine section the object works from. The same class can therefore run over
    // sfBokehConfig, as the retries test shows.
    sp<KyvStateMachineNormal> makeNormal(const sp<KyvSequence>& sequence) {
        return sp<KyvStateMachineNormal>::make(1, sequence.get(), true, KYV_CAPTURE_NORMAL, "Normal-State-Machine",
                                               &Kyv_StateMachine_config_t::normalConfig);
    }
    // Returns a reference into the manager's live configuration, so an assignment through it
    // changes what state machines built afterwards see. It dereferences without a check and needs
    // a manager whose state-machine section exists.
    Kyv_StateMachine_config_t& smConfig() { return *mManager.config()->getStateMachineConfig(); }
    // Has to run before prepareStateMachine(), because the stream mode decides there whether the
    // filter asks for ring frames or for on-demand frames.
    void setNonZsl() {
        mManager.config()->setZSLStreamingMode(test::kKeyStream, KyvStreamConfig_t::KYV_STREAM_NON_ZSL);
    }
    // Prepares sm and puts frames into request requestId of its one filter.
    static void collect(const sp<KyvStateMachineBase>& sm, uint32_t requestId,
                        const std::vector<sp<KyvFrameData_t>>& frames) {
        // A fatal assertion leaves just this helper, not the calling test, and it requires a void
        // return type. After a failure here the test goes on with nothing collected, so read the
        // first reported failure first.
        ASSERT_EQ(sm->getRequestFilters().size(), 1u);
        const sp<Kyv_request_t> request = sm->getRequestFilters().front()->getRequest(requestId);
        ASSERT_NE(request, nullptr);
        // Frames go straight into the request, past any matching. The time window and numFrame are
        // not applied here, which lets a test hand over three frames to a request for one, or
        // frames in an order of its choosing.
        for (const auto& frame : frames) request->frames.push_back(frame);
    }

    // Must stay declared before mSequence: members are initialized in declaration order, and
    // makeSequence() passes this manager's address to the sequence. Destruction runs in reverse,
    // so the sequence member is released before the manager goes.
    test::ConfiguredCaptureManager mManager;
    sp<KyvSequence> mSequence = makeSequence();
};

TEST_F(KyvStateMachineNormalTest, Construction_ReportsNormalUnlessTheJobIsFastNormalOrBokeh) {
    struct Case {
        Kyv_scene_type_features_e requested;
        uint32_t reported;
    };
    // HDR is the case that gets rewritten, to normal; the other three come back unchanged. Both
    // the current and the original scene type must carry the result, so the requested HDR is not
    // visible through either getter.
    const Case cases[] = {{KYV_SCENE_HDR, KYV_SCENE_NORMAL},
                          {KYV_SCENE_NORMAL, KYV_SCENE_NORMAL},
                          {KYV_SCENE_FAST_NORMAL, KYV_SCENE_FAST_NORMAL},
                          {KYV_SCENE_SF_BOKEH, KYV_SCENE_SF_BOKEH}};
    for (const Case& c : cases) {
        const auto sm = makeNormal(makeSequence(c.requested));
        EXPECT_EQ(sm->core().getSceneType(), c.reported) << c.requested;
        EXPECT_EQ(sm->core().getOrigSceneType(), c.reported) << c.requested;
    }
}

TEST_F(KyvStateMachineNormalTest, Construction_TakesRetriesAndBackgroundSettingsOfItsSubConfiguration) {
    // Values are written to sfBokehConfig alone, so finding 4, the background thread and 2 in the
    // object proves that it followed the member pointer and did not fall back to normalConfig.
    smConfig().sfBokehConfig.filterRetries = 4;
    smConfig().sfBokehConfig.bgProcessTarget = KYV_BG_PROCESS_BG_THREAD;
    smConfig().sfBokehConfig.bgProcessThresh = 2;
    const auto sm = sp<KyvStateMachineNormal>::make(1, mSequence.get(), false, KYV_CAPTURE_SF_BOKEH,
                                                     "SF-Bokeh-State-Machine",
                                                     &Kyv_StateMachine_config_t::sfBokehConfig);
    EXPECT_EQ(sm->getBestEffortRetries(), 4);
    EXPECT_EQ(sm->getBgProcessTarget(), KYV_BG_PROCESS_BG_THREAD);
    EXPECT_EQ(sm->core().getBgProcessThreshold(), 2u);
    EXPECT_FALSE(sm->core().isOutputSurfaceBuffer());
    // This is the count before any best effort request is prepared.
    // prepareBestEffortRequestFilters() replaces it with one derived from the collected requests.
    EXPECT_EQ(sm->core().getBestEffortFramesNumber(), 5);
}

TEST_F(KyvStateMachineNormalTest, PrepareRequestFilters_InZslModeCollectsTheRingAroundTheTouch) {
    const auto sm = makeNormal(mSequence);
    ASSERT_EQ(sm->prepareStateMachine(), 0);

    ASSERT_EQ(sm->getRequestFilters().size(), 1u);
    EXPECT_EQ(sm->getFilterId(), static_cast<uint32_t>(KYV_FILTER_NORMAL));
    const sp<Kyv_request_t> request = sm->getRequestFilters().front()->getRequest(KYV_FILTER_NORMAL);
    ASSERT_NE(request, nullptr);
    // The lower bound counts back from touch down and the upper one forward from touch up: 10.0 s
    // - 0.2 s = 9.8 s and 10.1 s + 0.25 s = 10.35 s. The window therefore grows with the length of
    // the press, here to 550 ms.
    EXPECT_EQ(request->timeLower, kTouchDown - 200 * kMs);
    EXPECT_EQ(request->timeUpper, kTouchUp + 250 * kMs);
    EXPECT_EQ(request->numFrame, 1);
}

TEST_F(KyvStateMachineNormalTest, PrepareRequestFilters_WithoutZslAsksForOnDemandFrames) {
    setNonZsl();
    // The count comes from normalOnDemandConfig although the machine was built over normalConfig.
    // Without ZSL the request is shaped by the on-demand settings, and 3 tells it apart from the
    // single frame of the ZSL case.
    smConfig().normalOnDemandConfig.framesRequired = 3;
    const auto sm = makeNormal(mSequence);
    ASSERT_EQ(sm->prepareStateMachine(), 0);

    EXPECT_EQ(sm->getFilterId(), static_cast<uint32_t>(KYV_FILTER_ON_DEMAND));
    const sp<Kyv_request_t> request = sm->getRequestFilters().front()->getRequest(KYV_FILTER_ON_DEMAND);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->numFrame, 3);
    EXPECT_TRUE(request->postFramesRequired);
}

TEST_F(KyvStateMachineNormalTest, ProcessRequestFilters_ChoosesBeforeTheTouchAndOffersTheReference) {
    const auto sm = makeNormal(mSequence);
    ASSERT_EQ(sm->prepareStateMachine(), 0);
    // Sharper by less than "sharpness-thresh" (0.6): the frame nearer the
    // end of the list wins, it is examined first. The post-touch frame is
    // outside the selection window.
    collect(sm, KYV_FILTER_NORMAL,
            {settledFrame(kTouchDown - 20 * kMs, 5.0f), settledFrame(kTouchDown - 10 * kMs, 4.5f),
             settledFrame(kTouchUp + 10 * kMs, 50.0f)});

    EXPECT_EQ(sm->processRequestFilters(), 0);

    EXPECT_EQ(timestamps(sm->getCandidateFrames()), (std::vector<int64_t>{kTouchDown - 10 * kMs}));
    std::vector<sp<KyvFrameData_t>> references;
    std::list<Kyv_algorithms_e> algorithms;
    // The reference is read from the sequence, not from the state machine: processRequestFilters()
    // hands the chosen frame up to its sequence. Timestamps are compared because the lists may
    // hold different objects for the same frame.
    mSequence->getRefFrameData(references, algorithms);
    EXPECT_EQ(timestamps(references), (std::vector<int64_t>{kTouchDown - 10 * kMs}));
}

TEST_F(KyvStateMachineNormalTest, ProcessRequestFilters_WhenNothingIsBeforeTheTouch_TakesTheFirstFrame) {
    const auto sm = makeNormal(mSequence);
    ASSERT_EQ(sm->prepareStateMachine(), 0);
    // The second frame is both sharper (9.0 against 5.0) and earlier, so neither sharpness nor
    // time can explain the expected result. It is the position in the list that decides when the
    // selection window is empty.
    collect(sm, KYV_FILTER_NORMAL, {settledFrame(kTouchUp + 20 * kMs, 5.0f), settledFrame(kTouchUp + 10 * kMs, 9.0f)});

    EXPECT_EQ(sm->processRequestFilters(), 0);
    EXPECT_EQ(timestamps(sm->getCandidateFrames()), (std::vector<int64_t>{kTouchUp + 20 * kMs}));
}

// Checks that the normal state machine looks at the other machines of its job: next to an
// enhance-normal one it still picks its candidate but leaves the reference list of the sequence
// alone.
TEST_F(KyvStateMachineNormalTest, ProcessRequestFilters_WithAnEnhanceNormalSibling_OffersNoReference) {
    Kyv_sequenceParams_t params;
    params.touchDown.timestamp = kTouchDown;
    params.touchUp.timestamp = kTouchUp;
    // A sequence whose job holds a normal and an enhance-normal state machine.
    KyvSequence::Factory factory = [](const Kyv_state_machine_def_t& def, int32_t instance,
                                      KyvSequence* sequence) -> sp<KyvStateMachineBase> {
        // Answers by feature, so one sequence can hold two different classes. Anything that is not
        // enhance-normal becomes a plain normal machine, which is enough for the two actions
        // listed below.
        if (def.feature == KYV_CAPTURE_ENHANCE_NORMAL) return sp<KyvStateMachineEnhanceNormal>::make(instance, sequence);
        return sp<KyvStateMachineNormal>::make(instance, sequence, true, KYV_CAPTURE_NORMAL, "Normal-State-Machine",
                                               &Kyv_StateMachine_config_t::normalConfig);
    };
    params.sceneModeParams.actions = {Kyv_state_machine_def_t{}, Kyv_state_machine_def_t{}};
    params.sceneModeParams.actions[0].feature = KYV_CAPTURE_NORMAL;
    params.sceneModeParams.actions[1].feature = KYV_CAPTURE_ENHANCE_NORMAL;
    const auto sequence = sp<KyvSequence>::make(&mManager, params, 0, factory);
    // Builds the machines from the actions through the factory. It also leaves the normal machine
    // with its filter in place: collect() below relies on exactly one, and this test does not call
    // prepareStateMachine() itself.
    ASSERT_EQ(sequence->initStateMachines(), 0);
    sp<KyvStateMachineBase> normal;
    for (const auto& sm : sequence->getStateMachines()) {
        if (sm->getType() == KYV_CAPTURE_NORMAL) normal = sm;
    }
    ASSERT_NE(normal, nullptr);
    collect(normal, KYV_FILTER_NORMAL, {settledFrame(kTouchDown - 10 * kMs, 5.0f)});

    EXPECT_EQ(normal->processRequestFilters(), 0);

    // The candidate must be there for the empty reference list to mean anything; without it, a
    // selection that failed altogether would also pass the last check.
    EXPECT_EQ(normal->getCandidateFrames().size(), 1u);
    std::vector<sp<KyvFrameData_t>> references;
    std::list<Kyv_algorithms_e> algorithms;
    sequence->getRefFrameData(references, algorithms);
    EXPECT_TRUE(references.empty());
}

TEST_F(KyvStateMachineNormalTest, ProcessRequestFilters_RefusesAnyFilterCountButOne) {
    const auto sm = makeNormal(mSequence);
    LogCollector log(ANDROID_LOG_ERROR, "KYV_NORMAL_STATE_MACHINE");
    // Before prepareStateMachine() the filter list is empty, and a count other than one gives
    // error 8. An existing filter with no frames, tested next, is not an error for the caller: it
    // returns 0 and leaves the candidates empty.
    EXPECT_EQ(sm->processRequestFilters(), 8);

    ASSERT_EQ(sm->prepareStateMachine(), 0);
    // With an empty list this adds nothing; it just confirms that the one filter and its request
    // exist, so the next call takes the no-frames path and not the wrong-count path.
    collect(sm, KYV_FILTER_NORMAL, {});
    EXPECT_EQ(sm->processRequestFilters(), 0);  // nothing collected: no candidate
    EXPECT_TRUE(sm->getCandidateFrames().empty());

    // The whole list is compared, so both the order of the two lines and the absence of further
    // errors under this tag are part of the check. The second line appears even though that call
    // returned 0.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"processRequestFilters Invalid number of requests 0",
                                                        "processRequestFilters: No frames found in request filter"}));
}

TEST_F(KyvStateMachineNormalTest, ProcessRequestFilters_SkipsFramesAlreadyDirtyForItself) {
    const auto sm = makeNormal(mSequence);
    ASSERT_EQ(sm->prepareStateMachine(), 0);
    const auto dirty = settledFrame(kTouchDown - 10 * kMs, 9.0f);
    // The mark carries the instance number of this very machine. The frame lies before the touch
    // and is the sole one collected, so it would be chosen without the mark; skipping it gives an
    // empty result, still with return value 0.
    dirty->getFullFrame(test::kKeyStream)->setDirty(true, sm->getInstanceIdentifier()->getInstance());
    collect(sm, KYV_FILTER_NORMAL, {dirty});

    EXPECT_EQ(sm->processRequestFilters(), 0);
    EXPECT_TRUE(sm->getCandidateFrames().empty());
}

TEST_F(KyvStateMachineNormalTest, PrepareBestEffortRequestFilters_AsksForTheLargestRequestedCount) {
    struct Case {
        int32_t framesRequired;           // of the normal request
        std::vector<int32_t> moreRequests;  // further requests of these sizes
        int32_t bestEffortFrames;
    };
    // The count is the maximum over all requests of the current filters, with a floor of one:
    // max(3, 5) = 5, max(3, 2) = 3, and a configured 0 with no further request still asks for 1
    // frame.
    const Case cases[] = {{3, {5}, 5}, {3, {2}, 3}, {0, {}, 1}};
    for (const Case& c : cases) {
        smConfig().normalConfig.framesRequired = c.framesRequired;
        const auto sm = makeNormal(mSequence);
        ASSERT_EQ(sm->prepareStateMachine(), 0);
        for (int32_t frames : c.moreRequests) {
            auto request = sp<Kyv_request_t>::make();
            request->numFrame = frames;
            // Has to come before prepareBestEffortRequestFilters(), which reads the sizes from the
            // existing filters and then replaces those filters.
            sm->getRequestFilters().front()->addRequest(request);
        }

        sm->prepareBestEffortRequestFilters();

        EXPECT_EQ(sm->core().getBestEffortFramesNumber(), c.bestEffortFrames);
        EXPECT_EQ(sm->core().getBestEffortAttempts(), 1);
        // Still one filter, not two: the best effort filter takes the place of the normal one.
        // Adding it beside the old filter would make processRequestFilters() refuse the count.
        ASSERT_EQ(sm->getRequestFilters().size(), 1u);
        EXPECT_EQ(sm->getFilterId(), static_cast<uint32_t>(KYV_FILTER_BEST_EFFORT));
        const sp<Kyv_request_t> request = sm->getRequestFilters().front()->getRequest(KYV_FILTER_BEST_EFFORT);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->numFrame, c.bestEffortFrames);
        // The retry looks forward from touch up, from 10.1 s to 15.1 s, and no longer back into
        // the ring as the first request did.
        EXPECT_EQ(request->timeLower, kTouchUp);
        EXPECT_EQ(request->timeUpper, kTouchUp + 5'000 * kMs);
    }
}

TEST_F(KyvStateMachineNormalTest, BestEffort_IsWantedOnlyWithRetriesFiltersAndNoFrame) {
    smConfig().normalConfig.filterRetries = 2;
    const auto sm = makeNormal(mSequence);
    // Retries are configured at this point, so the missing filters alone are enough to turn the
    // retry down.
    EXPECT_FALSE(sm->bestEffortRequestRequired());  // no filters yet
    ASSERT_EQ(sm->prepareStateMachine(), 0);
    EXPECT_TRUE(sm->bestEffortRequestRequired());
    EXPECT_FALSE(sm->core().checkBestEffortTimeOut());

    // Each call counts as one attempt. With filterRetries = 2, the limit is not reached at zero
    // attempts and is reached after these two.
    sm->prepareBestEffortRequestFilters();
    sm->prepareBestEffortRequestFilters();
    EXPECT_TRUE(sm->core().checkBestEffortTimeOut());

    collect(sm, KYV_FILTER_BEST_EFFORT, {settledFrame(kTouchUp, 1.0f)});
    EXPECT_FALSE(sm->bestEffortRequestRequired());

    // A new machine is built for the zero limit. It has a filter and no frames, the same state in
    // which the first machine wanted a retry, so the limit makes the difference.
    smConfig().normalConfig.filterRetries = 0;
    const auto noRetries = makeNormal(mSequence);
    ASSERT_EQ(noRetries->prepareStateMachine(), 0);
    EXPECT_FALSE(noRetries->bestEffortRequestRequired());
}

TEST_F(KyvStateMachineNormalTest, FrameSelection_AfterBestEffortTakesTheBaseRule) {
    const auto sm = makeNormal(mSequence);
    ASSERT_EQ(sm->prepareStateMachine(), 0);
    sm->prepareBestEffortRequestFilters();
    // Both frames are after touch up. The normal rule would fall back to the first in the list, at
    // +10 ms; the base rule takes the sharper one, 7.0 against 3.0, at +40 ms. The expected
    // timestamp thus shows which rule ran.
    collect(sm, KYV_FILTER_BEST_EFFORT, {settledFrame(kTouchUp + 10 * kMs, 3.0f), settledFrame(kTouchUp + 40 * kMs, 7.0f)});

    // The dump lines are written under this detail bit, so the mask must be set before
    // processRequestFilters(). It is restored at the end of the scope.
    test::ScopedDebugMask detail(KYV_LOGDD_STATE_MACHINE);
    LogCollector log(ANDROID_LOG_DEBUG);
    EXPECT_EQ(sm->processRequestFilters(), 0);
    EXPECT_EQ(timestamps(sm->getCandidateFrames()), (std::vector<int64_t>{kTouchUp + 40 * kMs}));
    // The base chose once; the detail log still dumps what was collected and chosen.
    EXPECT_EQ(log.count("KyvStateMachineBase: DEBUG_collectedFrames: collected frames: 2"), 1u);
    EXPECT_EQ(log.count("KyvStateMachineBase: DEBUG_candidateFrames: candidate frames: 1"), 1u);
}

TEST_F(KyvStateMachineNormalTest, Blur_IsANormalStateMachineOverItsOwnSubConfiguration) {
    // The 7 is stored in blurConfig, so reading it back shows that the normal base class was given
    // the blur settings.
    smConfig().blurConfig.filterRetries = 7;
    const KyvStateMachineBase::AlgParamsList none;
    const auto sm = sp<KyvStateMachineBlur>::make(1, mSequence.get(), false, none, KYV_CAPTURE_BLUR,
                                                   "Blur-State-Machine", &Kyv_StateMachine_config_t::blurConfig);
    EXPECT_EQ(sm->getType(), KYV_CAPTURE_BLUR);
    EXPECT_EQ(sm->getBestEffortRetries(), 7);
}

TEST_F(KyvStateMachineNormalTest, Blur_OnDestruction_WritesOnlyTheNormalStateMachinesLine) {
    test::ScopedDebugMask mask(KYV_LOGDD_STATE_MACHINE);
    const KyvStateMachineBase::AlgParamsList none;
    auto sm = sp<KyvStateMachineBlur>::make(1, mSequence.get(), false, none, KYV_CAPTURE_BLUR, "Blur-State-Machine",
                                             &Kyv_StateMachine_config_t::blurConfig);
    // Created after the state machine, so lines from construction are not captured and the list
    // holds the destruction output alone.
    LogCollector log(ANDROID_LOG_DEBUG, "KYV_NORMAL_STATE_MACHINE");
    // Drops the sole strong reference held here, which runs the destructor while the collector and
    // the debug mask are still active. Letting sm run out of scope would be too late for the check
    // that follows.
    sm.clear();
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"~KyvStateMachineNormal: destructor"}));
}

TEST_F(KyvStateMachineNormalTest, ConstructStateMachine_BuildsEachSingleFrameFeature) {
    struct Case {
        Kyv_capture_features_e feature;
        bool withList;
        const char* name;
        bool outputIsSurface;
    };
    // Names are compared exactly, including the spaces in the auto-capture one. Normal is the one
    // row here that expects a surface as its output; a swapped flag in the factory shows up in
    // that column.
    const Case cases[] = {
            {KYV_CAPTURE_NORMAL, false, "Normal-State-Machine", true},
            {KYV_CAPTURE_SF_BOKEH, true, "SF-Bokeh-State-Machine", false},
            {KYV_CAPTURE_SF_DEPTH, false, "SF-Depth-State-Machine", false},
            {KYV_CAPTURE_BLUR, true, "Blur-State-Machine", false},
            {KYV_CAPTURE_ENHANCE_NORMAL, false, "Enhance-Normal-State-Machine", false},
            {KYV_CAPTURE_NORMAL_ON_DEMAND, true, "Normal-OnDemand-State-Machine", false},
            {KYV_CAPTURE_SLSI_SR_ON_DEMAND, false, "SLSI-SR-State-Machine", false},
            {KYV_CAPTURE_AUTO_CAPTURE, false, "Auto-Capture State Machine", false},
    };
    for (const Case& c : cases) {
        Kyv_state_machine_def_t def;
        def.feature = c.feature;
        if (c.withList) {
            // The factory wants an algorithm list for some features. These rows check name, type
            // and flags, so one entry is enough and the same id serves them all.
            def.algParams.push_back(std::make_shared<KyvAlgParametersBase>(static_cast<Kyv_algorithms_e>(19)));
        }
        const sp<KyvStateMachineBase> sm = kyvConstructStateMachine(def, 3, mSequence.get());
        ASSERT_NE(sm, nullptr) << c.name;
        EXPECT_EQ(sm->getName(), c.name);
        EXPECT_EQ(sm->getType(), c.feature) << c.name;
        EXPECT_EQ(sm->core().getVersion(), "00.00.000") << c.name;
        EXPECT_EQ(sm->core().isOutputSurfaceBuffer(), c.outputIsSurface) << c.name;
        // An instance number of 3 is passed so that a factory that hard-codes 1 would be noticed.
        EXPECT_EQ(sm->getInstanceIdentifier()->getInstance(), 3) << c.name;
    }
    Kyv_state_machine_def_t blur;
    blur.feature = KYV_CAPTURE_BLUR;
    EXPECT_EQ(kyvConstructStateMachine(blur, 1, mSequence.get()), nullptr);  // it needs its algorithms
    blur.algParams.push_back(std::make_shared<KyvAlgParametersBase>(static_cast<Kyv_algorithms_e>(19)));
    const sp<KyvStateMachineBase> built = kyvConstructStateMachine(blur, 1, mSequence.get());
    // Type and name are set from constructor arguments, so a plain normal machine could carry the
    // blur ones too. The cast checks the actual class.
    EXPECT_NE(dynamic_cast<KyvStateMachineBlur*>(built.get()), nullptr);
}

TEST_F(KyvStateMachineNormalTest, ConstructStateMachine_SetsTheRetryLimitOfTheRecordOnceWithItsLine) {
    // Every feature gets a different limit, from 1 to 6, so a factory that reads a neighbouring
    // sub-configuration fails on the value.
    smConfig().normalConfig.filterRetries = 1;
    smConfig().enhanceNormalConfig.filterRetries = 2;
    smConfig().normalOnDemandConfig.filterRetries = 3;
    smConfig().autoCaptureConfig.filterRetries = 4;
    smConfig().lowlightFusionConfig.filterRetries = 5;
    smConfig().pscsFusionConfig.filterRetries = 6;
    // Each feature's limit is logged under the feature's own tag; the auto
    // capture writes its own line.
    const std::string line = ": setBestEffortRequestFiltersRetries: Setting number of best effort retries ";
    struct Case {
        Kyv_capture_features_e feature;
        std::vector<int32_t> algorithms;
        int32_t retries;
        std::string line;  // the one line logging the limit
    } cases[] = {
            {KYV_CAPTURE_NORMAL, {}, 1, "KYV_NORMAL_STATE_MACHINE" + line + "1"},
            {KYV_CAPTURE_ENHANCE_NORMAL, {}, 2, "KYV_ENHANCE_NORMAL_STATE_MACHINE" + line + "2"},
            {KYV_CAPTURE_NORMAL_ON_DEMAND, {}, 3, "KYV_NORMAL_ONDEMAND_STATE_MACHINE" + line + "3"},
            {KYV_CAPTURE_AUTO_CAPTURE, {}, 4,
             "KyvStateMachineAutoCapture: setBestEffortRequestFiltersRetries: # best effort retries: 4"},
            {KYV_CAPTURE_LOW_LIGHT_FUSION, {}, 5, "KyvStateMachineLowLightFusion" + line + "5"},
            {KYV_CAPTURE_PSCS_FUSION, {2, 9}, 6, "KyvStateMachinePsCsFusion" + line + "6"},
    };
    test::ScopedDebugMask detail(KYV_LOGDD_STATE_MACHINE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Kyv_state_machine_def_t def;
        def.feature = c.feature;
        for (int32_t id : c.algorithms) {
            def.algParams.push_back(std::make_shared<KyvAlgParametersBase>(static_cast<Kyv_algorithms_e>(id)));
        }
        // The limit is logged while the state machine is being constructed, so the collector has
        // to be active first. It takes all tags, because the tag changes from case to case.
        LogCollector log(ANDROID_LOG_DEBUG);
        const sp<KyvStateMachineBase> sm = kyvConstructStateMachine(def, 1, mSequence.get());
        ASSERT_NE(sm, nullptr);
        EXPECT_EQ(sm->getBestEffortRetries(), c.retries);
        // The phrase is common to both wordings in the table. Counting it across all tags proves
        // that the limit is set once: a base class setting it first and a derived class again
        // would give 2, even with the right final value.
        EXPECT_EQ(log.countContaining("best effort retries"), 1u) << ::testing::PrintToString(log.lines());
        EXPECT_TRUE(log.contains(c.line));
    }
}

// ---- On demand.

TEST_F(KyvStateMachineNormalTest, OnDemand_NamesAndSubConfigurationFollowTheFeature) {
    smConfig().slsiSrConfig.framesRequired = 4;
    smConfig().normalOnDemandConfig.framesRequired = 2;
    struct Case {
        Kyv_capture_features_e feature;
        const char* name;
        int32_t frames;
    };
    // The first two features have their own name and settings. A feature outside that pair, here
    // SF bokeh, gets the general name with a number appended and the count from
    // normalOnDemandConfig, 2 and not 4.
    const Case cases[] = {{KYV_CAPTURE_NORMAL_ON_DEMAND, "Normal-OnDemand-State-Machine", 2},
                          {KYV_CAPTURE_SLSI_SR_ON_DEMAND, "SLSI-SR-State-Machine", 4},
                          {KYV_CAPTURE_SF_BOKEH, "OnDemand-State-Machine20", 2}};
    for (const Case& c : cases) {
        const sp<KyvStateMachineBase> sm = makeKyvStateMachineNormalOnDemand(1, c.feature, mSequence.get());
        EXPECT_EQ(sm->getName(), c.name);
        EXPECT_EQ(sm->getType(), c.feature);
        ASSERT_EQ(sm->prepareStateMachine(), 0) << c.name;
        const sp<Kyv_request_t> request = sm->getRequestFilters().front()->getRequest(KYV_FILTER_ON_DEMAND);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->numFrame, c.frames) << c.name;
    }
}

TEST_F(KyvStateMachineNormalTest, OnDemand_RetryRepeatsTheOnDemandRequest) {
    const sp<KyvStateMachineBase> sm = makeKyvStateMachineNormalOnDemand(1, KYV_CAPTURE_NORMAL_ON_DEMAND,
                                                                         mSequence.get());
    ASSERT_EQ(sm->prepareStateMachine(), 0);
    // Unlike the normal machine, this one does not switch to the best effort filter: it builds the
    // on-demand request again and merely counts the attempt. Frames for the retry are therefore
    // collected under KYV_FILTER_ON_DEMAND.
    sm->prepareBestEffortRequestFilters();

    ASSERT_EQ(sm->getRequestFilters().size(), 1u);
    EXPECT_EQ(sm->getFilterId(), static_cast<uint32_t>(KYV_FILTER_ON_DEMAND));
    EXPECT_EQ(sm->core().getBestEffortAttempts(), 1);
    collect(sm, KYV_FILTER_ON_DEMAND, {settledFrame(kTouchUp + 10 * kMs, 4.0f), settledFrame(kTouchUp + 20 * kMs, 4.0f)});

    EXPECT_EQ(sm->processRequestFilters(), 0);
    // Equally sharp, first to last with margin 0: the later frame.
    EXPECT_EQ(timestamps(sm->getCandidateFrames()), (std::vector<int64_t>{kTouchUp + 20 * kMs}));
    std::vector<sp<KyvFrameData_t>> references;
    std::list<Kyv_algorithms_e> algorithms;
    mSequence->getRefFrameData(references, algorithms);
    EXPECT_TRUE(references.empty());  // never offered as a reference
}

TEST_F(KyvStateMachineNormalTest, OnDemand_WhenAFrameIsDirtyForItself_SkipsItWithItsOwnDetailLine) {
    struct Case {
        uint32_t mask;
        size_t lines;
    };
    // The same selection runs with and without the detail bit. The dirty frame must be passed over
    // both times; the mask may change the log, not the choice.
    for (const Case& c : {Case{KYV_LOGDD_STATE_MACHINE, 1}, Case{0, 0}}) {
        const sp<KyvStateMachineBase> sm = makeKyvStateMachineNormalOnDemand(1, KYV_CAPTURE_NORMAL_ON_DEMAND,
                                                                             mSequence.get());
        ASSERT_EQ(sm->prepareStateMachine(), 0);
        // Sharper than the other frame, 9.0 against 4.0, so it would win if the dirty mark were
        // ignored.
        const auto dirty = settledFrame(kTouchUp + 10 * kMs, 9.0f);
        dirty->getFullFrame(test::kKeyStream)->setDirty(true, sm->getInstanceIdentifier()->getInstance());
        collect(sm, KYV_FILTER_ON_DEMAND, {dirty, settledFrame(kTouchUp + 20 * kMs, 4.0f)});
        // The frame id is read from the frame itself because the test does not assign it. The line
        // has to match in full, including the machine's name and the key stream.
        const std::string line = "KYV_NORMAL_ONDEMAND_STATE_MACHINE: processRequestFilters: Skip Frame - dirty ts=" +
                                 std::to_string(kTouchUp + 10 * kMs) + ", frameId=" +
                                 std::to_string(dirty->mFrameId.load()) + " SM(" + sm->getName() + ") cam(" +
                                 test::kKeyStream + ")";
        test::ScopedDebugMask mask(c.mask);
        LogCollector log(ANDROID_LOG_DEBUG);
        EXPECT_EQ(sm->processRequestFilters(), 0);
        EXPECT_EQ(timestamps(sm->getCandidateFrames()), (std::vector<int64_t>{kTouchUp + 20 * kMs}));
        EXPECT_EQ(log.count(line), c.lines) << "mask " << c.mask;
        // Counts the phrase under any tag as well. Together with the exact match above this rules
        // out a second, differently worded line for the same frame.
        EXPECT_EQ(log.countContaining("Skip Frame - dirty"), c.lines) << "mask " << c.mask;
    }
}

TEST_F(KyvStateMachineNormalTest, OnDemand_WithoutFrameStatistics_TakesTheLastSettledFrame) {
    struct Case {
        bool analysisThread;
        bool statistics;
        int64_t chosen;
    };
    // Three settled frames, the sharpest first.
    const Case cases[] = {{true, false, kTouchUp + 30 * kMs}, {true, true, kTouchUp + 10 * kMs},
                          {false, false, kTouchUp + 10 * kMs}};
    for (const Case& c : cases) {
        // Both flags belong to the manager behind mSequence, so each pass must set both; a value
        // left from the previous case would otherwise carry over.
        mManager.fgAnalysisThread = c.analysisThread;
        mManager.fgAlgorithmsEnabled = c.statistics;
        const sp<KyvStateMachineBase> sm = makeKyvStateMachineNormalOnDemand(1, KYV_CAPTURE_NORMAL_ON_DEMAND,
                                                                             mSequence.get());
        ASSERT_EQ(sm->prepareStateMachine(), 0);
        collect(sm, KYV_FILTER_ON_DEMAND,
                {settledFrame(kTouchUp + 10 * kMs, 9.0f), settledFrame(kTouchUp + 20 * kMs, 5.0f),
                 settledFrame(kTouchUp + 30 * kMs, 1.0f)});

        EXPECT_EQ(sm->processRequestFilters(), 0);
        EXPECT_EQ(timestamps(sm->getCandidateFrames()), (std::vector<int64_t>{c.chosen}))
                << "thread " << c.analysisThread << " statistics " << c.statistics;
    }
}

TEST_F(KyvStateMachineNormalTest, OnDemand_WithoutStateMachineConfiguration_BuildsNoFilterAndNoRetry) {
    test::ConfiguredCaptureManager manager;
    // A configuration without a state-machine section: no imager is active.
    manager.config()->stopSession();
    const auto sequence = sp<KyvSequence>::make(&manager, Kyv_sequenceParams_t{}, 0);
    LogCollector log(ANDROID_LOG_ERROR, "KYV_NORMAL_ONDEMAND_STATE_MACHINE");

    const sp<KyvStateMachineBase> sm = makeKyvStateMachineNormalOnDemand(1, KYV_CAPTURE_NORMAL_ON_DEMAND,
                                                                         sequence.get());

    EXPECT_EQ(sm->getBestEffortRetries(), 0);
    // Without the section no filter can be built, and preparing reports 7, distinct from the 8
    // that a wrong filter count gives. The constructor itself still succeeds, with a retry limit
    // of 0.
    EXPECT_EQ(sm->prepareStateMachine(), 7);
    EXPECT_TRUE(sm->getRequestFilters().empty());
    // Two conditions already rule out a retry here: there are no filters and the limit is 0. A
    // caller that ignores the error from preparing does not end up repeating it.
    EXPECT_FALSE(sm->bestEffortRequestRequired());
    EXPECT_TRUE(log.contains("KYV_NORMAL_ONDEMAND_STATE_MACHINE: prepareRequestFilterHelper missing state machine config"));
}

}  // namespace
}  // namespace kyv
