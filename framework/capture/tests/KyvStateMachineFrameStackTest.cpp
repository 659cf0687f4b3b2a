// Tests of the frame-stack state machines (low-light frame stack, display flash) and of the ZodArize state machine.
#include "KyvStateMachineDisplayFlash.h"
#include "KyvStateMachineLowLightFrameStack.h"
#include "KyvStateMachineZodArize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KyvAlgParametersBase.h"
#include "KyvDebugGlobals.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvRequestFilterBase.h"
#include "KyvScopedDebugMask.h"
#include "KyvSequence.h"
#include "KyvStateMachineFactory.h"
#include "KyvStateMachineTestSupport.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

// Runs three capture state machines through their whole filter handling: construction from
// configuration, installing a request filter, choosing candidates from its frames, and retrying.
// Tests put frames straight into request 0 of a filter and then call processRequestFilters, which
// fills the candidate list. The two frame-stack machines share one parameterised test because
// their choice follows the same rules. ZodArize adds an exact frame count and a sharpness test.
// Configuration values must be set before a state machine is made, since the constructor reads
// some of them.
constexpr int64_t kStackTouchUp = 30'000'000'000;

using TestLowLight = test::OpenStateMachine<KyvStateMachineLowLightFrameStack>;
using TestDisplayFlash = test::OpenStateMachine<KyvStateMachineDisplayFlash>;
using TestZodArize = test::OpenStateMachine<KyvStateMachineZodArize>;
using test::algorithmList;

// Everything but the timestamp is left at the test look's defaults, for tests where only the
// identity and number of the frames matter.
sp<KyvFrameData_t> stackFrame(int64_t ts) {
    test::FrameLook look;
    look.timestamp = ts;
    return test::makeLookFrame(look);
}

// A frame focused at distance (diopters; negative: no distance) whose 4 x 4
// region sharpness is border everywhere but the centre (centre there); no
// statistics record when regions is 0.
sp<KyvFrameData_t> focusFrame(int64_t ts, float distance, float border, size_t regions = 16, float centre = 50.0f) {
    sp<KyvFrameData_t> frame = stackFrame(ts);
    // Leaving the tag out for a negative distance gives a result without a focus distance, which
    // the flat-scene test has to refuse.
    if (distance >= 0.0f) frame->getCaptureResult(test::kKeyStream)->update<float>(ANDROID_LENS_FOCUS_DISTANCE, {distance});
    if (regions > 0) {
        frame->mAnalysisData = sp<Kyv_Analysis_t>::make();
        Kyv_frameStats_t stats;
        stats.regionSobel.resize(regions);
        for (size_t i = 0; i < regions; ++i) {
            // Row by row in a 4 x 4 grid, rows 1 and 2 with columns 1 and 2 are 1 * 4 + 1 = 5, 6,
            // 9 and 10. The remaining twelve form the border.
            const bool central = i == 5 || i == 6 || i == 9 || i == 10;
            // The centre's default of 50 lies far above the thresholds used here. A scene can
            // therefore be refused as flat only if the border is judged by itself.
            stats.regionSobel[i].mean = central ? centre : border;
        }
        frame->mAnalysisData->setFrameStats(stats);
    }
    return frame;
}

// The count asked for and the frames held are set separately, so a request can hold fewer or more
// frames than it wants.
sp<Kyv_request_t> stackRequest(uint32_t id, int32_t numFrame, const std::vector<sp<KyvFrameData_t>>& frames) {
    auto request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = id;
    request->cameraId = test::kKeyStream;
    request->numFrame = numFrame;
    request->frames = frames;
    return request;
}

// Timestamps run on by one: framesFrom(1000, 3) gives 1000, 1001 and 1002, so the first frame can
// be recognised in a log line.
std::vector<sp<KyvFrameData_t>> framesFrom(int64_t first, size_t count) {
    std::vector<sp<KyvFrameData_t>> frames;
    for (size_t i = 0; i < count; ++i) frames.push_back(stackFrame(first + static_cast<int64_t>(i)));
    return frames;
}

// Adds one job with a fixed touch-up time to the configured fixture. The retry tests compute their
// time windows from that value.
class KyvStateMachineFrameStackTest : public test::ConfiguredJobTest {
protected:
    sp<KyvSequence> mSequence = makeJob(0xA0000, kStackTouchUp);
};

// The feature, not the algorithm, selects the class: algorithm 2 alone builds a display flash
// machine, and together with 5 a low-light one. Algorithm 24 is enough for low light too. The type
// reported must be the number of the feature asked for.
TEST_F(KyvStateMachineFrameStackTest, ConstructStateMachine_WhenTheirAlgorithmsAreListed_BuildsTheFeatures) {
    struct Case {
        Kyv_capture_features_e feature;
        std::vector<int32_t> algorithms;
        const char* name;
    } cases[] = {{KYV_CAPTURE_LOW_LIGHT_STACK, {2, 5}, "Low_Light_Frame_Stack_State_Machine"},
                 {KYV_CAPTURE_LOW_LIGHT_STACK, {24}, "Low_Light_Frame_Stack_State_Machine"},
                 {KYV_CAPTURE_DISPLAY_FLASH, {2}, "DisplayFlash_State_Machine"},
                 {KYV_CAPTURE_ZODARIZE, {13, 12}, "ZodArize State Machine"}};
    for (const Case& c : cases) {
        Kyv_state_machine_def_t def;
        def.feature = c.feature;
        def.algParams = algorithmList(c.algorithms);
        const sp<KyvStateMachineBase> sm = kyvConstructStateMachine(def, 1, mSequence.get());
        // Stops the test here, since the checks that follow go through the pointer.
        ASSERT_NE(sm, nullptr) << c.name;
        EXPECT_EQ(sm->getName(), c.name);
        EXPECT_EQ(sm->getType(), static_cast<int32_t>(c.feature));
        EXPECT_EQ(sm->core().getVersion(), "00.00.000");
    }
}

// Each feature gets its own retry count, 3, 4 and 5, so a state machine that reads another
// feature's configuration gives a wrong number.
TEST_F(KyvStateMachineFrameStackTest, Construction_TakesRetriesAndTargetOfItsSubConfiguration) {
    smConfig().lowLightFrameStackConfig.filterRetries = 3;
    smConfig().lowLightFrameStackConfig.bgProcessTarget = KYV_BG_PROCESS_BG_THREAD;
    smConfig().displayFlashConfig.filterRetries = 4;
    smConfig().displayFlashConfig.bgProcessTarget = KYV_BG_PROCESS_BG_SERVICE;
    smConfig().zodArizeConfig.filterRetries = 5;
    smConfig().zodArizeConfig.bgProcessTarget = KYV_BG_PROCESS_BG_THREAD;
    const auto stack = sp<TestLowLight>::make(1, mSequence.get(), algorithmList({2}));
    const auto flash = sp<TestDisplayFlash>::make(2, mSequence.get(), algorithmList({2}));
    const auto zod = sp<TestZodArize>::make(3, mSequence.get(), algorithmList({13}));
    EXPECT_EQ(stack->getBestEffortRetries(), 3);
    EXPECT_EQ(stack->getBgProcessTarget(), KYV_BG_PROCESS_BG_THREAD);
    EXPECT_EQ(flash->getBestEffortRetries(), 4);
    EXPECT_EQ(flash->getBgProcessTarget(), KYV_BG_PROCESS_BG_SERVICE);
    EXPECT_EQ(zod->getBestEffortRetries(), 5);
    EXPECT_EQ(zod->getBgProcessTarget(), KYV_BG_PROCESS_BG_THREAD);
}

// Without a sequence (so without the engine's configuration) the ZodArize
// state machine is still made, with no retry allowed.
TEST_F(KyvStateMachineFrameStackTest, ZodArizeConstruction_WhenEngineConfigurationMissing_AllowsNoRetry) {
    // Without a sequence there is no way to the configuration, so the retry count falls back to 0
    // and construction must still succeed.
    const auto alone = sp<TestZodArize>::make(1, nullptr, algorithmList({13}));
    EXPECT_EQ(alone->getBestEffortRetries(), 0);
    // The second way to have no configuration: the sequence exists, but the manager behind it no
    // longer offers one. It is dropped only now, after the first case.
    mManager.dropConfig();
    const auto unconfigured = sp<TestZodArize>::make(2, mSequence.get(), algorithmList({13}));
    EXPECT_EQ(unconfigured->getBestEffortRetries(), 0);
}

// The filter must carry the feature's own id, since processRequestFilters later refuses a filter
// with another one. It must also hold request 0, the request from which the candidates are chosen.
TEST_F(KyvStateMachineFrameStackTest, PrepareRequestFilters_InstallsTheFeaturesFilterWithRequestZero) {
    const auto stack = sp<TestLowLight>::make(1, mSequence.get(), algorithmList({2}));
    stack->prepareRequestFilters();
    ASSERT_EQ(stack->getRequestFilters().size(), 1u);
    EXPECT_EQ(stack->getFilterId(), KYV_FILTER_LOW_LIGHT_FRAME_STACK);
    EXPECT_NE(stack->getRequestFilters().front()->getRequest(0), nullptr);
    // Display flash is off in the product: its filter is installed all the same.
    const auto flash = sp<TestDisplayFlash>::make(2, mSequence.get(), algorithmList({2}));
    flash->prepareRequestFilters();
    ASSERT_EQ(flash->getRequestFilters().size(), 1u);
    EXPECT_EQ(flash->getFilterId(), KYV_FILTER_DISPLAY_FLASH);
    // Without a sequence nothing is installed.
    const auto alone = sp<TestLowLight>::make(3, nullptr, algorithmList({2}));
    // Collects from here on, so that the error counted below can come only from the machine
    // without a sequence.
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineLowLightFrameStack");
    alone->prepareRequestFilters();
    EXPECT_TRUE(alone->getRequestFilters().empty());
    EXPECT_EQ(log.count("KyvStateMachineLowLightFrameStack: prepareRequestFilters missing engine"), 1u);
}

// One message serves both an empty request and one with too few usable frames.
constexpr const char* kTooFewFrames = "processRequestFilters: No frames found in request filter or not enough frames";

// One request as the frame-stack machines may find it, together with the number of candidates and
// the error line that must result.
struct StackCase {
    const char* name;
    int32_t asked;        // request 0's frame count
    size_t frames;        // frames it holds
    bool dirtyFirst;
    // A value other than 0 installs the filter under a foreign id, which is how the refusal of a
    // wrong filter is reached.
    uint32_t filterId;    // 0: the feature's own
    size_t candidates;
    // The word "wrong" is a marker rather than a message: it stands for the wrong-filter line,
    // which differs between the two features, followed by the line for too few frames.
    const char* error;    // the line logged, "" for none
};

// Holds the common course of both frame-stack tests. The features differ only in their class,
// filter id, log tag and wrong-filter text, which the tests pass to run.
class FrameStackProcessTest : public KyvStateMachineFrameStackTest, public ::testing::WithParamInterface<StackCase> {
protected:
    template <typename Sm>
    void run(const sp<Sm>& sm, uint32_t ownFilter, const char* tag, const char* wrongFilter) {
        const StackCase& c = GetParam();
        const auto frames = framesFrom(1000, c.frames);
        if (c.dirtyFirst && !frames.empty()) {
            // The mark is set for this machine's instance, since a frame marked for another
            // instance would still count as unused.
            frames.front()->getFullFrame(test::kKeyStream)->setDirty(true, sm->getInstanceIdentifier()->getInstance());
        }
        const uint32_t filterId = c.filterId != 0 ? c.filterId : ownFilter;
        installFilter(sm, filterId, {stackRequest(0, c.asked, frames)});
        // The line about a skipped frame is a detail line, so its debug bit has to be set for it
        // to be collected.
        test::ScopedDebugMask detail(KYV_LOGDD_STATE_MACHINE);
        // Collects every tag on purpose. That lets the test see whether a skip line is written a
        // second time under some other tag.
        test::LogCollector all;
        // The status is KYV_OK even when nothing can be used; the empty candidate list and the
        // error line tell the difference.
        EXPECT_EQ(sm->processRequestFilters(), KYV_OK);
        EXPECT_EQ(sm->getCandidateFrames().size(), c.candidates);
        // A frame this capture used already is left out with a detail line
        // under the feature's own tag.
        EXPECT_EQ(all.countContaining(std::string(tag) + ": processRequestFilters: Skip Frame - dirty ts=1000,"),
                  c.dirtyFirst ? 1u : 0u);
        // Together with the count above this shows that the one skip line is the feature's own.
        EXPECT_EQ(all.countContaining("Skip Frame"), c.dirtyFirst ? 1u : 0u);
        std::vector<std::string> errors;
        // Keeps the order of the messages but only the errors under the feature's tag, so the
        // detail lines switched on above don't disturb the comparison.
        for (const auto& entry : all.entries()) {
            if (entry.priority >= ANDROID_LOG_ERROR && entry.tag == tag) errors.push_back(entry.message);
        }
        // Made a string so that the comparisons below look at the text and not at addresses.
        const std::string error = c.error;
        if (error.empty()) {
            EXPECT_TRUE(errors.empty());
        } else if (error == "wrong") {
            // Nothing is selected after the wrong filter.
            EXPECT_EQ(errors, (std::vector<std::string>{wrongFilter, kTooFewFrames}));
        } else {
            EXPECT_EQ(errors, (std::vector<std::string>{error}));
        }
    }
};

TEST_P(FrameStackProcessTest, ProcessRequestFilters_LowLight_SelectsEveryUsableFrameOfRequestZero) {
    // Low light names the id of the refused filter in its message, here 8 for the best-effort
    // filter that the last case installs.
    run(sp<TestLowLight>::make(1, mSequence.get(), algorithmList({2})), KYV_FILTER_LOW_LIGHT_FRAME_STACK,
        "KyvStateMachineLowLightFrameStack", "processRequestFilters: It is not the required filter, requestFilterId=8");
}

TEST_P(FrameStackProcessTest, ProcessRequestFilters_DisplayFlash_SelectsEveryUsableFrameOfRequestZero) {
    // The same cases as for low light, but the wrong-filter message of display flash carries no
    // id.
    run(sp<TestDisplayFlash>::make(1, mSequence.get(), algorithmList({2})), KYV_FILTER_DISPLAY_FLASH,
        "KyvStateMachineDisplayFlash", "processRequestFilters: It is not the required filter");
}

constexpr const char* kTooFew = kTooFewFrames;

// Usable frames must reach the count asked for, and then all of them are taken: 7 held for 6 asked
// gives 7 candidates. With 6 held and one dirty, 5 remain, which is below 6, so none is taken.
// Asking for 0 still needs one frame, so an empty request is an error. The names become part of
// the test names and must therefore be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(
        Frames, FrameStackProcessTest,
        ::testing::Values(StackCase{"TooFew", 6, 5, false, 0, 0, kTooFew},
                          StackCase{"MoreThanAsked", 6, 7, false, 0, 7, ""},
                          StackCase{"ExactlyAsked", 6, 6, false, 0, 6, ""},
                          StackCase{"DirtyFrameSkipped", 6, 6, true, 0, 0, kTooFew},
                          StackCase{"ZeroAskedOneFrame", 0, 1, false, 0, 1, ""},
                          StackCase{"ZeroAskedNoFrame", 0, 0, false, 0, 0, kTooFew},
                          StackCase{"AfterBestEffortRetry", 1, 3, false, KYV_FILTER_BEST_EFFORT, 0, "wrong"}),
        [](const ::testing::TestParamInfo<StackCase>& info) { return std::string(info.param.name); });

// The two kinds differ in how many filters they accept. Both answer KYV_OBJECT_MISSING without a
// filter; with two, the frame stack still does, while ZodArize goes on and answers KYV_OK.
TEST_F(KyvStateMachineFrameStackTest, ProcessRequestFilters_WhenFilterCountIsNotOne_Answers8) {
    const auto stack = sp<TestLowLight>::make(1, mSequence.get(), algorithmList({2}));
    EXPECT_EQ(stack->processRequestFilters(), KYV_OBJECT_MISSING);
    const auto zod = sp<TestZodArize>::make(2, mSequence.get(), algorithmList({13}));
    EXPECT_EQ(zod->processRequestFilters(), KYV_OBJECT_MISSING);
    // Two filters: refused by the frame stack, accepted by ZodArize.
    installFilter(stack, KYV_FILTER_LOW_LIGHT_FRAME_STACK, {stackRequest(0, 1, framesFrom(1, 1))});
    installFilter(stack, KYV_FILTER_LOW_LIGHT_FRAME_STACK, {stackRequest(0, 1, framesFrom(2, 1))});
    EXPECT_EQ(stack->processRequestFilters(), KYV_OBJECT_MISSING);
    // Installed without requests, since the test is about the number of filters and not about
    // their frames.
    installFilter(zod, KYV_FILTER_ZODARIZE, {});
    installFilter(zod, KYV_FILTER_ZODARIZE, {});
    EXPECT_EQ(zod->processRequestFilters(), KYV_OK);
}

TEST_F(KyvStateMachineFrameStackTest, SetSlaveSm_WhenReuseEnabled_SlaveTakesEveryFrameFromTheMaster) {
    for (bool reuse : {true, false}) {
        // Set before both machines are made, and changed for the second round, where new ones are
        // made.
        smConfig().lowLightFrameStackConfig.reuseFrameEnabled = reuse;
        const auto master = sp<TestLowLight>::make(1, mSequence.get(), algorithmList({2}));
        const auto slave = sp<TestLowLight>::make(2, mSequence.get(), algorithmList({2}));
        master->setSlaveSm(slave);
        // A slave that reuses frames stops collecting on its own and depends on what the master
        // passes on.
        EXPECT_EQ(slave->core().activeFrameCollection.load(), !reuse);
        // A frame of any request reaches a reusing slave's open requests.
        installFilter(slave, KYV_FILTER_LOW_LIGHT_FRAME_STACK, {stackRequest(0, 2, {})});
        // The event names request 3 while the slave's filter has just request 0. With reuse on the
        // frame arrives there anyway, and with reuse off nothing is passed on.
        master->frameAddedEvent(stackFrame(100), 3);
        EXPECT_EQ(slave->getRequestFilters().front()->getRequest(0)->frames.size(), reuse ? 1u : 0u);
    }
}

// The pair starts at 0 and 0, and then follows the latest setter.
TEST_F(KyvStateMachineFrameStackTest, FrameStackingParams_WhenPostIndexesSet_TheFinalRequestTakesThem) {
    const auto stack = sp<TestLowLight>::make(1, mSequence.get(), algorithmList({2}));
    EXPECT_EQ(stack->getPostProcessingIndices(), std::make_pair(uint8_t{0}, uint8_t{0}));
    // The third and fourth values, 1 and 3, are the post-processing pair; the second is the row
    // index and the last the lux value.
    stack->setFrameStackingParams({0, 2, 1, 3, 25.0f});
    EXPECT_EQ(stack->getPostProcessingIndices(), std::make_pair(uint8_t{1}, uint8_t{3}));
    // A single index fills both halves of the pair. The row index and lux set before must survive
    // it, as the checks below show.
    stack->setPostIndexes(4);
    EXPECT_EQ(stack->getPostProcessingIndices(), std::make_pair(uint8_t{4}, uint8_t{4}));
    const Kyv_dynamicRowSelection_t params = stack->getFrameStackingParams();
    EXPECT_EQ(params.rowIndex, 2);
    EXPECT_EQ(params.lux, 25.0f);
}

// ---- ZodArize.

struct FlatCase {
    const char* name;
    // The three lists run in parallel, one entry per frame, and must have the same length, because
    // the test indexes them together.
    std::vector<float> distances;    // one frame each
    std::vector<float> borders;      // border sharpness per frame
    std::vector<size_t> regions;     // region count per frame (0: no statistics)
    // The border sharpness must lie above this value; being equal is not enough.
    float threshold;
    bool accepted;
};

class ZodArizeFlatSceneTest : public KyvStateMachineFrameStackTest, public ::testing::WithParamInterface<FlatCase> {};

TEST_P(ZodArizeFlatSceneTest, FrameSelection_WhenBracketComplete_RefusesAFlatScene) {
    const FlatCase& c = GetParam();
    // Matches the number of frames given, so the count check passes and the sharpness alone
    // decides the result.
    smConfig().zodArizeConfig.framesRequired = static_cast<int32_t>(c.distances.size());
    smConfig().zodArizeConfig.flatSceneThreshold = c.threshold;
    const auto zod = sp<TestZodArize>::make(1, mSequence.get(), algorithmList({13}));
    std::vector<sp<KyvFrameData_t>> frames;
    for (size_t i = 0; i < c.distances.size(); ++i) {
        frames.push_back(focusFrame(1000 + static_cast<int64_t>(i), c.distances[i], c.borders[i], c.regions[i]));
    }
    installFilter(zod, KYV_FILTER_ZODARIZE, {stackRequest(0, static_cast<int32_t>(frames.size()), frames)});
    // Asked directly first, then through processRequestFilters, so that the check and its use in
    // the selection must agree.
    EXPECT_EQ(zod->frameSharpnessCheck(frames), c.accepted);
    // Created after the direct call, so only the refusal logged by the selection is counted.
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineZodArize");
    EXPECT_EQ(zod->processRequestFilters(), KYV_OK);
    EXPECT_EQ(zod->getCandidateFrames().size(), c.accepted ? frames.size() : 0u);
    // A refused scene leaves no candidates and exactly one error line, while the status above
    // stays KYV_OK.
    EXPECT_EQ(log.count("KyvStateMachineZodArize: frameSelection: no good sharpness candidate frames"),
              c.accepted ? 0u : 1u);
    // Accepted frames are marked dirty for this instance.
    const int32_t instance = zod->getInstanceIdentifier()->getInstance();
    // The counterpart holds as well: frames of a refused bracket stay unmarked and can be used
    // again.
    EXPECT_EQ(frames.front()->isDirty(instance), c.accepted);
}

// The full 4 x 4 grid for each of five frames, for the cases that are not about the region count.
const std::vector<size_t> kFive{16, 16, 16, 16, 16};

// Of the last two frames, the one focused farther away decides. Diopters are the inverse of
// metres, so 1.5 (about 0.67 m) is farther than 2.0 (0.5 m). In LastIsFartherAndFlat its border of
// 0.5 stays below 1.0, and the 9s of the other frames don't help. At equal distances the second to
// last decides, since its border is 2 and the last one's is 0. A frame without exactly 16 regions
// refuses the scene even if it isn't the deciding one.
INSTANTIATE_TEST_SUITE_P(
        FlatScenes, ZodArizeFlatSceneTest,
        ::testing::Values(
                // The last two focus at 2.0 and 1.5 diopters: the last (farther) frame decides.
                FlatCase{"LastIsFarther", {10, 5, 3, 2.0f, 1.5f}, {0, 0, 0, 0, 2.0f}, kFive, 1.0f, true},
                FlatCase{"LastIsFartherAndFlat", {10, 5, 3, 2.0f, 1.5f}, {9, 9, 9, 9, 0.5f}, kFive, 1.0f, false},
                FlatCase{"SecondToLastIsFarther", {10, 5, 3, 1.5f, 2.0f}, {0, 0, 0, 2.0f, 0}, kFive, 1.0f, true},
                FlatCase{"EqualDistances", {10, 5, 3, 2.0f, 2.0f}, {0, 0, 0, 2.0f, 0}, kFive, 1.0f, true},
                FlatCase{"EqualToThreshold", {10, 5, 3, 2.0f, 1.5f}, {9, 9, 9, 9, 1.0f}, kFive, 1.0f, false},
                FlatCase{"OneWithoutStatistics", {10, 5, 3, 2.0f, 1.5f}, {9, 9, 9, 9, 9}, {16, 0, 16, 16, 16}, 1.0f,
                         false},
                FlatCase{"FifteenRegions", {10, 5, 3, 2.0f, 1.5f}, {9, 9, 9, 9, 9}, {16, 16, 15, 16, 16}, 1.0f, false},
                FlatCase{"SeventeenRegions", {10, 5}, {9, 9}, {16, 17}, 1.0f, false},
                FlatCase{"NoFocusDistance", {10, -1.0f}, {9, 9}, {16, 16}, 1.0f, false},
                FlatCase{"SingleFrame", {0.5f}, {2.0f}, {16}, 1.0f, true}),
        [](const ::testing::TestParamInfo<FlatCase>& info) { return std::string(info.param.name); });

// The count must match exactly: with 4 required, 3 and 5 are both refused, unlike the frame
// stacks, which accept a surplus. An empty request is reported earlier, with a message of its own.
TEST_F(KyvStateMachineFrameStackTest, ZodArizeProcessRequestFilters_WhenNothingOrTheWrongCountArrived_LeavesNoCandidate) {
    smConfig().zodArizeConfig.framesRequired = 4;
    // With a threshold of 0 and the border sharpness of 5 used below, the frames would pass the
    // sharpness test, so the refusal can come only from their number.
    smConfig().zodArizeConfig.flatSceneThreshold = 0.0f;
    struct Case {
        const char* name;
        size_t frames;
        const char* error;
    } cases[] = {{"none", 0, "KyvStateMachineZodArize: processRequestFilters: No frames found in request filter"},
                 {"three", 3, "KyvStateMachineZodArize: frameSelection: NOT enough frames to perform ZodArize: 3"},
                 {"five", 5, "KyvStateMachineZodArize: frameSelection: NOT enough frames to perform ZodArize: 5"}};
    for (const Case& c : cases) {
        const auto zod = sp<TestZodArize>::make(1, mSequence.get(), algorithmList({13}));
        std::vector<sp<KyvFrameData_t>> frames;
        for (size_t i = 0; i < c.frames; ++i) frames.push_back(focusFrame(static_cast<int64_t>(i + 1), 1.0f, 5.0f));
        installFilter(zod, KYV_FILTER_ZODARIZE, {stackRequest(0, 4, frames)});
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineZodArize");
        EXPECT_EQ(zod->processRequestFilters(), KYV_OK) << c.name;
        EXPECT_TRUE(zod->getCandidateFrames().empty()) << c.name;
        EXPECT_EQ(log.count(c.error), 1u) << c.name;
    }
}

TEST_F(KyvStateMachineFrameStackTest, ZodArizeProcessRequestFilters_WhenAFrameWasUsed_NamesItsOwnStepForTheSkip) {
    smConfig().zodArizeConfig.framesRequired = 2;
    smConfig().zodArizeConfig.flatSceneThreshold = 0.0f;
    const auto zod = sp<TestZodArize>::make(1, mSequence.get(), algorithmList({13}));
    const std::vector<sp<KyvFrameData_t>> frames{focusFrame(7, 1.0f, 5.0f), focusFrame(8, 1.0f, 5.0f)};
    // Marks the frame at 7 as used by this very machine, which leaves a single usable frame for a
    // bracket of two.
    frames.front()->getFullFrame(test::kKeyStream)->setDirty(true, zod->getInstanceIdentifier()->getInstance());
    installFilter(zod, KYV_FILTER_ZODARIZE, {stackRequest(0, 2, frames)});
    // The exact line is expected, including the frame's id, which is read from the frame because
    // the test doesn't set it.
    const std::string skipped = "KyvStateMachineZodArize: processRequestFilters: Skip Frame - dirty ts=7, frameId=" +
                                std::to_string(frames.front()->mFrameId.load()) + " SM(ZodArize State Machine) cam(" +
                                test::kKeyStream + ")";
    // The same filter is processed twice. That works because a refused bracket isn't marked dirty,
    // so the frame at 8 is still usable in the second round.
    for (const uint32_t mask : {0u, KYV_LOGDD_STATE_MACHINE}) {
        test::ScopedDebugMask debug(mask);
        test::LogCollector log(ANDROID_LOG_DEBUG);
        EXPECT_EQ(zod->processRequestFilters(), KYV_OK);
        // The skip is reported only while the state machine's detail bit is set, but the frame is
        // left out either way.
        EXPECT_EQ(log.count(skipped), mask != 0 ? 1u : 0u) << mask;
        // The skip must be logged under the step that the feature runs, not under the name of
        // another one.
        EXPECT_EQ(log.countContaining("preprocessFrames"), 0u) << mask;
        // One frame left: not the bracket's count.
        EXPECT_TRUE(zod->getCandidateFrames().empty()) << mask;
    }
}

TEST_F(KyvStateMachineFrameStackTest, ZodArizeRetry_WhenModeOn_RearmsTheBracketAfterTheTouchUp) {
    // The mode selects the kind of retry, so it is set before the retry is prepared. The next test
    // takes the other branch.
    mManager.config()->setZodArizeMode(KYV_MODE_ON);
    const auto zod = sp<TestZodArize>::make(1, mSequence.get(), algorithmList({13}));
    // Two of the four frames have arrived, so the retry starts from a bracket that is partly
    // filled.
    installFilter(zod, KYV_FILTER_ZODARIZE, {stackRequest(0, 4, framesFrom(1, 2))});
    zod->prepareBestEffortRequestFilters();
    ASSERT_EQ(zod->getRequestFilters().size(), 1u);
    EXPECT_EQ(zod->getFilterId(), KYV_FILTER_ZODARIZE);
    const sp<Kyv_request_t> request = zod->getRequestFilters().front()->getRequest(0);
    EXPECT_EQ(request->timeLower, kStackTouchUp);
    // The window opens at the touch-up and ends 2'000'000'000 later, that is from 30'000'000'000
    // to 32'000'000'000.
    EXPECT_EQ(request->timeUpper, kStackTouchUp + 2'000'000'000);
    // The frames of the first try are gone, so the new bracket can't mix old and new ones.
    EXPECT_TRUE(request->frames.empty());
    EXPECT_EQ(zod->core().getBestEffortAttempts(), 1);
    // Without a filter nothing is counted.
    const auto bare = sp<TestZodArize>::make(2, mSequence.get(), algorithmList({13}));
    // Calls the branch for the switched-on mode directly. With no bracket to rearm, no attempt may
    // be used up.
    bare->prepareBestEffortRequestFiltersZodArizeOn();
    EXPECT_EQ(bare->core().getBestEffortAttempts(), 0);
}

// In automatic mode the retry gives up the bracket: the ZodArize filter is replaced, not joined,
// by a best-effort one. Its window runs from 30'000'000'000 to 35'000'000'000 and asks for 5
// frames.
TEST_F(KyvStateMachineFrameStackTest, ZodArizeRetry_WhenModeAuto_ReplacesTheBracketByFiveStreamedFrames) {
    mManager.config()->setZodArizeMode(KYV_MODE_AUTO);
    const auto zod = sp<TestZodArize>::make(1, mSequence.get(), algorithmList({13}));
    installFilter(zod, KYV_FILTER_ZODARIZE, {stackRequest(0, 4, {})});
    zod->prepareBestEffortRequestFilters();
    ASSERT_EQ(zod->getRequestFilters().size(), 1u);
    EXPECT_EQ(zod->getFilterId(), KYV_FILTER_BEST_EFFORT);
    const sp<Kyv_request_t> request = zod->getRequestFilters().front()->getRequests().front();
    EXPECT_EQ(request->timeLower, kStackTouchUp);
    EXPECT_EQ(request->timeUpper, kStackTouchUp + 5'000'000'000);
    EXPECT_EQ(request->numFrame, 5);
    EXPECT_EQ(zod->core().getBestEffortAttempts(), 1);
    // Its frames go to the base's choice of one frame: no flat-scene test.
    zod->getRequestFilters().front()->getRequests().front()->frames = {test::settledFrame(kStackTouchUp + 10, 3.0f)};
    // The machine must accept the best-effort filter it installed itself. One frame is enough for
    // a candidate here, although the request asks for five.
    EXPECT_EQ(zod->processRequestFilters(), KYV_OK);
    EXPECT_EQ(zod->getCandidateFrames().size(), 1u);
}

}  // namespace
}  // namespace kyv
