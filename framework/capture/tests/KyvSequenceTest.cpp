// Tests of KyvSequence and KyvSequenceQueue: preparation, roles and background slots, completion, events, abort and the feature table.
#include "KyvSequence.h"

#include <gtest/gtest.h>

#include <memory>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "KyvAlgConfigBase.h"
#include "KyvAlgParametersBase.h"
#include "KyvFrameData.h"
#include "KyvCaptureTestSupport.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvSequenceMetablock.h"
#include "KyvSequenceQueue.h"
#include "KyvStateMachineFactory.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::CaptureReport;
using test::FakeCaptureManager;
using test::LogCollector;

// Builds an action with the three values the pairing rules look at and leaves the rest at its
// defaults, so its algorithm chain is empty. Tests that need a chain fill algParams on the result.
Kyv_state_machine_def_t action(Kyv_capture_features_e feature, Kyv_shotSlot_e slot = KYV_SHOT_SLOT_DFLT,
                               int32_t priority = 0) {
    Kyv_state_machine_def_t def;
    def.feature = feature;
    def.shotSlot = slot;
    def.priority = priority;
    return def;
}

// The background service is refused by default, so a test that expects a shot to go there has to
// pass true for bgService.
Kyv_sequenceParams_t job(uint32_t jobId, std::vector<Kyv_state_machine_def_t> actions, bool bgService = false) {
    Kyv_sequenceParams_t params;
    params.jobId = jobId;
    // The actions arrive by value, so this move empties the local copy and a caller's case table
    // stays intact for its later checks.
    params.sceneModeParams.actions = std::move(actions);
    params.bgServiceEnabled = bgService;
    return params;
}

// The fake factory's state machine for KYV_CAPTURE_NONE fails its preparation. It stays in the
// job's list, but in the done state, so it can't hold the job open: isCompleted() is true although
// nothing was captured.
TEST(KyvSequenceTest, InitStateMachines_WhenPreparationFails_Reports4Then100AndTheJobCompletes) {
    FakeCaptureManager manager;
    auto sequence = sp<KyvSequence>::make(&manager, job(5, {action(KYV_CAPTURE_NONE)}), 0,
                                          test::testStateMachineFactory());

    sequence->initStateMachines();

    ASSERT_EQ(sequence->getStateMachines().size(), 1u);
    EXPECT_EQ(sequence->getStateMachines()[0]->core().getState(), KYV_SM_STATE_DONE);
    // Instance numbers of state machines start at 1. The failing one still reports 0x4 first, and
    // 0x100 follows as its last report.
    EXPECT_EQ(manager.reports(), (std::vector<CaptureReport>{{1, 0x4}, {1, 0x100}}));
    EXPECT_TRUE(sequence->isCompleted());
}

// A state machine collecting frames keeps its job open. Cancelling it moves it to done, which is
// enough for the next isCompleted() call to answer true.
TEST(KyvSequenceTest, IsCompleted_WhenAStateMachineRuns_IsFalseUntilItIsDone) {
    FakeCaptureManager manager;
    auto sequence = sp<KyvSequence>::make(&manager, job(5, {action(KYV_CAPTURE_NORMAL)}), 0,
                                          test::testStateMachineFactory());
    sequence->initStateMachines();
    const auto sm = sequence->getStateMachines().at(0);
    sm->setFrameCollectionState();

    EXPECT_FALSE(sequence->isCompleted());
    sm->cancelStateMachine();
    EXPECT_TRUE(sequence->isCompleted());
}

// Pairs are formed among state machines of the same shot slot: the one with the lower priority
// becomes the slave of the higher. Equal priorities give no pair, and a state machine alone in its
// slot stays master.
TEST(KyvSequenceTest, InitStateMachines_AssignsSlavesByShotSlotAndPriority) {
    struct Case {
        std::vector<Kyv_state_machine_def_t> actions;
        // One entry for each action, in the same order; false marks the expected slave.
        std::vector<bool> masters;
    };
    // In the third case the two TOP_0 actions have priorities 0 and 1, so the first is a slave.
    // The DFLT action also has priority 0 but shares its slot with nobody, so it remains master.
    const Case cases[] = {
            {{action(KYV_CAPTURE_NORMAL, KYV_SHOT_SLOT_DFLT, 0), action(KYV_CAPTURE_NORMAL, KYV_SHOT_SLOT_DFLT, 1)},
             {false, true}},
            {{action(KYV_CAPTURE_NORMAL, KYV_SHOT_SLOT_DFLT, 1), action(KYV_CAPTURE_NORMAL, KYV_SHOT_SLOT_DFLT, 1)},
             {true, true}},
            {{action(KYV_CAPTURE_NORMAL, KYV_SHOT_SLOT_TOP_0, 0), action(KYV_CAPTURE_NORMAL, KYV_SHOT_SLOT_TOP_0, 1),
              action(KYV_CAPTURE_NORMAL, KYV_SHOT_SLOT_DFLT, 0)},
             {false, true, true}},
            // The higher-priority one fails its preparation: the other stays master.
            {{action(KYV_CAPTURE_NORMAL, KYV_SHOT_SLOT_DFLT, 0), action(KYV_CAPTURE_NONE, KYV_SHOT_SLOT_DFLT, 1)},
             {true, true}},
    };
    for (const Case& c : cases) {
        // A fresh manager and sequence for each case keep reports and pairings of one case out of
        // the next.
        FakeCaptureManager manager;
        auto sequence = sp<KyvSequence>::make(&manager, job(1, c.actions), 0, test::testStateMachineFactory());
        sequence->initStateMachines();

        const auto sms = sequence->getStateMachines();
        ASSERT_EQ(sms.size(), c.masters.size());
        for (size_t i = 0; i < sms.size(); ++i)
            EXPECT_EQ(sms[i]->core().isMaster(), c.masters[i]) << "state machine " << i;
        // The table puts a slave at index 0 and its master at index 1, and this check relies on
        // that. A case with its slave elsewhere would need its own check of the link.
        if (!c.masters[0]) {
            EXPECT_EQ(sms[1]->core().getSlaveSm(), sms[0]);
        }
    }
}

// With a shot handed to the service, the other state machines are spread over slots of their own
// instead of being paired by priority. All five start in the default slot with priorities 0 to 4,
// which would otherwise make slaves of some of them.
TEST(KyvSequenceTest, InitStateMachines_WhenOneTargetsTheBackgroundService_GivesTheOthersBackgroundSlots) {
    FakeCaptureManager manager;
    std::vector<Kyv_state_machine_def_t> actions = {action(KYV_CAPTURE_HDR)};
    // A step the service completes: a chain without one stays here.
    actions[0].algParams = {std::make_shared<KyvAlgParametersBase>(KYV_ALGO_BLUR)};
    // Five actions are one more than the four background slots 7 to 10, so the last one meets the
    // case where no slot is open.
    for (int i = 0; i < 5; ++i) actions.push_back(action(KYV_CAPTURE_NORMAL, KYV_SHOT_SLOT_DFLT, i));
    auto sequence = sp<KyvSequence>::make(&manager, job(1, actions, true), 0, test::testStateMachineFactory());
    LogCollector log(ANDROID_LOG_ERROR, "KyvSequence");

    sequence->initStateMachines();

    std::vector<int32_t> slots;
    for (const auto& sm : sequence->getStateMachines()) {
        slots.push_back(sm->core().getShotSlot());
        EXPECT_TRUE(sm->core().isMaster());
        EXPECT_FALSE(sm->core().isOutputSurfaceBuffer());
    }
    // The service's own state machine keeps slot 0. The next four take 7, 8, 9 and 10; the fifth
    // finds none open, logs one error and ends in 10 as well. The two in slot 10 have priorities 3
    // and 4, yet both are masters.
    EXPECT_EQ(slots, (std::vector<int32_t>{0, 7, 8, 9, 10, 10}));
    EXPECT_EQ(log.count("KyvSequence: prepareAction: unable to find open slot for bg service"), 1u);
    // 0x8000 is what a state machine reports when its shot goes to the service, where one that
    // stays here reports 0x4. It comes from instance 1, before any report of the other five.
    EXPECT_EQ(manager.reports().front(), (CaptureReport{1, 0x8000}));
}

// The job is made with the service refused, so the HDR shot's target changes from the service to
// the background thread. Without a service shot the usual pairing applies: priority 0 against 1 in
// the default slot makes the HDR one the slave, and it keeps its slot.
TEST(KyvSequenceTest, InitStateMachines_WhenTheJobRefusesTheBackgroundService_UsesTheBackgroundThread) {
    FakeCaptureManager manager;
    auto sequence = sp<KyvSequence>::make(&manager,
                                          job(1, {action(KYV_CAPTURE_HDR, KYV_SHOT_SLOT_DFLT, 0),
                                                  action(KYV_CAPTURE_NORMAL, KYV_SHOT_SLOT_DFLT, 1)}),
                                          0, test::testStateMachineFactory());

    sequence->initStateMachines();

    const auto sms = sequence->getStateMachines();
    EXPECT_EQ(sms[0]->getBgProcessTarget(), KYV_BG_PROCESS_BG_THREAD);
    EXPECT_FALSE(sms[0]->core().isMaster());
    EXPECT_EQ(sms[0]->core().getShotSlot(), KYV_SHOT_SLOT_DFLT);
}

// The chain the service would get, as the app's modes leave it at the shot,
// against the frames the shot hands it: a step the background engine does
// not run, a step that gives one picture per frame (the refiner, the
// watermark) handed several (the job gives its first step the shot's frames
// and each later step the one picture before it), or no step at all keeps
// the shot here, on the background thread, with one line; the others stay
// with the service.
TEST(KyvSequenceTest, InitStateMachines_WhenTheServiceCannotRunTheShotsChain_UsesTheBackgroundThread) {
    // One chain and frame count with the expected decision. The reason text is the middle part of
    // the warning, so it must match the logged wording exactly.
    struct Case {
        const char* what;
        std::vector<int32_t> chain;
        int32_t frames;   // the feature's "frames-required"
        const char* why;  // null: the service completes the chain
    };
    // Take {19, 21} on one frame: the refiner gets one picture and passes one on, so both steps
    // fit. With the blur in front of them, eight frames become one before the refiner. The refiner
    // before the night merge gets all 3 frames and is refused. When several steps don't fit, the
    // warning names the first: 5, not 6. A frame count of 0 is treated like a single frame.
    const Case cases[] = {
            {"the night burst merged, then refined", {KYV_ALGO_SUPER_NIGHT, KYV_ALGO_IMAGE_REFINER}, 8, nullptr},
            {"every step the engine links",
             {KYV_ALGO_BLUR, KYV_ALGO_IMAGE_REFINER, KYV_ALGO_SUPER_NIGHT, KYV_ALGO_WATERMARK,
              KYV_ALGO_SUPER_RESOLUTION},
             8, nullptr},
            {"beauty (ArcSoft) switched on",
             {KYV_ALGO_SUPER_NIGHT, KYV_ALGO_BEAUTY_ARCSOFT, KYV_ALGO_BEAUTY_FOTONATION, KYV_ALGO_IMAGE_REFINER}, 8,
             "algorithm 5 does not run in the background service"},
            {"beauty (FotoNation) switched on", {KYV_ALGO_SUPER_NIGHT, KYV_ALGO_BEAUTY_FOTONATION}, 8,
             "algorithm 6 does not run in the background service"},
            {"selective colour switched on", {KYV_ALGO_SUPER_NIGHT, KYV_ALGO_SELECTIVE_COLOR, KYV_ALGO_IMAGE_REFINER},
             8, "algorithm 12 does not run in the background service"},
            {"relighting switched on", {KYV_ALGO_RELIGHTING}, 1, "algorithm 18 does not run in the background service"},
            {"HDR switched on", {KYV_ALGO_HDR, KYV_ALGO_IMAGE_REFINER}, 3,
             "algorithm 3 does not run in the background service"},
            {"the night burst blended, then refined, then stamped",
             {KYV_ALGO_BLUR, KYV_ALGO_IMAGE_REFINER, KYV_ALGO_WATERMARK}, 8, nullptr},
            {"one frame refined, then stamped", {KYV_ALGO_IMAGE_REFINER, KYV_ALGO_WATERMARK}, 1, nullptr},
            {"one frame from a feature without \"frames-required\"", {KYV_ALGO_IMAGE_REFINER}, 0, nullptr},
            {"night mode off: the refiner alone on the burst", {KYV_ALGO_IMAGE_REFINER}, 8,
             "algorithm 19 does not take 8 frames in the background service"},
            {"night mode off: the watermark alone on the burst", {KYV_ALGO_WATERMARK, KYV_ALGO_IMAGE_REFINER}, 8,
             "algorithm 21 does not take 8 frames in the background service"},
            {"the refiner before the merge", {KYV_ALGO_IMAGE_REFINER, KYV_ALGO_SUPER_NIGHT}, 3,
             "algorithm 19 does not take 3 frames in the background service"},
            {"every step switched off", {}, 8, "no algorithm to run in the background service"},
            {"every step switched off on one frame", {}, 1, "no algorithm to run in the background service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The factory captures this copy by value, so it holds no reference to the loop's case.
        const int32_t frames = c.frames;
        const KyvSequence::Factory factory = [frames](const Kyv_state_machine_def_t&, int32_t instance,
                                                      KyvSequence* sequence) {
            auto sm = sp<test::TestStateMachine>::make(instance, sequence, true);
            // Gives the state machine the service as its target along with the case's frame count,
            // so that the chain alone decides whether the target is kept.
            sm->applyMember(KYV_BG_PROCESS_BG_SERVICE, frames);
            return sp<KyvStateMachineBase>(sm);
        };
        Kyv_state_machine_def_t shot = action(KYV_CAPTURE_SUPER_NIGHT, KYV_SHOT_SLOT_DFLT, 1);
        for (int32_t id : c.chain) {
            // The table holds plain numbers, which have to be cast to the enum because C++ doesn't
            // convert an integer to it implicitly.
            shot.algParams.push_back(std::make_shared<KyvAlgParametersBase>(static_cast<Kyv_algorithms_e>(id)));
        }
        FakeCaptureManager manager;
        // Created anew for each case, before initStateMachines(), so the counts below cover the
        // lines of this one preparation.
        LogCollector log(ANDROID_LOG_WARN, "KyvSequence");
        // The job accepts the service here. A change of target can therefore come from the chain
        // check and not from the job's refusal.
        auto sequence = sp<KyvSequence>::make(&manager, job(1, {shot}, true), 0, factory);

        sequence->initStateMachines();

        const auto sms = sequence->getStateMachines();
        ASSERT_EQ(sms.size(), 1u);
        if (c.why == nullptr) {
            EXPECT_EQ(sms[0]->getBgProcessTarget(), KYV_BG_PROCESS_BG_SERVICE);
            // The whole report list is compared: a shot given to the service reports 0x8000 and no
            // 0x4 besides it.
            EXPECT_EQ(manager.reports(), (std::vector<CaptureReport>{{1, 0x8000}}));
            EXPECT_EQ(log.countContaining("KyvSequence: "), 0u);
        } else {
            EXPECT_EQ(sms[0]->getBgProcessTarget(), KYV_BG_PROCESS_BG_THREAD);
            EXPECT_EQ(manager.reports(), (std::vector<CaptureReport>{{1, 0x4}}));
            // For the first beauty case the full line reads: KyvSequence: prepareAction: state
            // machine "Test-State-Machine": algorithm 5 does not run in the background service:
            // "bg-process-target": "bg-thread".
            EXPECT_EQ(log.count(std::string("KyvSequence: prepareAction: state machine \"Test-State-Machine\": ") +
                                c.why + ": \"bg-process-target\": \"bg-thread\""),
                      1u);
            // Together with the exact match above, this shows that the expected warning is the
            // single line logged, even for a chain with two unsuitable steps.
            EXPECT_EQ(log.countContaining("KyvSequence: "), 1u);
        }
    }
}

// A job whose service shot stays here pairs its state machines as one
// without a service shot: no background slots.
TEST(KyvSequenceTest, InitStateMachines_WhenTheServiceShotStaysHere_PairsTheJobWithoutBackgroundSlots) {
    // Chooses the target by feature, so that one job can hold a shot meant for the service next to
    // an ordinary one.
    const KyvSequence::Factory factory = [](const Kyv_state_machine_def_t& def, int32_t instance,
                                            KyvSequence* sequence) {
        const auto target = def.feature == KYV_CAPTURE_SUPER_NIGHT ? KYV_BG_PROCESS_BG_SERVICE : KYV_BG_PROCESS_NORMAL;
        return sp<KyvStateMachineBase>(sp<test::TestStateMachine>::make(instance, sequence, true, target));
    };
    Kyv_state_machine_def_t night = action(KYV_CAPTURE_SUPER_NIGHT, KYV_SHOT_SLOT_DFLT, 1);
    // The second step is algorithm 5, which the background service doesn't run. It is what keeps
    // this shot here although the job accepts the service.
    night.algParams = {std::make_shared<KyvAlgParametersBase>(KYV_ALGO_SUPER_NIGHT),
                       std::make_shared<KyvAlgParametersBase>(KYV_ALGO_BEAUTY_ARCSOFT)};
    FakeCaptureManager manager;
    auto sequence = sp<KyvSequence>::make(
            &manager, job(1, {action(KYV_CAPTURE_NORMAL, KYV_SHOT_SLOT_DFLT, 0), night}, true), 0, factory);

    sequence->initStateMachines();

    const auto sms = sequence->getStateMachines();
    ASSERT_EQ(sms.size(), 2u);
    // Were the night shot still counted as a service shot, this one would get a background slot,
    // the first being 7, and would be a master. The chain must therefore be judged before slots
    // and roles are given out.
    EXPECT_EQ(sms[0]->core().getShotSlot(), KYV_SHOT_SLOT_DFLT);
    EXPECT_FALSE(sms[0]->core().isMaster());
    // The night shot has priority 1 against 0 in the same slot, so it is the master even though it
    // runs on the background thread.
    EXPECT_EQ(sms[1]->core().getSlaveSm(), sms[0]);
    EXPECT_EQ(sms[1]->getBgProcessTarget(), KYV_BG_PROCESS_BG_THREAD);
}

// The sequence remembers which events it has sent and refuses a repeat with an error. The refusal
// concerns that one event: the done event sent afterwards still reaches the manager.
TEST(KyvSequenceTest, PostSequenceMsg_WhenSentTwice_RefusesTheSecond) {
    FakeCaptureManager manager;
    auto sequence = sp<KyvSequence>::make(&manager, job(1, {}), 0);
    LogCollector log(ANDROID_LOG_ERROR, "KyvSequence");

    sequence->postSequenceMsg(KYV_CAPTURE_MGR_SEQ_START_EVENT);
    sequence->postSequenceMsg(KYV_CAPTURE_MGR_SEQ_START_EVENT);
    sequence->postSequenceMsg(KYV_CAPTURE_MGR_SEQ_DONE_EVENT);

    // Reports about the job as a whole carry instance -1, which tells them apart from those of its
    // state machines.
    EXPECT_EQ(manager.reports(), (std::vector<CaptureReport>{{-1, 0x1}, {-1, 0x2}}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"postSequenceMsg: Event Already sent (0x1)"}));
}

TEST(KyvSequenceTest, InitApp6Metadata_WhenNoConfiguration_BuildsTheEmptyBlock) {
    FakeCaptureManager manager;
    auto sequence = sp<KyvSequence>::make(&manager, job(0x70000, {}), 4);

    sequence->initApp6Metadata();

    ASSERT_NE(sequence->getMetablock(), nullptr);
    EXPECT_EQ(sequence->getMetablock()->getSize(), 49u);
    // The job id is written low byte first, so 0x70000 becomes 00 00 07 00 and its 7 lands at
    // index 2. The instance number follows at index 4.
    EXPECT_EQ(sequence->getMetablock()->getData()[2], 0x07);
    EXPECT_EQ(sequence->getMetablock()->getData()[4], 4);
}

// A job of one test state machine in frame process, which needs reference frames.
sp<KyvSequence> jobWaitingForReferences(FakeCaptureManager& manager, uint32_t jobId = 1) {
    auto sequence = sp<KyvSequence>::make(&manager, job(jobId, {action(KYV_CAPTURE_NORMAL)}), 0,
                                          test::testStateMachineFactory());
    // Creates and prepares the state machines; before this call the list read on the next line has
    // no entry to return.
    sequence->initStateMachines();
    auto sm = sequence->getStateMachines().at(0);
    // The flag belongs to the test class, hence the cast. It holds because the test factory builds
    // TestStateMachine objects. The flag has to be set before postToPostProcessing(), which
    // otherwise has no reason to make the state machine wait.
    static_cast<test::TestStateMachine*>(sm.get())->needsReferenceFrames.store(true);
    // Leaves the state machine in algorithm process, not yet handed over. The caller posts it with
    // postToPostProcessing(), and the move to frame process then shows that it was forwarded.
    sm->setAlgorithmProcessState();
    return sequence;
}

TEST(KyvSequenceTest, PostToPostProcessing_WhenReferenceFramesAreMissing_WaitsForTheFirstOne) {
    FakeCaptureManager manager;
    auto sequence = jobWaitingForReferences(manager);
    const auto sm = sequence->getStateMachines().at(0);

    // The dispatch line counted below is a debug line of the sequence, so its bit in the debug
    // mask must be set while frames are added.
    test::ScopedDebugMask debug(KYV_LOGDD_SEQUENCE);
    LogCollector log(ANDROID_LOG_DEBUG, "KyvSequence");
    // No reference frame has arrived yet, so the sequence keeps the state machine waiting: the
    // manager gets nothing and the state doesn't change.
    sequence->postToPostProcessing(sm);
    sequence->addRefFrameData(sp<KyvFrameData_t>());  // no frame: nothing moves
    EXPECT_TRUE(manager.postProcessed.empty());
    EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_ALGORITHM_PROCESS);

    sequence->addRefFrameData(sp<KyvFrameData_t>::make("0"));
    sequence->addRefFrameData(sp<KyvFrameData_t>::make("0"));

    // Only the first frame finds a state machine waiting to dispatch.
    EXPECT_EQ(log.count("KyvSequence: dispatchPendingStateMachines: E"), 1u);
    ASSERT_EQ(manager.postProcessed.size(), 1u);
    EXPECT_EQ(manager.postProcessed[0], sm);
    EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_FRAME_PROCESS);
    // With frames at hand the next state machine goes on at once.
    sequence->postToPostProcessing(sm);
    EXPECT_EQ(manager.postProcessed.size(), 2u);
}

// isCompleted() is more than a query. When the state machines still open are all waiting for
// reference frames, it fails them and answers true, since otherwise the job could stay open for
// good.
TEST(KyvSequenceTest, IsCompleted_WhenOnlyWaitingStateMachinesRemain_FailsAndCancelsThem) {
    FakeCaptureManager manager;
    auto sequence = jobWaitingForReferences(manager);
    const auto sm = sequence->getStateMachines().at(0);
    sequence->postToPostProcessing(sm);
    LogCollector log(ANDROID_LOG_ERROR, "KyvSequence");

    EXPECT_TRUE(sequence->isCompleted());

    EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_DONE);
    EXPECT_EQ(manager.reports().back(), (CaptureReport{1, 0x100}));
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"isCompleted: state machines have been left hanging, cancelling"}));
    // A frame that comes too late must find no waiting state machine, or one that has already
    // ended would be sent to post-processing.
    sequence->addRefFrameData(sp<KyvFrameData_t>::make("0"));
    EXPECT_TRUE(manager.postProcessed.empty());
}

TEST(KyvSequenceTest, AddRefFrameData_WhenRacingTheCompletionTest_ForwardsOrCancelsEachWaitingStateMachineOnce) {
    // Which thread gets there first is left to the scheduler, so the race is repeated to meet both
    // orders. Either order is a correct result.
    for (int round = 0; round < 200; ++round) {
        FakeCaptureManager manager;
        auto sequence = jobWaitingForReferences(manager);
        const auto sm = sequence->getStateMachines().at(0);
        sequence->postToPostProcessing(sm);

        std::thread frames([&] { sequence->addRefFrameData(sp<KyvFrameData_t>::make("0")); });
        // If the frame wins, the state machine has moved on to frame process and the job isn't
        // complete. If this call wins, it fails the state machine and the frame finds nothing to
        // forward.
        const bool completed = sequence->isCompleted();
        frames.join();

        // The outcome is read after the join, when the other thread can no longer change it.
        const bool forwarded = !manager.postProcessed.empty();
        const bool cancelled = (sm->core().getSentEvents() & KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT) != 0;
        // The two flags must differ: both true would mean a state machine forwarded and failed,
        // both false one that was lost.
        ASSERT_NE(forwarded, cancelled) << "round " << round;
        EXPECT_EQ(completed, cancelled) << "round " << round;
        EXPECT_EQ(sm->core().getState(), cancelled ? KYV_SM_STATE_DONE : KYV_SM_STATE_FRAME_PROCESS)
            << "round " << round;
    }
}

// The host's stream close aborts the jobs on its own thread; the completion
// test finds two state machines left waiting and fails them one after the
// other. While it reports the first, a cancel on another thread ends the
// second (done, 0x8): the second's failure then finds it ended.
TEST(KyvSequenceQueueTest, AbortSequences_WhenACancelEndsAHangingStateMachineMeanwhile_ReportsNothingAfterItsEnd) {
    FakeCaptureManager manager;
    KyvSequenceQueue queue(&manager, test::testStateMachineFactory());
    queue.addSequence(job(1, {action(KYV_CAPTURE_NORMAL), action(KYV_CAPTURE_NORMAL)}));
    const sp<KyvSequence> sequence = queue.getSequence(1);
    sequence->initStateMachines();
    const std::vector<sp<KyvStateMachineBase>> machines = sequence->getStateMachines();
    ASSERT_EQ(machines.size(), 2u);
    // Both state machines have to be waiting before the abort, or the completion test would see a
    // running one and not fail either of them.
    for (const auto& sm : machines) {
        static_cast<test::TestStateMachine*>(sm.get())->needsReferenceFrames.store(true);
        sm->setAlgorithmProcessState();
        sequence->postToPostProcessing(sm);
    }
    const sp<KyvStateMachineBase> first = machines[0];
    const sp<KyvStateMachineBase> second = machines[1];
    manager.onStateMachineReport = [&](Kyv_captureMgrEvents_e event, const sp<KyvStateMachineBase>& sm) {
        // Lets the hook act once, on the first one's failure. The second's own cancel report also
        // comes through here and must not start another cancel.
        if (sm != first || event != KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT) return;
        std::thread cancel([&] { second->cancelStateMachine(); });
        // Joining inside the report fixes the order: the second has ended before the abort goes on
        // to it. It also means the report has to be made without a lock that the cancel needs, or
        // this join would not return.
        cancel.join();
    };
    LogCollector log(ANDROID_LOG_WARN, "KyvStateMachineBase");

    queue.abortSequences();

    // Reports are sorted by instance because the order that matters is the one within each state
    // machine.
    std::vector<uint32_t> firstEvents, secondEvents;
    for (const CaptureReport& report : manager.reports()) {
        if (report.instance == 1) firstEvents.push_back(report.event);
        if (report.instance == 2) secondEvents.push_back(report.event);
    }
    EXPECT_EQ(firstEvents, (std::vector<uint32_t>{0x4, 0x100}));
    // The 0x8 of the cancel is the last event of the second state machine. The abort's later 0x100
    // isn't reported but appears as the dropped report in the log.
    EXPECT_EQ(secondEvents, (std::vector<uint32_t>{0x4, 0x8}));
    EXPECT_EQ(first->core().getState(), KYV_SM_STATE_DONE);
    EXPECT_EQ(log.count("KyvStateMachineBase: PostCaptureResponse: [Test-State-Machine] state machine ended, "
                        "report 0x100 dropped"),
              1u);
}

// A stream close's abort finds a job whose only state machine waits for
// reference frames: the completion test fails and cancels it there, on the
// close's thread, and counts the job complete, so the close neither aborts
// nor cancels it. Its end goes to the capture manager as a post-processing
// end, whose clean-up tears the job down; without it the job stayed open
// until stop.
TEST(KyvSequenceQueueTest, AbortSequences_WhenItCancelsAHangingStateMachine_HandsItsEndToTheCaptureManager) {
    FakeCaptureManager manager;
    KyvSequenceQueue queue(&manager, test::testStateMachineFactory());
    queue.addSequence(job(1, {action(KYV_CAPTURE_NORMAL)}));
    const sp<KyvSequence> sequence = queue.getSequence(1);
    sequence->initStateMachines();
    const sp<KyvStateMachineBase> sm = sequence->getStateMachines().at(0);
    static_cast<test::TestStateMachine*>(sm.get())->needsReferenceFrames.store(true);
    sm->setAlgorithmProcessState();
    sequence->postToPostProcessing(sm);

    // False says that no job had to be aborted: the completion test inside the call has already
    // ended the one job in the queue.
    EXPECT_FALSE(queue.abortSequences());

    EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_DONE);
    // The job's start, the preparation and the failure. No 0x8 follows, as the failure is already
    // the end of the state machine.
    EXPECT_EQ(manager.reports(), (std::vector<CaptureReport>{{-1, 0x1}, {1, 0x4}, {1, 0x100}}));
    EXPECT_TRUE(manager.cancelledJobs.empty());
    // The state machine is handed over exactly once; a second entry would start the clean-up of
    // the same job again.
    EXPECT_EQ(manager.postProcessCompleted, (std::vector<sp<KyvStateMachineBase>>{sm}));
}

TEST(KyvSequenceTest, AddRefFrameData_WithAdapters_KeepsFramesOldestFirstAndTheirAlgorithms) {
    FakeCaptureManager manager;
    auto sequence = sp<KyvSequence>::make(&manager, job(1, {}), 0);
    const std::vector<sp<KyvFrameData_t>> frames = {sp<KyvFrameData_t>::make("0"), sp<KyvFrameData_t>::make("0")};
    // The null entry in the middle has no algorithm to give and is skipped, so three adapters
    // yield two algorithms in their original order.
    const std::vector<sp<KyvAlgConfigBase>> adapters = {
            sp<KyvAlgConfigBase>::make(nullptr, KYV_ALGO_PHOTO_SOLID, "a", "1"), nullptr,
            sp<KyvAlgConfigBase>::make(nullptr, KYV_ALGO_MORPHO_REFINER_DIS, "b", "1")};
    EXPECT_EQ(sequence->getRecentRefFrameData(), nullptr);

    sequence->addRefFrameData(frames, adapters);

    std::vector<sp<KyvFrameData_t>> gotFrames;
    std::list<Kyv_algorithms_e> gotAlgorithms;
    sequence->getRefFrameData(gotFrames, gotAlgorithms);
    EXPECT_EQ(gotFrames, frames);
    EXPECT_EQ(gotAlgorithms, (std::list<Kyv_algorithms_e>{KYV_ALGO_PHOTO_SOLID, KYV_ALGO_MORPHO_REFINER_DIS}));
    // The recent frame is the one added last, while getRefFrameData() lists the oldest first.
    EXPECT_EQ(sequence->getRecentRefFrameData(), frames.back());
    EXPECT_EQ(sequence->getSizeRefFrameData(), 2u);
    sequence->clearRefFrameData();
    EXPECT_EQ(sequence->getSizeRefFrameData(), 0u);
    EXPECT_EQ(sequence->getRecentRefFrameData(), nullptr);
}

TEST(KyvSequenceQueueTest, HostReports_WhenTheHostAbortsFromItsCallback_RunWithoutAnyLockOfQueueOrSequence) {
    FakeCaptureManager manager;
    KyvSequenceQueue queue(&manager, test::testStateMachineFactory());
    // A host that closes the stream while it is told about a job: the close
    // aborts the jobs, which takes the queue's, the sequences' and the state
    // machines' locks.
    int abortsFromHost = 0;
    // Runs inside the report, on the reporting thread. Holding a non-recursive lock that
    // abortSequences() also takes would make the test hang here instead of failing an expectation.
    manager.onSequenceReport = [&](Kyv_captureMgrEvents_e, const sp<KyvSequence>&) {
        queue.abortSequences();
        ++abortsFromHost;
    };
    manager.onStateMachineReport = [&](Kyv_captureMgrEvents_e, const sp<KyvStateMachineBase>& sm) {
        queue.abortSequences();
        // The result is dropped on purpose: the call is made because it has to take the state
        // machine's lock.
        sm->core().getState();
        ++abortsFromHost;
    };
    queue.addSequence(job(1, {action(KYV_CAPTURE_NORMAL)}));
    const sp<KyvSequence> sequence = queue.getSequence(1);
    sequence->initStateMachines();
    const auto sm = sequence->getStateMachines().at(0);
    static_cast<test::TestStateMachine*>(sm.get())->needsReferenceFrames.store(true);
    sequence->postToPostProcessing(sm);

    EXPECT_TRUE(sequence->isCompleted());  // cancels the waiting state machine, which reports 0x100 and 0x8
    sequence->postSequenceMsg(KYV_CAPTURE_MGR_SEQ_DONE_EVENT);

    EXPECT_EQ(manager.reports(), (std::vector<CaptureReport>{{-1, 0x1}, {1, 0x4}, {1, 0x100}, {-1, 0x2}}));
    // One abort for each of the four reports above. The abort made during the 0x100 report runs
    // the completion test again from within itself, and the count shows that this causes no
    // further report.
    EXPECT_EQ(abortsFromHost, 4);
}

TEST(KyvSequenceQueueTest, AddSequence_ReportsTheStartBeforeQueueingAndWithoutTheQueueLocked) {
    FakeCaptureManager manager;
    KyvSequenceQueue queue(&manager);
    // An empty queue can't give 99, so reading 0 afterwards also proves that the callback ran.
    uint32_t queuedWhenReported = 99;
    manager.onSequenceReport = [&](Kyv_captureMgrEvents_e, const sp<KyvSequence>&) {
        queuedWhenReported = queue.getNumSequences();
    };

    queue.addSequence(job(7, {}));

    // The start is reported first and the job queued second, so a host asking from the callback
    // doesn't see the new job yet. The callback can ask at all because the queue isn't locked
    // during the report.
    EXPECT_EQ(queuedWhenReported, 0u);
    EXPECT_EQ(manager.reports(), (std::vector<CaptureReport>{{-1, 0x1}}));
    ASSERT_NE(queue.getSequence(7), nullptr);
    // The lookup goes by job id, here 7, whereas the instance number is the queue's own count and
    // starts at 0.
    EXPECT_EQ(queue.getSequence(7)->getInstanceId(), 0u);
}

TEST(KyvSequenceQueueTest, Lookups_FollowInstanceNumbersAndQueueOrder) {
    FakeCaptureManager manager;
    KyvSequenceQueue queue(&manager);
    EXPECT_EQ(queue.getOldestSequence(), nullptr);
    // Removal answers 7 when nothing matches, as here on an empty queue, and 0 when a job was
    // taken out.
    EXPECT_EQ(queue.removeSequence(3), 7);

    queue.addSequence(job(3, {}));
    queue.addSequence(job(4, {}));

    EXPECT_EQ(queue.getOldestSequence()->getJobId(), 3u);
    EXPECT_EQ(queue.getRecentSequence()->getJobId(), 4u);
    // Neither job sets a priority, so both are found under the normal one.
    EXPECT_EQ(queue.getSequenceVec(KYV_PRIORITY_NORMAL).size(), 2u);
    EXPECT_EQ(queue.removeSequence(queue.getSequence(3)), 0);
    // The job was just removed through its pointer, so removing it again by number finds nothing
    // and leaves job 4 alone.
    EXPECT_EQ(queue.removeSequence(3), 7);
    EXPECT_EQ(queue.getNumSequences(), 1u);
}

TEST(KyvSequenceQueueTest, AbortSequences_MarksIncompleteJobsAndPostsACancelForEach) {
    FakeCaptureManager manager;
    KyvSequenceQueue queue(&manager, test::testStateMachineFactory());
    // With nothing queued there is nothing to abort, and the caller has no job to wait for.
    EXPECT_FALSE(queue.abortSequences());

    queue.addSequence(job(1, {}));  // complete: no state machine
    queue.addSequence(job(2, {action(KYV_CAPTURE_NORMAL)}));
    queue.getSequence(2)->initStateMachines();

    // One incomplete job is enough for true. Job 1 has no state machine, counts as complete and is
    // passed over without being marked.
    EXPECT_TRUE(queue.abortSequences());

    EXPECT_FALSE(queue.getSequence(1)->isAborted());
    EXPECT_TRUE(queue.getSequence(2)->isAborted());
    EXPECT_EQ(manager.cancelledJobs, (std::vector<uint32_t>{2}));
}

// The close of the second stream of a pair aborts again: the job the first
// close aborted is neither aborted nor waited for again; a job started since
// is.
TEST(KyvSequenceQueueTest, AbortSequences_WhenCalledAgain_AbortsOnlyTheJobsStartedSince) {
    FakeCaptureManager manager;
    KyvSequenceQueue queue(&manager, test::testStateMachineFactory());
    queue.addSequence(job(2, {action(KYV_CAPTURE_NORMAL)}));
    queue.getSequence(2)->initStateMachines();
    ASSERT_TRUE(queue.abortSequences());

    // Job 2 already carries its aborted mark and is skipped, so the answer is false and its cancel
    // isn't posted a second time.
    EXPECT_FALSE(queue.abortSequences());
    EXPECT_EQ(manager.cancelledJobs, (std::vector<uint32_t>{2}));

    queue.addSequence(job(3, {action(KYV_CAPTURE_NORMAL)}));
    queue.getSequence(3)->initStateMachines();
    EXPECT_TRUE(queue.abortSequences());
    EXPECT_TRUE(queue.getSequence(3)->isAborted());
    EXPECT_EQ(manager.cancelledJobs, (std::vector<uint32_t>{2, 3}));
}

// When a feature's rule isn't met, the factory gives back null and logs one line. The level
// differs by feature: an error for an unknown feature or a missing HDR, depth or blur algorithm, a
// debug line where the feature is simply skipped.
TEST(KyvStateMachineFactoryTest, ConstructStateMachine_AppliesEachFeatureRule) {
    struct Case {
        Kyv_capture_features_e feature;
        std::vector<int32_t> algorithms;
        int priority;
        const char* line;
    };
    // An unknown feature is printed in hexadecimal, so 30 appears as 0x1e. Low light is given
    // algorithm 3 to show that a chain which isn't empty is still refused without the algorithm
    // the feature asks for.
    const Case cases[] = {
            {KYV_CAPTURE_NONE, {}, ANDROID_LOG_ERROR, "constructStateMachine: Unsupported state machine: 0x0"},
            {static_cast<Kyv_capture_features_e>(30), {}, ANDROID_LOG_ERROR,
             "constructStateMachine: Unsupported state machine: 0x1e"},
            {KYV_CAPTURE_HDR, {}, ANDROID_LOG_ERROR, "constructStateMachine algo for HDR is empty"},
            {KYV_CAPTURE_LOW_LIGHT_STACK, {3}, ANDROID_LOG_DEBUG,
             "constructStateMachine: PhotoSolid algo for lowlight-framestack not present so skip LLFS SM(4)"},
            {KYV_CAPTURE_PSCS_FUSION, {2}, ANDROID_LOG_DEBUG,
             "constructStateMachine: alg is not present, so skip PSCS SM(23)"},
            {KYV_CAPTURE_BLINK_AVOIDANCE, {}, ANDROID_LOG_DEBUG,
             "constructStateMachine: algo for blink avoidance not present."},
            {KYV_CAPTURE_ZSL_DEPTH, {}, ANDROID_LOG_ERROR,
             "constructStateMachine algo for KYV_ZSL_DEPTH_RENDER_STATE_MACHINE is empty"},
            {KYV_CAPTURE_BLUR, {}, ANDROID_LOG_ERROR, "constructStateMachine algo for KYV_BLUR_STATE_MACHINE is empty"},
    };
    for (const Case& c : cases) {
        Kyv_state_machine_def_t def = action(c.feature);
        for (int32_t id : c.algorithms) {
            def.algParams.push_back(std::make_shared<KyvAlgParametersBase>(static_cast<Kyv_algorithms_e>(id)));
        }
        LogCollector log(ANDROID_LOG_DEBUG, "KyvSequence");

        // No sequence is passed: the rules are decided from the definition alone.
        EXPECT_EQ(kyvConstructStateMachine(def, 1, nullptr), nullptr);

        ASSERT_EQ(log.entries().size(), 1u) << c.line;
        EXPECT_EQ(log.entries()[0].priority, c.priority) << c.line;
        EXPECT_EQ(log.messages(), (std::vector<std::string>{c.line}));
    }
}

// Accepted features are named in the log before they are built, but that line depends on the debug
// mask. Normal and SF-Bokeh are accepted with an empty chain; HDR and depth get the algorithm they
// require.
TEST(KyvStateMachineFactoryTest, ConstructStateMachine_WhenTheRuleAccepts_NamesWhatItBuildsFirst) {
    struct Case {
        Kyv_capture_features_e feature;
        std::vector<int32_t> algorithms;
        const char* line;
    };
    const Case cases[] = {
            {KYV_CAPTURE_NORMAL, {}, "constructStateMachine: construct Normal-State-Machine"},
            {KYV_CAPTURE_HDR, {KYV_ALGO_HDR}, "constructStateMachine: construct Hdr State Machine"},
            {KYV_CAPTURE_SF_BOKEH, {}, "constructStateMachine: construct SF-Bokeh-State-Machine"},
            {KYV_CAPTURE_ZSL_DEPTH, {KYV_ALGO_BS_DEPTH},
             "constructStateMachine: construct KYV_ZSL_DEPTH_RENDER_STATE_MACHINE with BS"},
    };
    for (const Case& c : cases) {
        Kyv_state_machine_def_t def = action(c.feature);
        for (int32_t id : c.algorithms) {
            def.algParams.push_back(std::make_shared<KyvAlgParametersBase>(static_cast<Kyv_algorithms_e>(id)));
        }
        // Each feature is built twice, with the mask clear and with the sequence bit set, because
        // the mask may affect the log line but not whether a state machine is built.
        for (const uint32_t mask : {0u, KYV_LOGDD_SEQUENCE}) {
            test::ScopedDebugMask debug(mask);
            LogCollector log(ANDROID_LOG_DEBUG, "KyvSequence");

            EXPECT_NE(kyvConstructStateMachine(def, 1, nullptr), nullptr) << c.line;

            const std::vector<std::string> expected =
                    mask != 0 ? std::vector<std::string>{c.line} : std::vector<std::string>{};
            EXPECT_EQ(log.messages(), expected) << "mask 0x" << std::hex << mask;
        }
    }
}

}  // namespace
}  // namespace kyv
