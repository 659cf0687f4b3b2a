// Tests of the blink-avoidance state machine: its adapter's set-up, the two windows around the shot and the frame-count check.
#include "KyvStateMachineBlinkAvoidance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KyvAlgConfigBase.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvRequestFilterBase.h"
#include "KyvScopedManualClock.h"
#include "KyvSequence.h"
#include "KyvStateMachineTestSupport.h"
#include "Kyv_BlinkAvoidance_config_t.h"
#include "Kyv_Composition_config_t.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::collect;

// Nanoseconds in a millisecond, used by framesAt() to turn the short times of the test tables into
// frame timestamps.
constexpr int64_t kBlinkMs = 1'000'000;

// Sets no frame counts: the adapter's counts are expected to come from the configuration section
// during preparation.
std::shared_ptr<const KyvAlgParametersBase> blinkRecord() {
    auto record = std::make_shared<Kyv_BlinkAvoidance_config_t>();
    record->enable = true;
    return record;
}

std::shared_ptr<const KyvAlgParametersBase> compositionRecord() {
    auto record = std::make_shared<Kyv_Composition_config_t>();
    record->enable = true;
    record->minInputFrames = 1;
    record->outputFrames = 1;
    return record;
}

// Switches its composition adapter off once the chain is built, before the
// set-up looks at it.
class CompositionOffBlinkAvoidance : public KyvStateMachineBlinkAvoidance {
public:
    using KyvStateMachineBlinkAvoidance::KyvStateMachineBlinkAvoidance;
    // Preparation calls this virtual method after the adapters exist, which is the moment the test
    // needs. The base version runs second so that it finds composition already disabled. A chain
    // without composition makes the lookup null and goes straight to the base.
    void prepareRequestFilters() override {
        if (const sp<KyvAlgConfigBase> composition = findAlgorithmConfig(KYV_ALGO_COMPOSITION)) composition->disable();
        KyvStateMachineBlinkAvoidance::prepareRequestFilters();
    }
};

// Tests change section(), build a state machine with make() and prepare it themselves, because
// several of them check what happens when the preparation is refused or left out.
class KyvStateMachineBlinkAvoidanceTest : public ::testing::Test {
protected:
    // No touch times are given to the job, since the windows of this state machine are measured
    // from the clock. The counts 2 before and 3 after make the total of 5 that the checks below
    // rely on.
    KyvStateMachineBlinkAvoidanceTest() {
        Kyv_sequenceParams_t params;
        params.jobId = 0x90000;
        mSequence = sp<KyvSequence>::make(&mManager, params, 0);
        section().framesRequiredPre = 2;
        section().framesRequiredPost = 3;
        section().framesRequired = 1;
        section().filterRetries = 2;
    }
    // A live reference into the manager's configuration. It goes through config(), so use it
    // before a test drops the configuration.
    Kyv_stateMachineSubConfig_t& section() {
        return mManager.config()->getStateMachineConfig()->blinkAvoidanceConfig;
    }
    // The instance number is 3, and a test that marks a frame dirty for this state machine must
    // use the same number. The state machine is returned unprepared.
    sp<KyvStateMachineBlinkAvoidance> make(const KyvStateMachineBase::AlgParamsList& chain = {blinkRecord()}) {
        return sp<KyvStateMachineBlinkAvoidance>::make(3, mSequence.get(), chain);
    }
    static std::vector<sp<KyvFrameData_t>> framesAt(const std::vector<int64_t>& ms) {
        std::vector<sp<KyvFrameData_t>> out;
        for (int64_t t : ms) out.push_back(test::settledFrame(t * kBlinkMs, 1.0f));
        return out;
    }

    // Must stay above mSequence, which is built on its address and has to be released before it.
    test::ConfiguredCaptureManager mManager;
    sp<KyvSequence> mSequence;
};

TEST_F(KyvStateMachineBlinkAvoidanceTest, PrepareStateMachine_SetsTheAdapterCountsAndPassThrough) {
    struct Case {
        const char* name;
        KyvStateMachineBase::AlgParamsList chain;
        bool passThru;
    };
    const Case cases[] = {{"alone", {blinkRecord()}, false},
                          {"composition enabled", {blinkRecord(), compositionRecord()}, true},
                          {"composition switched off", {blinkRecord(), compositionRecord()}, false}};
    for (const Case& c : cases) {
        // The last row replaces this object by the subclass that disables composition. The row is
        // recognised by its name, so changing that text would silently run it with the plain
        // class.
        sp<KyvStateMachineBlinkAvoidance> sm = make(c.chain);
        if (std::string(c.name) == "composition switched off") {
            sm = sp<CompositionOffBlinkAvoidance>::make(3, mSequence.get(), c.chain);
        }
        ASSERT_EQ(sm->prepareStateMachine(), 0) << c.name;
        const sp<KyvAlgConfigBase> adapter = sm->findAlgorithmConfig(KYV_ALGO_BLINK_AVOIDANCE);
        ASSERT_NE(adapter, nullptr) << c.name;
        // 5 is framesRequiredPre 2 + framesRequiredPost 3. The record itself carries no such
        // number, so this shows that preparation wrote it into the adapter.
        EXPECT_EQ(adapter->getMinInputs(), 5) << c.name;
        EXPECT_EQ(adapter->getRequiredOutputs(), 1) << c.name;
        // A composition entry in the chain is not enough: the second and third rows have the same
        // chain, and only the one whose adapter is still enabled allows pass-through.
        EXPECT_EQ(adapter->isPassThruAllowed(), c.passThru) << c.name;
        EXPECT_EQ(sm->getBestEffortRetries(), 2) << c.name;
        EXPECT_TRUE(sm->requiresReferenceFrames());
    }
}

// Runs on an unprepared state machine. The answer is true under both masks, and only the detail
// line depends on the state-machine bit.
TEST_F(KyvStateMachineBlinkAvoidanceTest, RequiresReferenceFrames_AnswersTrueWithItsGatedDetailLine) {
    const sp<KyvStateMachineBlinkAvoidance> sm = make({blinkRecord()});
    for (const auto& [mask, lines] : {std::pair<uint32_t, size_t>{KYV_LOGDD_STATE_MACHINE, 1}, {0, 0}}) {
        test::ScopedDebugMask scoped(mask);
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineBlinkAvoidance");
        EXPECT_TRUE(sm->requiresReferenceFrames());
        EXPECT_EQ(log.count("KyvStateMachineBlinkAvoidance: requiresReferenceFrames: E"), lines) << "mask " << mask;
    }
}

// The adapter hands on one picture whatever "frames-required" asks (the
// product document asks 5): more outputs would reach the next step as
// pictures nobody wrote.
TEST_F(KyvStateMachineBlinkAvoidanceTest, PrepareStateMachine_WhenMoreFramesAreRequired_GivesTheAdapterOneOutput) {
    // The output count follows the setting up to one and stops there: 0 stays 0, 1 stays 1 and 5
    // becomes 1. Zero is not raised to one.
    for (const auto& [required, outputs] : {std::pair<int32_t, int32_t>{0, 0}, {1, 1}, {5, 1}}) {
        section().framesRequired = required;
        const auto sm = make({blinkRecord(), compositionRecord()});
        ASSERT_EQ(sm->prepareStateMachine(), 0) << required;
        const sp<KyvAlgConfigBase> adapter = sm->findAlgorithmConfig(KYV_ALGO_BLINK_AVOIDANCE);
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(adapter->getRequiredOutputs(), outputs) << required;
    }
}

TEST_F(KyvStateMachineBlinkAvoidanceTest, PrepareStateMachine_WhenSomethingIsMissing_Refuses) {
    {
        // The chain holds composition only, so there is no blink-avoidance adapter to configure
        // and preparation stops with 11.
        const auto sm = make({compositionRecord()});
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBlinkAvoidance");
        EXPECT_EQ(sm->prepareStateMachine(), 11);
        EXPECT_EQ(log.messages(),
                  (std::vector<std::string>{"prepareStateMachine Missing blink avoidance algorithm config."}));
    }
    // Without the engine's configuration nothing sizes the requests: no
    // filter, and the base refuses the preparation.
    const auto sm = make();
    // Dropped only after construction, so that the refusal comes from the preparation. The chain
    // does hold the blink record, which leaves the configuration as the one missing thing and
    // gives 7 instead of 11.
    mManager.dropConfig();
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBlinkAvoidance");
    EXPECT_EQ(sm->prepareStateMachine(), 7);
    EXPECT_TRUE(sm->getRequestFilters().empty());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"prepareRequestFilters Missing state machine configuration."}));
}

TEST_F(KyvStateMachineBlinkAvoidanceTest, PrepareRequestFilters_AsksAWindowBeforeAndOneAfterNow) {
    // Holds the time at 20'000 ms, without which the exact window limits below could not be
    // compared.
    test::ScopedManualClock clock(ms2ns(20'000));
    const auto sm = make();
    ASSERT_EQ(sm->prepareStateMachine(), 0);
    // Both windows are requests of one filter. Processing accepts exactly one filter, so a second
    // window must not become a second filter.
    ASSERT_EQ(sm->getRequestFilters().size(), 1u);
    const auto filter = sm->getRequestFilters().front();
    EXPECT_EQ(filter->getFilterId(), static_cast<uint32_t>(KYV_FILTER_BLINK_AVOIDANCE));
    struct Case {
        uint32_t id;
        int32_t frames;
        int64_t lowerMs;
        int64_t upperMs;
    };
    // With now at 20'000 ms, request 0 covers now - 400 to now - 100, which is 19'600 to 19'900,
    // and request 1 covers now + 100 to now + 400, which is 20'100 to 20'400. Each window is 300
    // ms long, and the 200 ms around the moment itself belong to neither.
    for (const Case& c : {Case{0, 2, 19'600, 19'900}, Case{1, 3, 20'100, 20'400}}) {
        const sp<Kyv_request_t> request = filter->getRequest(c.id);
        ASSERT_NE(request, nullptr) << c.id;
        EXPECT_TRUE(request->valid && request->descendingSearch) << c.id;
        EXPECT_FALSE(request->postFramesRequired || request->afFocused || request->aeConverged) << c.id;
        EXPECT_EQ(request->numFrame, c.frames) << c.id;
        EXPECT_EQ(request->cameraId, test::kKeyStream);
        EXPECT_EQ(request->frameType, 2);
        EXPECT_EQ(request->timeLower, ms2ns(c.lowerMs)) << c.id;
        EXPECT_EQ(request->timeUpper, ms2ns(c.upperMs)) << c.id;
    }
}

TEST_F(KyvStateMachineBlinkAvoidanceTest, ProcessRequestFilters_CountsCleanFramesOfBothWindows) {
    struct Case {
        const char* name;
        std::vector<int64_t> pre;
        std::vector<int64_t> post;
        bool dirtyFirst;
        int32_t status;
        size_t candidates;
    };
    // The count needed is 5. The first row has 2 + 3 frames and passes. The second has 2 + 2 and
    // fails with 16. The third has 5 collected, but one is dirty and drops out, so it fails with
    // the same 4 as the second.
    const Case cases[] = {
            {"five", {9'700, 9'800}, {10'200, 10'300, 10'400}, false, 0, 5},
            {"four", {9'700, 9'800}, {10'200, 10'300}, false, 16, 4},
            {"five with one dirty", {9'700, 9'800}, {10'200, 10'300, 10'400}, true, 16, 4},
    };
    for (const Case& c : cases) {
        const auto sm = make();
        ASSERT_EQ(sm->prepareStateMachine(), 0) << c.name;
        auto pre = framesAt(c.pre);
        // Marked for instance 3, the number make() gives the state machine, and before the frame
        // is collected.
        if (c.dirtyFirst) pre.front()->getFullFrame(test::kKeyStream)->setDirty(true, 3);
        collect(sm, 0, pre);
        collect(sm, 1, framesAt(c.post));
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBlinkAvoidance");

        EXPECT_EQ(sm->processRequestFilters(), c.status) << c.name;

        // On a wrong count the clean frames stay in the candidate list: 4 remain although the
        // status is 16. The status, not an empty list, is the sign of failure here.
        EXPECT_EQ(sm->getCandidateFrames().size(), c.candidates) << c.name;
        if (c.status != 0) {
            EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                              "checkRequiredFrames: mCandidateFrames not equal to 5 for Blink "
                                              "Avoidance: 4"}))
                    << c.name;
        }
    }
}

TEST_F(KyvStateMachineBlinkAvoidanceTest, ProcessRequestFilters_WhenFiltersOrRequestsAreWrong_ReportsEach) {
    {
        // Never prepared, so there is no filter at all and the count in the message is 0.
        const auto sm = make();
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBlinkAvoidance");
        EXPECT_EQ(sm->processRequestFilters(), 8);
        EXPECT_EQ(log.messages(), (std::vector<std::string>{"processRequestFilters Invalid number of requests 0"}));
    }
    {
        // A best-effort retry that found nothing still needs pre + post frames.
        const auto sm = make();
        ASSERT_EQ(sm->prepareStateMachine(), 0);
        // Swaps in the best-effort filter, but the rule on the count stays: with nothing collected
        // the check for 5 frames still answers 16.
        sm->prepareBestEffortRequestFilters();
        EXPECT_EQ(sm->processRequestFilters(), 16);
        // All five frames go to the single best-effort request, whatever window they would have
        // belonged to. The same filter can be processed again after a failure, and this time 5 of
        // 5 gives 0.
        collect(sm, KYV_FILTER_BEST_EFFORT, framesAt({10'100, 10'200, 10'300, 10'400, 10'500}));
        EXPECT_EQ(sm->processRequestFilters(), 0);
    }
}

}  // namespace
}  // namespace kyv
