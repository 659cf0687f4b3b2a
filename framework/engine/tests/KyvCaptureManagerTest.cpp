// Tests of KyvCaptureManager and KyvSnapshotManagementThread over a fake engine: snapshots into jobs, host reports, slave promotion, cancel, pseudo burst and the scene decision.
#include "KyvCaptureManager.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KyvAlgConfigBase.h"
#include "KyvCaptureEngineIntf.h"
#include "KyvCaptureTestSupport.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvFrameHist.h"
#include "KyvReprocessFilterBase.h"
#include "KyvReprocessEngineIntf.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvSequenceMetablock.h"
#include "KyvVendorData.h"
#include "Kyv_Jpeg_config_t.h"
#include "Kyv_StateMachine_config_t.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvSceneModeDecision.h"
#include "KyvSequenceQueue.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStateMachineBase.h"
#include "KyvScopedDebugMask.h"
#include "KyvTouchQueue.h"
#include "KyvTransferStateMachine.h"
#include "android/log.h"

namespace kyv {
namespace {

using Response = KyvSimulatedHost::CaptureResponse;
using test::LogCollector;

// The getters hand back the public fields as they stand, so a test sets a field to decide what the
// manager finds, even after the manager is built. A field left null plays a thread or a history
// that the engine does not have.
class FakeCaptureEngine : public KyvCaptureEngineIntf {
public:
    KyvAbstractServicesIntf* getHost() const override { return host; }
    std::shared_ptr<KyvConfig> getConfig() const override { return config; }
    bool hasRingBufferThread() const override { return ringBuffer; }
    sp<KyvRingBufferThread> getRingBufferThread() const override { return ring; }
    std::shared_ptr<KyvFrameHist> getFrameHist() override { return frameHist; }
    sp<KyvReprocessThread> getReprocessThread() const override { return reprocess; }

    // Borrowed, not owned: the fixture's simulated host has to outlive every use of this engine.
    KyvAbstractServicesIntf* host = nullptr;
    std::shared_ptr<KyvConfig> config;
    // Kept apart from `ring` on purpose: with the defaults the engine claims a ring buffer thread
    // while the getter returns null. A cancel then gets past the ring check, but a snapshot finds
    // nothing to collect its frames.
    bool ringBuffer = true;
    sp<KyvRingBufferThread> ring;
    std::shared_ptr<KyvFrameHist> frameHist;
    sp<KyvReprocessThread> reprocess;
};

// The reprocess thread's engine: the final steps it reports complete are kept
// for the test, which plays the snapshot management thread.
class FinalStepEngine : public KyvReprocessEngineIntf {
public:
    KyvAbstractServicesIntf* getHost() const override { return host; }
    std::shared_ptr<KyvConfig> getConfig() const override { return config; }
    bool hasCaptureManager() const override { return true; }
    // Keeps a strong reference, so a state machine reported here stays alive until the test takes
    // the list, even if its job has ended in the meantime.
    bool postReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm) override {
        std::lock_guard<std::mutex> lock(mLock);
        mCompleted.push_back(sm);
        return true;
    }
    // Swaps the list out under the lock, so each report is taken once and a second call returns
    // only what came in since.
    std::vector<sp<KyvStateMachineBase>> takeCompleted() {
        std::vector<sp<KyvStateMachineBase>> completed;
        std::lock_guard<std::mutex> lock(mLock);
        completed.swap(mCompleted);
        return completed;
    }

    KyvAbstractServicesIntf* host = nullptr;
    std::shared_ptr<KyvConfig> config;

private:
    // Guards `mCompleted`, which the reprocess thread fills while the test's thread empties it.
    std::mutex mLock;
    std::vector<sp<KyvStateMachineBase>> mCompleted;
};

// A started engine with its camera stream open lends its configuration; the
// manager under test runs over a fake engine on the test's thread, with test
// state machines.
class KyvCaptureManagerTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    // The session is opened before the fake borrows the host and the configuration, so both are
    // already in their streaming state. The real engine only lends them; the manager sees nothing
    // but `mFake`.
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
        mFake.host = mHost.get();
        mFake.config = mEngine->getConfig();
        mThread = sp<KyvSnapshotManagementThread>::make(&mFake, 0);
        // The manager is given plain pointers to the fake and to the thread, so both have to stay
        // in place for as long as it lives. The factory makes it build test state machines for
        // each job.
        mManager = sp<KyvCaptureManager>::make(&mFake, mThread.get(), test::testStateMachineFactory());
    }
    // Takes things down in the reverse order of their making: first the manager, which was given
    // the thread's plain pointer, then the thread, and last the engine whose host and
    // configuration they used.
    void TearDown() override {
        mManager.clear();
        mThread.clear();
        mEngine->stop();
    }

    // Builds a touch-up event at zoom 1.0 whose original scene equals its scene. The auto-capture
    // fields keep their defaults; a test that wants a cancel or an auto-captured shot changes the
    // returned event.
    static Kyv_snapshotEvent_t snapshot(int32_t jobId, int32_t scene, int64_t touchUpNs) {
        Kyv_snapshotEvent_t event;
        event.jobId = jobId;
        event.touchUp.touch = KYV_TOUCH_UP;
        event.touchUp.timestamp = touchUpNs;
        event.sceneMode = scene;
        event.origSceneMode = scene;
        event.zoomRatio = 1.0f;
        return event;
    }

    // Declared before the thread and the manager, so it is destroyed after them: both hold its
    // address.
    FakeCaptureEngine mFake;
    sp<KyvSnapshotManagementThread> mThread;
    sp<KyvCaptureManager> mManager;
};

// The fake has no ring here, so no frame collection can run. The whole life of the job, from its
// start report to its removal, takes place inside the one call, and the reports can be read right
// after it.
TEST_F(KyvCaptureManagerTest, ProcessSnapshotEvent_WhenNothingCollectsFrames_EndsEachStateMachineAndTheJob) {
    ASSERT_EQ(mManager->processSnapshotEvent(snapshot(0x70000, KYV_SCENE_NORMAL, 1000)), 0);

    const std::vector<Response> responses = mHost->captureResponses();
    // Two reports for the job and four for at least one state machine. The assert also protects
    // the access to `responses[1]` below.
    ASSERT_GE(responses.size(), 2u + 4u);
    // The job's own reports carry instance -1. They have to enclose those of the state machines:
    // 0x1 comes first of all and 0x2 last of all.
    EXPECT_EQ(responses.front(), (Response{0x70000, 0x1, 1, -1, -1}));
    EXPECT_EQ(responses.back(), (Response{0x70000, 0x2, 1, -1, -1}));
    std::vector<uint32_t> firstStateMachine;
    // The second report belongs to the first state machine, whose instance number is read from it.
    // Filtering by that number keeps the expected sequence independent of how many other state
    // machines the scene has and how their reports interleave.
    for (const auto& response : responses) {
        if (response.instance == responses[1].instance) firstStateMachine.push_back(response.event);
    }
    EXPECT_EQ(firstStateMachine, (std::vector<uint32_t>{0x4, 0x10, 0x100, 0x200}));
    EXPECT_EQ(mManager->getNumSequences(), 0u);
}

// A stream close aborts the jobs from the host's thread while the snapshot
// management thread builds a new job's state machines: the close never meets
// the job half built (it would count it complete, or read the state machines
// while they are added).
TEST_F(KyvCaptureManagerTest, AbortSequences_WhileASnapshotBuildsItsStateMachines_NeverMeetsTheJobHalfBuilt) {
    struct SeenByClose {
        uint32_t queued;
        bool aborted;
    };
    // Needs no lock although other threads write to it: each of them is joined before the factory
    // goes on, so no two accesses overlap.
    std::vector<SeenByClose> seen;
    const KyvSequence::Factory build = test::testStateMachineFactory();
    // Replaces the fixture's manager by one whose factory runs a stream close before it builds
    // each state machine. The lambda reads `mManager` only when a snapshot is processed, by which
    // time the new manager has been assigned.
    mManager = sp<KyvCaptureManager>::make(
            &mFake, mThread.get(),
            [&](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence) {
                // The close needs a thread of its own to act like the host's. Because the factory
                // waits for it, a manager that held a lock over the build which the close also
                // needs would hang here instead of passing.
                std::thread close([&] {
                    const uint32_t queued = static_cast<uint32_t>(mManager->getNumSequences());
                    seen.push_back({queued, mManager->abortSequences()});
                });
                close.join();
                return build(def, instance, sequence);
            });
    Kyv_snapshotEvent_t event = snapshot(0x70000, KYV_SCENE_HDR, 1000);

    ASSERT_EQ(mManager->processSnapshotEvent(event), 0);

    // Without this check the loop would pass on an empty list if the factory had never been
    // called.
    ASSERT_FALSE(seen.empty());
    for (const SeenByClose& close : seen) {
        // While its state machines are being built the job is not yet in the manager's queue. The
        // close therefore counts no job and has nothing to abort, which the false result tells.
        EXPECT_EQ(close.queued, 0u);
        EXPECT_FALSE(close.aborted);
    }
}

// The same close racing many snapshots (run under TSan): every job ends once.
TEST_F(KyvCaptureManagerTest, AbortSequences_WhenItRacesSnapshots_EndsEveryJobOnce) {
    constexpr int kJobs = 40;
    std::atomic<bool> done{false};
    std::thread close([&] {
        // Keeps closing without a pause until the last snapshot has returned, so a close can fall
        // into any phase of a job: before it is queued, while it is queued or as it ends.
        while (!done.load()) {
            (void)mManager->abortSequences();
            (void)mManager->getNumSequences();
        }
    });
    // The job number sits in the upper 16 bits of the id, so job 3 is 0x30000 and can be read back
    // from a report. Scenes alternate between HDR and normal. Touch-ups are 1 s apart, beyond the
    // 532 ms pseudo burst window, so no shot is taken for part of a burst.
    for (int job = 1; job <= kJobs; ++job) {
        (void)mManager->processSnapshotEvent(
                snapshot(job << 16, job % 2 == 0 ? KYV_SCENE_HDR : KYV_SCENE_NORMAL, 1000000000LL * job));
    }
    // The flag is set only after the last snapshot, and the join comes before the reports are
    // read, so no close can still add a report while they are counted.
    done.store(true);
    close.join();

    // One slot more than there are jobs, because jobs count from 1; slot 0 stays unused.
    std::vector<int> starts(kJobs + 1, 0);
    std::vector<int> ends(kJobs + 1, 0);
    for (const auto& response : mHost->captureResponses()) {
        const uint32_t job = response.jobId >> 16;
        // Leaves out the state machines' reports, which do not carry instance -1, and keeps the
        // index inside the vectors: 0x280000 >> 16 is 40, the last valid slot.
        if (response.instance != -1 || job == 0 || job > kJobs) continue;
        if (response.event == 0x1) ++starts[job];
        if (response.event == 0x2) ++ends[job];
    }
    for (int job = 1; job <= kJobs; ++job) {
        // Exactly one start and one end: 0 would mean a job lost in the race, 2 a job ended both
        // by the close and by its own completion.
        EXPECT_EQ(starts[job], 1) << "job " << job;
        EXPECT_EQ(ends[job], 1) << "job " << job;
    }
    EXPECT_EQ(mManager->getNumSequences(), 0u);
}

TEST_F(KyvCaptureManagerTest, ProcessSnapshotEvent_WhenTheTouchDownIsQueued_TagsAndRemovesBothEntriesWithTheJob) {
    // The touch-down at 900 lies before the touch-up at 1000, so the snapshot can pair the two.
    // Both enter the queue without a job, which shows as jobId=-1 in the printed lines.
    Kyv_TEvent_t down;
    down.touch = KYV_TOUCH_DOWN;
    down.timestamp = 900;
    mManager->processTouchEvents(down);
    const Kyv_snapshotEvent_t event = snapshot(9, KYV_SCENE_NORMAL, 1000);
    // The touch-up goes through the queue as well before the snapshot is processed, with the same
    // timestamp that the snapshot event carries.
    mManager->processTouchEvents(event.touchUp);
    LogCollector log;
    {
        // The queue is printed, with capture-manager logging, before the
        // touch-down is looked up.
        test::ScopedDebugMask mask(KYV_LOGDD_CAPTURE_MGR);
        mManager->processSnapshotEvent(event);
    }

    EXPECT_EQ(log.countContaining("without touchDown"), 0u);
    // Each entry is printed once and still with job -1: the print comes before the snapshot tags
    // the entries with job 9.
    EXPECT_EQ(log.countContaining("printQueue: jobId=-1, touch=1, timestamp = 900,"), 1u);
    EXPECT_EQ(log.countContaining("printQueue: jobId=-1, touch=2, timestamp = 1000,"), 1u);
    // The job ends inside the call, as there is no ring, and takes its tagged entries with it. An
    // entry that had not been tagged would still be in the queue.
    EXPECT_EQ(mManager->getTouchQueue().size(), 0u);
}

// Builds a master with one slave, fails the master's algorithm and looks at what the slave takes
// over: the master role, the status text and the vendor data. The third case, a slave that is
// master already, has to stay untouched.
TEST_F(KyvCaptureManagerTest, PostCaptureResponse_WhenAMasterFails_PromotesASlaveThatIsNotMaster) {
    struct Case {
        bool slaveAlreadyMaster;
        bool slaveHasVendorData;
    };
    for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}}) {
        const bool slaveAlreadyMaster = c.slaveAlreadyMaster;
        Kyv_sequenceParams_t params;
        params.jobId = 3;
        Kyv_state_machine_def_t low;
        // The two definitions differ only in priority. The lower one is listed first and so
        // becomes state machine 0, and the higher one becomes the master; the assert on
        // `getSlaveSm()` confirms this before the case relies on it.
        low.feature = KYV_CAPTURE_NORMAL;
        Kyv_state_machine_def_t high = low;
        high.priority = 1;
        params.sceneModeParams.actions = {low, high};
        auto sequence = sp<KyvSequence>::make(mManager.get(), params, 0, test::testStateMachineFactory());
        sequence->initStateMachines();
        const auto slave = sequence->getStateMachines()[0];
        const auto master = sequence->getStateMachines()[1];
        ASSERT_EQ(master->core().getSlaveSm(), slave);
        // Gives the slave the role in advance, so the failure finds no slave left to promote.
        if (slaveAlreadyMaster) slave->core().setMasterRole(true);
        master->core().setStatusMetaFromOther("status of the master");
        auto failure = std::make_shared<KyvVendorData>();
        // The cast holds because the sequence was given the test factory, which builds test state
        // machines. The data set here is what the failing master passes on.
        static_cast<test::TestStateMachine*>(master.get())->failureData = failure;
        // Either keeps the slave's vendor data or takes it away with null, to reach both ways of
        // handing over the failure data.
        const std::shared_ptr<KyvVendorData> own = c.slaveHasVendorData ? slave->getVendorData() : nullptr;
        slave->setVendorData(own);
        // The slave waits in the reprocess state, so promoting it also means passing it to the
        // reprocess thread. The fake has none, and the single "reprocess thread missing" line
        // counted below proves that the handover was tried.
        slave->setReprocessState();
        LogCollector log(ANDROID_LOG_ERROR, "KyvSnapshotManagementThread");

        master->PostCaptureResponse(KYV_CAPTURE_MGR_ALGORITHM_FAILURE_EVENT);

        EXPECT_TRUE(slave->core().isMaster());
        // The master's text (its other text and its own scene) stands in front of the slave's own.
        EXPECT_EQ(slave->core().getStatusMeta(),
                  slaveAlreadyMaster ? "Scene: NORMAL" : "status of the master|Scene: NORMAL|Scene: NORMAL");
        EXPECT_EQ(log.countContaining("reprocess thread missing"), slaveAlreadyMaster ? 0u : 1u);
        if (slaveAlreadyMaster) {
            // The slave still has its own, empty data: nothing was added to it.
            EXPECT_EQ(slave->getVendorData()->getItemCount(), 0u);
        } else if (c.slaveHasVendorData) {
            EXPECT_EQ(slave->getVendorData(), own);  // the failure data is added to the slave's own
            EXPECT_EQ(own->getItemCount(), 1u);
        } else {
            // With no data of its own the slave takes the master's object itself, not a copy: the
            // pointers are equal.
            EXPECT_EQ(slave->getVendorData(), failure);
        }
    }
}

// Sends one event the host may get and two it may not, and expects a single report. Its third
// value is the scene: 64, the one used for depth, stands in for the ZSL depth scene of the job.
TEST_F(KyvCaptureManagerTest, HostReports_ReportZslDepthAsDepthAndRefuseOtherBits) {
    Kyv_sequenceParams_t params;
    params.jobId = 4;
    params.sceneModeParams.sceneType = KYV_SCENE_ZSL_DEPTH;
    auto sequence = sp<KyvSequence>::make(mManager.get(), params, 0);
    auto sm = sp<test::TestStateMachine>::make(1, sequence.get());
    LogCollector log(ANDROID_LOG_ERROR, "KyvSnapshotManagementThread");

    sequence->postSequenceMsg(KYV_CAPTURE_MGR_SEQ_DONE_EVENT);
    // 0x3 is two event bits at once, so it matches no single event. It is refused with an error
    // line and does not reach the host.
    mThread->PostCaptureResponse(static_cast<Kyv_captureMgrEvents_e>(0x3), sm);
    // A valid event of a state machine, but not of a sequence, so this path refuses it. The line
    // prints it in decimal: 0x20 appears as 32.
    mThread->postSequenceMsg(KYV_CAPTURE_MGR_FRAME_COLLECTION_DONE_EVENT, sequence);

    EXPECT_EQ(mHost->captureResponses(), (std::vector<Response>{{4, 0x2, 64, -1, -1}}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"PostCaptureResponse: Unsupported event jobId=4 event=3",
                                                        "postSequenceMsg: Unsupported event jobId=4 event = 32"}));
}

// The forwarders hand a state machine on only when its thread exists, and say
// nothing when it does not; each post is logged under its operation's name.
TEST_F(KyvCaptureManagerTest, Forwarders_WithoutTheirThreads_DropTheStateMachineSilently) {
    Kyv_sequenceParams_t params;
    params.jobId = 6;
    auto sequence = sp<KyvSequence>::make(mManager.get(), params, 0);
    const sp<KyvStateMachineBase> sm = sp<test::TestStateMachine>::make(1, sequence.get());
    // Each entry aims at a different thread, and the fixture's fake provides none of them.
    const std::vector<std::function<void()>> forwards = {
        [&] { mThread->postToRingMgr_sendReprocessFilters(sm); },
        [&] { mThread->postToPostProcess_processStateMachine(sm); },
        [&] { mThread->postToBGPostProcess_processStateMachine(sm, 0); },
    };
    for (size_t i = 0; i < forwards.size(); ++i) {
        SCOPED_TRACE(i);
        // Collects from warning level upwards, so a complaint about the missing thread would fail
        // the check, while the debug lines of normal posts do not count.
        LogCollector log(ANDROID_LOG_WARN, "KyvSnapshotManagementThread");
        forwards[i]();
        EXPECT_TRUE(log.lines().empty());
    }
    LogCollector posts(ANDROID_LOG_DEBUG, "KyvSnapshotManagementThread");
    // A null state machine is allowed here: the log line then names "unknown sm" and job 0x0
    // instead of reading from the pointer.
    mThread->postkWhatPostProcessCompleted(nullptr);
    mThread->postkWhatReprocessFinalCompleted(nullptr);
    EXPECT_EQ(posts.messages(),
              (std::vector<std::string>{"postkWhatPostProcessCompleted: Message ppcp, [sm=unknown sm, jobId=0x0]",
                                        "postkWhatReprocessFinalCompleted: Message rfcp, [sm=unknown sm, jobId=0x0]"}));
}

// An imager without auto-capture parameters: a shot asks the configuration
// for them (which names their absence) only when auto capture took it in ZSL
// streaming, not on every snapshot.
TEST_F(KyvCaptureManagerTest, ProcessSnapshotEvent_WithoutAutoCaptureParameters_AsksOnlyForAnAutoCapturedShot) {
    // A second fake with an empty configuration. The fixture's configuration comes from a started
    // engine and would not show what happens when the parameters are absent.
    FakeCaptureEngine bare;
    bare.host = mHost.get();
    bare.config = std::make_shared<KyvConfig>();  // no imager loaded: no parameters at all
    // ZSL streaming is one of the conditions for the question to be asked. If an empty
    // configuration did not report it, the third case could not produce its line.
    ASSERT_TRUE(bare.config->isZSLStreamMode());
    auto manager = sp<KyvCaptureManager>::make(&bare, mThread.get(), test::testStateMachineFactory());
    struct Case {
        const char* what;
        int32_t type;
        int64_t refTs;
        size_t lines;
    };
    const Case cases[] = {
            {"an ordinary shot", 0, -1, 0},
            {"auto-capture type without its reference time", 1, -1, 0},
            {"a smile the auto capture took", 1, 1000, 1},
    };
    int32_t jobId = 0x70100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++jobId;
        Kyv_snapshotEvent_t event = snapshot(jobId, KYV_SCENE_NORMAL, 1000LL * jobId);
        // Both fields are needed before a shot counts as auto-captured: a type other than 0 and a
        // reference time other than -1. The second case sets only the type and must stay silent.
        event.autoCaptureType = c.type;
        event.autoCaptureRefTimestampNs = c.refTs;
        // A new collector for each case, so lines from an earlier shot are not counted again.
        LogCollector log(ANDROID_LOG_ERROR, "KyvConfig");
        (void)manager->processSnapshotEvent(event);
        EXPECT_EQ(log.count("KyvConfig: getAutoCaptureParams: missing auto-capture parameters"), c.lines);
    }
}

TEST_F(KyvCaptureManagerTest, ProcessCancelSnapshotEvent_AnswersMissingPiecesAndLeavesUnknownJobsAlone) {
    // Has neither host nor configuration. That is enough, because the cancel stops at the missing
    // ring before it needs either of them.
    FakeCaptureEngine noRing;
    noRing.ringBuffer = false;
    auto withoutRing = sp<KyvCaptureManager>::make(&noRing, mThread.get());
    auto withoutEngine = sp<KyvCaptureManager>::make(nullptr, mThread.get());
    Kyv_snapshotEvent_t cancel = snapshot(5, 0, 0);
    cancel.touchUp.touch = KYV_TOUCH_CANCEL;
    LogCollector log(ANDROID_LOG_ERROR, "KyvCaptureManager");

    // A missing engine and a missing ring both give 8 and are told apart only by their log line.
    // An unknown job is no error: the fixture's manager returns 0 and writes nothing.
    EXPECT_EQ(withoutEngine->processCancelSnapshotEvent(cancel), 8);
    EXPECT_EQ(withoutRing->processCancelSnapshotEvent(cancel), 8);
    EXPECT_EQ(mManager->processCancelSnapshotEvent(cancel), 0);
    // A snapshot without an engine has a result of its own, 7, where the cancel gives 8.
    EXPECT_EQ(withoutEngine->processSnapshotEvent(snapshot(5, KYV_SCENE_NORMAL, 1)), 7);

    EXPECT_EQ(log.messages(), (std::vector<std::string>{"processCancelSnapshotEvent missing engine",
                                                        "processCancelSnapshotEvent missing ringbuffer",
                                                        "processSnapshotEvent mEngine is nullptr"}));
}

// A cancel meets a job whose state machines are in their final step, with
// nothing left to report that step complete (the slaves wait on the reprocess
// thread for their master, which is cancelled too). Each state machine ends
// with the cancel and its done once, and the job ends once, though each final
// step is then reported complete twice.
TEST_F(KyvCaptureManagerTest, ProcessCancelSnapshotEvent_InTheReprocessFinalState_EndsEachStateMachineOnce) {
    constexpr int32_t kJobId = 0x70000;
    // With this ring in place the state machines are handed over and wait there, so the job stays
    // queued after `processSnapshotEvent()` returns and can be moved on by hand.
    mFake.ring = sp<KyvRingBufferThread>::make(nullptr, 0);  // not started: no frame collection ends
    ASSERT_EQ(mManager->processSnapshotEvent(snapshot(kJobId, KYV_SCENE_NORMAL, 1000)), 0);
    const sp<KyvSequence> sequence = mManager->getSequence(kJobId);
    ASSERT_NE(sequence, nullptr);
    // A copy of strong references: the state machines are still examined after the cancel, when
    // the manager has already dropped the job.
    const std::vector<sp<KyvStateMachineBase>> stateMachines = sequence->getStateMachines();
    // One master and at least one slave are needed for the situation under test.
    ASSERT_GE(stateMachines.size(), 2u);
    for (size_t i = 0; i < stateMachines.size(); ++i) {
        const sp<KyvStateMachineBase>& sm = stateMachines[i];
        // Reports the steps before the final one as done, in their order. The cancel then finds
        // none of them open, and only its own report and the done report are left to send.
        for (const uint32_t bit : {0x20u, 0x1000u, 0x2000u, 0x40u, 0x80u}) sm->PostCaptureResponse(bit);
        sm->setReprocessFinalState();
        // The first state machine remains the master. The others become slaves that have reached
        // the final step and wait for the master's outcome.
        if (i == 0) continue;
        sm->core().setMasterRole(false);
        sm->core().reachedReprocessFinal.store(true);
    }
    const size_t before = mHost->captureResponses().size();
    // Lives on the stack while the reprocess thread holds its address, which is why the thread is
    // shut down with `deinit()` before the test ends.
    FinalStepEngine finalSteps;
    finalSteps.host = mHost.get();
    finalSteps.config = mEngine->getConfig();
    mFake.reprocess = sp<KyvReprocessThread>::make(&finalSteps, 0, false);
    ASSERT_EQ(mFake.reprocess->init(), 0);
    Kyv_snapshotEvent_t cancel = snapshot(kJobId, 0, 0);
    cancel.touchUp.touch = KYV_TOUCH_CANCEL;

    EXPECT_EQ(mManager->processCancelSnapshotEvent(cancel), 0);
    // The cancel hands the state machines to the reprocess thread. Waiting until it is idle makes
    // sure that all of them have been reported before the list is taken.
    mFake.reprocess->waitForIdle();
    const std::vector<sp<KyvStateMachineBase>> completed = finalSteps.takeCompleted();
    // Plays the snapshot management thread and delivers the whole list twice. The second round
    // meets state machines that are done and a job that has ended, and must report nothing more.
    for (int report = 0; report < 2; ++report) {
        for (const sp<KyvStateMachineBase>& sm : completed) mManager->processReprocessFinalCompleted(sm);
    }
    mFake.reprocess->deinit();

    EXPECT_EQ(completed.size(), stateMachines.size());
    const std::vector<Response> responses = mHost->captureResponses();
    // Sorts the new reports by instance, with the job's own, instance -1, kept apart, because the
    // order between different state machines is not part of the rule.
    std::map<int32_t, std::vector<uint32_t>> reported;
    std::vector<uint32_t> jobReported;
    for (size_t i = before; i < responses.size(); ++i) {
        if (responses[i].instance == -1) {
            jobReported.push_back(responses[i].event);
        } else {
            reported[responses[i].instance].push_back(responses[i].event);
        }
    }
    for (const sp<KyvStateMachineBase>& sm : stateMachines) {
        EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_DONE);
        // One 0x800 for the cancel and one 0x8 for the end, in this order. A second delivery that
        // took effect would lengthen the list.
        EXPECT_EQ(reported[sm->getInstanceIdentifier()->getInstance()], (std::vector<uint32_t>{0x800, 0x8}))
                << sm->getName();
    }
    EXPECT_EQ(jobReported, (std::vector<uint32_t>{0x2}));
    EXPECT_EQ(mManager->getNumSequences(), 0u);
}

// Puts a state machine straight into a state, with chosen events already raised, and delivers one
// completion message. The fake has no threads to pass it on to, so in every case it has to end in
// the done state.
TEST_F(KyvCaptureManagerTest, CompletionMessages_WhileTheirThreadsAreMissing_EndTheStateMachineAsItsStateAsks) {
    using Step = int (*)(KyvCaptureManager&, const sp<KyvStateMachineBase>&);
    // A lambda that captures nothing converts to a plain function pointer, so the table can hold
    // the step itself. The fixed `false` leaves completion unforced.
    const Step fccp = [](KyvCaptureManager& m, const sp<KyvStateMachineBase>& sm) {
        return m.processFrameCollectionComplete(sm, false);
    };
    const Step rccp = [](KyvCaptureManager& m, const sp<KyvStateMachineBase>& sm) {
        return m.processReprocessCollectionComplete(sm);
    };
    const Step ppcp = [](KyvCaptureManager& m, const sp<KyvStateMachineBase>& sm) {
        return m.processPostProcessCompleted(sm);
    };
    const Step rfcp = [](KyvCaptureManager& m, const sp<KyvStateMachineBase>& sm) {
        return m.processReprocessFinalCompleted(sm);
    };
    struct Case {
        const char* what;
        Step step;
        Kyv_smState_e state;
        // Events sent before the message decide what is still to be reported. For "rfcp in
        // cancel", 0x1000 alone is followed by 0x800, 0x4000 and 0x8; once 0x2000 and 0x800 have
        // been raised as well, only 0x8 remains.
        std::vector<uint32_t> raisedBefore;
        int result;
        std::vector<uint32_t> reported;
        const char* missingLine;
    };
    const Case cases[] = {
            {"fccp in cancel", fccp, KYV_SM_STATE_CANCEL, {0x10}, 0, {0x20, 0x800, 0x8}, nullptr},
            {"fccp without candidates", fccp, KYV_SM_STATE_FRAME_COLLECTION, {0x10}, 7, {0x20, 0x100},
             "processFrameCollectionComplete: [Test-State-Machine] SM processFrames failed, aborting"},
            {"rccp in cancel", rccp, KYV_SM_STATE_CANCEL, {0x10, 0x20, 0x1000}, 0, {0x2000, 0x800, 0x8}, nullptr},
            {"rccp without reprocessed frames", rccp, KYV_SM_STATE_REPROCESS, {0x10, 0x20, 0x1000}, 8, {0x4000, 0x8},
             "processReprocessCollectionComplete: SM process reprocess frames failure 8"},
            {"ppcp in cancel", ppcp, KYV_SM_STATE_CANCEL, {0x40}, 0, {0x800, 0x400, 0x8}, nullptr},
            {"ppcp after a cancel", ppcp, KYV_SM_STATE_DONE, {}, 0, {}, nullptr},
            {"ppcp", ppcp, KYV_SM_STATE_ALGORITHM_PROCESS, {0x40, 0x80}, 0, {0x100},
             "processPostProcessCompleted: [Test-State-Machine] final reprocess missing, aborting"},
            {"rfcp", rfcp, KYV_SM_STATE_REPROCESS_FINAL, {0x40, 0x80}, 0, {0x8}, nullptr},
            {"rfcp in cancel", rfcp, KYV_SM_STATE_CANCEL, {0x10, 0x20, 0x1000}, 0, {0x800, 0x4000, 0x8}, nullptr},
            {"rfcp in cancel, cancel reported", rfcp, KYV_SM_STATE_CANCEL, {0x1000, 0x2000, 0x800}, 0, {0x8},
             nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kyv_sequenceParams_t params;
        params.jobId = 11;
        auto sequence = sp<KyvSequence>::make(mManager.get(), params, 0);
        auto sm = sp<test::TestStateMachine>::make(1, sequence.get());
        for (uint32_t bit : c.raisedBefore) sm->PostCaptureResponse(bit);
        // Sets the state directly instead of running the earlier steps, so each case depends only
        // on its state and on the events raised above.
        switch (c.state) {
            case KYV_SM_STATE_FRAME_COLLECTION: sm->setFrameCollectionState(); break;
            case KYV_SM_STATE_REPROCESS: sm->setReprocessState(); break;
            case KYV_SM_STATE_ALGORITHM_PROCESS: sm->setAlgorithmProcessState(); break;
            case KYV_SM_STATE_REPROCESS_FINAL: sm->setReprocessFinalState(); break;
            case KYV_SM_STATE_CANCEL: sm->setCancelState(); break;
            // Serves the done state, which is reached by a real cancel. The reports of that cancel
            // fall before `before` is taken, so the case rightly expects none.
            default: sm->cancelStateMachine(); break;
        }
        const size_t before = mHost->captureResponses().size();
        LogCollector log(ANDROID_LOG_ERROR, "KyvCaptureManager");

        EXPECT_EQ(c.step(*mManager, sm), c.result);

        std::vector<uint32_t> reported;
        const auto responses = mHost->captureResponses();
        for (size_t i = before; i < responses.size(); ++i) reported.push_back(responses[i].event);
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_DONE);
        // A null `missingLine` asks for complete silence, not merely for the absence of one line.
        EXPECT_EQ(log.messages(), c.missingLine != nullptr ? std::vector<std::string>{c.missingLine}
                                                           : std::vector<std::string>{});
    }
}

TEST_F(KyvCaptureManagerTest, ProcessPostProcessCompleted_WithAReprocessThread_HandsTheStateMachineOn) {
    // `init()` is not called on this thread, so nothing works on the state machine after the
    // handover and its state can still be read.
    mFake.reprocess = sp<KyvReprocessThread>::make(nullptr, 0, false);
    Kyv_sequenceParams_t params;
    params.jobId = 14;
    auto sequence = sp<KyvSequence>::make(mManager.get(), params, 0);
    auto sm = sp<test::TestStateMachine>::make(1, sequence.get());
    sm->setAlgorithmProcessState();
    LogCollector log(ANDROID_LOG_ERROR);

    EXPECT_EQ(mManager->processPostProcessCompleted(sm), 0);

    // The counterpart of the "ppcp" case above, which aborts for want of a reprocess thread: here
    // the state machine moves to its final step and no failure event is sent.
    EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_REPROCESS_FINAL);
    EXPECT_EQ(sm->core().getSentEvents() & KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT, 0u);
    EXPECT_EQ(log.countContaining("missing"), 0u);
}

// The fake has no ring, so this only job starts and ends within the snapshot call, and the reset
// that belongs to the last job has happened when the call returns.
TEST_F(KyvCaptureManagerTest, CleanUpSequence_WhenTheLastJobEnds_ResetsTheFrameHistoryDualInstances) {
    mFake.frameHist = std::make_shared<KyvFrameHist>(nullptr);
    mFake.frameHist->addDualInstance();
    mFake.frameHist->addDualInstance();

    ASSERT_EQ(mManager->processSnapshotEvent(snapshot(0x70000, KYV_SCENE_NORMAL, 1000)), 0);

    EXPECT_EQ(mManager->getNumSequences(), 0u);
    EXPECT_FALSE(mFake.frameHist->isDualActive());
}

TEST_F(KyvCaptureManagerTest, PrepareStateMachine_TakesTheJpegSettingsOfItsTimeAndKeepsThem) {
    const auto config = mEngine->getConfig();
    // Works on a copy, which takes effect only through `setJpegConfig()`. This lets the test
    // change the configuration again after the state machine has been prepared.
    Kyv_Jpeg_config_t jpeg = *config->getJpegConfig();
    jpeg.quality = 91;
    jpeg.thumbnailQuality = 61;
    jpeg.imageSizeValid = true;
    // The rectangle agrees with itself: left 8 plus width 4000 gives right 4008, and top 4 plus
    // height 3000 gives bottom 3004. Its size also equals the image size set below.
    jpeg.imageCrop = Kyv_Rect_t{8, 4, 4000, 3000, 4008, 3004};
    jpeg.imageWidth = 4000;
    jpeg.imageHeight = 3000;
    jpeg.scalerSizeValid = true;  // a zero size is not taken
    jpeg.scalerWidth = 0;
    config->setJpegConfig(jpeg);
    Kyv_sequenceParams_t params;
    params.jobId = 12;
    auto sequence = sp<KyvSequence>::make(mManager.get(), params, 0);
    auto sm = sp<test::TestStateMachine>::make(1, sequence.get());

    ASSERT_EQ(sm->prepareStateMachine(), 0);
    // Changes the quality after `prepareStateMachine()`. The state machine must still show 91, so
    // it holds the values themselves and does not look them up again in the configuration.
    jpeg.quality = 50;
    config->setJpegConfig(jpeg);

    const auto& settings = sm->core().getJpegSettings();
    EXPECT_TRUE(settings.valid);
    EXPECT_EQ(settings.quality, 91);
    EXPECT_EQ(settings.thumbnailQuality, 61);
    EXPECT_TRUE(settings.imageSizeValid);
    EXPECT_EQ(settings.imageRegion.left, 8);
    EXPECT_EQ(settings.imageRegion.outputWidth, 4000);
    EXPECT_FALSE(settings.scalerSizeValid);
    // Preparing also sets the limit for best-effort retries from the configuration, not only the
    // JPEG settings.
    EXPECT_EQ(sm->getBestEffortRetries(), config->getStateMachineConfig()->requestFilterRetries);
}

TEST_F(KyvCaptureManagerTest, InitApp6Metadata_WithTheEngineConfiguration_RecordsTheSessionCamera) {
    Kyv_sequenceParams_t params;
    params.jobId = 13;
    auto sequence = sp<KyvSequence>::make(mManager.get(), params, 0);

    sequence->initApp6Metadata();

    const auto block = sequence->getMetablock();
    ASSERT_NE(block, nullptr);
    // The checks read the block at fixed byte offsets: a four-byte float at 33, the stream type at
    // 39, the length of the camera id at 40 and its text from 41. Moving a field in the block
    // breaks them.
    const uint8_t* data = block->getData();
    EXPECT_EQ(data[40], 2);  // camera id "0" and its zero byte
    EXPECT_EQ(data[41], '0');
    EXPECT_EQ(data[39], static_cast<uint8_t>(mEngine->getConfig()->getStreamTypeFromId("0")));
    // Starts at -1 so that the expected 0 can only come from the block. The value is copied out
    // because offset 33 is not aligned for a float.
    float lux = -1.0f;
    std::memcpy(&lux, data + 33, sizeof(lux));
    EXPECT_EQ(lux, 0.0f);  // no scene classifier: no lux
}

TEST_F(KyvCaptureManagerTest, IsBGProcessingRequired_WithoutSnapshotProcessThreads_IsFalse) {
    Kyv_sequenceParams_t params;
    auto sequence = sp<KyvSequence>::make(mManager.get(), params, 0);
    // The state machine asks for the background thread, yet the answer is no: the wish counts only
    // when a thread exists to serve it.
    auto sm = sp<test::TestStateMachine>::make(1, sequence.get(), true, KYV_BG_PROCESS_BG_THREAD);
    KyvPixelFrameData::Kyv_buffer2DParams_t geometry;
    bool fromHost = true;

    EXPECT_FALSE(mManager->isBGProcessingRequired(sm));
    // Asks through the sequence, which also has to answer null when no thread can supply an output
    // frame.
    EXPECT_EQ(sequence->getAvailableOutputFrame("0", geometry, fromHost), nullptr);
}

// Both answers are plain: no line, also with the capture manager's detail lines on.
TEST_F(KyvCaptureManagerTest, IsBGProcessingRequiredAndOutputFrame_WithoutTheirThreads_WriteNoLine) {
    Kyv_sequenceParams_t params;
    auto sequence = sp<KyvSequence>::make(mManager.get(), params, 0);
    auto sm = sp<test::TestStateMachine>::make(1, sequence.get(), true, KYV_BG_PROCESS_BG_THREAD);
    KyvPixelFrameData::Kyv_buffer2DParams_t geometry;
    bool fromHost = true;
    // With the mask set and the collector open from debug level, even a detail line would show up,
    // so the empty list really means silence.
    test::ScopedDebugMask mask(KYV_LOGDD_CAPTURE_MGR);
    LogCollector log(ANDROID_LOG_DEBUG, "KyvCaptureManager");

    EXPECT_FALSE(mManager->isBGProcessingRequired(sm));
    EXPECT_EQ(mManager->getAvailableOutputFrame("0", geometry, fromHost), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

TEST(KyvCaptureFrameHistogramTest, UpdateIfPending_WhenSnapshotsAndAnalysisRace_KeepsOneHistogramPerSnapshot) {
    KyvCaptureFrameHistogram histogram;
    std::array<int32_t, KYV_HISTOGRAM_MAX_BINS> bins{};
    // No snapshot has asked for a histogram yet, so the bins offered are refused.
    EXPECT_FALSE(histogram.updateIfPending(bins));

    std::atomic<bool> stop{false};
    std::thread analysis([&] {
        std::array<int32_t, KYV_HISTOGRAM_MAX_BINS> frame{};
        // Every bin of a frame holds the same number, and that number grows with each frame. A
        // copy made of two frames would therefore differ between its first and last bin.
        for (int32_t n = 1; !stop.load(); ++n) {
            frame.fill(n);
            histogram.updateIfPending(frame);
            const Kyv_frameHistogram_t copy = histogram.get();
            // The bins are one frame's, never a mix of two.
            EXPECT_EQ(copy.bins.front(), copy.bins.back());
        }
    });
    // Plays the snapshots against the running analysis. The two flags are separate atomics, so the
    // analysis can run between the two stores; it must cope with that as well.
    for (int snapshot = 0; snapshot < 2000; ++snapshot) {
        histogram.valid.store(true);
        histogram.updatePending.store(true);
    }
    stop.store(true);
    analysis.join();

    // Read only after the join, when nothing writes any more: the mark set by the last snapshot
    // must have survived the updates that raced with it.
    EXPECT_TRUE(histogram.get().valid);
}

// A burst takes two short gaps in a row, so two quick shots are not one yet and the third makes
// it. A gap that is not short starts the count again.
TEST(KyvCaptureManagerPseudoBurstTest, UpdatePseudoBurst_CountsSnapshotsCloserThanTheWindow) {
    struct Case {
        std::vector<int64_t> touchUpNs;
        bool lastIsBurst;
    };
    // The base time of 10 s leaves room for the steps. In the boundary cases the second gap is
    // 832000000 - 300000000 = 532000000 ns, exactly the window, and one nanosecond less still
    // counts.
    const int64_t t = 10000000000;
    const Case cases[] = {
            {{t, t + 300000000, t + 600000000}, true},
            {{t, t + 300000000}, false},
            {{t, t + 300000000, t + 832000000}, false},         // a gap of exactly the window resets
            {{t, t + 300000000, t + 831999999}, true},          // one below it counts
            {{t, t + 300000000, t + 300000000}, false},         // the same time resets
            // Times from the app at the int64 limits: the gaps are far
            // beyond the window, not wrapped into it.
            {{-1, INT64_MAX, INT64_MAX - 1}, false},
            {{INT64_MIN, INT64_MAX, INT64_MIN}, false},
            {{INT64_MAX, INT64_MIN + 1, -1}, false},
            {{INT64_MAX - 2, INT64_MAX - 1, INT64_MAX}, true},
    };
    for (const Case& c : cases) {
        // A new manager for each case, because the count and the last touch-up time carry over
        // between calls. No engine or thread is needed for this.
        auto manager = sp<KyvCaptureManager>::make(nullptr, nullptr);
        // The extreme cases would go wrong with a plain 64-bit difference: from INT64_MAX to
        // INT64_MIN + 1 it would wrap around to 2 ns and look like a short gap, although the times
        // lie almost 2^64 ns apart.
        for (int64_t touchUp : c.touchUpNs) manager->updatePseudoBurst(touchUp);
        EXPECT_EQ(manager->isPseudoBurst(), c.lastIsBurst) << "last touch-up " << c.touchUpNs.back();
    }
}

// Each case switches on only the inputs that matter to it and compares the resulting scene.
// Several cases differ from their neighbour in a single input, which shows the condition that
// decides.
TEST(KyvSceneModeDecisionTest, FinalizeSceneMode_RewritesTheSceneAsTheConfigurationAsks) {
    struct Case {
        const char* what;
        KyvSceneModeShot shot;
        KyvSceneModeInputs inputs;
        Kyv_scene_type_features_e expected;
    };
    // Starts from default inputs and applies the change, so everything a case does not mention
    // stays at its default.
    auto with = [](auto change) {
        KyvSceneModeInputs inputs;
        change(inputs);
        return inputs;
    };
    // The four values are the scene, the zoom ratio, the auto-capture type and its reference time,
    // where -1 means none.
    const KyvSceneModeShot lowLight{KYV_SCENE_LOW_LIGHT, 1.0f, 0, -1};
    // Zoom separates the two kinds of fusion: at 2.0 the low-light switch alone leaves the scene
    // as it is, while the pscs switch still changes it.
    const KyvSceneModeShot lowLightZoomed{KYV_SCENE_LOW_LIGHT, 2.0f, 0, -1};
    const KyvSceneModeShot normal{KYV_SCENE_NORMAL, 1.0f, 0, -1};
    const KyvSceneModeShot hdrAuto{KYV_SCENE_HDR, 1.0f, 1, 5};
    const KyvSceneModeShot normalAutoNoRef{KYV_SCENE_NORMAL, 1.0f, 1, -1};
    const Case cases[] = {
            {"low light, dual, fusion and pscs", lowLight,
             with([](auto& i) { i.dualCapable = i.lowlightFusionEnabled = i.pscsFusionEnabled = true; }),
             KYV_SCENE_PSCS_FUSION},
            {"zoomed low light without pscs", lowLightZoomed,
             with([](auto& i) { i.dualCapable = i.lowlightFusionEnabled = true; }), KYV_SCENE_LOW_LIGHT},
            {"zoomed low light with pscs", lowLightZoomed,
             with([](auto& i) { i.dualCapable = i.pscsFusionEnabled = true; }), KYV_SCENE_PSCS_FUSION},
            {"low light, not dual", lowLight,
             with([](auto& i) { i.lowlightFusionEnabled = i.pscsFusionEnabled = true; }), KYV_SCENE_LOW_LIGHT},
            {"flash without display flash", {KYV_SCENE_FLASH, 1.0f, 0, -1},
             with([](auto& i) {
                 // Everything ZodArize needs is on here, yet the scene stays flash: it replaces
                 // only the normal scene, as the "zodarize" case shows with the same settings.
                 i.zodarizeEnabled = i.zodarizeUserModeOn = true;
                 i.zodarizeScene = [] { return true; };
             }),
             KYV_SCENE_FLASH},
            {"flash with display flash", {KYV_SCENE_FLASH, 1.0f, 0, -1},
             with([](auto& i) { i.displayFlashEnabled = true; }), KYV_SCENE_DISPLAY_FLASH},
            {"depth outside ZSL", {KYV_SCENE_DEPTH, 1.0f, 0, -1}, KyvSceneModeInputs{}, KYV_SCENE_DEPTH},
            {"depth in ZSL", {KYV_SCENE_DEPTH, 1.0f, 0, -1}, with([](auto& i) { i.zslStreamMode = true; }),
             KYV_SCENE_ZSL_DEPTH},
            {"pseudo burst", normal, with([](auto& i) { i.pseudoBurst = true; }), KYV_SCENE_FAST_NORMAL},
            {"zodarize", normal,
             with([](auto& i) {
                 i.zodarizeEnabled = i.zodarizeUserModeOn = true;
                 i.zodarizeScene = [] { return true; };
             }),
             KYV_SCENE_ZODARIZE},
            {"auto capture Auto keeps HDR", hdrAuto,
             with([](auto& i) {
                 // User mode 2 leaves an HDR shot alone, while mode 1 in the next case replaces
                 // the same shot. For a normal shot both modes lead to the auto-capture scene.
                 i.zslStreamMode = true;
                 i.autoCaptureUserMode = 2;
             }),
             KYV_SCENE_HDR},
            {"auto capture On", hdrAuto,
             with([](auto& i) {
                 i.zslStreamMode = true;
                 i.autoCaptureUserMode = 1;
             }),
             KYV_SCENE_AUTO_CAPTURE},
            {"auto capture without reference time", normalAutoNoRef,
             with([](auto& i) {
                 // Mode 1 alone is not enough: without a reference time the shot was not taken by
                 // the auto capture and keeps its scene.
                 i.zslStreamMode = true;
                 i.autoCaptureUserMode = 1;
             }),
             KYV_SCENE_NORMAL},
            {"debug normal then super night", normal, with([](auto& i) { i.debugMask1 = 0x81; }),
             KYV_SCENE_SUPER_NIGHT},
    };
    for (const Case& c : cases) EXPECT_EQ(kyvFinalizeSceneMode(c.shot, c.inputs), c.expected) << c.what;
}

// The auto-capture lines: the Auto one is a capture-manager detail line, the
// On one is always written.
TEST(KyvSceneModeDecisionTest, FinalizeSceneMode_WritesTheOnLineAlwaysAndTheAutoLineOnlyWithTheMask) {
    struct Case {
        int32_t userMode;
        uint32_t mask;
        std::vector<std::string> lines;
    };
    // The numbers in the text come from the shot passed below: type 1 and reference time 5.
    const std::string on = "KyvCaptureManager: finalizeSceneMode: Auto-Capture ON detected(type=1,ts=5):auto-capture scene";
    const std::string autoLine =
            "KyvCaptureManager: finalizeSceneMode: Auto-Capture AUTO detected(type=1,ts=5):auto-capture scene";
    const Case cases[] = {
            {1, 0, {on}},
            {1, KYV_LOGDD_CAPTURE_MGR, {on}},
            {2, 0, {}},
            {2, KYV_LOGDD_CAPTURE_MGR, {autoLine}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "user mode " << c.userMode << ", mask " << c.mask);
        test::ScopedDebugMask mask(c.mask);
        KyvSceneModeInputs inputs;
        inputs.zslStreamMode = true;
        inputs.autoCaptureUserMode = c.userMode;
        LogCollector log(ANDROID_LOG_DEBUG, "KyvCaptureManager");
        // The scene is the same in all four cases; only the logging depends on the user mode and
        // the mask.
        EXPECT_EQ(kyvFinalizeSceneMode({KYV_SCENE_NORMAL, 1.0f, 1, 5}, inputs), KYV_SCENE_AUTO_CAPTURE);
        EXPECT_EQ(log.lines(), c.lines);
    }
}

// The scene classifier is asked for a ZodArize scene only for a normal shot
// that is not a pseudo burst.
TEST(KyvSceneModeDecisionTest, FinalizeSceneMode_AsksForAZodarizeSceneOnlyForANormalSingleShot) {
    struct Case {
        Kyv_scene_type_features_e app;
        bool pseudoBurst;
        // Counts the questions as well as checking the scene, because a needless question whose
        // answer is thrown away would not show in the result.
        int asked;
        Kyv_scene_type_features_e expected;
    } cases[] = {
            {KYV_SCENE_NORMAL, false, 1, KYV_SCENE_ZODARIZE},
            {KYV_SCENE_NORMAL, true, 0, KYV_SCENE_FAST_NORMAL},
            {KYV_SCENE_HDR, false, 0, KYV_SCENE_HDR},
            {KYV_SCENE_FLASH, false, 0, KYV_SCENE_FLASH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        int asked = 0;
        KyvSceneModeInputs inputs;
        inputs.zodarizeEnabled = inputs.zodarizeUserModeOn = true;
        inputs.pseudoBurst = c.pseudoBurst;
        // Always answers yes, so a shot that is wrongly asked about would also risk turning into
        // the ZodArize scene.
        inputs.zodarizeScene = [&asked] {
            ++asked;
            return true;
        };
        EXPECT_EQ(kyvFinalizeSceneMode({c.app, 1.0f, 0, -1}, inputs), c.expected);
        EXPECT_EQ(asked, c.asked);
    }
}

// A state machine whose frame selection and reprocessed-frame intake succeed,
// with the adapters, reprocess filter and target a case gives it.
class RoutedStateMachine : public test::TestStateMachine {
public:
    // The target is fixed when the object is made, so each case of the routing test needs a new
    // state machine.
    RoutedStateMachine(KyvSequence* sequence, Kyv_BgProcessTarget_e target)
        : test::TestStateMachine(1, sequence, true, target) {}
    // Reports success without any candidates. The base version fails in that situation and the
    // message would end there, before the routing is reached.
    int32_t processFrames() override { return KYV_OK; }
    int32_t processReprocessFrames() override { return KYV_OK; }
    using KyvStateMachineBase::appendAlgorithm;
};

// After the intake succeeds, what the state machine carries decides its way: a reprocess filter
// leads to reprocessing, adapters to the algorithm, and neither to the final step. The target then
// chooses who does the work.
TEST_F(KyvCaptureManagerTest, CompletionMessages_ByFiltersAdaptersAndTarget_RouteTheStateMachine) {
    // Present but without `init()`: the handover succeeds, nothing processes the state machine,
    // and the state it was routed to stays visible.
    mFake.reprocess = sp<KyvReprocessThread>::make(nullptr, 0, false);
    using Step = int (*)(KyvCaptureManager&, const sp<KyvStateMachineBase>&);
    const Step fccp = [](KyvCaptureManager& m, const sp<KyvStateMachineBase>& sm) {
        return m.processFrameCollectionComplete(sm, false);
    };
    const Step rccp = [](KyvCaptureManager& m, const sp<KyvStateMachineBase>& sm) {
        return m.processReprocessCollectionComplete(sm);
    };
    struct Case {
        const char* what;
        Step step;
        bool reprocessFilter;
        bool adapter;
        Kyv_BgProcessTarget_e target;
        int result;
        std::vector<uint32_t> reported;
        Kyv_smState_e state;
    };
    // A value the routing does not know. It matters only where adapters have to run: there the
    // result is 6 and the state machine fails, while with nothing to run the target does no harm.
    const auto unknown = static_cast<Kyv_BgProcessTarget_e>(5);
    const Case cases[] = {
            {"fccp, nothing to run", fccp, false, false, KYV_BG_PROCESS_NORMAL, 0, {0x20, 0x1000, 0x2000, 0x40, 0x80},
             KYV_SM_STATE_REPROCESS_FINAL},
            {"fccp, nothing to run, unknown target", fccp, false, false, unknown, 0,
             {0x20, 0x1000, 0x2000, 0x40, 0x80}, KYV_SM_STATE_REPROCESS_FINAL},
            {"fccp, reprocess filter", fccp, true, false, KYV_BG_PROCESS_NORMAL, 0, {0x20, 0x1000},
             KYV_SM_STATE_REPROCESS},
            {"fccp, adapters", fccp, false, true, KYV_BG_PROCESS_NORMAL, 0, {0x20, 0x1000, 0x2000},
             KYV_SM_STATE_FRAME_PROCESS},
            {"fccp, adapters, unknown target", fccp, false, true, unknown, 6, {0x20, 0x1000, 0x2000, 0x100},
             KYV_SM_STATE_DONE},
            // The transfer starts (0x10000); its job cannot be built without
            // candidates (0x100).
            {"fccp, background service", fccp, false, false, KYV_BG_PROCESS_BG_SERVICE, 0,
             {0x20, 0x1000, 0x2000, 0x40, 0x80, 0x10000, 0x100}, KYV_SM_STATE_DONE},
            {"rccp, no adapters", rccp, true, false, KYV_BG_PROCESS_NORMAL, 2, {0x2000, 0x100}, KYV_SM_STATE_DONE},
            {"rccp, adapters", rccp, true, true, KYV_BG_PROCESS_NORMAL, 0, {0x2000}, KYV_SM_STATE_ALGORITHM_PROCESS},
            {"rccp, adapters, unknown target", rccp, true, true, unknown, 6, {0x2000, 0x100}, KYV_SM_STATE_DONE},
            {"rccp, background service", rccp, true, false, KYV_BG_PROCESS_BG_SERVICE, 0,
             {0x2000, 0x40, 0x80, 0x10000, 0x100}, KYV_SM_STATE_DONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kyv_sequenceParams_t params;
        params.jobId = 21;
        auto sequence = sp<KyvSequence>::make(mManager.get(), params, 0);
        auto sm = sp<RoutedStateMachine>::make(sequence.get(), c.target);
        if (c.reprocessFilter)
            sm->core().addReprocessFilter(std::make_shared<KyvReprocessFilterBase>(sm.get(), nullptr, 1));
        if (c.adapter) sm->appendAlgorithm(sp<KyvAlgConfigBase>::make(sm.get(), KYV_ALGO_PHOTO_SOLID, "a", "1"));
        // Each message expects the state of its own step: reprocessing for the reprocess
        // collection, frame collection for the other.
        if (c.step == rccp) {
            sm->setReprocessState();
        } else {
            sm->setFrameCollectionState();
        }
        const size_t before = mHost->captureResponses().size();

        EXPECT_EQ(c.step(*mManager, sm), c.result);
        // A transfer builds its job on a thread of its own and may report the failure 0x100 only
        // after the step has returned. Joining first makes the list of reports complete.
        sm->core().getTransferStateMachine()->getThread()->join();  // a transfer's build has ended

        std::vector<uint32_t> reported;
        const auto responses = mHost->captureResponses();
        for (size_t i = before; i < responses.size(); ++i) reported.push_back(responses[i].event);
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(sm->core().getState(), c.state);
        // Some cases leave the state machine in the middle of its work. It is ended here, after
        // the reports have been read, so the reports of this cancel do not count for the case.
        sm->cancelStateMachine();
    }
}

}  // namespace
}  // namespace kyv
