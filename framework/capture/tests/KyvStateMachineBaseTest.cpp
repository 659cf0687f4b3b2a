// Tests of KyvStateMachineBase: events sent once and in raising order, cancellation, preparation, roles and the adapter table.
#include "KyvStateMachineBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "KyvAlgConfigBase.h"
#include "KyvAlgConfigFactory.h"
#include "KyvAlgParametersBase.h"
#include "KyvCaptureTestSupport.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvTestFrames.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvReprocessFilterBase.h"
#include "KyvScopedDebugMask.h"
#include "KyvSequence.h"
#include "Kyv_Morpho_Refiner_t.h"
#include "Kyv_QCClearSight_t.h"
#include "Kyv_MorphoBokeh_config_t.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::CaptureReport;
using test::FakeCaptureManager;
using test::LogCollector;
using test::TestStateMachine;

// Shared ground for the tests: one fake manager that records what the host would be told, and one
// sequence acting as the job that state machines belong to. The state machines do not keep their
// sequence alive, which the later tests show by clearing it and asking again. A test that loops
// over cases builds its own manager and sequence, because reports pile up in a manager and a state
// machine sends a given bit once.
class KyvStateMachineBaseTest : public ::testing::Test {
protected:
    // The id is fixed at 1, so reports made through this helper read {1, bit}. Passing false
    // leaves out the request filter, which makes prepareStateMachine refuse. The raw pointer from
    // mSequence.get() hands over no ownership here; the fixture's own reference keeps the job
    // alive.
    sp<TestStateMachine> makeStateMachine(bool withFilter = true) {
        return sp<TestStateMachine>::make(1, mSequence.get(), withFilter);
    }

    // Must stay declared before mSequence, whose initialiser takes its address. Members are
    // destroyed in reverse order, so the fixture's reference to the sequence goes while the
    // manager still exists.
    FakeCaptureManager mManager;
    sp<KyvSequence> mSequence = sp<KyvSequence>::make(&mManager, Kyv_sequenceParams_t{}, 0);
};

// A repeated bit is refused by PostCaptureResponse itself, so callers need not remember what they
// raised. The manager records {1, 0x20} once and the second call leaves a single error line.
// messages() yields the text without the tag, whereas contains() and count() in later tests match
// with "KyvStateMachineBase: " in front.
TEST_F(KyvStateMachineBaseTest, PostCaptureResponse_WhenBitsAlreadySent_IsRefusedWithItsLine) {
    auto sm = makeStateMachine();
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");

    sm->PostCaptureResponse(KYV_CAPTURE_MGR_FRAME_COLLECTION_DONE_EVENT);
    sm->PostCaptureResponse(KYV_CAPTURE_MGR_FRAME_COLLECTION_DONE_EVENT);

    EXPECT_EQ(mManager.reports(), (std::vector<CaptureReport>{{1, 0x20}}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"PostCaptureResponse: Event Already sent (0x20)"}));
}

TEST_F(KyvStateMachineBaseTest, CancelStateMachine_ReportsTheEndBitsOfStartedPhasesThenDone) {
    struct Case {
        std::vector<uint32_t> raised;
        std::vector<uint32_t> reportedByCancel;
    };
    // A phase is open while its start bit was raised and its end bit was not. With {0x10} the
    // cancel closes the collection with 0x200 and then sends 0x8. With {0x10, 0x20, 0x1000} the
    // collection is closed by 0x20 and just the 0x1000 phase is open, hence 0x4000 and 0x8. With
    // {0x40, 0x80} nothing is open, so 0x8 goes alone.
    const Case cases[] = {
            {{0x10}, {0x200, 0x8}},
            {{0x10, 0x20, 0x1000}, {0x4000, 0x8}},
            {{0x40}, {0x400, 0x8}},
            {{0x40, 0x80}, {0x8}},
            {{0x100}, {}},  // a failed state machine ends without the done bit
    };
    for (const Case& c : cases) {
        FakeCaptureManager manager;
        auto sequence = sp<KyvSequence>::make(&manager, Kyv_sequenceParams_t{}, 0);
        auto sm = sp<TestStateMachine>::make(1, sequence.get());
        for (uint32_t bit : c.raised) sm->PostCaptureResponse(bit);
        // Marks where the raised bits end in the record, so the loop below picks out what the
        // cancel added. Both cancels run before that loop; a second 0x8 would therefore show up as
        // an extra entry.
        const size_t before = manager.reports().size();

        sm->cancelStateMachine();
        sm->cancelStateMachine();  // a done state machine is left alone

        std::vector<uint32_t> reported;
        for (size_t i = before; i < manager.reports().size(); ++i) reported.push_back(manager.reports()[i].event);
        EXPECT_EQ(reported, c.reportedByCancel) << "first raised 0x" << std::hex << c.raised.front();
        EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_DONE);
    }
}

// Ended (done with 0x8, or failed with 0x100 and then done), a state machine
// reports nothing more, whatever is raised on it afterwards: each late bit
// is refused with one line, a bit it sent already with the usual one.
TEST_F(KyvStateMachineBaseTest, PostCaptureResponse_WhenTheStateMachineEnded_SendsNothingAfterItsTerminalReport) {
    struct Case {
        std::vector<uint32_t> beforeTheEnd;
        std::vector<uint32_t> reported;  // the whole record
        // Refusals of the late bits 0x100, 0x800, 0x8, 0x200, then of the done
        // bit of a second entry into done (none after a failure).
        std::vector<std::string> lines;
    };
    const std::string ended = "PostCaptureResponse: [Test-State-Machine] state machine ended, report ";
    // The already-sent check wins over the ended check. In the first case the cancel sent 0x8, so
    // the late 0x8 gets the usual line while 0x100, 0x800 and 0x200 get the ended line;
    // setDoneState raises 0x8 once more, giving the fifth line. In the second case 0x100 was the
    // sent one and 0x8 was not, so those two swap their lines, and setDoneState adds none.
    const Case cases[] = {
            {{0x10, 0x20}, {0x10, 0x20, 0x8},
             {ended + "0x100 dropped", ended + "0x800 dropped", "PostCaptureResponse: Event Already sent (0x8)",
              ended + "0x200 dropped", "PostCaptureResponse: Event Already sent (0x8)"}},
            {{0x10, 0x20, 0x100}, {0x10, 0x20, 0x100},
             {"PostCaptureResponse: Event Already sent (0x100)", ended + "0x800 dropped", ended + "0x8 dropped",
              ended + "0x200 dropped"}},
    };
    for (const Case& c : cases) {
        FakeCaptureManager manager;
        auto sequence = sp<KyvSequence>::make(&manager, Kyv_sequenceParams_t{}, 0);
        auto sm = sp<TestStateMachine>::make(1, sequence.get());
        for (uint32_t bit : c.beforeTheEnd) sm->PostCaptureResponse(bit);
        sm->cancelStateMachine();
        // Created after the cancel so that it holds just the lines of the late bits. The WARN
        // level is needed because the drops are logged there, and it takes in the "Already sent"
        // errors as well.
        LogCollector log(ANDROID_LOG_WARN, "KyvStateMachineBase");

        for (uint32_t late : {0x100u, 0x800u, 0x8u, 0x200u}) sm->PostCaptureResponse(late);
        sm->setDoneState();  // entering done again raises nothing either

        std::vector<uint32_t> reported;
        for (const CaptureReport& report : manager.reports()) reported.push_back(report.event);
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(log.messages(), c.lines);
    }
}

// A failure reported on another thread (the reprocess thread's lost
// request) before the teardown entered done: the failure was the terminal
// report. A cancel then changes nothing and reports nothing; only the failure
// bits of the phases left open may follow, and the teardown reports those.
TEST_F(KyvStateMachineBaseTest, Failure_BeforeTheTeardown_RefusesACancelAndEveryLaterReportButTheOpenPhases) {
    auto sm = makeStateMachine();
    sm->setFrameCollectionState();
    sm->setReprocessState();
    // 0x10 and 0x20 open and close the collection, 0x1000 opens the reprocess phase, and 0x100
    // then fails the state machine with that phase still open. This is why 0x4000 is the one bit
    // the teardown may add to the record below.
    for (uint32_t bit : {0x10u, 0x20u, 0x1000u, 0x100u}) sm->PostCaptureResponse(bit);
    LogCollector log(ANDROID_LOG_WARN, "KyvStateMachineBase");

    // The failure is kept apart from the state: hasEnded() turns true while getState() still says
    // REPROCESS. setCancelState answers DONE to tell its caller that there is nothing left to
    // cancel, although it stored nothing. Code that must know whether a job is over should
    // therefore ask hasEnded() and not compare the state.
    EXPECT_TRUE(sm->core().hasEnded());
    EXPECT_EQ(sm->setCancelState(), KYV_SM_STATE_DONE);
    EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_REPROCESS);
    for (uint32_t late : {0x800u, 0x2000u, 0x8u, 0x40u}) sm->PostCaptureResponse(late);
    // After a failure this still does the teardown: it moves the state to DONE and reports 0x4000
    // for the open phase. It sends no 0x8, since 0x100 was already the final word, and raising one
    // would have added a further line to the list checked below.
    sm->cancelStateMachine();

    std::vector<uint32_t> reported;
    for (const CaptureReport& report : mManager.reports()) reported.push_back(report.event);
    EXPECT_EQ(reported, (std::vector<uint32_t>{0x10, 0x20, 0x1000, 0x100, 0x4000}));
    EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_DONE);
    const std::string failed = "PostCaptureResponse: [Test-State-Machine] state machine failed, report ";
    EXPECT_EQ(log.messages(), (std::vector<std::string>{failed + "0x800 dropped", failed + "0x2000 dropped",
                                                        failed + "0x8 dropped", failed + "0x40 dropped",
                                                        "checkEvents: missed KYV_CAPTURE_MGR_REPROCESS_DONE/"
                                                        "FAILURE_EVENT post(1)"}));
}

// Every setter of the capture flow checks and sets in one step: once a
// cancel, the end or a failure was stored (on whatever thread), it refuses
// with false and a line and leaves the state as it was; a cancel after the
// end or a failure is refused the same way.
TEST_F(KyvStateMachineBaseTest, StateSetters_WhenCancelledEndedOrFailed_RefuseAndLeaveTheState) {
    using Setter = bool (KyvStateMachineBase::*)();
    // The refusal check further down walks the state numbers from PREPARED to REPROCESS_FINAL and
    // wants one line for each. A new state numbered between those two needs its setter added here,
    // or its count stays 0 and the test fails.
    const std::pair<const char*, Setter> setters[] = {
            {"prepare", &KyvStateMachineBase::setPrepareState},
            {"frame collection", &KyvStateMachineBase::setFrameCollectionState},
            {"frame process", &KyvStateMachineBase::setFrameProcessState},
            {"reprocess", &KyvStateMachineBase::setReprocessState},
            {"algorithm process", &KyvStateMachineBase::setAlgorithmProcessState},
            {"reprocess final", &KyvStateMachineBase::setReprocessFinalState},
    };
    enum class How { kCancelled, kDone, kFailed };
    struct Case {
        const char* what;
        How how;
        Kyv_smState_e state;            // where the state machine stays
        Kyv_smState_e cancelAnswer;     // what a later cancel answers
        const char* refusal;            // the setters' line, after "[Test-State-Machine] state <n> refused: "
    };
    // The failed case stays in FRAME_COLLECTION because a failure does not touch the state, yet
    // the setters refuse it with the same words as a done one. A later cancel answers DONE in that
    // case too, while a state machine that is already cancelled answers CANCEL.
    const Case cases[] = {
            {"cancelled", How::kCancelled, KYV_SM_STATE_CANCEL, KYV_SM_STATE_CANCEL, "state machine cancelled"},
            {"done", How::kDone, KYV_SM_STATE_DONE, KYV_SM_STATE_DONE, "state machine ended"},
            {"failed", How::kFailed, KYV_SM_STATE_FRAME_COLLECTION, KYV_SM_STATE_DONE, "state machine ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCaptureManager manager;
        auto sequence = sp<KyvSequence>::make(&manager, Kyv_sequenceParams_t{}, 0);
        auto sm = sp<TestStateMachine>::make(1, sequence.get());
        ASSERT_TRUE(sm->setFrameCollectionState());
        if (c.how == How::kCancelled) {
            // An accepted cancel answers the state it replaced, so the caller learns which phase
            // was interrupted. The refused cancels below answer CANCEL or DONE instead, which
            // keeps the two outcomes apart.
            EXPECT_EQ(sm->setCancelState(), KYV_SM_STATE_FRAME_COLLECTION);
        }
        if (c.how == How::kDone) sm->cancelStateMachine();
        if (c.how == How::kFailed) sm->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
        // Taken after the case was set up, since cancelling or failing may itself report.
        // Comparing with it later shows that a refused setter or a refused cancel sends nothing to
        // the host.
        const size_t reportsBefore = manager.reports().size();
        LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineBase");

        for (const auto& [name, setter] : setters) {
            // The setters are pointers to members of the base class, so they are called through
            // the raw pointer, which converts from the derived type. The state is compared after
            // each call, so a setter that refuses but still stores its state is named in the
            // failure text.
            EXPECT_FALSE((sm.get()->*setter)()) << name;
            EXPECT_EQ(sm->core().getState(), c.state) << name;
        }
        EXPECT_EQ(sm->setCancelState(), c.cancelAnswer);
        EXPECT_EQ(sm->core().getState(), c.state);

        EXPECT_EQ(manager.reports().size(), reportsBefore);
        for (uint32_t state = KYV_SM_STATE_PREPARED; state <= KYV_SM_STATE_REPROCESS_FINAL; ++state) {
            EXPECT_EQ(log.count("KyvStateMachineBase: setState: [Test-State-Machine] state " + std::to_string(state) +
                                " refused: " + c.refusal),
                      1u)
                    << state;
        }
        sm->cancelStateMachine();
    }
}

TEST_F(KyvStateMachineBaseTest, CancelStateMachine_DropsItsOutputFramesAndReprocessFilters) {
    // An output frame may be a host buffer: the host takes it back when the
    // engine's last reference goes, so a done state machine keeps none.
    auto sm = makeStateMachine();
    sp<KyvPixelFrameData> pixels =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, 64, 48, 64);
    // A weak pointer watches the buffer without holding it. If it can still be promoted after the
    // cancel, something kept a strong reference and the buffer would not have gone back.
    const wp<KyvPixelFrameData> watched(pixels);
    sm->core().addOutputFrame("0", sp<KyvReprocessFrameData>::make(pixels, nullptr, "0", true));
    // The test has to give up its own reference here. Otherwise the buffer would outlive the
    // cancel for that reason alone and the last check would fail whatever the state machine does.
    pixels.clear();
    sm->core().addReprocessFilter(std::make_shared<KyvReprocessFilterBase>(sm.get(), nullptr, 1));

    sm->cancelStateMachine();

    EXPECT_TRUE(sm->getOutputFrames("0").empty());
    EXPECT_TRUE(sm->getReprocessFilters().empty());
    EXPECT_EQ(watched.promote(), nullptr);
}

// The second call answers 7, leaves the state at PREPARED and writes two lines: one for the wrong
// state, which prints as 1, and one because it raises the start bit 0x4 again. The once-only rule
// of PostCaptureResponse is what keeps that second 0x4 from the host, so the record still holds a
// single report.
TEST_F(KyvStateMachineBaseTest, PrepareStateMachine_WhenCalledTwice_RefusesTheSecondWithWrongState) {
    auto sm = makeStateMachine();
    LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineBase");

    EXPECT_EQ(sm->prepareStateMachine(), 0);
    EXPECT_EQ(sm->prepareStateMachine(), 7);

    EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_PREPARED);
    EXPECT_EQ(mManager.reports(), (std::vector<CaptureReport>{{1, 0x4}}));
    EXPECT_TRUE(log.contains("KyvStateMachineBase: prepareStateMachine: Wrong State : 1"));
    EXPECT_TRUE(log.contains("KyvStateMachineBase: PostCaptureResponse: Event Already sent (0x4)"));
}

// With state-machine logging, the start and done events are each announced
// once, before they are sent.
TEST_F(KyvStateMachineBaseTest, StartAndDoneEvents_WithStateMachineLogging_AreAnnounced) {
    auto sm = makeStateMachine();
    test::ScopedDebugMask mask(KYV_LOGDD_STATE_MACHINE);
    LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineBase");
    ASSERT_EQ(sm->prepareStateMachine(), 0);
    sm->setDoneState();
    EXPECT_EQ(log.count("KyvStateMachineBase: prepareStateMachine: Send state machine start event"), 1u);
    EXPECT_EQ(log.count("KyvStateMachineBase: setDoneState: Send state machine done event"), 1u);
    EXPECT_EQ(mManager.reports(), (std::vector<CaptureReport>{{1, 0x4}, {1, 0x8}}));
}

// Without a filter the prepare fails with the same code 7 as a call in the wrong state, so a
// caller tells the two apart by the log or by the state. The state remains INITIAL here, whereas a
// refused second prepare leaves PREPARED.
TEST_F(KyvStateMachineBaseTest, PrepareStateMachine_WhenNoRequestFilter_Fails) {
    auto sm = makeStateMachine(false);
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");

    EXPECT_EQ(sm->prepareStateMachine(), 7);

    EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_INITIAL);
    EXPECT_TRUE(log.contains("KyvStateMachineBase: prepareStateMachine: No request filters"));
}

TEST_F(KyvStateMachineBaseTest, PostCaptureResponse_WhenTheHostRaisesFromItsCallback_DeliversInRaisingOrder) {
    auto sm = makeStateMachine();
    std::vector<Kyv_smState_e> statesSeenByHost;
    // The state is noted before the cancel, so the first entry shows the state during the delivery
    // of 0x10. The test on the event keeps the callback from cancelling again when it is called
    // for 0x200 and 0x8, the reports which that cancel itself raises.
    mManager.onStateMachineReport = [&](Kyv_captureMgrEvents_e event, const sp<KyvStateMachineBase>& reporter) {
        // The host may call back into the state machine: no lock of it is held.
        statesSeenByHost.push_back(reporter->core().getState());
        if (event == KYV_CAPTURE_MGR_FRAME_COLLECTION_START_EVENT) reporter->cancelStateMachine();
    };

    // Raising the start bit does not move the state, so the state is set separately. Without this
    // line the host would see the initial state in its first callback and the last check would
    // fail.
    sm->setFrameCollectionState();
    sm->PostCaptureResponse(KYV_CAPTURE_MGR_FRAME_COLLECTION_START_EVENT);

    // The cancel runs inside the delivery of 0x10. The collection was started and not ended, so it
    // raises 0x200 and then 0x8, and both must reach the host after 0x10 and in that order.
    EXPECT_EQ(mManager.reports(), (std::vector<CaptureReport>{{1, 0x10}, {1, 0x200}, {1, 0x8}}));
    EXPECT_EQ(statesSeenByHost.front(), KYV_SM_STATE_FRAME_COLLECTION);
}

TEST_F(KyvStateMachineBaseTest, PostCaptureResponse_WhenThreadsRaiseAtOnce_SendsEachBitOnce) {
    auto sm = makeStateMachine();
    // Three threads raise these six bits, 18 calls in all, and six reports may come out. Their
    // order is left open because the threads interleave freely. None of the bits ends the state
    // machine, so no call is refused for that reason.
    const std::vector<uint32_t> bits = {0x10, 0x20, 0x40, 0x80, 0x1000, 0x2000};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (uint32_t bit : bits) sm->PostCaptureResponse(bit);
        });
    }
    for (auto& thread : threads) thread.join();

    uint32_t seen = 0;
    for (const auto& report : mManager.reports()) {
        // Each bit is checked against those seen so far, which catches a double send; the sum
        // after the loop catches a lost one: 0x10 + 0x20 + 0x40 + 0x80 = 0xF0 and 0x1000 + 0x2000
        // = 0x3000, together 0x30F0.
        EXPECT_EQ(seen & report.event, 0u) << "0x" << std::hex << report.event << " sent twice";
        seen |= report.event;
    }
    EXPECT_EQ(seen, 0x30F0u);
}

// The ring buffer thread walks the filters of a collecting state machine
// while its own thread replaces them for a retry or drops them on cancel:
// every walk sees a whole list of live filters.
TEST_F(KyvStateMachineBaseTest, GetRequestFilters_WhileAnotherThreadReplacesThem_HandsOutWholeLists) {
    // Starts without a filter of its own, so that what the walks meet comes from the owner thread
    // below and the bounds on size and id hold from the first walk on.
    auto sm = makeStateMachine(false);
    constexpr uint32_t kRounds = 2000;
    std::atomic<bool> replaced{false};
    std::thread owner([&] {
        // Clearing and the two adds are separate steps, so a walk may rightly find 0, 1 or 2
        // filters. The round number serves as filter id and starts at 1, which makes 1 to kRounds
        // the valid range and lets a stray value stand out.
        for (uint32_t round = 1; round <= kRounds; ++round) {
            sm->clearRequestFilters();
            sm->addFilter(sp<KyvRequestFilterBase>::make(round));
            sm->addFilter(sp<KyvRequestFilterBase>::make(round));
        }
        sm->cancelStateMachine();
        replaced.store(true);
    });
    size_t walks = 0;
    // The second condition forces at least one walk even when the owner finishes before this
    // thread gets going; otherwise the test could pass without having looked at a list.
    while (!replaced.load() || walks == 0) {
        // The local vector holds strong references of its own, so the filters it names stay alive
        // through the walk even if the owner clears the list in the meantime.
        const std::vector<sp<KyvRequestFilterBase>> filters = sm->getRequestFilters();
        EXPECT_LE(filters.size(), 2u);
        for (const auto& filter : filters) {
            // A fatal assertion would return from the test with the owner thread still joinable,
            // and destroying such a std::thread ends the process. So the failure is recorded and
            // the walk skips the null entry instead of dereferencing it.
            if (filter == nullptr) {
                ADD_FAILURE() << "null filter in the list";
                continue;
            }
            EXPECT_GE(filter->getFilterId(), 1u);
            EXPECT_LE(filter->getFilterId(), kRounds);
            EXPECT_TRUE(filter->getRequests().empty());
        }
        ++walks;
    }
    owner.join();

    EXPECT_TRUE(sm->getRequestFilters().empty());
}

// A host callback that holds the thread delivering the frame-collection
// start inside it until released.
class HeldDelivery {
public:
    // The callback captures this object, so it must outlive the reports made through the manager.
    // Other events pass straight through; that lets the held thread go on to deliver what was
    // queued behind the start. The wait gives up mLock while blocked, which is what allows startOn
    // and release to take it.
    explicit HeldDelivery(FakeCaptureManager& manager) {
        manager.onStateMachineReport = [this](Kyv_captureMgrEvents_e event, const sp<KyvStateMachineBase>&) {
            if (event != KYV_CAPTURE_MGR_FRAME_COLLECTION_START_EVENT) return;
            std::unique_lock<std::mutex> guard(mLock);
            mHeld = true;
            mChanged.notify_all();
            mChanged.wait(guard, [this] { return mReleased; });
        };
    }
    // Raises the start on a thread of its own and returns once the host holds it.
    void startOn(const sp<KyvStateMachineBase>& sm) {
        // The thread captures the strong pointer by value and so keeps the state machine alive by
        // itself. Waiting on mHeld with a predicate also covers the case where the callback was
        // reached before this thread began to wait, when the notification alone would have been
        // missed.
        mThread = std::thread([sm] { sm->PostCaptureResponse(KYV_CAPTURE_MGR_FRAME_COLLECTION_START_EVENT); });
        std::unique_lock<std::mutex> guard(mLock);
        mChanged.wait(guard, [this] { return mHeld; });
    }
    // Lets the held thread deliver the rest and waits for it.
    void release() {
        {
            // The flag changes under the lock so that the held thread cannot test it and fall
            // asleep between the change and the notification. A test must call release once after
            // startOn: without the join, the thread member would be destroyed while joinable,
            // which ends the process.
            std::lock_guard<std::mutex> guard(mLock);
            mReleased = true;
        }
        mChanged.notify_all();
        mThread.join();
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    // Both flags are guarded by mLock and are not reset, so one object serves for one held
    // delivery. After a release a further start event would pass through without stopping.
    bool mHeld = false;
    bool mReleased = false;
    std::thread mThread;
};

TEST_F(KyvStateMachineBaseTest, PostCaptureResponse_WhenTheJobEndsWhileAnotherThreadDelivers_DropsTheLateReport) {
    HeldDelivery held(mManager);
    auto sequence = sp<KyvSequence>::make(&mManager, Kyv_sequenceParams_t{}, 0);
    sp<TestStateMachine> sm = sp<TestStateMachine>::make(1, sequence.get());
    held.startOn(sm);
    // Raised meanwhile: the delivering thread sends it after the first. Then
    // the job ends before it got there.
    sm->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT);
    // Drops the test's reference to the job while 0x8 is still waiting behind the held 0x10. When
    // the delivering thread gets to 0x8 the job is gone, so the report is logged and dropped
    // rather than sent to the host on behalf of a finished job.
    sequence.clear();
    // Has to exist before the release, because the held thread writes the dropped line as soon as
    // it moves on. release() joins that thread, so the line and the record are complete when they
    // are checked.
    LogCollector log(ANDROID_LOG_ERROR);
    held.release();

    EXPECT_EQ(mManager.reports(), (std::vector<CaptureReport>{{1, 0x10}}));
    EXPECT_TRUE(log.contains("KyvStateMachineBase: deliverReports: [Test-State-Machine] job ended, report 0x8 dropped"))
            << ::testing::PrintToString(log.lines());
}

TEST_F(KyvStateMachineBaseTest, PostSequenceMsgAfterReports_WhileAnotherThreadDelivers_ReportsTheJobDoneLast) {
    HeldDelivery held(mManager);
    auto sequence = sp<KyvSequence>::make(&mManager, Kyv_sequenceParams_t{}, 0);
    sp<TestStateMachine> sm = sp<TestStateMachine>::make(1, sequence.get());
    sequence->addStateMachines(sm);
    held.startOn(sm);
    sm->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT);
    // The job's own message must wait for the reports its state machines still have outstanding.
    // Sent at once, it would overtake the 0x8 that is queued behind the held 0x10, and the host
    // would hear that the job is done before its state machine is.
    sequence->postSequenceMsgAfterReports(KYV_CAPTURE_MGR_SEQ_DONE_EVENT);
    sequence.clear();  // the job is gone from the queue; its last report is not
    // The held report is already in the record, as the fake manager stores a report before it runs
    // the callback. Nothing else may be there yet: both the 0x8 and the sequence message are still
    // queued.
    EXPECT_EQ(mManager.reports(), (std::vector<CaptureReport>{{1, 0x10}}));
    held.release();

    // The sequence message carries -1 in place of a state machine id. Unlike in the test before,
    // 0x8 still goes out after sequence.clear(), so a pending sequence message also protects the
    // reports ahead of it.
    EXPECT_EQ(mManager.reports(), (std::vector<CaptureReport>{{1, 0x10}, {1, 0x8}, {-1, 0x2}}));
}

TEST_F(KyvStateMachineBaseTest, PostCaptureResponse_WhenTheSequenceIsGone_SendsNothing) {
    sp<KyvStateMachineBase> kept;
    {
        Kyv_sequenceParams_t params;
        // A job id unlike the 0xFFFFFFFF expected at the end, so that the last check proves the id
        // is no longer read from the job once the sequence is gone.
        params.jobId = 8;
        Kyv_state_machine_def_t def;
        def.feature = KYV_CAPTURE_NORMAL;
        params.sceneModeParams.actions = {def};
        auto sequence = sp<KyvSequence>::make(&mManager, params, 0, test::testStateMachineFactory());
        sequence->initStateMachines();
        kept = sequence->getStateMachines().at(0);
    }
    // Counted after the block has ended, so reports made while the sequence was set up or torn
    // down do not matter. Just the bit raised next is under test.
    const size_t before = mManager.reports().size();

    kept->PostCaptureResponse(KYV_CAPTURE_MGR_FRAME_COLLECTION_DONE_EVENT);

    EXPECT_EQ(mManager.reports().size(), before);
    EXPECT_EQ(kept->getJobIdFromParent(), 0xFFFFFFFFu);
}

TEST_F(KyvStateMachineBaseTest, JobAccessors_ReadTheSequenceWhileItLivesAndAnswerEmptyAfterwards) {
    Kyv_sequenceParams_t params;
    params.jobId = 9;
    params.touchDown.timestamp = 100;
    params.touchUp.timestamp = 200;
    params.logicalCameraId = "logical-2";
    params.sceneModeParams.sceneType = KYV_SCENE_FAST_NORMAL;
    params.sceneModeParams.origSceneType = KYV_SCENE_NORMAL;
    auto sequence = sp<KyvSequence>::make(&mManager, params, 0);
    auto sm = sp<TestStateMachine>::make(1, sequence.get());
    // A marker value: a refused getLogicalCameraId must leave the caller's string as it was, and
    // an empty string could not show the difference from one that was cleared. It is put back
    // before the second call, since the first overwrites it.
    std::string cameraId = "untouched";

    EXPECT_EQ(sm->getTouchEvents().first.timestamp, 100);
    EXPECT_EQ(sm->getTouchEvents().second.timestamp, 200);
    EXPECT_TRUE(sm->getLogicalCameraId(cameraId));
    EXPECT_EQ(cameraId, "logical-2");
    EXPECT_EQ(sm->core().getSceneType(), static_cast<uint32_t>(KYV_SCENE_FAST_NORMAL));
    EXPECT_EQ(sm->core().getOrigSceneType(), static_cast<uint32_t>(KYV_SCENE_NORMAL));
    ASSERT_NE(sm->getVendorData(), nullptr);

    sequence.clear();
    cameraId = "untouched";
    EXPECT_EQ(sm->getTouchEvents().second.timestamp, 0);
    EXPECT_FALSE(sm->getLogicalCameraId(cameraId));
    EXPECT_EQ(cameraId, "untouched");
    EXPECT_EQ(sm->getDebugParams(), nullptr);
    // Begins after the other accessors were called, so the list holds the single line of
    // getKyvConfiguration. The null answer is the same one a missing configuration gives, and the
    // line is what names the cause.
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");
    EXPECT_EQ(sm->getKyvConfiguration(), nullptr);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"getKyvConfiguration: missing engine"}));
}

TEST_F(KyvStateMachineBaseTest, SetMasterRole_WhenSlave_ClearsTheSurfaceOutput) {
    auto sm = makeStateMachine();
    sm->setOutputIsSurfaceBuffer(true);

    // The surface output was switched on just before, so this shows that becoming a slave
    // withdraws it. Setting the flag and the role in the other order is not covered here.
    sm->core().setMasterRole(false);

    EXPECT_FALSE(sm->core().isMaster());
    EXPECT_FALSE(sm->core().isOutputSurfaceBuffer());
}

TEST_F(KyvStateMachineBaseTest, GetAlgConfig_RefusesUnknownIdsWrongRecordsAndAdaptersNotBuiltYet) {
    struct Case {
        std::shared_ptr<const KyvAlgParametersBase> param;
        const char* line;
    };
    // Makes a plain base record under a chosen id, while the helper below makes a refiner record
    // under one. A test can thus pair an id with the wrong record type: base(9) has an id the
    // table knows, but it is no Kyv_QCClearSight_t, so the lookup succeeds and the type check
    // refuses it.
    auto base = [](int32_t id) { return std::make_shared<KyvAlgParametersBase>(static_cast<Kyv_algorithms_e>(id)); };
    auto refiner = [](int32_t id) { return std::make_shared<Kyv_Morpho_Refiner_t>(static_cast<Kyv_algorithms_e>(id)); };
    const Case cases[] = {
            {base(4), "getAlgConfig: Unsupport Algorithm Configuration (0x4)"},
            {base(7), "getAlgConfig: Unsupport Algorithm Configuration (0x7)"},
            {base(25), "getAlgConfig: Unsupport Algorithm Configuration (0x19)"},
            {nullptr, "getAlgConfig: missing algorithm configuration"},
            // The id alone does not vouch for the record.
            {base(9), "getAlgConfig: Failed to cast alg pointer to Kyv_QCClearSight_t"},
            {refiner(3), "getAlgConfig: Failed to cast alg pointer to Kyv_Morpho_HDR"},
            {base(44), "getAlgConfig: Failed to cast alg to Kyv_MorphoBokeh_config_t"},
    };
    auto sm = makeStateMachine();
    for (const Case& c : cases) {
        LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");
        EXPECT_EQ(sm->getAlgConfig(c.param), nullptr);
        EXPECT_EQ(log.messages(), (std::vector<std::string>{c.line}));
    }
    // A row without a maker names an adapter not built.
    const KyvAlgConfigRow unbuilt[] = {{43, "KyvMorphoBokehConfigBokehCapture", "Kyv_MorphoBokeh_config_t",
                                        "%s: cast", kyvIsAlgRecord<Kyv_MorphoBokeh_config_t>, nullptr, nullptr}};
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");
    // The record has the right type and its id matches the row (43 is the 0x2b in the line), so
    // the lookup and the type check pass and the null maker is what stops the build. The row count
    // is passed by hand and must match the array.
    EXPECT_EQ(kyvBuildAlgConfig(unbuilt, 1, sm.get(),
                                std::make_shared<Kyv_MorphoBokeh_config_t>(KYV_ALGO_MORPHO_BOKEH_CAPTURE)),
              nullptr);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"getAlgConfig: adapter KyvMorphoBokehConfigBokehCapture for "
                                        "Kyv_MorphoBokeh_config_t (0x2b) is not built yet"}));
}

// An adapter that keeps the record it was made with.
class RecordingAdapter : public KyvAlgConfigBase {
public:
    // Base classes are initialised before members, so record->algorithmId is read before the
    // record is moved into mRecord. The record must not be null, as it is dereferenced without a
    // check.
    RecordingAdapter(KyvStateMachineBase* owner, std::shared_ptr<const KyvAlgParametersBase> record)
        : KyvAlgConfigBase(owner, record->algorithmId, "recording", "1"), mRecord(std::move(record)) {}
    const std::shared_ptr<const KyvAlgParametersBase> mRecord;
};

TEST_F(KyvStateMachineBaseTest, BuildAlgConfig_GivesCopyRowsTheirOwnRecordAndMarksBoost) {
    // The rows differ in the entry before the maker. Where it names a copy function the adapter
    // gets a record of its own; where it is null the adapter shares the state machine's record.
    // The cases below try both rows with boost on and off, which shows that the boost mark does
    // not depend on copying.
    const KyvAlgConfigRow rows[] = {
            {9, "RecordingAdapter", "Kyv_QCClearSight_t", "%s: copy row", kyvIsAlgRecord<Kyv_QCClearSight_t>,
             kyvCopyAlgRecord<Kyv_QCClearSight_t>, kyvMakeAlgConfig<RecordingAdapter, KyvAlgParametersBase>},
            {23, "RecordingAdapter", "Kyv_Morpho_Refiner_t", "%s: shared row", kyvIsAlgRecord<Kyv_Morpho_Refiner_t>,
             nullptr, kyvMakeAlgConfig<RecordingAdapter, KyvAlgParametersBase>},
    };
    struct Case {
        std::shared_ptr<KyvAlgParametersBase> param;
        bool boost;
        bool ownCopy;
    };
    const Case cases[] = {
            {std::make_shared<Kyv_QCClearSight_t>(), false, true},
            {std::make_shared<Kyv_QCClearSight_t>(), true, true},
            {std::make_shared<Kyv_Morpho_Refiner_t>(KYV_ALGO_MORPHO_REFINER_HDR), true, false},
            {std::make_shared<Kyv_Morpho_Refiner_t>(KYV_ALGO_MORPHO_REFINER_HDR), false, false},
    };
    auto sm = makeStateMachine();
    for (const Case& c : cases) {
        c.param->boost = c.boost;
        c.param->libName = "original";

        const sp<KyvAlgConfigBase> adapter = kyvBuildAlgConfig(rows, 2, sm.get(), c.param);

        ASSERT_NE(adapter, nullptr);
        const auto record = static_cast<RecordingAdapter*>(adapter.get())->mRecord;
        EXPECT_EQ(adapter->getOwner().get(), sm.get());
        EXPECT_EQ(adapter->getBoost(), c.boost ? 1 : 0);
        // Compares addresses, not contents: a copy has the same id but another address. The write
        // through the cast that follows then shows the consequence: in a copy row "original"
        // survives, in a shared row the new name appears in the state machine's record too.
        EXPECT_EQ(record.get() != c.param.get(), c.ownCopy) << "algorithm " << c.param->algorithmId;
        EXPECT_EQ(record->algorithmId, c.param->algorithmId);
        // A copy made for the adapter leaves the state machine's record alone.
        std::const_pointer_cast<KyvAlgParametersBase>(record)->libName = "changed by the adapter";
        EXPECT_EQ(c.param->libName, c.ownCopy ? "original" : "changed by the adapter");
    }
}

TEST_F(KyvStateMachineBaseTest, GetFilterFrameRequestSearchMode_OrsTheDirectionsOfEveryRequest) {
    struct Case {
        std::vector<bool> descending;
        uint32_t mode;
    };
    // An ascending request adds 1 and a descending one adds 2, joined by OR, so repeats change
    // nothing: {true, true} stays 2 and {true, false, true} gives 2 | 1 | 2 = 3. A filter without
    // requests answers 0, and preparing it still succeeds.
    const Case cases[] = {{{}, 0}, {{false}, 1}, {{true, true}, 2}, {{false, true}, 3}, {{true, false, true}, 3}};
    for (const Case& c : cases) {
        auto sm = makeStateMachine();
        // Set before the prepare, as the requests are expected in the filter once it returns.
        sm->requestDirections = c.descending;
        ASSERT_EQ(sm->prepareStateMachine(), 0);
        EXPECT_EQ(sm->getFilterFrameRequestSearchMode(), c.mode) << c.descending.size() << " requests";
        EXPECT_EQ(sm->getFilterId(), 1u);
    }
}

TEST_F(KyvStateMachineBaseTest, SetDoneState_LogsEveryProfilerClockOfTheStateMachine) {
    auto sm = makeStateMachine();
    EXPECT_EQ(sm->core().getClockNames(),
              (std::vector<std::string>{"Test-State-Machine_state-machine", "Test-State-Machine_request-filter",
                                        "Test-State-Machine_post_processing", "Test-State-Machine_reprocess",
                                        "Test-State-Machine_final-reprocess"}));
    sm->core().setReprocessed(true);
    sm->setFrameCollectionState();
    sm->setReprocessState();
    sm->setFrameProcessState();
    sm->setAlgorithmProcessState();
    sm->setReprocessFinalState();
    // Started after the state changes, so the lines counted are those written by setDoneState.
    // Matching on a part of the line is needed because the measured time that follows differs from
    // run to run.
    LogCollector log(ANDROID_LOG_DEBUG, "KyvMetaHistoryMetablock");  // the profiler's tag

    sm->setDoneState();

    for (const std::string& clock : sm->core().getClockNames()) {
        EXPECT_EQ(log.countContaining(clock + ": Profiler time = "), 1u) << clock;
    }
}

TEST_F(KyvStateMachineBaseTest, AddFrameToSlave_FeedsASlaveThatTakesTheMastersFramesAndReportsItsCollectionOnce) {
    // The manager has no configuration until a test gives it one. Stream "0" is declared here
    // because the frames below are judged by whether they hold an image for the key stream.
    mManager.config = std::make_shared<KyvConfig>();
    mManager.config->addStream("0", KYV_STREAM_TYPE_COLOR);
    auto master = makeStateMachine();
    auto slave = sp<TestStateMachine>::make(2, mSequence.get());
    slave->requestFrames = 2;
    slave->requestDirections = {false};
    ASSERT_EQ(slave->prepareStateMachine(), 0);
    master->setSlaveSm(slave);
    auto frameAt = [](int64_t timestamp, bool withKeyFrame) {
        auto frame = sp<KyvFrameData_t>::make("0");
        frame->mTimestamp.store(timestamp);
        if (withKeyFrame) frame->mFullFrames.set("0", test::makeFlatFrame(1));
        return frame;
    };

    // Of the five frames the slave takes two. Frame 1 comes while it still collects for itself,
    // frame 2 has no key-stream image, frames 3 and 4 fill the request of two, and frame 5 arrives
    // after it is complete. The completion is checked to be absent after frame 3 and present once
    // after frame 5.
    master->addFrameToSlave(frameAt(1, true));  // the slave collects for itself
    slave->core().activeFrameCollection.store(false);
    master->addFrameToSlave(frameAt(2, false));  // no key-stream frame
    master->addFrameToSlave(frameAt(3, true));
    EXPECT_TRUE(mManager.frameCollectionCompleted.empty());
    master->addFrameToSlave(frameAt(4, true));
    master->addFrameToSlave(frameAt(5, true));

    const auto& request = slave->getRequestFilters().at(0)->getRequests().at(0);
    ASSERT_EQ(request->frames.size(), 2u);
    EXPECT_EQ(request->frames[0]->mTimestamp.load(), 3);
    EXPECT_EQ(request->frames[1]->mTimestamp.load(), 4);
    EXPECT_TRUE(slave->core().collectionComplete.load());
    EXPECT_EQ(mManager.frameCollectionCompleted, (std::vector<sp<KyvStateMachineBase>>{slave}));
}

// A state machine that applies a record of its own and hands frames over as told.
class RecordStateMachine : public TestStateMachine {
public:
    using TestStateMachine::TestStateMachine;
    using KyvStateMachineBase::applySubConfig;
    using KyvStateMachineBase::copySubConfig;
    using KyvStateMachineBase::framesRequired;
    SlaveHandOver slaveHandOver() const override { return handOver; }
    SlaveHandOver handOver;
};

TEST_F(KyvStateMachineBaseTest, ApplySubConfig_TakesTheTargetAndTheAskedPartsOfTheRecord) {
    // The values differ from what a state machine holds without a record, so a part that was not
    // taken shows up as 0 or false. The retries and the streaming cache depend on the parts asked
    // for; the remaining values are expected whenever a record is given.
    Kyv_stateMachineSubConfig_t record;
    record.bgProcessTarget = KYV_BG_PROCESS_BG_SERVICE;
    record.bgProcessThresh = 7;
    record.streamingCacheEnable = true;
    record.filterRetries = 4;
    record.framesRequired = 3;
    record.reuseFrameEnabled = true;
    record.zoomOnDemandThresh = 2.0f;
    constexpr uint32_t kBySetter =
            KyvStateMachineBase::KYV_SUB_CONFIG_ALL | KyvStateMachineBase::KYV_SUB_CONFIG_RETRY_SETTER;
    struct Case {
        const char* name;
        bool withRecord;
        uint32_t parts;
        bool streaming;
        int32_t retries;  // also after setBestEffortRequestFiltersRetries
        int setterRuns;   // of the setter, by applySubConfig (its line)
    } cases[] = {
            {"target only", true, KyvStateMachineBase::KYV_SUB_CONFIG_TARGET_ONLY, false, 0, 0},
            {"streaming cache", true, KyvStateMachineBase::KYV_SUB_CONFIG_STREAMING_CACHE, true, 0, 0},
            {"retries", true, KyvStateMachineBase::KYV_SUB_CONFIG_RETRIES, false, 4, 0},
            {"all", true, KyvStateMachineBase::KYV_SUB_CONFIG_ALL, true, 4, 0},
            {"all, retries by the setter", true, kBySetter, true, 4, 1},
            {"no record", false, KyvStateMachineBase::KYV_SUB_CONFIG_ALL, false, 0, 0},
            {"no record, retries by the setter", false, kBySetter, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sm = sp<RecordStateMachine>::make(1, mSequence.get());
        {
            // The setter announces itself in a detail line, so the mask has to be on for its runs
            // to be counted. The block ends before the test calls the setter itself, which would
            // otherwise add one to the count.
            test::ScopedDebugMask detail(KYV_LOGDD_STATE_MACHINE);
            LogCollector log(ANDROID_LOG_DEBUG);
            sm->applySubConfig(c.withRecord ? &record : nullptr, c.parts);
            EXPECT_EQ(log.countContaining("setBestEffortRequestFiltersRetries: Setting "), size_t(c.setterRuns));
        }
        EXPECT_EQ(sm->getBgProcessTarget(), c.withRecord ? KYV_BG_PROCESS_BG_SERVICE : KYV_BG_PROCESS_NORMAL);
        EXPECT_EQ(sm->core().getBgProcessThreshold(), c.withRecord ? 7u : 0u);
        EXPECT_EQ(sm->core().usesStreamingCache(), c.streaming);
        EXPECT_EQ(sm->getBestEffortRetries(), c.retries);
        // Running the setter again must not bring in retries that were not asked for: in the
        // "target only" case the record says 4, yet the answer stays 0.
        sm->setBestEffortRequestFiltersRetries();
        EXPECT_EQ(sm->getBestEffortRetries(), c.retries);
        EXPECT_EQ(sm->framesRequired(), c.withRecord ? 3 : 0);
        EXPECT_EQ(sm->isFrameReuseAllowed(), c.withRecord);
        // The threshold is exclusive. With 2.0 in the record, a zoom of 1.5 asks for the on-demand
        // filter and a zoom of exactly 2.0 does not. Without a record neither does.
        sm->core().setZoomRatio(1.5f);
        EXPECT_EQ(sm->zoomRequiresOnDemandFilter(), c.withRecord);
        sm->core().setZoomRatio(2.0f);
        EXPECT_FALSE(sm->zoomRequiresOnDemandFilter());
    }
}

TEST_F(KyvStateMachineBaseTest, SlaveHandOver_DecidesTheSlavesOwnCollectionAndWhichFramesGoOver) {
    mManager.config = std::make_shared<KyvConfig>();
    mManager.config->addStream("0", KYV_STREAM_TYPE_COLOR);
    Kyv_stateMachineSubConfig_t reuse;
    reuse.reuseFrameEnabled = true;
    struct Case {
        const char* name;
        bool enabled;
        bool firstRequestOnly;
        const char* logTag;     // the tag setSlaveSm logs the reuse under
        uint32_t logMask;       // the line's detail bit, 0: always
        bool logged;            // with the debug mask clear
        bool slaveCollects;     // after setSlaveSm
        size_t fromRequest0;    // frames the slave took of request 0
        size_t fromRequest1;    // and of request 1
    } cases[] = {
            {"no hand-over", false, false, nullptr, 0, false, true, 0, 0},
            {"every request", true, false, nullptr, 0, false, false, 1, 1},
            {"request 0 only", true, true, nullptr, 0, false, false, 1, 0},
            {"every request, logged", true, false, "TestFeature", 0, true, false, 1, 1},
            {"every request, a detail line", true, false, "TestFeature", KYV_LOGDD_STATE_MACHINE, false, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto master = sp<RecordStateMachine>::make(1, mSequence.get());
        master->applySubConfig(&reuse);
        master->handOver = {c.enabled, c.firstRequestOnly, c.logTag, c.logMask};
        auto slave = sp<TestStateMachine>::make(2, mSequence.get());
        // One more than the two frames sent below, so the slave's request cannot fill up and a
        // refused frame can be put down to the hand-over rule alone.
        slave->requestFrames = 3;
        slave->requestDirections = {false};
        ASSERT_EQ(slave->prepareStateMachine(), 0);
        LogCollector log(ANDROID_LOG_DEBUG);
        master->setSlaveSm(slave);
        EXPECT_EQ(log.count("TestFeature: setSlaveSm: isFrameReuseAllowed=1"), c.logged ? 1u : 0u);
        // Looks for the reuse line under whatever tag, while the check above wants the exact tag
        // and text. Together they show that a case without a log tag writes no such line at all.
        EXPECT_EQ(log.countContaining("isFrameReuseAllowed="), c.logged ? 1u : 0u);
        if (c.logMask != 0) {
            // With its bit set the detail line is written.
            test::ScopedDebugMask mask(c.logMask);
            LogCollector detail(ANDROID_LOG_DEBUG);
            master->setSlaveSm(slave);
            EXPECT_EQ(detail.count("TestFeature: setSlaveSm: isFrameReuseAllowed=1"), 1u);
        }
        EXPECT_EQ(slave->core().activeFrameCollection.load(), c.slaveCollects);
        // In the "no hand-over" case the slave is still collecting and would turn frames away for
        // that reason. Clearing the flag for each case leaves the master's hand-over setting as
        // the thing that decides.
        slave->core().activeFrameCollection.store(false);  // from here the slave takes what comes over
        const auto& request = slave->getRequestFilters().at(0)->getRequests().at(0);
        for (uint32_t requestId : {0u, 1u}) {
            auto frame = sp<KyvFrameData_t>::make("0");
            frame->mTimestamp.store(10 + requestId);
            frame->mFullFrames.set("0", test::makeFlatFrame(1));
            master->frameAddedEvent(frame, requestId);
            // The count is cumulative. For "request 0 only" it is 1 after the first frame and 1 +
            // 0 = 1 after the second; for "every request" it goes from 1 to 2.
            EXPECT_EQ(request->frames.size(), requestId == 0 ? c.fromRequest0 : c.fromRequest0 + c.fromRequest1);
        }
    }
}

TEST_F(KyvStateMachineBaseTest, CopySubConfig_WhenTheConfigurationOrItsSectionIsMissing_AnswersNullWithALine) {
    LogCollector log(ANDROID_LOG_ERROR, "TestFeature");
    // Builds a new state machine for each call, so both run against the configuration the manager
    // holds at that moment. The last two arguments appear in the log: "init" opens the message and
    // "TestFeature" is its tag, which the collector filters on.
    const auto copyOf = [this]() {
        auto sm = sp<RecordStateMachine>::make(1, mSequence.get());
        return sm->copySubConfig(&Kyv_StateMachine_config_t::flashConfig, KyvStateMachineBase::KYV_SUB_CONFIG_ALL,
                                 "init", "TestFeature");
    };
    EXPECT_EQ(copyOf(), nullptr);  // no configuration
    mManager.config = std::make_shared<KyvConfig>();
    EXPECT_EQ(copyOf(), nullptr);  // a configuration without its state-machine section
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"init missing config", "init missing state machine config"}));
}

// Neighbouring adapters point at each other. If both directions held strong references, each pair
// would keep itself alive after the vector is gone, so at least one direction must not own. The
// links are deliberately left set, and the weak pointers to both ends show whether the chain was
// freed.
TEST(KyvAlgConfigBaseTest, Chain_WhenDroppedWithoutClearingLinks_FreesEveryAdapter) {
    wp<KyvAlgConfigBase> first;
    wp<KyvAlgConfigBase> last;
    {
        std::vector<sp<KyvAlgConfigBase>> chain;
        for (int i = 0; i < 3; ++i) {
            chain.push_back(sp<KyvAlgConfigBase>::make(nullptr, KYV_ALGO_PHOTO_SOLID, "adapter", "1"));
            if (i > 0) {
                chain[i - 1]->setNextAlgorithm(chain[i]);
                chain[i]->setPrevAlgorithm(chain[i - 1]);
            }
        }
        // Checked while the vector still owns the adapters: the backward link has to give a usable
        // adapter as long as its target lives.
        EXPECT_EQ(chain[2]->getPrevAlgorithm(), chain[1]);
        first = chain.front();
        last = chain.back();
    }
    EXPECT_EQ(first.promote(), nullptr);
    EXPECT_EQ(last.promote(), nullptr);
}

}  // namespace
}  // namespace kyv
