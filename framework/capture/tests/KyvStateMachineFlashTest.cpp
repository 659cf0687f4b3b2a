// Tests of the flash and red-eye state machines: their settings, the tagged flash request, the frames they keep and the count they insist on.
#include "KyvStateMachineFlash.h"
#include "KyvStateMachineRedEyeCorrection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KyvFrameHist.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterBase.h"
#include "KyvRequestFilterRec.h"
#include "KyvScopedManualClock.h"
#include "KyvSequence.h"
#include "KyvStateMachineFactory.h"
#include "KyvStateMachineFramesTestSupport.h"
#include "Kyv_FlashEyeCorrection_Config_t.h"
#include "android/log.h"

namespace kyv {
namespace {

// Nanoseconds in a millisecond. Timestamps in these tests are built by multiplying with it and
// read back by dividing: 10'200 * 1'000'000 ns reads back as 10'200.
constexpr int64_t kFlashMs = 1'000'000;
// The low 16 bits are zero, so a small instance number can be OR-ed in without touching the job's
// part: 0x70000 | 3 is 0x70003.
constexpr uint32_t kFlashJob = 0x70000;
constexpr int64_t kFlashTouchUp = 10'100 * kFlashMs;

// Only the enable flag is set. The red-eye tests that need an algorithm chain put this record in
// it, and the factory refuses a red-eye state machine whose definition lacks one.
std::shared_ptr<const KyvAlgParametersBase> flashEyeRecord() {
    auto record = std::make_shared<Kyv_FlashEyeCorrection_Config_t>();
    record->enable = true;
    return record;
}

// Holds a capture manager with an empty frame history and one sequence for a fixed job and
// touch-up time. Tests that loop over cases replace mSequence with an equal one, so that the tag
// and reference frames of one case do not reach the next.
class KyvStateMachineFlashTest : public ::testing::Test {
protected:
    KyvStateMachineFlashTest() {
        Kyv_sequenceParams_t params;
        params.jobId = kFlashJob;
        params.touchUp.timestamp = kFlashTouchUp;
        mSequence = sp<KyvSequence>::make(&mManager, params, 0);
        // The history starts empty. A test whose flash request must be prepared has to call
        // addHistoryRecord first, otherwise no filter is installed.
        mManager.history = std::make_shared<KyvFrameHist>(nullptr);
    }
    // A reference into the manager's own configuration, so what a test writes here lasts for the
    // rest of that test. The tests write their settings before they make the state machine that
    // should see them.
    Kyv_StateMachine_config_t& sm() { return *mManager.config()->getStateMachineConfig(); }
    // A history record with a capture result near the touch-up.
    void addHistoryRecord(int64_t timestamp) {
        sp<KyvFrameData> record = sp<KyvFrameData>::make(test::settledFrame(timestamp, 1.0f));
        record->setProcessedEvents(KYV_FRAME_EVENT_KEY_RESULT);
        mManager.history->addFrameData(record);
    }
    // Stands in for the camera by pushing frames straight into the first request, past the
    // filter's matching. The state machine must have prepared a filter already, because front() on
    // an empty list is undefined.
    static void collect(const sp<KyvStateMachineBase>& sm, const std::vector<sp<KyvFrameData_t>>& frames) {
        const auto& requests = sm->getRequestFilters().front()->getRequests();
        // A failed ASSERT in a helper leaves the helper only. The calling test would go on with no
        // frames collected.
        ASSERT_FALSE(requests.empty());
        for (const auto& frame : frames) requests.front()->frames.push_back(frame);
    }
    // Gives milliseconds, so that expectations stay short. The integer division drops any part
    // below a millisecond.
    static std::vector<int64_t> timesOf(const std::vector<sp<KyvFrameData_t>>& frames) {
        std::vector<int64_t> out;
        for (const auto& frame : frames) out.push_back(frame->mTimestamp.load() / kFlashMs);
        return out;
    }
    // Reads back the frames the sequence holds as references. The algorithm list is filled by the
    // same call and ignored here.
    std::vector<int64_t> references() {
        std::vector<sp<KyvFrameData_t>> frames;
        std::list<Kyv_algorithms_e> algorithms;
        mSequence->getRefFrameData(frames, algorithms);
        return timesOf(frames);
    }
    // The dirty mark belongs to one instance. For the frame to count as used, the number must be
    // that of the state machine under test, as with instance 2 in the flash cases.
    static sp<KyvFrameData_t> dirtyFrame(int64_t timestamp, int32_t instance) {
        sp<KyvFrameData_t> frame = test::settledFrame(timestamp, 1.0f);
        frame->getFullFrame(test::kKeyStream)->setDirty(true, instance);
        return frame;
    }

    // Declared before mSequence, which is built on its address: members are destroyed in reverse
    // order, so the manager outlives the fixture's hold on the sequence.
    test::OutputCaptureManager mManager;
    sp<KyvSequence> mSequence;
};

// The two sections get different values for target, threshold and retries (3 and 4 against 5 and
// 1), so a state machine that read the other's section would fail.
TEST_F(KyvStateMachineFlashTest, Constructor_TakesTheSettingsOfItsOwnSection) {
    sm().flashConfig.bgProcessTarget = KYV_BG_PROCESS_BG_THREAD;
    sm().flashConfig.bgProcessThresh = 3;
    sm().flashConfig.filterRetries = 4;
    sm().flashConfig.streamingCacheEnable = true;
    sm().recConfig.bgProcessTarget = KYV_BG_PROCESS_NORMAL;
    sm().recConfig.bgProcessThresh = 5;
    sm().recConfig.filterRetries = 1;
    KyvStateMachineBase::AlgParamsList chain = {flashEyeRecord()};
    const sp<KyvStateMachineBase> flash = sp<KyvStateMachineFlash>::make(0, mSequence.get());
    const sp<KyvStateMachineBase> rec = sp<KyvStateMachineRedEyeCorrection>::make(1, mSequence.get(), chain);
    struct Case {
        sp<KyvStateMachineBase> sm;
        int32_t type;
        const char* name;
        Kyv_BgProcessTarget_e target;
        uint32_t thresh;
        int32_t retries;
    };
    const Case cases[] = {{flash, KYV_CAPTURE_FLASH, "Flash State Machine", KYV_BG_PROCESS_BG_THREAD, 3, 4},
                          {rec, KYV_CAPTURE_RED_EYE, "Red Eye Correction State Machine", KYV_BG_PROCESS_NORMAL, 5, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.sm->getType(), c.type);
        EXPECT_EQ(c.sm->getName(), c.name);
        EXPECT_EQ(c.sm->core().getVersion(), "00.00.000");
        EXPECT_EQ(c.sm->getBgProcessTarget(), c.target) << c.name;
        EXPECT_EQ(c.sm->core().getBgProcessThreshold(), c.thresh) << c.name;
        EXPECT_EQ(c.sm->getBestEffortRetries(), c.retries) << c.name;
        // Nothing above sets this number: both state machines are expected to have 5 without any
        // setting from the test.
        EXPECT_EQ(c.sm->core().getBestEffortFramesNumber(), 5) << c.name;
    }
}

// The same red-eye definition is tried twice, first without and then with the flash-eye record. A
// refusal shows as a null result, which callers have to check.
TEST_F(KyvStateMachineFlashTest, ConstructStateMachine_BuildsFlashAndRedEyeByTheirRules) {
    Kyv_state_machine_def_t flash;
    flash.feature = KYV_CAPTURE_FLASH;
    Kyv_state_machine_def_t rec;
    rec.feature = KYV_CAPTURE_RED_EYE;
    EXPECT_NE(kyvConstructStateMachine(flash, 0, mSequence.get()), nullptr);
    EXPECT_EQ(kyvConstructStateMachine(rec, 1, mSequence.get()), nullptr);  // no flash-eye algorithm
    rec.algParams = {flashEyeRecord()};
    const sp<KyvStateMachineBase> built = kyvConstructStateMachine(rec, 1, mSequence.get());
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->getName(), "Red Eye Correction State Machine");
}

TEST_F(KyvStateMachineFlashTest, PrepareRequestFilters_WithoutAHistoryRecord_InstallsNoFilter) {
    const auto flash = sp<KyvStateMachineFlash>::make(0, mSequence.get());
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineFlash");
    flash->prepareRequestFilters();
    EXPECT_TRUE(flash->getRequestFilters().empty());
    // The time in the line is the touch-up in nanoseconds, 10'100 * 1'000'000, so the history is
    // searched by touch-up time.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"prepareRequestFilters: unable to retrieve frame for time 10100000000"}));
    // Leaving early must not set the tag on the sequence, since a red-eye request would then look
    // for a flash frame that was not asked for.
    EXPECT_FALSE(mSequence->isRefTagValid());
}

// The capture manager numbers the first state machine of its session 0: the
// flash shot's tag must still lead the red-eye request to the flash frame.
TEST_F(KyvStateMachineFlashTest, RedEyeRequest_WhenTheFlashStateMachineIsInstanceZero_FindsTheFlashFrame) {
    // Fixes the time at which requests are made, so the window can be compared exactly: from
    // 10'000 ms up to 3.6 s later, which is 13'600 ms.
    test::ScopedManualClock clock(ms2ns(10'000));
    // The record lies at 10'070 ms, 30 ms before the touch-up, and still serves, so the lookup
    // does not need an equal timestamp.
    addHistoryRecord(kFlashTouchUp - 30 * kFlashMs);
    // With instance 0 the tag is 0x70000, the bare job id, and with 3 it is 0x70003. The first
    // shows that a zero instance is not taken for a missing tag.
    for (int32_t flashInstance : {0, 3}) {
        Kyv_sequenceParams_t params;
        params.jobId = kFlashJob;
        params.touchUp.timestamp = kFlashTouchUp;
        mSequence = sp<KyvSequence>::make(&mManager, params, 0);
        const auto flash = sp<KyvStateMachineFlash>::make(flashInstance, mSequence.get());
        KyvStateMachineBase::AlgParamsList chain;  // the adapter is not needed to ask for frames
        const auto rec = sp<KyvStateMachineRedEyeCorrection>::make(flashInstance + 1, mSequence.get(), chain);
        // The order matters: preparing the flash request leaves its tag on the shared sequence,
        // and the red-eye request prepared next takes the tag from there.
        flash->prepareRequestFilters();
        rec->prepareRequestFilters();
        ASSERT_EQ(flash->getFilterId(), static_cast<uint32_t>(KYV_FILTER_FLASH));
        ASSERT_EQ(rec->getFilterId(), static_cast<uint32_t>(KYV_FILTER_RED_EYE));
        const sp<Kyv_request_t> request = rec->getRequestFilters().front()->getRequests().front();
        EXPECT_EQ(request->timeLower, ms2ns(10'000));
        EXPECT_EQ(request->timeUpper, ms2ns(10'000) + 3'600'000'000);

        // Builds a frame at 10'500 ms, inside the request's window of 10'000 to 13'600 ms, so that
        // the tag alone decides whether it matches.
        auto frameTagged = [&](int32_t tag) {
            sp<KyvFrameData> frame = sp<KyvFrameData>::make(test::settledFrame(ms2ns(10'500), 1.0f));
            auto requestMetadata = std::make_shared<KyvCameraMetadata>();
            requestMetadata->setRequestTag(tag);
            frame->getData()->mCaptureRequests.set(test::kKeyStream, requestMetadata);
            return frame;
        };
        const auto filter = rec->getRequestFilters().front();
        EXPECT_TRUE(filter->matchFilterSignature(request, frameTagged(static_cast<int32_t>(kFlashJob) | flashInstance)))
                << flashInstance;
        // Tag 0x70009 has the right job but another instance, so matching the job part is not
        // enough.
        EXPECT_FALSE(filter->matchFilterSignature(request, frameTagged(static_cast<int32_t>(kFlashJob) | 9)))
                << flashInstance;
    }
}

TEST_F(KyvStateMachineFlashTest, ProcessRequestFilters_KeepsCleanFlashFramesAndInsistsOnTheCount) {
    struct Case {
        const char* name;
        int32_t required;
        bool dirty;
        std::vector<int64_t> candidates;
        std::vector<int64_t> references;
        std::vector<std::string> errors;
    };
    // In "one of two" the single clean frame still becomes a reference of the sequence although
    // the count check leaves no candidate. In "dirty" the frame is dropped before that step, so
    // there is neither reference nor candidate, and the error line differs.
    const Case cases[] = {
            {"one of one", 1, false, {10'200}, {10'200}, {}},
            {"one of two", 2, false, {}, {10'200}, {"frameSelection: invalid collected frame count for flash: 1"}},
            {"dirty", 1, true, {}, {}, {"processRequestFilters: No frames found in request filter"}},
    };
    // Added once for all cases: the history belongs to the manager, which stays while the sequence
    // is replaced.
    addHistoryRecord(kFlashTouchUp);
    for (const Case& c : cases) {
        Kyv_sequenceParams_t params;
        params.jobId = kFlashJob;
        params.touchUp.timestamp = kFlashTouchUp;
        mSequence = sp<KyvSequence>::make(&mManager, params, 0);
        sm().flashConfig.framesRequired = c.required;
        const auto flash = sp<KyvStateMachineFlash>::make(2, mSequence.get());
        flash->prepareRequestFilters();
        ASSERT_EQ(flash->getRequestFilters().size(), 1u) << c.name;
        collect(flash, {c.dirty ? dirtyFrame(10'200 * kFlashMs, 2) : test::settledFrame(10'200 * kFlashMs, 1.0f)});
        // Created after the preparation, so the expected list holds lines of the processing alone.
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineFlash");

        // The result is 0 in the failing cases as well. A failure shows only in the missing
        // candidates and the error line.
        EXPECT_EQ(flash->processRequestFilters(), 0) << c.name;

        EXPECT_EQ(timesOf(flash->getCandidateFrames()), c.candidates) << c.name;
        EXPECT_EQ(references(), c.references) << c.name;
        EXPECT_EQ(log.messages(), c.errors) << c.name;
    }
}

TEST_F(KyvStateMachineFlashTest, RedEyeProcessRequestFilters_KeepsEveryFrameDirtyOrNot) {
    struct Case {
        const char* name;
        int32_t required;
        std::vector<int64_t> candidates;
        std::vector<std::string> errors;
    };
    // The frame at 10'200 is dirty for this very instance and is still counted, unlike in the
    // flash cases. "two of one" shows that a surplus is refused just like a shortage.
    const Case cases[] = {
            {"two of two", 2, {10'200, 10'300}, {}},
            {"two of one", 1, {}, {"frameSelection: invalid collected frame count for rec: 2"}},
    };
    for (const Case& c : cases) {
        sm().recConfig.framesRequired = c.required;
        KyvStateMachineBase::AlgParamsList chain;
        const auto rec = sp<KyvStateMachineRedEyeCorrection>::make(4, mSequence.get(), chain);
        rec->prepareRequestFilters();
        collect(rec, {dirtyFrame(10'200 * kFlashMs, 4), test::settledFrame(10'300 * kFlashMs, 1.0f)});
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineRedEyeCorrection");

        EXPECT_EQ(rec->processRequestFilters(), 0) << c.name;

        EXPECT_EQ(timesOf(rec->getCandidateFrames()), c.candidates) << c.name;
        EXPECT_EQ(log.messages(), c.errors) << c.name;
        // Red-eye processing adds no reference frames, so the cases can share one sequence.
        EXPECT_TRUE(references().empty()) << c.name;
    }
}

TEST_F(KyvStateMachineFlashTest, ProcessRequestFilters_WithoutExactlyOneFilter_ObjectMissing) {
    KyvStateMachineBase::AlgParamsList chain;
    const auto flash = sp<KyvStateMachineFlash>::make(0, mSequence.get());
    const auto rec = sp<KyvStateMachineRedEyeCorrection>::make(1, mSequence.get(), chain);
    {
        // Without a tag the collector takes the lines of both state machines, in the order of the
        // two calls.
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(flash->processRequestFilters(), 8);
        EXPECT_EQ(rec->processRequestFilters(), 8);
        EXPECT_EQ(log.messages(), (std::vector<std::string>{"processRequestFilters: invalid flash filter request count: 0",
                                                            "processRequestFilters: invalid rec filter request count: 0"}));
    }
    // Each preparation adds a filter instead of replacing the last one, so after two calls the
    // count is 2 and is refused just as 0 is.
    rec->prepareRequestFilters();
    rec->prepareRequestFilters();
    EXPECT_EQ(rec->processRequestFilters(), 8);
}

TEST_F(KyvStateMachineFlashTest, ProcessRequestFilters_WithoutCaptureManager_FlashObjectMissing) {
    addHistoryRecord(kFlashTouchUp);
    sp<KyvStateMachineFlash> flash = sp<KyvStateMachineFlash>::make(0, mSequence.get());
    flash->prepareRequestFilters();
    ASSERT_EQ(flash->getRequestFilters().size(), 1u);
    // Cleared after the preparation on purpose: with one filter installed the count check passes,
    // and the check for the capture manager is the one that refuses.
    mSequence.clear();  // the job ended: no sequence
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineFlash");
    EXPECT_EQ(flash->processRequestFilters(), 8);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"processRequestFilters: Invalid captureManager"}));
}

TEST_F(KyvStateMachineFlashTest, FrameSelection_AfterABestEffortRetry_TakesTheBaseChoice) {
    addHistoryRecord(kFlashTouchUp);
    sm().flashConfig.framesRequired = 1;
    const auto flash = sp<KyvStateMachineFlash>::make(0, mSequence.get());
    flash->prepareRequestFilters();
    // Switches the filter id to best effort. From then on frameSelection leaves the flash count
    // rule and picks a single frame from the list.
    flash->prepareBestEffortRequestFilters();
    ASSERT_EQ(flash->getFilterId(), static_cast<uint32_t>(KYV_FILTER_BEST_EFFORT));
    flash->frameSelection({test::settledFrame(10'200 * kFlashMs, 1.0f), test::settledFrame(10'300 * kFlashMs, 1.0f)});
    // Checks the number alone. Which of the two equally sharp frames is taken is a matter of the
    // base's choice.
    EXPECT_EQ(flash->getCandidateFrames().size(), 1u);
}

}  // namespace
}  // namespace kyv
