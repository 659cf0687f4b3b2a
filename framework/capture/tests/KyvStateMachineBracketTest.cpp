// Tests of the HDR and super-night state machines: construction, the algorithm list, frame checks and selection, retries, failure text, frame reuse.
#include "KyvStateMachineHDR.h"
#include "KyvStateMachineSuperNight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KyvAlgParametersBase.h"
#include "KyvDebugGlobals.h"
#include "KyvFrameHist.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterBase.h"
#include "KyvScopedDebugMask.h"
#include "KyvSequence.h"
#include "KyvStateMachineFactory.h"
#include "KyvStateMachineTestSupport.h"
#include "KyvStatus.h"
#include "KyvTestMakernotes.h"
#include "KyvVendorData.h"
#include "Kyv_ImageRefiner_config_t.h"
#include "Kyv_Watermark_config_t.h"

namespace kyv {
namespace {

using test::FrameLook;
using test::makeLookFrame;

// Touch-up at 20 s in nanoseconds. It is later than the frame times used in most cases, so a
// window that starts at touch-up cannot be mistaken for one that starts after a frame.
constexpr int64_t kBracketTouchUp = 20'000'000'000;

using TestHDR = test::OpenStateMachine<KyvStateMachineHDR>;
using TestSuperNight = test::OpenStateMachine<KyvStateMachineSuperNight>;
using test::algorithmList;

// A request of a bracket filter holding the given frames.
sp<Kyv_request_t> requestWith(uint32_t id, const std::vector<sp<KyvFrameData_t>>& frames, bool afFocused = true,
                              bool withoutFrames = false) {
    // The defaults describe a bracket request that insists on good focus and needs its frames. The
    // AE-restore request is made by passing false and true for the last two arguments.
    auto request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = id;
    request->cameraId = test::kKeyStream;
    // Stays 1 even when the caller hands in four or eight frames, so a test that counts candidates
    // counts the frames held and not this number.
    request->numFrame = 1;
    request->afFocused = afFocused;
    request->completeWithoutFrames = withoutFrames;
    request->frames = frames;
    return request;
}

// AF state 2 passes the focus check of a bracket request. Tests pass 1 to get a frame that is
// refused.
sp<KyvFrameData_t> frameAt(int64_t ts, int afState = 2) {
    FrameLook look;
    look.timestamp = ts;
    look.afState = afState;
    return makeLookFrame(look);
}

// The job and the configured manager come from the base fixture, which is complete before the
// member initialiser below calls makeJob(). State machines built in the tests take a raw pointer
// to this job, so the fixture has to keep it alive.
class KyvStateMachineBracketTest : public test::ConfiguredJobTest {
protected:
    sp<KyvSequence> mSequence = makeJob(0x90000, kBracketTouchUp);
};

TEST_F(KyvStateMachineBracketTest, ConstructStateMachine_WhenHdrOrSuperNightHasAlgorithms_BuildsTheirStateMachines) {
    struct Case {
        Kyv_capture_features_e feature;
        const char* name;
    } cases[] = {{KYV_CAPTURE_HDR, "Hdr State Machine"}, {KYV_CAPTURE_SUPER_NIGHT, "Super Night State Machine"}};
    // The feature alone selects the class: both rows pass the same one-entry algorithm list, and
    // the name and type still differ.
    for (const Case& c : cases) {
        Kyv_state_machine_def_t def;
        def.feature = c.feature;
        def.algParams = algorithmList({3});
        const sp<KyvStateMachineBase> sm = kyvConstructStateMachine(def, 1, mSequence.get());
        ASSERT_NE(sm, nullptr) << c.name;
        EXPECT_EQ(sm->getName(), c.name);
        EXPECT_EQ(sm->getType(), static_cast<int32_t>(c.feature));
        EXPECT_EQ(sm->core().getVersion(), "00.00.000");
    }
}

// The two sections get a different value for each setting (3 and 4 retries, restore on and off,
// thread and service), so a state machine that read the other one's section would fail on every
// line.
TEST_F(KyvStateMachineBracketTest, Construction_TakesRetriesTargetAndAeRestoreOfItsSubConfiguration) {
    smConfig().HDRConfig.filterRetries = 3;
    smConfig().HDRConfig.aeRestoreRequired = true;
    smConfig().HDRConfig.bgProcessTarget = KYV_BG_PROCESS_BG_THREAD;
    smConfig().superNightConfig.filterRetries = 4;
    smConfig().superNightConfig.aeRestoreRequired = false;
    smConfig().superNightConfig.bgProcessTarget = KYV_BG_PROCESS_BG_SERVICE;
    const auto hdr = sp<TestHDR>::make(1, mSequence.get(), algorithmList({3}));
    const auto night = sp<TestSuperNight>::make(2, mSequence.get(), algorithmList({20}));
    EXPECT_EQ(hdr->getBestEffortRetries(), 3);
    EXPECT_TRUE(hdr->isAeRestoreRequired());
    EXPECT_EQ(hdr->getBgProcessTarget(), KYV_BG_PROCESS_BG_THREAD);
    EXPECT_EQ(night->getBestEffortRetries(), 4);
    EXPECT_FALSE(night->isAeRestoreRequired());
    EXPECT_EQ(night->getBgProcessTarget(), KYV_BG_PROCESS_BG_SERVICE);
}

TEST_F(KyvStateMachineBracketTest, Construction_KeepsTheScenesOfTheJob) {
    // The shot status then tells the scene the application asked for from
    // the one the shot was taken in.
    Kyv_sequenceParams_t params;
    params.jobId = 0x90001;
    params.touchUp.touch = KYV_TOUCH_UP;
    params.touchUp.timestamp = kBracketTouchUp;
    // The original scene stays NORMAL for both jobs and only the scene type changes, so the two
    // getters cannot agree by accident.
    params.sceneModeParams.origSceneType = KYV_SCENE_NORMAL;
    params.sceneModeParams.sceneType = KYV_SCENE_HDR;
    const auto hdrJob = sp<KyvSequence>::make(&mManager, params, 0);
    // The same params object is reused for the second job. The first job still has to report the
    // HDR scene afterwards, which holds because a job keeps its own values from construction.
    params.sceneModeParams.sceneType = KYV_SCENE_SUPER_NIGHT;
    const auto nightJob = sp<KyvSequence>::make(&mManager, params, 0);
    const auto hdr = sp<TestHDR>::make(1, hdrJob.get(), algorithmList({3}));
    const auto night = sp<TestSuperNight>::make(1, nightJob.get(), algorithmList({20}));
    EXPECT_EQ(hdr->core().getOrigSceneType(), static_cast<uint32_t>(KYV_SCENE_NORMAL));
    EXPECT_EQ(hdr->core().getSceneType(), static_cast<uint32_t>(KYV_SCENE_HDR));
    EXPECT_EQ(hdr->core().getStatusMeta(), "Scene: NORMAL->HDR");
    EXPECT_EQ(night->core().getOrigSceneType(), static_cast<uint32_t>(KYV_SCENE_NORMAL));
    EXPECT_EQ(night->core().getSceneType(), static_cast<uint32_t>(KYV_SCENE_SUPER_NIGHT));
}

// The refiner's and the watermark's entries carry the records the
// configuration loader makes for them; the factory knows an entry's
// algorithm only from the adapter it makes of it.
KyvStateMachineBase::AlgParamsList superNightList(const std::vector<int32_t>& ids, bool typedRecords = true) {
    // Starts from plain records that carry only an id and then exchanges some of them. With
    // typedRecords false the plain ones are kept, which gives the test entries that no adapter can
    // be made from.
    KyvStateMachineBase::AlgParamsList list = algorithmList(ids);
    if (!typedRecords) return list;
    // Taken by reference so that assigning replaces the entry in the list itself. The id must be
    // read before the assignment. The second test then already sees the id of the record put in by
    // the first, which does no harm because the two ids differ.
    for (auto& param : list) {
        if (param->algorithmId == KYV_ALGO_IMAGE_REFINER) param = std::make_shared<Kyv_ImageRefiner_config_t>();
        if (param->algorithmId == KYV_ALGO_WATERMARK) param = std::make_shared<Kyv_Watermark_config_t>();
    }
    return list;
}

TEST_F(KyvStateMachineBracketTest, SuperNightPrepare_WhenNotInTheService_DropsRefinerAndWatermarkFromTheList) {
    // Only the service target keeps the whole list; normal and thread both drop the entries. The
    // row {21, 20, 21} shows that repeated entries are all removed, at the front as well as at the
    // end, and that the remaining ones keep their order.
    struct Case {
        Kyv_BgProcessTarget_e target;
        std::vector<int32_t> list;
        std::vector<int32_t> expected;
        bool typedRecords;
    } cases[] = {
            {KYV_BG_PROCESS_NORMAL, {20, 5, 6, 12, 19}, {20, 5, 6, 12}, true},
            {KYV_BG_PROCESS_BG_THREAD, {20, 5, 6, 12, 19}, {20, 5, 6, 12}, true},
            {KYV_BG_PROCESS_BG_SERVICE, {20, 5, 6, 12, 19}, {20, 5, 6, 12, 19}, true},
            {KYV_BG_PROCESS_NORMAL, {21, 20, 21}, {20}, true},
            // The factory makes no adapter of a record of another type: the entry stays.
            {KYV_BG_PROCESS_NORMAL, {20, 19, 21}, {20, 19, 21}, false},
    };
    // Set before construction, which is when the state machine takes its target.
    for (const Case& c : cases) {
        smConfig().superNightConfig.bgProcessTarget = c.target;
        const auto sm = sp<TestSuperNight>::make(1, mSequence.get(), superNightList(c.list, c.typedRecords));
        sm->prepareStateMachine();  // no engine here: no filter, the list is what counts
        EXPECT_EQ(sm->algorithmIds(), c.expected) << c.target;
    }
}

TEST_F(KyvStateMachineBracketTest, HdrProcessRequestFilters_WhenFramesVary_SelectsExactlyTheBracketOrFails) {
    // The bracket is exactly 3. Three good frames are selected. Four pass the processing with
    // KYV_OK but leave no candidates. Three with one out of focus or dirty leave 2, which ends in
    // KYV_FRAMES_MISSING.
    smConfig().HDRConfig.framesRequired = 3;
    struct Case {
        const char* name;
        std::vector<int> afStates;  // one frame each, AF state of its result (1 scanning = bad focus)
        bool dirtyFirst;
        int32_t status;
        size_t candidates;
        std::string failure;
    } cases[] = {
            {"three good frames", {2, 2, 2}, false, KYV_OK, 3, ""},
            {"four good frames: processing passes, selection refuses", {2, 2, 2, 2}, false, KYV_OK, 0,
             "KYV_STATE_MACHINE_HDR frameSelection: NOT enough frames to perform HDR\n"},
            {"one out of focus", {2, 1, 2}, false, KYV_FRAMES_MISSING, 0,
             "KYV_STATE_MACHINE_HDR processRequestFilters: bad focus HDR frame\n"
             "KYV_STATE_MACHINE_HDR processRequestFilters: No frames found in request filter\n"},
            {"one dirty", {2, 2, 2}, true, KYV_FRAMES_MISSING, 0,
             "KYV_STATE_MACHINE_HDR processRequestFilters: No frames found in request filter\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sm = sp<TestHDR>::make(1, mSequence.get(), algorithmList({3}));
        std::vector<sp<Kyv_request_t>> requests;
        // One request per frame, as in a real bracket, with times 1000, 1001, 1002. The first is
        // therefore the dirty one, and the log check below looks for its ts=1000.
        for (size_t i = 0; i < c.afStates.size(); ++i) {
            const auto frame = frameAt(1000 + static_cast<int64_t>(i), c.afStates[i]);
            if (i == 0 && c.dirtyFirst) {
                // Dirty only for this instance, so the mark has to be made after sm exists. Unlike
                // bad focus, a dirty frame leaves no line in the failure text, only a detail line.
                frame->getFullFrame(test::kKeyStream)->setDirty(true, sm->getInstanceIdentifier()->getInstance());
            }
            requests.push_back(requestWith(static_cast<uint32_t>(i), {frame}));
        }
        // The AE-restore request completes without frames and is not examined.
        requests.push_back(requestWith(static_cast<uint32_t>(c.afStates.size()), {frameAt(5000)}, false, true));
        installFilter(sm, KYV_FILTER_HDR, requests);
        // The line about a skipped frame is a detail line and is written only while this bit is
        // set.
        test::ScopedDebugMask detail(KYV_LOGDD_STATE_MACHINE);
        test::LogCollector log(ANDROID_LOG_DEBUG);
        // KYV_OK does not mean that frames were chosen: the row with four frames returns it with
        // an empty candidate list. Only the failure text tells the two outcomes apart.
        EXPECT_EQ(sm->processRequestFilters(), c.status);
        EXPECT_EQ(sm->getCandidateFrames().size(), c.candidates);
        // A frame already used is left out under the feature's tag.
        EXPECT_EQ(log.countContaining("KYV_STATE_MACHINE_HDR: processRequestFilters: Skip Frame - dirty ts=1000,"),
                  c.dirtyFirst ? 1u : 0u);
        // Without an engine the end of processing notes it too.
        EXPECT_EQ(sm->getFailureText(), c.failure + "KYV_STATE_MACHINE_HDR processRequestFilters: Engine is null\n");
    }
}

TEST_F(KyvStateMachineBracketTest, ProcessRequestFilters_WhenTheFilterCountIsNotOne_Answers8WithAFailureLine) {
    // Neither state machine is prepared or given a filter, so both hold zero where exactly one is
    // needed.
    const auto hdr = sp<TestHDR>::make(1, mSequence.get(), algorithmList({3}));
    const auto night = sp<TestSuperNight>::make(2, mSequence.get(), algorithmList({20}));
    EXPECT_EQ(hdr->processRequestFilters(), KYV_OBJECT_MISSING);
    EXPECT_EQ(night->processRequestFilters(), KYV_OBJECT_MISSING);
    EXPECT_EQ(hdr->getFailureText(), "KYV_STATE_MACHINE_HDR processRequestFilters: Invalid number of requests\n");
}

TEST_F(KyvStateMachineBracketTest, SuperNightProcessRequestFilters_WhenTheLastRequestRestoresAe_MergesOnlyTheBracket) {
    smConfig().superNightConfig.framesRequired = 8;
    // The bracket needs 8. {1,1,1,1,4,1} with restore is 4 + 4 = 8 with the last request left out,
    // and {1,1,1,1,4} without restore is 8 as well. {1,1,1,0,4,1} gives 3 + 4 = 7, which is
    // missing frames. The same six requests without restore give 9, refused by the selection. A
    // single request that counts as the restore leaves 0.
    struct Case {
        const char* name;
        bool aeRestore;
        std::vector<int> framesPerRequest;  // the last request is the AE restore when aeRestore
        int32_t status;
        size_t candidates;
    } cases[] = {
            {"eight bracket frames and a restore frame", true, {1, 1, 1, 1, 4, 1}, KYV_OK, 8},
            {"without restore the last request counts", false, {1, 1, 1, 1, 4}, KYV_OK, 8},
            {"seven frames", true, {1, 1, 1, 0, 4, 1}, KYV_FRAMES_MISSING, 0},
            {"nine frames: selection refuses", false, {1, 1, 1, 1, 4, 1}, KYV_OK, 0},
            {"a single request that restores AE", true, {8}, KYV_FRAMES_MISSING, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag must be in the configuration before the state machine is built, because
        // construction copies it.
        smConfig().superNightConfig.aeRestoreRequired = c.aeRestore;
        const auto sm = sp<TestSuperNight>::make(1, mSequence.get(), algorithmList({20}));
        std::vector<sp<Kyv_request_t>> requests;
        int64_t ts = 1000;
        for (size_t i = 0; i < c.framesPerRequest.size(); ++i) {
            std::vector<sp<KyvFrameData_t>> frames;
            // The time runs on across requests, so no two frames of a case share a timestamp.
            for (int n = 0; n < c.framesPerRequest[i]; ++n) frames.push_back(frameAt(ts++));
            requests.push_back(requestWith(static_cast<uint32_t>(i), frames, false));
        }
        installFilter(sm, KYV_FILTER_SUPER_NIGHT, requests);
        EXPECT_EQ(sm->processRequestFilters(), c.status);
        ASSERT_EQ(sm->getCandidateFrames().size(), c.candidates);
        // Choosing a frame marks it dirty for this instance, which is what keeps the same state
        // machine from taking it twice. The loop has nothing to check in the rows without
        // candidates.
        for (const auto& frame : sm->getCandidateFrames()) {
            EXPECT_TRUE(frame->isDirty(sm->getInstanceIdentifier()->getInstance()));
        }
        // Rows without a selection have no chosen frames that the second pass could skip.
        if (c.candidates == 0) continue;
        // Read again, the frames taken are left out under the feature's tag.
        test::ScopedDebugMask detail(KYV_LOGDD_STATE_MACHINE);
        test::LogCollector log(ANDROID_LOG_DEBUG);
        // The frames are still held by the filter, so the second pass meets all 8 again, finds
        // them dirty and writes one line for each. Its status is of no interest here.
        sm->processRequestFilters();
        EXPECT_EQ(log.countContaining("KYV_STATE_MACHINE_SUPER_NIGHT: processRequestFilters: Skip Frame - dirty ts="),
                  c.candidates);
    }
}

// HDR re-arms its bracket only with the mode ON and otherwise asks for streaming frames. Super
// night re-arms its bracket even with the mode AUTO. The window starts one nanosecond after the
// newest tagged result, or at touch-up when there is none.
TEST_F(KyvStateMachineBracketTest, BestEffort_WhenModeAndHistoryVary_RearmsTheBracketOrTakesStreamingFrames) {
    struct Case {
        const char* name;
        bool superNight;
        Kyv_Mode_e mode;
        int64_t taggedTs;  // 0: the collected frame is untagged
        uint32_t filterId;
        int64_t lower;
        int64_t upper;
    } cases[] = {
            {"HDR on, no history: the bracket on [touch-up, +3 s]", false, KYV_MODE_ON, 0, KYV_FILTER_HDR,
             kBracketTouchUp, kBracketTouchUp + 3'000'000'000},
            {"HDR auto after a tagged frame: five streaming frames", false, KYV_MODE_AUTO, 7'000'000'000,
             KYV_FILTER_BEST_EFFORT, 7'000'000'001, 12'000'000'001},
            // Past 2^53 ns a window computed in double lost its last nanosecond.
            {"HDR auto after a tagged frame past 2^53 ns: the window exact", false, KYV_MODE_AUTO, int64_t{1} << 53,
             KYV_FILTER_BEST_EFFORT, (int64_t{1} << 53) + 1, (int64_t{1} << 53) + 5'000'000'001},
            {"HDR off without a tagged frame: from touch-up", false, KYV_MODE_OFF, 0, KYV_FILTER_BEST_EFFORT,
             kBracketTouchUp, kBracketTouchUp + 5'000'000'000},
            {"super night, no history: the bracket on [touch-up, +8 s]", true, KYV_MODE_AUTO, 0,
             KYV_FILTER_SUPER_NIGHT, kBracketTouchUp, kBracketTouchUp + 8'000'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mManager.config()->setHdrMode(c.mode);
        // An untagged frame still gets a time, 6 s, so that a wrong use of it would show: the
        // window would start at 6'000'000'001 instead of at touch-up.
        const auto frame = frameAt(c.taggedTs != 0 ? c.taggedTs : 6'000'000'000);
        auto asked = std::make_shared<KyvCameraMetadata>();
        // A tag of -1 stands for a frame that no request of the job asked for.
        asked->setRequestTag(c.taggedTs != 0 ? 0x90001 : -1);
        frame->mCaptureRequests.set(test::kKeyStream, asked);
        // Held as the base type so that the checks below serve both kinds. The filter is installed
        // through the concrete type first, as in the other tests.
        sp<KyvStateMachineBase> sm;
        if (c.superNight) {
            auto night = sp<TestSuperNight>::make(1, mSequence.get(), algorithmList({20}));
            installFilter(night, KYV_FILTER_SUPER_NIGHT, {requestWith(0, {frame})});
            sm = night;
        } else {
            auto hdr = sp<TestHDR>::make(1, mSequence.get(), algorithmList({3}));
            installFilter(hdr, KYV_FILTER_HDR, {requestWith(0, {frame})});
            sm = hdr;
        }
        sm->prepareBestEffortRequestFilters();
        EXPECT_EQ(sm->core().getBestEffortAttempts(), 1);
        ASSERT_EQ(sm->getRequestFilters().size(), 1u);
        EXPECT_EQ(sm->getFilterId(), c.filterId);
        const auto& requests = sm->getRequestFilters().front()->getRequests();
        ASSERT_EQ(requests.size(), 1u);
        // For the tagged frame at 7'000'000'000 the window is 7'000'000'001 to 12'000'000'001: one
        // nanosecond on, so that the same result is not taken again, then 5 s long. Without a
        // tagged frame the streaming window runs 5 s from touch-up.
        EXPECT_EQ(requests[0]->timeLower, c.lower);
        EXPECT_EQ(requests[0]->timeUpper, c.upper);
        // The frame collected by the first try must not count towards the retry.
        EXPECT_TRUE(requests[0]->frames.empty());
        if (c.filterId == KYV_FILTER_BEST_EFFORT) {
            EXPECT_EQ(requests[0]->id, static_cast<uint32_t>(KYV_FILTER_BEST_EFFORT));
            EXPECT_EQ(requests[0]->numFrame, 5);
        }
    }
}

TEST_F(KyvStateMachineBracketTest, BestEffort_WhenNoFilterIsLeftToRearm_CountsNoAttempt) {
    // With the mode ON, HDR goes down the path that re-arms an earlier bracket, and that is the
    // path that needs a filter to be there.
    mManager.config()->setHdrMode(KYV_MODE_ON);
    const auto hdr = sp<TestHDR>::make(1, mSequence.get(), algorithmList({3}));
    const auto night = sp<TestSuperNight>::make(2, mSequence.get(), algorithmList({20}));
    test::LogCollector log(ANDROID_LOG_ERROR);
    hdr->prepareBestEffortRequestFilters();
    night->prepareBestEffortRequestFilters();
    // An attempt is counted only when there was something to re-arm, so a failed call does not use
    // up one of the configured retries.
    EXPECT_EQ(hdr->core().getBestEffortAttempts(), 0);
    EXPECT_EQ(night->core().getBestEffortAttempts(), 0);
    EXPECT_EQ(hdr->getFailureText(),
              "KYV_STATE_MACHINE_HDR prepareBestEffortRequestFiltersHdrOn: missing previous HDR filter request\n");
    EXPECT_EQ(log.countContaining("missing previous SuperNight filter request"), 1u);
}

TEST_F(KyvStateMachineBracketTest, PrepareRequestFilters_WithoutAnyHistoryFrame_WritesTheSeedLinesUnderItsOwnTag) {
    const auto hdr = sp<TestHDR>::make(1, mSequence.get(), algorithmList({3}));
    test::LogCollector log(ANDROID_LOG_ERROR);
    // Without a frame to start from, no filter is made. The log is compared in full and without a
    // tag filter, so an extra error line from any class would fail the test.
    hdr->prepareRequestFilters();
    EXPECT_TRUE(hdr->getRequestFilters().empty());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                   "KYV_STATE_MACHINE_HDR: prepareRequestFilters: No frames found with converged AE",
                                   "KYV_STATE_MACHINE_HDR: prepareRequestFilters: Failed to get any frames."}));
}

// The configured capture manager with a frame history.
class HistoryCaptureManager : public test::ConfiguredCaptureManager {
public:
    // Hands out the public member below, so a record that a test adds there is the one a state
    // machine finds.
    std::shared_ptr<KyvFrameHist> getFrameHist() override { return history; }
    std::shared_ptr<KyvFrameHist> history = std::make_shared<KyvFrameHist>(nullptr);
};

// A bracket job whose frame history holds one settled key-stream result at kNewest.
class KyvStateMachineBracketHistoryTest : public ::testing::Test {
protected:
    // 6 s, well before the touch-up at 20 s. The expected log lines spell this number out, so both
    // must change together.
    static constexpr int64_t kNewest = 6'000'000'000;
    KyvStateMachineBracketHistoryTest() {
        sp<KyvFrameData> record = sp<KyvFrameData>::make(test::settledFrame(kNewest, 1.0f));
        // Records that the key stream's result has arrived, and does so before the record joins
        // the history.
        record->setProcessedEvents(KYV_FRAME_EVENT_KEY_RESULT);
        mManager.history->addFrameData(record);
        Kyv_sequenceParams_t params;
        params.jobId = 0x90000;
        params.touchUp.touch = KYV_TOUCH_UP;
        params.touchUp.timestamp = kBracketTouchUp;
        mSequence = sp<KyvSequence>::make(&mManager, params, 0);
    }
    // sm with one filter of id filterId holding one empty request, to re-arm.
    template <typename Sm>
    sp<Sm> withFilter(const sp<Sm>& sm, uint32_t filterId) {
        // The request holds no frames, so the start of the re-armed window can only come from the
        // history. Returning sm lets the caller chain the retry onto it.
        auto filter = sp<KyvRequestFilterBase>::make(sm.get(), mManager.config(), filterId);
        filter->addRequest(std::vector<sp<Kyv_request_t>>{requestWith(0, {})});
        sm->install(filter);
        return sm;
    }

    // Declared before mSequence because the job points to it. The history is filled in the
    // constructor before the job is made.
    HistoryCaptureManager mManager;
    sp<KyvSequence> mSequence;
};

// The seed's time and a re-armed window are detail lines: written only with
// the state-machine bit of the debug mask.
TEST_F(KyvStateMachineBracketHistoryTest, SeedAndRearmedWindowLines_WhenTheStateMachineBitVaries_AreDetailLines) {
    // Needed for the second expected line, which only the HDR retry with the mode ON writes.
    mManager.config()->setHdrMode(KYV_MODE_ON);
    // Both windows start one nanosecond after the history frame at 6000000000. HDR then adds 1.5 s
    // and ends at 7500000001, super night adds 4 s and ends at 10000000001. These spans are half
    // of the 3 s and 8 s used when there is no history.
    const std::vector<std::string> detailLines = {
            "KYV_STATE_MACHINE_HDR: prepareRequestFilters nearest to touchUp time: 6000000000",
            "KYV_STATE_MACHINE_HDR: prepareBestEffortRequestFiltersHdrOn: hdr retry updated time range "
            "6000000001-7500000001 (hist 6000000000)",
            "KYV_STATE_MACHINE_SUPER_NIGHT: prepareBestEffortRequestFilters: supernight retry updated time range "
            "6000000001-10000000001 (hist 6000000000)",
    };
    for (const uint32_t mask : {0u, static_cast<uint32_t>(KYV_LOGDD_STATE_MACHINE)}) {
        SCOPED_TRACE(mask);
        test::ScopedDebugMask debug(mask);
        test::LogCollector log(ANDROID_LOG_DEBUG);
        // New state machines are built for each mask, so no filter or attempt count carries over
        // from the first round to the second.
        sp<TestHDR>::make(1, mSequence.get(), algorithmList({3}))->prepareRequestFilters();
        withFilter(sp<TestHDR>::make(2, mSequence.get(), algorithmList({3})), KYV_FILTER_HDR)
                ->prepareBestEffortRequestFilters();
        withFilter(sp<TestSuperNight>::make(4, mSequence.get(), algorithmList({20})), KYV_FILTER_SUPER_NIGHT)
                ->prepareBestEffortRequestFilters();
        // The lines must appear exactly once with the bit and not at all without it. A line
        // written twice would fail as well.
        for (const std::string& line : detailLines) EXPECT_EQ(log.count(line), mask != 0 ? 1u : 0u) << line;
    }
}

TEST_F(KyvStateMachineBracketTest, GetFailureData_WhenCalledTwice_AddsOneTagOfTheTextEachTime) {
    const auto hdr = sp<TestHDR>::make(1, mSequence.get(), algorithmList({3}));
    // getFailureData() writes into this object and returns the same pointer, so the test can go on
    // reading through first after the second call.
    hdr->setVendorData(std::make_shared<KyvVendorData>());
    hdr->logToFailureDataOnFailure("prepareRequestFilters", "No frames found with converged AE");
    const std::shared_ptr<KyvVendorData> first = hdr->getFailureData();
    ASSERT_EQ(first, hdr->getVendorData());
    EXPECT_EQ(first->getItemCount(), 1u);
    EXPECT_EQ(test::asciiMakernotes(*first).at(0x6536),
              "KYV_STATE_MACHINE_HDR prepareRequestFilters: No frames found with converged AE\n");
    hdr->logToFailureDataOnFailure("frameSelection", "NOT enough frames to perform HDR");
    // The text is not cleared by reading it. The second call adds another item with both lines and
    // leaves the first item in place, so the count goes from 1 to 2 and the lookup gives the
    // longer text.
    hdr->getFailureData();
    EXPECT_EQ(first->getItemCount(), 2u);
    EXPECT_EQ(test::asciiMakernotes(*first).at(0x6536),
              "KYV_STATE_MACHINE_HDR prepareRequestFilters: No frames found with converged AE\n"
              "KYV_STATE_MACHINE_HDR frameSelection: NOT enough frames to perform HDR\n");
}

TEST_F(KyvStateMachineBracketTest, SetSlaveSm_WhenReuseIsConfigured_TheSlaveTakesOnlyRequestZeroOfTheMaster) {
    for (bool reuse : {true, false}) {
        smConfig().HDRConfig.reuseFrameEnabled = reuse;
        const auto master = sp<TestHDR>::make(1, mSequence.get(), algorithmList({3}));
        const auto slave = sp<TestHDR>::make(2, mSequence.get(), algorithmList({3}));
        master->setSlaveSm(slave);
        // With reuse on, the slave stops collecting by itself and depends on what the master
        // passes on. With reuse off it goes on collecting.
        EXPECT_EQ(slave->core().activeFrameCollection.load(), !reuse) << reuse;
        EXPECT_EQ(master->isFrameReuseAllowed(), reuse);
    }
    smConfig().superNightConfig.reuseFrameEnabled = true;
    const auto master = sp<TestSuperNight>::make(1, mSequence.get(), algorithmList({20}));
    const auto slave = sp<TestSuperNight>::make(2, mSequence.get(), algorithmList({20}));
    // The slave needs a filter with a request 0 to receive the frame. The master has none, so
    // passing a frame on does not depend on the master's own requests.
    installFilter(slave, KYV_FILTER_SUPER_NIGHT, {requestWith(0, {}, false)});
    master->setSlaveSm(slave);
    EXPECT_FALSE(slave->core().activeFrameCollection.load());
    // A frame added for the master's request 1 is not handed over, and the slave's request stays
    // empty. The next frame, for request 0, arrives there, so the count is 1 and not 2.
    master->frameAddedEvent(frameAt(100), 1);
    EXPECT_TRUE(slave->getRequestFilters().front()->getRequests()[0]->frames.empty());
    master->frameAddedEvent(frameAt(200), 0);
    EXPECT_EQ(slave->getRequestFilters().front()->getRequests()[0]->frames.size(), 1u);
}

TEST(KyvRequestRecordTest, GetLatestTaggedResultTimeStamp_WhenFramesVary_RaisesTsToTheNewestTaggedResult) {
    // Builds a frame with a chosen time, tag and result. The request tag sits in the capture
    // request stored for the key stream, separately from the result.
    auto frame = [](int64_t ts, int32_t tag, bool withResult) {
        FrameLook look;
        look.timestamp = ts;
        look.result = withResult;
        auto f = makeLookFrame(look);
        auto asked = std::make_shared<KyvCameraMetadata>();
        asked->setRequestTag(tag);
        f->mCaptureRequests.set(test::kKeyStream, asked);
        return f;
    };
    struct Case {
        const char* name;
        std::vector<sp<KyvFrameData_t>> frames;
        int64_t start;
        int64_t expected;
    } cases[] = {
            {"no frames", {}, 5, 5},
            {"newest tagged wins", {frame(30, 7, true), frame(50, 7, true), frame(40, 7, true)}, 0, 50},
            {"untagged frames do not count", {frame(30, 7, true), frame(90, -1, true)}, 0, 30},
            {"a frame without result does not count", {frame(90, 7, false)}, 10, 10},
            {"ts above every frame stays", {frame(30, 7, true)}, 100, 100},
    };
    for (const Case& c : cases) {
        auto request = requestWith(0, c.frames);
        int64_t ts = c.start;
        // ts is both input and output and is only ever raised. From 0, the times 30, 50, 40 give
        // 50, so the order of the frames does not matter. 90 is ignored when its tag is -1 or its
        // result is missing. A start of 100 stays above a frame at 30, and an empty request leaves
        // 5 as it was.
        request->getLatestTaggedResultTimeStamp(ts);
        EXPECT_EQ(ts, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kyv
