// Tests of the adapter template and base over the test merge plug-in: construction, a run, cancellation, lifetime, parent callbacks.
#include "KyvAlgConfig.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAdapterTestSupport.h"
#include "KyvEngineTestSupport.h"
#include "KyvBGAnalysisThread.h"
#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvLogCollector.h"
#include "KyvTestFrames.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::KyvTestMergeConfig;

// Each call builds a fresh configuration holding just the algorithm id. An adapter given one gets
// a plug-in wrapper, while tests of the adapter's own logic pass nullptr and run without one.
std::shared_ptr<const KyvAlgParametersBase> mergeConfig() {
    return std::make_shared<KyvAlgParametersBase>(KYV_ALGO_PHOTO_SOLID);
}

TEST(KyvAlgConfigTest, Construct_WhenConfigured_MakesTheWrapperThroughTheLoaderAndTakesItsCounts) {
    auto adapter = sp<KyvTestMergeConfig>::make(nullptr, mergeConfig());
    // An assertion that ends the test, because the lines below dereference members that exist only
    // once the wrapper was made.
    ASSERT_NE(adapter->mWrapper, nullptr);
    EXPECT_EQ(adapter->getAlgWrapper(), adapter->mWrapper);
    // Compares pointers: adapter and interface share one parameter object, so a setting written
    // through mInParams after construction still reaches the plug-in. The cancellation test relies
    // on this.
    EXPECT_EQ(adapter->mInterface->getInParams(), adapter->mInParams);
    EXPECT_EQ(adapter->mInParams->config, adapter->getAlgParams());
    EXPECT_STREQ(adapter->mInterface->getName().c_str(), "KyvTestMergeInterface");
    EXPECT_EQ(adapter->getMinInputs(), 2);  // the wrapper's own count
    EXPECT_EQ(adapter->getRequiredOutputs(), 1);
    EXPECT_EQ(adapter->getName(), "KyvTestMergeConfig");
    // This overload needs no engine and answers -1 while no orientation is set. The overload with
    // an output argument asks the engine instead.
    EXPECT_EQ(adapter->getOrientation(), -1);
    EXPECT_EQ(adapter->getBoost(), 0);
    EXPECT_TRUE(adapter->isEnabled());
    EXPECT_FALSE(adapter->isPassThruAllowed() || adapter->isKeyReprocessOutput() || adapter->isCdsPassThrough());
}

// Without a configuration the adapter is still a usable object: getters fall back to fixed
// answers, such as one input where the wrapper asks for two, and init() is the call that reports
// the failure.
TEST(KyvAlgConfigTest, Construct_WhenNoConfiguration_LeavesEveryMemberEmptyAndAnswersNeutrally) {
    auto adapter = sp<KyvTestMergeConfig>::make(nullptr, nullptr);
    EXPECT_EQ(adapter->mInParams, nullptr);
    EXPECT_EQ(adapter->mInterface, nullptr);
    EXPECT_EQ(adapter->getAlgWrapper(), nullptr);
    EXPECT_EQ(adapter->getMinInputs(), 1);
    EXPECT_EQ(adapter->getRequiredOutputs(), 1);
    EXPECT_EQ(adapter->getVendorData(), nullptr);
    Kyv_AlgStatusMeta_t meta;
    // 42 is a marker. Finding it again after the call shows that the caller's struct was left
    // alone, not merely that 0 was returned.
    meta.algStatus = 42;
    EXPECT_EQ(adapter->getAlgStatusMeta(meta), 0);  // nothing filled
    EXPECT_EQ(meta.algStatus, 42);
    EXPECT_STREQ(adapter->translateAlgSpecificStatus(3), "UNKNOWN_STATUS");
    EXPECT_STREQ(adapter->translateAlgSpecificError(3), "UNKNOWN_ERROR");
    EXPECT_EQ(adapter->init(), KYV_FAILED);
}

// Name and version fall back independently, so a null in one must not discard the value given for
// the other.
TEST(KyvAlgConfigTest, Construct_WhenNameOrVersionNull_KeepsTheDefaults) {
    struct Case {
        const char* name;
        const char* version;
        const char* expectedName;
        const char* expectedVersion;
    };
    const Case cases[] = {{nullptr, nullptr, "Unknown", "00.00.000"},
                          {"Merge", nullptr, "Merge", "00.00.000"},
                          {nullptr, "02.00.000", "Unknown", "02.00.000"}};
    for (const auto& c : cases) {
        auto adapter = sp<KyvTestMergeConfig>::make(nullptr, nullptr, c.name, c.version);
        EXPECT_EQ(adapter->getName(), c.expectedName);
        EXPECT_EQ(adapter->toString(), c.expectedName);
        EXPECT_EQ(adapter->getVersion(), c.expectedVersion);
    }
}

TEST(KyvAlgConfigTest, Process_WhenInitAndPrepareSucceed_AveragesTheSelectedInputsIntoTheOutput) {
    auto adapter = sp<KyvTestMergeConfig>::make(nullptr, mergeConfig());
    ASSERT_NE(adapter->mWrapper, nullptr);
    // Kept in a local because the result is read from this very frame after the run: process()
    // writes into the frame it was handed.
    const auto output = test::makeFlatFrame(0);
    adapter->addInputFrame({test::makeFlatFrame(10), test::makeFlatFrame(21)});
    adapter->addOutputFrame(output);
    // The stages build on each other, so each must succeed before the next is called. The frames
    // are added before the first of them.
    ASSERT_EQ(adapter->init(), KYV_OK);
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    ASSERT_EQ(adapter->process(), KYV_OK);
    EXPECT_EQ(adapter->mOutParams->framesMerged, 2);
    // The odd sum makes the rounding visible: 31 / 2 would truncate to 15, while adding 1 first
    // gives 16. One pixel is enough because the input frames are flat.
    EXPECT_EQ(output->getLumaBuffer()->getData()[0], 16);  // (10 + 21 + 1) / 2
    Kyv_AlgStatusMeta_t meta;
    EXPECT_EQ(adapter->getAlgStatusMeta(meta), 1);  // the wrapper filled it
    EXPECT_EQ(meta.statusName, "TestMerge");
    EXPECT_EQ(meta.failed, 0);
}

// The input count is checked in prepare(), not in init(), which still succeeds with one frame. An
// output is supplied so that the missing second input is the only shortfall.
TEST(KyvAlgConfigTest, Prepare_WhenFewerInputsThanTheWrapperNeeds_StopsWithItsStatus) {
    auto adapter = sp<KyvTestMergeConfig>::make(nullptr, mergeConfig());
    ASSERT_NE(adapter->mWrapper, nullptr);
    adapter->addInputFrame(test::makeFlatFrame(10));
    adapter->addOutputFrame(test::makeFlatFrame(0));
    ASSERT_EQ(adapter->init(), KYV_OK);
    EXPECT_EQ(adapter->prepare(), KYV_INCOMPATIBLE_LIBRARY);
}

// process() runs on a second thread and signals when the plug-in has begun, so the cancel lands in
// the middle of processing and not before or after it.
TEST(KyvAlgConfigTest, CancelAsync_WhileItsPluginProcesses_StopsItWithCanceled) {
    auto adapter = sp<KyvTestMergeConfig>::make(nullptr, mergeConfig());
    ASSERT_NE(adapter->mWrapper, nullptr);
    std::mutex lock;
    std::condition_variable cond;
    bool started = false;
    // Keeps the plug-in busy until it is aborted. Without this, merging two small frames could
    // finish before the cancel arrives and the result would be KYV_OK.
    adapter->mInParams->holdUntilAborted = true;
    // Captures locals by reference, which holds because the thread that calls it is joined before
    // they go out of scope. It must be set before that thread starts.
    adapter->mInParams->onProcessingStarted = [&] {
        std::lock_guard<std::mutex> guard(lock);
        started = true;
        cond.notify_all();
    };
    adapter->addInputFrame({test::makeFlatFrame(1), test::makeFlatFrame(2)});
    adapter->addOutputFrame(test::makeFlatFrame(0));
    ASSERT_EQ(adapter->init(), KYV_OK);
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    int32_t result = KYV_OK;
    std::thread processing([&] { result = adapter->process(); });
    {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate covers a signal sent before this wait begins, as well as spurious wakeups.
        cond.wait(guard, [&] { return started; });
    }
    // Shows that merely processing does not count as canceled, so the true answer further down
    // comes from cancelAsync().
    EXPECT_FALSE(adapter->isCanceled());
    adapter->cancelAsync(true);
    // The join must come before the checks: result is a plain integer written by the other thread,
    // and joining makes that write visible here.
    processing.join();
    EXPECT_EQ(result, KYV_CANCELED);
    EXPECT_TRUE(adapter->isCanceled());
    // The plug-in's own record of the abort. It shows that the cancel reached the plug-in and was
    // not just turned into a status by the adapter.
    EXPECT_TRUE(adapter->mOutParams->aborted);
}

// The parameter objects are shared between adapter and interface, so whoever holds the interface
// may go on reading them after the adapter is destroyed.
TEST(KyvAlgConfigTest, Release_WhenTheInterfaceIsStillHeld_KeepsTheParameterObjects) {
    sp<KyvTestMergeInterface> interface;
    wp<KyvAlgConfigBase> gone;
    {
        auto adapter = sp<KyvTestMergeConfig>::make(nullptr, mergeConfig());
        ASSERT_NE(adapter->mWrapper, nullptr);
        interface = adapter->mInterface;
        // The temporary strong pointer ends with this statement, leaving a weak reference that
        // does not prolong the adapter's life.
        gone = sp<KyvAlgConfigBase>(adapter);
        // A marker written through the adapter and read back through the interface, which proves
        // both see the same object and not a copy.
        adapter->mOutParams->framesMerged = 5;
    }
    // The adapter must really be gone here. A strong reference back from the interface would keep
    // it alive and make the checks below meaningless.
    EXPECT_EQ(gone.promote(), nullptr);
    ASSERT_NE(interface->getOutParams(), nullptr);
    EXPECT_EQ(interface->getOutParams()->framesMerged, 5);
    ASSERT_NE(interface->getInParams(), nullptr);
    EXPECT_EQ(interface->getInParams()->config->algorithmId, KYV_ALGO_PHOTO_SOLID);
}

// Two sources can cancel an adapter: its own cancelAsync(), which counts at once, and the state of
// its owner, which counts only after setCheckCancel(true).
TEST(KyvAlgConfigTest, IsCanceled_WhenOwnerCancels_AnswersOnlyWithTheCheckArmedOrAfterCancelAsync) {
    test::FakeCaptureManager manager;
    auto sequence = sp<KyvSequence>::make(&manager, Kyv_sequenceParams_t{}, 1);
    auto sm = sp<test::TestStateMachine>::make(1, sequence.get());
    auto adapter = sp<KyvTestMergeConfig>::make(sm.get(), nullptr);
    auto preview = sp<KyvTestMergeConfig>::make(nullptr, nullptr);
    // Armed but without an owner, so the check has to cope with a null state machine and answer
    // false.
    preview->setCheckCancel(true);
    // A state machine that runs (a cancel is not left again).
    auto running = sp<test::TestStateMachine>::make(2, sequence.get());
    ASSERT_TRUE(running->setAlgorithmProcessState());
    auto runningAdapter = sp<KyvTestMergeConfig>::make(running.get(), nullptr);
    runningAdapter->setCheckCancel(true);
    // The owner is canceled before the first adapter's check is armed. Arming it later still finds
    // the cancel, because the owner's state is read when isCanceled() is asked.
    sm->setCancelState();
    EXPECT_FALSE(adapter->isCanceled());  // check not armed
    EXPECT_FALSE(preview->isCanceled());  // no state machine
    adapter->setCheckCancel(true);
    EXPECT_TRUE(adapter->isCanceled());
    // Its state machine belongs to the same sequence but was not canceled itself, so a sibling's
    // cancel does not spread to it.
    EXPECT_FALSE(runningAdapter->isCanceled());
    runningAdapter->cancelAsync(false);
    EXPECT_TRUE(runningAdapter->isCanceled());
}

// The adapter does not own its state machine. It must not keep it alive, and it has to answer for
// the time after the machine has gone.
TEST(KyvAlgConfigTest, Owner_WhenTheStateMachineGoesFirst_IsNullInsteadOfDangling) {
    test::FakeCaptureManager manager;
    auto sequence = sp<KyvSequence>::make(&manager, Kyv_sequenceParams_t{}, 1);
    auto sm = sp<test::TestStateMachine>::make(1, sequence.get());
    auto adapter = sp<KyvTestMergeConfig>::make(sm.get(), nullptr);
    // Armed so that isCanceled() below really has to look for the owner and handle its absence,
    // instead of answering false because the check is off.
    adapter->setCheckCancel(true);
    EXPECT_EQ(adapter->getOwner(), sm);
    // Drops the last strong reference, since the adapter's link to its owner does not count as
    // one.
    sm.clear();
    EXPECT_EQ(adapter->getOwner(), nullptr);
    EXPECT_FALSE(adapter->isCanceled());
    EXPECT_EQ(adapter->getEngine(), nullptr);
}

// Engine-backed parent callbacks.
class KyvAlgConfigEngineTest : public ::testing::Test, public test::EngineFixtureBase {};

TEST_F(KyvAlgConfigEngineTest, GetEngine_WhenALinkIsMissing_ReportsAndLooksAgainLater) {
    test::FakeCaptureManager noEngine;
    auto sequence = sp<KyvSequence>::make(&noEngine, Kyv_sequenceParams_t{}, 1);
    auto sm = sp<test::TestStateMachine>::make(1, sequence.get());
    auto adapter = sp<KyvTestMergeConfig>::make(sm.get(), nullptr);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgConfig");
    // This callback and the next return nothing that is checked, so the log line is the evidence
    // that they stopped at the missing engine.
    adapter->postCallbackRTDepth(KYV_DEPTH_TOO_DARK);
    adapter->postCallbackBestShotVideo(1, 2, 3);
    EXPECT_FALSE(adapter->setRefocusPosition(100, Kyv_Refocus_Pos_t{}));
    // Compares the whole list, so an additional line or a different order fails too. Each line
    // names the callback that needed the engine.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"postCallbackRTDepth: missing engine", "postCallbackBestShotVideo: missing engine",
                                        "setRefocusPosition: missing engine"}));

    // Here the chain from state machine to engine is complete, and the lookup succeeds although
    // this test neither initializes nor starts the engine.
    test::TestCapture capture(mEngine.get());
    auto linked = sp<KyvTestMergeConfig>::make(capture.stateMachine.get(), nullptr);
    EXPECT_EQ(linked->getEngine(), mEngine.get());
}

// All threads share one fresh adapter, so their first lookups can overlap and the engine link is
// resolved under contention.
TEST_F(KyvAlgConfigEngineTest, GetEngine_WhenAskedFromSeveralThreadsAtOnce_AllFindTheOneEngine) {
    test::TestCapture capture(mEngine.get());
    auto adapter = sp<KyvTestMergeConfig>::make(capture.stateMachine.get(), nullptr);
    // Sized up front so that each thread writes its own element and the vector does not reallocate
    // while they run.
    std::vector<KyvEngine*> found(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < found.size(); ++i) {
        // The index is captured by value because the loop goes on changing i after the thread has
        // started.
        threads.emplace_back([&, i] {
            for (int n = 0; n < 50; ++n) found[i] = adapter->getEngine();
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(found, std::vector<KyvEngine*>(4, mEngine.get()));
}

TEST_F(KyvAlgConfigEngineTest, SetRefocusPosition_WhenTheFrameHasAPreview_MarksItsRecordValid) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);  // the history lives while the engine runs
    const std::shared_ptr<KyvFrameHist> history = mEngine->getFrameHist();
    ASSERT_NE(history, nullptr);
    // Records at 1000 (preview), 2000 (result only), 3000 (preview).
    std::vector<sp<KyvFrameData>> records;
    for (int64_t ts : {1000, 2000, 3000}) {
        auto record = sp<KyvFrameData>::make("0");
        record->getData()->mTimestamp.store(ts);
        record->setProcessedEvents(ts == 2000 ? KYV_FRAME_EVENT_RESULT : KYV_FRAME_EVENT_PREVIEW);
        history->addFrameData(record);
        // The same objects sit in the history and in this vector, so what the adapter stores
        // through the engine can be read here directly.
        records.push_back(record);
    }
    test::TestCapture capture(mEngine.get());
    auto adapter = sp<KyvTestMergeConfig>::make(capture.stateMachine.get(), nullptr);
    Kyv_Refocus_Pos_t position{0, 30, 20, 64, 48};  // valid flag false
    // 2000 is the closest timestamp to 2100, but that record holds only a result. The position
    // goes to the preview record at 3000, and its valid flag is set although the caller passed 0.
    ASSERT_TRUE(adapter->setRefocusPosition(2100, position));
    const Kyv_Refocus_Pos_t stored = records[2]->getData()->getRefocusPos();
    EXPECT_EQ((std::vector<int32_t>{stored.valid, stored.x, stored.y, stored.width, stored.height}),
              (std::vector<int32_t>{1, 30, 20, 64, 48}));
    // The closer record without a preview stays untouched.
    EXPECT_EQ(records[1]->getData()->getRefocusPos().valid, 0);
    EXPECT_EQ(mEngine->stop(), 0);
}

TEST_F(KyvAlgConfigEngineTest, GetOrientation_WhenTheFirstInputRecordHasAResult_TakesItsOrientation) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);
    // The fallback value, chosen to differ from every orientation stored in a record below so that
    // each answer reveals its source.
    mEngine->getConfig()->setDeviceOrientation(90);
    test::TestCapture capture(mEngine.get());
    auto adapter = sp<KyvTestMergeConfig>::make(capture.stateMachine.get(), nullptr);
    // Builds a record whose capture result is filed under its own camera id, the key by which the
    // adapter looks for it.
    auto resultOf = [](const std::string& cameraId, int32_t orientation) {
        auto record = sp<KyvFrameData_t>::make(cameraId);
        auto result = std::make_shared<KyvCameraMetadata>();
        result->setOrientation(orientation);
        record->mCaptureResults.set(cameraId, result);
        return record;
    };
    int32_t orientation = -1;
    ASSERT_TRUE(adapter->getOrientation(orientation));
    EXPECT_EQ(orientation, 90);  // no input records
    adapter->addInputFrameData(resultOf("7", 270));
    ASSERT_TRUE(adapter->getOrientation(orientation));
    EXPECT_EQ(orientation, 90);  // a result of another camera
    // The records must be cleared first, or the one of camera "7" would remain at the front of the
    // list.
    adapter->clearInputFrames();
    // Both records match the camera, with different values, so 180 shows that the first one wins.
    adapter->addInputFrameData({resultOf("0", 180), resultOf("0", 270)});
    ASSERT_TRUE(adapter->getOrientation(orientation));
    EXPECT_EQ(orientation, 180);

    auto frame = test::makeFlatFrame(1);
    frame->setTimestamp(5000);
    orientation = -1;
    // This overload searches the history by the frame's timestamp. It does not fall back to the
    // device's 90 degrees, and on failure it leaves the caller's value alone.
    EXPECT_FALSE(adapter->getOrientation(frame, orientation));  // no record at 5000
    EXPECT_EQ(orientation, -1);
    auto record = sp<KyvFrameData>::make(resultOf("0", 270));
    // The timestamp has to equal the frame's for the lookup to match.
    record->getData()->mTimestamp.store(5000);
    mEngine->getFrameHist()->addFrameData(record);
    EXPECT_TRUE(adapter->getOrientation(frame, orientation));
    EXPECT_EQ(orientation, 270);
    {
        // With an engine, a missing frame answers false without a line.
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgConfig");
        EXPECT_FALSE(adapter->getOrientation(sp<KyvPixelFrameData>(), orientation));
        EXPECT_EQ(orientation, 270);
        EXPECT_TRUE(log.messages().empty());
    }
    EXPECT_EQ(mEngine->stop(), 0);
}

TEST_F(KyvAlgConfigEngineTest, ContextQueries_WhenTheEngineIsMissing_LogAndAnswerNeutrally) {
    auto adapter = sp<KyvTestMergeConfig>::make(nullptr, nullptr);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgConfig");
    // 45 here and 3 in the touch event are markers, checked at the end to show that failed queries
    // do not write to their output arguments.
    int32_t orientation = 45;
    Kyv_TEvent_t touch;
    touch.x = 3;
    EXPECT_FALSE(adapter->getOrientation(orientation));
    EXPECT_FALSE(adapter->getOrientation(test::makeFlatFrame(1), orientation));
    EXPECT_FALSE(adapter->getLatestTouchEvent(touch));
    EXPECT_FALSE(adapter->isCaptureActive());
    // A face is returned by value, so there is no failure flag. Its rectangle, score and id are
    // zero, and its eyes and mouth lie at -2000, outside the -1000 to 1000 range of Android face
    // coordinates.
    const camera_face_t face = adapter->getLargestCurrentFace();
    EXPECT_EQ((std::vector<int32_t>{face.rect[0], face.score, face.id, face.left_eye[0], face.right_eye[1],
                                    face.mouth[0], face.smile_degree, face.reye_blink}),
              (std::vector<int32_t>{0, 0, 0, -2000, -2000, -2000, 0, 0}));
    EXPECT_EQ(orientation, 45);
    EXPECT_EQ(touch.x, 3);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"getOrientation: missing engine", "getOrientation: missing engine",
                                                        "getLatestTouchEvent: missing engine",
                                                        "isCaptureActive: missing engine",
                                                        "getLargestCurrentFace: missing engine"}));
}

TEST_F(KyvAlgConfigEngineTest, IsCaptureActive_WhenTheEngineRunsNoJob_IsFalse) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);
    test::TestCapture capture(mEngine.get());
    auto adapter = sp<KyvTestMergeConfig>::make(capture.stateMachine.get(), nullptr);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgConfig");
    // False is a real answer here and leaves no log line, unlike the same false for a missing
    // engine. Having a capture's state machine does not by itself make a capture active.
    EXPECT_FALSE(adapter->isCaptureActive());
    Kyv_TEvent_t touch;
    EXPECT_FALSE(adapter->getLatestTouchEvent(touch));  // the queue holds no event
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(mEngine->stop(), 0);
}

// Before the background analysis's first age and gender estimate, its store
// holds an empty result object: that object is the latest result, handed
// over as it is, and the beauty plug-in takes its undetermined row.
TEST_F(KyvAlgConfigEngineTest, GetAgeGenderResult_BeforeTheFirstEstimate_HandsOverTheEmptyStoredObject) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);
    mEngine->getBGAnalysisThread()->waitForIdle();  // the analysis has built its store
    // Establishes that an object is stored already, so the true answer below is about handing it
    // over and not about an estimate having arrived.
    ASSERT_NE(mEngine->getBGAnalysisThread()->getAlgResult(KYV_ALGO_AGE_GENDER), nullptr);
    test::TestCapture capture(mEngine.get());
    auto adapter = sp<KyvTestMergeConfig>::make(capture.stateMachine.get(), nullptr);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgConfig");
    auto result = std::make_shared<Kyv_AgeGenderResults_t>();
    result->ageGender.count = 3;  // emptied first
    // True means that a stored object was found. Whether it holds an estimate is told by mValid,
    // which a caller has to check separately.
    EXPECT_TRUE(adapter->getAgeGenderResult(result));
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->mValid);
    EXPECT_EQ(result->ageGender.count, 0);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(mEngine->stop(), 0);
    // Without the analysis's store the result is missing.
    EXPECT_FALSE(adapter->getAgeGenderResult(result));
    // The pointer is reset on failure, so a result from an earlier call does not survive in the
    // caller's variable.
    EXPECT_EQ(result, nullptr);
}

// A key-stream capture result for getMetaFromInput: one face or none, a
// crop region when crop has a width, a focus distance.
struct MetaResult {
    bool face;
    // The values run left, top, width, height, right, bottom, as in the zoom row: 32 + 64 = 96 and
    // 24 + 48 = 72.
    Kyv_Rect_t crop;
    float focus;
};

// Rows run in order over one history: each may add a record, then reads the
// faces of a 64x48 frame of its timestamp from a 128x96 active array. The
// caller's list holds one face with id 99 and the focus -1 beforehand.
TEST_F(KyvAlgConfigEngineTest, GetMetaFromInput_WhenResultsHoldFacesAndCrops_MapsTheFacesIntoTheFrame) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);  // camera "0" becomes the key stream
    const std::shared_ptr<KyvFrameHist> history = mEngine->getFrameHist();
    struct Row {
        const char* name;
        // A row that adds nothing reads the records left by the rows before it.
        bool add;
        int64_t recordTime;
        MetaResult result;
        int64_t frameTime;
        bool input;
        // Left, top, right, bottom in frame pixels, unlike the sensor rectangles, which also carry
        // width and height.
        std::vector<int32_t> rect;  // the first face's after the call; {} for the caller's face untouched
        float focus;
    };
    const Kyv_Rect_t whole{0, 0, 128, 96, 128, 96};
    const Kyv_Rect_t zoom{32, 24, 64, 48, 96, 72};
    // The face spans (32, 24) to (64, 48) on the sensor. With the whole array, 128 columns map to
    // 64, so halving gives 16, 12, 32, 24. With the zoom, subtracting the crop's corner (32, 24)
    // gives 0, 0, 32, 24, and 64 columns map to 64 unscaled. The row at 4000 has no face, so faces
    // and focus both come from the record at 3000: focus 1.0, not 4.0.
    const Row rows[] = {
            {"no crop region: the focus only", true, 1000, {true, {}, 0.5f}, 1000, true, {}, 0.5f},
            {"crop of the whole array", true, 2000, {true, whole, 2.5f}, 2000, true, {16, 12, 32, 24}, 2.5f},
            {"two times zoom", true, 3000, {true, zoom, 1.0f}, 3000, true, {0, 0, 32, 24}, 1.0f},
            {"the frame's result without a face: the newest with one", true, 4000, {false, whole, 4.0f}, 4000, true,
             {0, 0, 32, 24}, 1.0f},
            {"no record of the frame: the newest with one", false, 0, {}, 9000, true, {0, 0, 32, 24}, 1.0f},
            // The caller's list never takes faces left in sensor pixels.
            {"crop outside the active array: neither", true, 5000, {true, {200, 150, 64, 48, 264, 198}, 3.0f}, 5000,
             true, {}, -1.0f},
            {"no input frame", false, 0, {}, 0, false, {}, -1.0f},
    };
    test::TestCapture capture(mEngine.get());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.add) {
            const std::vector<Kyv_Rect_t> faces =
                    row.result.face ? std::vector<Kyv_Rect_t>{{32, 24, 32, 24, 64, 48}} : std::vector<Kyv_Rect_t>{};
            history->addFrameData(test::keyResultRecord(row.recordTime, faces, row.result.crop, row.result.focus));
        }
        // A new adapter for each row keeps input frames from piling up, while the history
        // deliberately carries over.
        auto adapter = sp<KyvTestMergeConfig>::make(capture.stateMachine.get(), nullptr);
        if (row.input) {
            // The frame has the same 4:3 shape as the active array and both crops, so one scale
            // serves both axes.
            auto frame = test::makeFlatFrame(1, 64, 48);
            frame->setTimestamp(row.frameTime);
            adapter->addInputFrame(frame);
        }
        camera_face_t callers;
        callers.id = 99;
        std::vector<camera_face_t> faces{callers};
        float focus = -1.0f;
        // The call answers true in each row, even where neither faces nor focus were filled in, so
        // the return value does not tell whether anything was found.
        EXPECT_TRUE(adapter->getMetaFromInput(faces, focus, false));
        // Mapped faces replace the caller's list and are not appended to it, so the size stays one
        // either way. The id then tells the two cases apart.
        ASSERT_EQ(faces.size(), 1u);
        if (row.rect.empty()) {
            EXPECT_EQ(faces[0].id, 99);
        } else {
            EXPECT_EQ((std::vector<int32_t>{faces[0].rect[0], faces[0].rect[1], faces[0].rect[2], faces[0].rect[3]}),
                      row.rect);
        }
        EXPECT_FLOAT_EQ(focus, row.focus);
    }
    // Undoes the setup in reverse order: the session was opened on a running engine and is closed
    // before the engine stops.
    mHost->closeSession(mEngine.get());
    EXPECT_EQ(mEngine->stop(), 0);
}

}  // namespace
}  // namespace kyv
