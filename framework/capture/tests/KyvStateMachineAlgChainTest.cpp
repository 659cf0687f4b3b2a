// Tests of the state-machine base's algorithm chain: frame wiring, the run with its results, boost and priority, status segments, the refiner crop.
#include "KyvStateMachineBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KyvAlgChainTestSupport.h"
#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvLogCollector.h"
#include "KyvPerfLock.h"
#include "KyvSequence.h"
#include "KyvStateMachineFramesTestSupport.h"
#include "KyvTestFrames.h"
#include "KyvVendorTagId.h"
#include "Kyv_Jpeg_config_t.h"
#include "android/log.h"
#include "utils/AndroidThreads.h"

namespace kyv {
namespace {

using test::AdapterScript;
using test::CallLog;
using test::ChainStateMachine;
using test::LogCollector;
using test::OutputCaptureManager;
using test::ScriptedAdapter;

// Candidate frames, their metadata, their camera id and the later look-ups of capture outputs
// share this key. If one of them used another key, the chain would find no full frame to take its
// geometry from.
constexpr const char* kKey = test::kKeyStream;

// A candidate record with a flat 16 x 8 key-stream frame of value at ts.
sp<KyvFrameData_t> candidate(int64_t ts, uint8_t value) {
    // The frame number is derived from the timestamp, so ts 1000 gives 100 and ts 2000 gives 200.
    // Candidates with different timestamps can thus be told apart by either value. The capture
    // request starts out empty; a test that needs request tags replaces it before the record goes
    // to the state machine.
    auto frame = sp<KyvFrameData_t>::make(kKey);
    frame->mTimestamp.store(ts);
    sp<KyvPixelFrameData> full = test::makeFlatFrame(value, 16, 8);
    full->setTimestamp(ts);
    full->setFrameNumber(ts / 10);
    full->setCameraId(kKey);
    frame->mFullFrames.set(kKey, full);
    auto result = std::make_shared<KyvCameraMetadata>();
    result->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {ts});
    frame->mCaptureResults.set(kKey, result);
    frame->mCaptureRequests.set(kKey, std::make_shared<KyvCameraMetadata>());
    return frame;
}

// Holds one sequence and one state machine, to which a test appends scripted adapters in chain
// order. The tests then call configAlgorithmFrames() to wire the frames and processAlgorithms() to
// run the steps, in that order, and read the outcome from the adapters and the shared call log.
class KyvStateMachineAlgChainTest : public ::testing::Test {
protected:
    // The picture size equals the 16 x 8 frames that candidate() makes, and the crop covers it
    // whole. The crop's values are left, top, width, height, right and bottom. A failed assertion
    // here keeps the test body from running on a state machine that is not prepared.
    void SetUp() override {
        Kyv_Jpeg_config_t jpeg;
        jpeg.enable = true;
        jpeg.imageSizeValid = true;
        jpeg.imageWidth = 16;
        jpeg.imageHeight = 8;
        jpeg.imageCrop = Kyv_Rect_t{0, 0, 16, 8, 16, 8};
        mManager.config()->setJpegConfig(jpeg);
        ASSERT_EQ(mSm->prepareStateMachine(), KYV_OK);
    }

    // Binds the new adapter to whatever mSm and mLog hold at the time of the call. A test that
    // replaces either one must do so before it appends, or the adapter reports to the old object.
    // The returned pointer lets the test inspect the adapter's frames after the run.
    sp<ScriptedAdapter> append(const char* name, AdapterScript script = {},
                               Kyv_algorithms_e id = KYV_ALGO_PHOTO_SOLID) {
        auto adapter = sp<ScriptedAdapter>::make(mSm.get(), name, std::move(script), mLog, id);
        mSm->appendAlgorithm(adapter);
        return adapter;
    }
    // For a count of 3 the timestamps are 1000, 2000 and 3000, the frame numbers 100, 200 and 300,
    // and the pixel values 0, 1 and 2.
    void addCandidates(int count) {
        for (int i = 0; i < count; ++i) mSm->addCandidateFrame(candidate(1000 * (i + 1), static_cast<uint8_t>(i)));
    }

    // The declaration order of these members matters: the sequence is built from the address of
    // the manager, and the state machine from a raw pointer to the sequence. Members are destroyed
    // in reverse order, so the manager outlives the fixture's own references to both.
    OutputCaptureManager mManager;
    sp<KyvSequence> mSequence = sp<KyvSequence>::make(&mManager, Kyv_sequenceParams_t{}, 0);
    sp<ChainStateMachine> mSm = sp<ChainStateMachine>::make(1, mSequence.get());
    std::shared_ptr<CallLog> mLog = std::make_shared<CallLog>();
};

// Three candidates become the inputs of A, A's two outputs become the inputs of B, and B, being
// last, writes straight into the frame offered for the capture. The comparisons are by pointer, so
// a copy made on the way would fail the test.
TEST_F(KyvStateMachineAlgChainTest, ConfigAlgorithmFrames_WhenTwoAdapters_GivesScratchBuffersThenCaptureOutputs) {
    AdapterScript two;
    two.requiredOutputs = 2;
    const auto first = append("A", two);
    const auto last = append("B");
    addCandidates(3);

    ASSERT_EQ(mSm->configAlgorithmFrames(), KYV_OK);

    const auto inputs = first->getInputFrames();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(first->getInputFramesData().size(), 3u);
    const auto scratch = first->getOutputFrames();
    ASSERT_EQ(scratch.size(), 2u);
    // Scratch frames take their identity from the first input, not from the latest: with three
    // candidates both must carry frame number 100 and timestamp 1000.
    for (const auto& frame : scratch) {
        EXPECT_EQ(frame->getBufferType(), KYV_BUFFER_TYPE_SCRATCH);
        EXPECT_EQ(frame->getFrameNumber(), inputs[0]->getFrameNumber());
        EXPECT_EQ(frame->getTimestamp(), inputs[0]->getTimestamp());
        EXPECT_EQ(frame->getCameraId(), kKey);
        EXPECT_EQ(frame->getWidth(), 16);
    }
    EXPECT_EQ(last->getInputFrames(), scratch);
    const auto outputs = last->getOutputFrames();
    ASSERT_EQ(outputs.size(), 1u);
    const auto captured = mSm->getOutputFrames(kKey);
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0]->getFrame(), outputs[0]);
}

TEST_F(KyvStateMachineAlgChainTest, ProcessAlgorithms_WhenAPlugInAsksForAPixelOperation_TheNextAdaptersSeeIt) {
    // A composition-like first step asks for a crop of its output while it
    // runs; the later outputs share that frame's per-frame record.
    sp<ScriptedAdapter> first;
    AdapterScript cropping;
    // The lambda captures the variable by reference because the adapter does not exist yet when
    // the script is written. It is assigned by append() below, before processAlgorithms() calls
    // the lambda.
    cropping.onProcess = [&first] {
        first->getOutputFrames().front()->getPixelProcessField()->addRequest(KyvPixelProcessField::KYV_PIXEL_PROCESS_CROP);
    };
    first = append("A", cropping);
    const auto middle = append("B");
    const auto last = append("C");
    addCandidates(1);
    ASSERT_EQ(mSm->configAlgorithmFrames(), KYV_OK);
    ASSERT_EQ(middle->getOutputFrames().size(), 1u);
    ASSERT_EQ(last->getOutputFrames().size(), 1u);
    const auto lastOutput = last->getOutputFrames().front();
    // Checked before the run so that the later checks mean something: wiring alone leaves no crop
    // request, so one found afterwards comes from A's onProcess.
    EXPECT_FALSE(lastOutput->getPixelProcessField()->isRequested(KyvPixelProcessField::KYV_PIXEL_PROCESS_CROP));

    ASSERT_EQ(mSm->processAlgorithms(0), KYV_OK);

    // B and C ask for no operation themselves. They see the crop because their outputs use the
    // record of A's output, so a request made in the middle of the run reaches frames that were
    // wired before it.
    EXPECT_TRUE(middle->getOutputFrames().front()->getPixelProcessField()->isRequested(
            KyvPixelProcessField::KYV_PIXEL_PROCESS_CROP));
    EXPECT_TRUE(lastOutput->getPixelProcessField()->isRequested(KyvPixelProcessField::KYV_PIXEL_PROCESS_CROP));
    EXPECT_TRUE(lastOutput->getPixelProcessField()->hasPending());
    // The candidate's own frame is no output of a predecessor: it keeps its record.
    EXPECT_FALSE(first->getInputFrames().front()->getPixelProcessField()->isRequested(
            KyvPixelProcessField::KYV_PIXEL_PROCESS_CROP));
}

// Two different failures on the same state machine: first there is no candidate at all, then there
// is one whose record holds no frame under the key. The second call shows that having a candidate
// is not enough, since the output size comes from its full frame.
TEST_F(KyvStateMachineAlgChainTest, ConfigAlgorithmFrames_WhenItCannotWire_FailsOrSkipsAsThePartsAllow) {
    append("A");
    EXPECT_EQ(mSm->configAlgorithmFrames(), KYV_FAILED);  // no candidates
    EXPECT_EQ(mSm->core().getAlgStatus(), KYV_FAILED);

    // Candidates without a key-stream full frame give no geometry.
    auto empty = sp<KyvFrameData_t>::make(kKey);
    mSm->addCandidateFrame(empty);
    EXPECT_EQ(mSm->configAlgorithmFrames(), KYV_FAILED);
}

// Each output is a frame buffer: a step asking for more than the counts a
// reader lets through gets none, and the chain fails with a line naming it.
TEST_F(KyvStateMachineAlgChainTest, ConfigAlgorithmFrames_WhenAStepAsksForMoreThan64Outputs_FailsAllocatingNone) {
    // 64 is the last count allowed and 65 the first refused. The two huge counts must be turned
    // down before a list or a buffer is sized from them, otherwise the test would run out of
    // memory instead of getting KYV_FAILED.
    const struct {
        int32_t outputs;
        int32_t status;
    } cases[] = {{64, KYV_OK}, {65, KYV_FAILED}, {1 << 30, KYV_FAILED}, {std::numeric_limits<int32_t>::max(), KYV_FAILED}};
    // Starts at 2 because the fixture's own state machine already uses 1. A new state machine per
    // case keeps the failed status of one case out of the next.
    int32_t instance = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outputs);
        sp<ChainStateMachine> sm = sp<ChainStateMachine>::make(instance++, mSequence.get());
        ASSERT_EQ(sm->prepareStateMachine(), KYV_OK);
        AdapterScript many;
        many.requiredOutputs = c.outputs;
        // Built by hand because append() would tie the adapter to the fixture's state machine. B
        // follows it so that A is not the last step: the outputs of a step with a successor are
        // scratch buffers, made in the number the step requires.
        auto first = sp<ScriptedAdapter>::make(sm.get(), "A", many, mLog, KYV_ALGO_PHOTO_SOLID);
        sm->appendAlgorithm(first);
        sm->appendAlgorithm(sp<ScriptedAdapter>::make(sm.get(), "B", AdapterScript{}, mLog, KYV_ALGO_PHOTO_SOLID));
        sm->addCandidateFrame(candidate(1000, 1));
        LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_EQ(sm->configAlgorithmFrames(), c.status);
        // At 64 the buffers are there and no error is logged. Above it the list stays empty
        // instead of being cut to 64, and the one error line carries the requested count, for
        // example "[A] 65 output buffers required, at most 64".
        if (c.status == KYV_OK) {
            EXPECT_EQ(first->getOutputFrames().size(), 64u);
            EXPECT_TRUE(errors.lines().empty()) << ::testing::PrintToString(errors.lines());
        } else {
            EXPECT_TRUE(first->getOutputFrames().empty());
            EXPECT_EQ(sm->core().getAlgStatus(), KYV_FAILED);
            EXPECT_EQ(errors.lines(), std::vector<std::string>{"KyvStateMachineBase: configAlgorithmFrames: [A] " +
                                                               std::to_string(c.outputs) +
                                                               " output buffers required, at most 64"});
        }
    }
}

// A step without outputs is not an error, unlike a chain without candidates:
// configAlgorithmFrames() still answers KYV_OK. B then has nothing to read and gets no outputs
// either, which leaves C without inputs in turn.
TEST_F(KyvStateMachineAlgChainTest, ConfigAlgorithmFrames_WhenAPredecessorHasNoOutputs_SkipsTheRestOfTheChain) {
    mManager.offered = 0;  // the last adapter gets no capture output
    AdapterScript none;
    none.requiredOutputs = 0;
    append("A", none);
    const auto middle = append("B");
    const auto last = append("C");
    addCandidates(2);
    ASSERT_EQ(mSm->configAlgorithmFrames(), KYV_OK);
    EXPECT_TRUE(middle->getInputFrames().empty());
    EXPECT_TRUE(middle->getOutputFrames().empty());
    EXPECT_TRUE(last->getInputFrames().empty());
}

TEST_F(KyvStateMachineAlgChainTest, ConfigAlgorithmFrames_WhenTheScalerCropIsTheActiveArray_MarksTheZslCrop) {
    // The characteristics belong to the configuration that the state machines below reach through
    // the sequence, so the array size set here applies to all five cases.
    const auto characteristics = mManager.config()->getCameraCharacteristics(kKey);
    ASSERT_TRUE(characteristics);
    characteristics->update<int32_t>(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, {0, 0, 4000, 3000});
    struct Case {
        const char* what;
        int vendorMark;  // -1: absent
        std::vector<int32_t> scalerCrop;
        bool zslCrop;
    };
    // Either sign is enough: a vendor mark of 1, or a scaler crop equal to the active array. A
    // mark of 0 does not overrule a full-size crop, as the second case shows. The fourth crop
    // starts 10 pixels in and is 3990 wide instead of 4000, so it does not count as the whole
    // array. With neither sign the frame stays unmarked.
    const Case cases[] = {
            {"vendor mark", 1, {}, true},
            {"mark 0, crop is the array", 0, {0, 0, 4000, 3000}, true},
            {"no mark, crop is the array", -1, {0, 0, 4000, 3000}, true},
            {"mark 0, smaller crop", 0, {10, 0, 3990, 3000}, false},
            {"nothing", -1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sm = sp<ChainStateMachine>::make(2, mSequence.get());
        const auto adapter = sp<ScriptedAdapter>::make(sm.get(), "A", AdapterScript{}, mLog);
        sm->appendAlgorithm(adapter);
        auto frame = candidate(1000, 1);
        auto request = std::make_shared<KyvCameraMetadata>();
        // The table entry for the vendor tag is in place before the tag is written to the request.
        // The tag is left out altogether for a mark of -1, which keeps "absent" and "0" two
        // separate cases.
        auto table = std::make_shared<KyvVendorTagTable>();
        (*table)[KYV_VENDOR_TAG_ZSL_CROP_ENABLE] = 0x80000300u;
        request->setVendorTagTable(table);
        if (c.vendorMark >= 0) request->update<uint8_t>(KYV_VENDOR_TAG_ZSL_CROP_ENABLE, {static_cast<uint8_t>(c.vendorMark)});
        if (!c.scalerCrop.empty()) request->update<int32_t>(ANDROID_SCALER_CROP_REGION, c.scalerCrop);
        // Replaces the empty request that candidate() stored. It has to happen before
        // configAlgorithmFrames(), which reads the request and sets the mark on the candidate's
        // own full frame.
        frame->mCaptureRequests.set(kKey, request);
        sm->addCandidateFrame(frame);
        ASSERT_EQ(sm->configAlgorithmFrames(), KYV_OK);
        EXPECT_EQ(frame->getFullFrame(kKey)->isZslCrop(), c.zslCrop);
    }
}

// The chain's edge cases: the second of three adapters answers the given
// result; the first reports the status record MorphoHDR with 3 of 3 frames.
TEST_F(KyvStateMachineAlgChainTest, ProcessAlgorithms_WhenTheSecondAdapterAnswers_ToleratesOrStopsAsItsResultSays) {
    struct Case {
        int32_t second;
        int32_t expected;
        bool thirdRuns;
        int32_t secondOutputStatus;  // frame status of the second adapter's outputs
        const char* line;            // warning or error line, null for none
    };
    // The first three results let the chain go on to C and end with KYV_OK. A warning logs a line
    // and marks the outputs 1 like a success, while a conditional failure logs nothing here but
    // marks them 2. The incompatible library stops the chain: the outputs keep status 0 and the
    // line gives the adapter's code, 5.
    const Case cases[] = {
            {KYV_OK, KYV_OK, true, 1, nullptr},
            {KYV_ALG_WARNING, KYV_OK, true, 1, "KyvStateMachineBase: processAlgorithms: Algorithm Warning(9) sm(Test-State-Machine) alg(B)"},
            {KYV_CONDITIONALLY_FAILED, KYV_OK, true, 2, nullptr},
            {KYV_INCOMPATIBLE_LIBRARY, KYV_FAILED, false, 0,
             "KyvStateMachineBase: processAlgorithms: Algorithm Error(5) sm(Test-State-Machine) alg(B)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        // The log and the state machine are replaced before append() is called, since it hands
        // both to the new adapters. Otherwise calls and results of the previous case would be
        // counted again.
        mLog = std::make_shared<CallLog>();
        mSm = sp<ChainStateMachine>::make(1, mSequence.get());
        ASSERT_EQ(mSm->prepareStateMachine(), KYV_OK);
        AdapterScript hdr;
        hdr.statusName = "MorphoHDR";
        hdr.framesGiven = 3;
        hdr.framesRequired = 3;
        append("A", hdr);
        AdapterScript second;
        second.processResult = c.second;
        const auto middle = append("B", second);
        const auto third = append("C");
        addCandidates(3);
        ASSERT_EQ(mSm->configAlgorithmFrames(), KYV_OK);
        LogCollector log(ANDROID_LOG_WARN, "KyvStateMachineBase");

        EXPECT_EQ(mSm->processAlgorithms(0), c.expected);

        // A stopped chain does not even initialise the next adapter, so no C entry may appear.
        // Each adapter is initialised, prepared and processed before the next one starts, rather
        // than all being initialised up front.
        std::vector<std::string> calls = {"A:init", "A:prepare", "A:process", "B:init", "B:prepare", "B:process"};
        if (c.thirdRuns) calls.insert(calls.end(), {"C:init", "C:prepare", "C:process"});
        EXPECT_EQ(mLog->entries(), calls);
        // The two results differ on purpose: processAlgorithms() answers the general KYV_FAILED,
        // while the stored status keeps the adapter's own code, so the cause can still be read
        // after the run.
        EXPECT_EQ(mSm->core().getAlgStatus(), c.thirdRuns ? KYV_OK : c.second);
        for (const auto& frame : middle->getOutputFrames()) EXPECT_EQ(frame->getFrameStatus(), c.secondOutputStatus);
        // The frames were wired before the run, so C has its input even when it is not reached.
        EXPECT_EQ(third->getInputFrames().size(), 1u);
        // Results are taken from an adapter after it has passed, so a failing B is missing from
        // the list. A's status segment is still in the metadata, because it was added before B
        // ran.
        EXPECT_EQ(mSm->resultsTaken,
                  c.thirdRuns ? (std::vector<std::string>{"A", "B", "C"}) : (std::vector<std::string>{"A"}));
        EXPECT_NE(mSm->core().getStatusMeta().find("MorphoHDR: 3/3"), std::string::npos) << mSm->core().getStatusMeta();
        if (c.line != nullptr) {
            EXPECT_TRUE(log.contains(c.line));
        } else {
            EXPECT_TRUE(log.messages().empty());
        }
    }
}

// Each adapter that fills a status record adds its segment, also when the
// record's name is empty; one that fills none adds nothing.
TEST_F(KyvStateMachineAlgChainTest, ProcessAlgorithms_WhenAdaptersFillStatusRecords_AddsOneSegmentEach) {
    AdapterScript named;
    named.statusName = "MorphoHDR";
    named.framesGiven = 3;
    named.framesRequired = 3;
    append("A", named);
    append("B");  // fills no record
    AdapterScript nameless;
    // Sets C apart from B: C fills a record whose name is empty, B fills none. The first gives the
    // segment "|: 1/2", the second leaves no trace, not even a separator.
    nameless.namelessRecord = true;
    nameless.framesGiven = 1;
    nameless.framesRequired = 2;
    append("C", nameless);
    addCandidates(3);
    ASSERT_EQ(mSm->configAlgorithmFrames(), KYV_OK);

    ASSERT_EQ(mSm->processAlgorithms(0), KYV_OK);

    const std::string status = mSm->core().getStatusMeta();
    // Compares from the first separator on, so the text before it may change freely. Without a
    // separator, find() gives npos and substr() throws, which also fails the test.
    EXPECT_EQ(status.substr(status.find('|')), "|MorphoHDR: 3/3|: 1/2");
}

TEST_F(KyvStateMachineAlgChainTest, ProcessAlgorithms_WhenACancelComesBetweenAdapters_StopsWithCanceled) {
    AdapterScript cancelling;
    // The cancel arrives while A is being processed, and A itself still answers with success. A is
    // therefore finished normally, and the chain stops before B is initialised.
    cancelling.onProcess = [this] { mSm->setCancelState(); };
    const auto first = append("A", cancelling);
    append("B");
    addCandidates(2);
    ASSERT_EQ(mSm->configAlgorithmFrames(), KYV_OK);

    LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineBase");
    EXPECT_EQ(mSm->processAlgorithms(0), KYV_CANCELED);
    EXPECT_EQ(mLog->entries(), (std::vector<std::string>{"A:init", "A:prepare", "A:process"}));
    EXPECT_EQ(first->getOutputFrames().size(), 1u);  // still configured
    // The cancel ends the chain without a line of its own.
    const std::vector<std::string> messages = log.messages();
    // back() on an empty vector is undefined, so the test has to end here if nothing was logged.
    // The last message belongs to fetching A's results, which shows that the cancel takes effect
    // after that step.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "processAlgorithms: Get algorithm results");
}

TEST_F(KyvStateMachineAlgChainTest, ProcessAlgorithms_WhenARunningAdapterStopsWithCanceled_StopsTheChainAsAnError) {
    // A merge suspended by the state machine's cancel answers 10: the chain
    // stops with the adapter error, with or without the cancel (the
    // post-processor tells the two apart by the state).
    for (const bool cancel : {true, false}) {
        // In both rounds the adapter itself answers KYV_CANCELED; only the first round also sets
        // the cancel state. The expected results are the same, unlike in the test above, where the
        // adapter succeeds and the chain itself answers KYV_CANCELED.
        SCOPED_TRACE(cancel);
        mLog = std::make_shared<CallLog>();
        mSm = sp<ChainStateMachine>::make(1, mSequence.get());
        ASSERT_EQ(mSm->prepareStateMachine(), KYV_OK);
        AdapterScript merging;
        merging.processResult = KYV_CANCELED;
        if (cancel) merging.onProcess = [this] { mSm->setCancelState(); };
        append("A", merging);
        append("B");
        addCandidates(2);
        ASSERT_EQ(mSm->configAlgorithmFrames(), KYV_OK);

        EXPECT_EQ(mSm->processAlgorithms(0), KYV_FAILED);
        EXPECT_EQ(mLog->entries(), (std::vector<std::string>{"A:init", "A:prepare", "A:process"}));
        // The stored status keeps the adapter's KYV_CANCELED although the chain answered
        // KYV_FAILED.
        EXPECT_EQ(mSm->core().getAlgStatus(), KYV_CANCELED);
    }
}

TEST_F(KyvStateMachineAlgChainTest, ProcessAlgorithms_WhenAnAdapterFailsToInitOrPrepare_DoesNotProcessIt) {
    struct Case {
        AdapterScript script;
        std::vector<std::string> calls;
    };
    AdapterScript badInit;
    badInit.initResult = KYV_FAILED;
    AdapterScript badPrepare;
    badPrepare.prepareResult = KYV_OBJECT_MISSING;
    // The call lists show where an adapter is abandoned: a failed init is not followed by prepare,
    // and a failed prepare is not followed by process. In both cases B is not touched.
    const Case cases[] = {{badInit, {"A:init"}}, {badPrepare, {"A:init", "A:prepare"}}};
    for (const Case& c : cases) {
        mLog = std::make_shared<CallLog>();
        mSm = sp<ChainStateMachine>::make(1, mSequence.get());
        ASSERT_EQ(mSm->prepareStateMachine(), KYV_OK);
        append("A", c.script);
        append("B");
        addCandidates(2);
        ASSERT_EQ(mSm->configAlgorithmFrames(), KYV_OK);
        EXPECT_EQ(mSm->processAlgorithms(7000), KYV_FAILED);
        EXPECT_EQ(mLog->entries(), c.calls);
    }
}

TEST_F(KyvStateMachineAlgChainTest, ProcessAlgorithms_WhenAdaptersRun_GathersTheirVendorDataAndHandsRecordsOn) {
    const auto first = append("A");
    const auto last = append("B");
    first->vendorData = std::make_shared<KyvVendorData>();
    last->vendorData = std::make_shared<KyvVendorData>();
    addCandidates(2);
    ASSERT_EQ(mSm->configAlgorithmFrames(), KYV_OK);
    ASSERT_EQ(mSm->processAlgorithms(0), KYV_OK);
    // The first adapter made no records of its own: the next gets its first input record.
    EXPECT_EQ(last->getInputFramesData(), (KyvAlgConfigBase::FrameDataList{first->getInputFramesData().front()}));
    // Status 1 marks the output of an adapter that succeeded, even though another adapter has
    // since read that frame.
    EXPECT_EQ(first->getOutputFrames().front()->getFrameStatus(), 1);
}

TEST_F(KyvStateMachineAlgChainTest, ProcessAlgorithms_WhenTheNextAdapterPreCopies_KeepsACopyAsACaptureOutput) {
    const auto first = append("A");
    const auto last = append("B");
    // The flag sits on the adapter that reads the frame, not on the one that writes it, and is set
    // before the chain is configured.
    last->setPreCopy(true);
    addCandidates(2);
    ASSERT_EQ(mSm->configAlgorithmFrames(), KYV_OK);
    // One capture output exists before the run, so the second one found afterwards must have been
    // added by processAlgorithms().
    ASSERT_EQ(mSm->getOutputFrames(kKey).size(), 1u);
    const sp<KyvPixelFrameData> scratch = first->getOutputFrames().front();
    // The candidates hold the values 0 and 1, so 77 can only come from this scratch frame. It is
    // written before the run because the scripted A is expected to leave the pixels of its output
    // alone.
    std::fill_n(scratch->getLumaBuffer()->getData(), 16 * 8, uint8_t{77});

    ASSERT_EQ(mSm->processAlgorithms(0), KYV_OK);

    const auto outputs = mSm->getOutputFrames(kKey);
    // B's own output stays first and the copy is added behind it. The copy must be a separate
    // frame with the same pixels: handing out the scratch frame itself would fail the pointer
    // check.
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0]->getFrame(), last->getOutputFrames().front());
    EXPECT_NE(outputs[1]->getFrame(), scratch);
    EXPECT_EQ(outputs[1]->getFrame()->getLumaBuffer()->getData()[5], 77);
}

// Boost and priority, on a thread of its own started at nice 5. A raise of
// the priority needs privileges the test may lack; then the thread keeps 5.
TEST_F(KyvStateMachineAlgChainTest, ProcessAlgorithms_WhenBoosted_TakesOneBoostPerAdapterAndRestoresThePriority) {
    struct Case {
        int32_t boostMs;
        int32_t boostMark;
        int32_t wanted;  // priority inside process when raising is allowed
    };
    // With a boost time the mark picks the priority: 1 gives -20 and 0 gives 0. Without a boost
    // time the mark has no effect and the thread keeps its 5.
    const Case cases[] = {{7000, 1, -20}, {7000, 0, 0}, {0, 1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boostMs);
        mLog = std::make_shared<CallLog>();
        mSm = sp<ChainStateMachine>::make(1, mSequence.get());
        ASSERT_EQ(mSm->prepareStateMachine(), KYV_OK);
        AdapterScript script;
        script.boostMark = c.boostMark;
        const auto first = append("A", script);
        const auto last = append("B", script);
        addCandidates(2);
        ASSERT_EQ(mSm->configAlgorithmFrames(), KYV_OK);
        // The counter is shared by the whole process, so earlier tests and cases may have raised
        // it. Only the difference across this run is compared.
        const int64_t before = KyvPerfLock::totalRequests();
        int32_t result = -1;
        int32_t after = 0;
        bool raisable = false;
        // Priority belongs to a thread, so a separate one keeps the changes away from the test
        // runner. Id 0 stands for the calling thread. Setting -1 and reading it back finds out
        // whether raising is allowed here, then the thread goes to 5 before the chain starts.
        std::thread worker([&] {
            androidSetThreadPriority(0, -1);
            raisable = androidGetThreadPriority(0) == -1;
            androidSetThreadPriority(0, 5);
            result = mSm->processAlgorithms(c.boostMs);
            after = androidGetThreadPriority(0);
        });
        // The worker writes result, after and raisable without a lock; they may be read only once
        // join() has returned.
        worker.join();
        EXPECT_EQ(result, KYV_OK);
        // Two adapters make two requests, also when the mark is 0, so the mark governs the
        // priority and not the boost itself. A boost time of 0 makes no request.
        EXPECT_EQ(KyvPerfLock::totalRequests() - before, c.boostMs > 0 ? 2 : 0);
        if (c.boostMs > 0) {
            EXPECT_EQ(KyvPerfLock::lastRequestMs(), c.boostMs);
        }
        // The condition covers the whole "or". Where raising is not allowed, a wanted -20 or 0
        // becomes 5, while a wanted 5 needs no raise and holds everywhere.
        const int32_t expected = raisable || c.wanted >= 5 ? c.wanted : 5;
        EXPECT_EQ(first->priorityInProcess.load(), expected);
        EXPECT_EQ(last->priorityInProcess.load(), expected);
        EXPECT_EQ(after, 5);
    }
}

// The product configuration supports CDS: the chroma state of an adapter's
// frames before it runs and what its outputs must leave as.
TEST_F(KyvStateMachineAlgChainTest, ProcessCDS_WhenTheAdapterTakesOrRefusesDownSampledChroma_SetsItsFramesChroma) {
    struct Case {
        const char* what;
        bool passThrough;
        bool inputCds;
        bool inputDownsampled;
        bool outputCds;
        bool outputDownsampled;
        bool inputStaysDownsampled;
    };
    // In the first case the adapter cannot read down-sampled chroma: its input is turned to full
    // chroma and its output is full too, but still has to be down-sampled later. In the second the
    // frames stay down-sampled throughout. In the third the input has no CDS, so an adapter that
    // could take it changes nothing.
    const Case cases[] = {
            {"full-chroma adapter, CDS input", false, true, true, true, false, false},
            {"CDS adapter, CDS input", true, true, true, true, true, true},
            {"CDS adapter, full input", true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sm = sp<ChainStateMachine>::make(2, mSequence.get());
        ASSERT_EQ(sm->prepareStateMachine(), KYV_OK);
        const auto adapter = sp<ScriptedAdapter>::make(sm.get(), "A", AdapterScript{}, mLog);
        adapter->setCdsPassThrough(c.passThrough);
        sm->appendAlgorithm(adapter);
        sm->addCandidateFrame(candidate(1000, 1));
        ASSERT_EQ(sm->configAlgorithmFrames(), KYV_OK);
        const sp<KyvPixelFrameData> input = adapter->getInputFrames().front();
        // The state is set after the wiring, since the input is reached through the adapter, and
        // before processCDS(), which decides from it.
        input->setCdsMode(c.inputCds);
        input->setChromaDownsampled(c.inputDownsampled);

        // The two calls are the steps before and after an adapter's run. The adapter itself is not
        // run, so the chroma states checked below come from these calls alone.
        sm->processCDS(adapter);
        sm->postProcessCDS(adapter);

        const sp<KyvPixelFrameData> output = adapter->getOutputFrames().front();
        EXPECT_EQ(output->getCdsMode(), c.outputCds);
        EXPECT_EQ(output->isChromaDownsampled(), c.outputDownsampled);
        // Follows the CDS mode and not the present state: it is also set in the second case, where
        // the output is down-sampled already.
        EXPECT_EQ(output->isChromaDownsampleRequired(), c.outputCds);
        EXPECT_EQ(input->isChromaDownsampled(), c.inputStaysDownsampled);
    }
}

TEST_F(KyvStateMachineAlgChainTest, ProcessCDS_WithoutConfiguration_SaysSoAfterTheLookup) {
    auto sequence = sp<KyvSequence>::make(&mManager, Kyv_sequenceParams_t{}, 0);
    auto sm = sp<ChainStateMachine>::make(2, sequence.get());
    const auto adapter = sp<ScriptedAdapter>::make(sm.get(), "A", AdapterScript{}, mLog);
    // Drops the test's reference to the sequence while the state machine lives on. A sequence of
    // its own is used so that the fixture's stays intact, and the adapter is made first, while the
    // sequence is still there. The call below must then return after logging instead of using the
    // lost sequence.
    sequence.clear();
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");

    sm->processCDS(adapter);

    EXPECT_EQ(log.messages(), (std::vector<std::string>{"getKyvConfiguration: missing engine", "Config missing"}));
}

TEST_F(KyvStateMachineAlgChainTest, LoadAlgMetaData_WhenFourAdapters_AppendsFourRecordsOfFiveBytes) {
    append("A");
    append("B")->disable();
    append("C", {}, KYV_ALGO_IMAGE_REFINER);
    append("D");
    // One record is there beforehand to show that loading appends. A to D land at indexes 1 to 4,
    // so records[2] is the disabled B and records[3] the refiner C. B gets a record as well, and
    // the answer counts just the new ones: 4 x 5 = 20 bytes.
    std::vector<KyvSequenceMetablock::AlgAnalysis> records(1);
    EXPECT_EQ(mSm->core().loadAlgMetaData(records), 20u);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[3].algorithmId, KYV_ALGO_IMAGE_REFINER);
    EXPECT_TRUE(records[1].enabled);
    EXPECT_FALSE(records[2].enabled);
}

// The image refiner of a "bg-service" state machine with a 4000 x 3000
// picture: its crop and output size for a reference frame.
TEST_F(KyvStateMachineAlgChainTest, CheckUpdateOutputBuffer2DParams_WhenTheRefinerOfABgService_CropsInsideTheFrame) {
    Kyv_Jpeg_config_t jpeg;
    jpeg.enable = true;
    jpeg.imageSizeValid = true;
    jpeg.imageWidth = 4000;
    jpeg.imageHeight = 3000;
    jpeg.imageCrop = Kyv_Rect_t{0, 0, 4000, 3000, 4000, 3000};
    mManager.config()->setJpegConfig(jpeg);
    struct Case {
        const char* what;
        Kyv_algorithms_e id;
        Kyv_BgProcessTarget_e target;
        float zoom;
        int32_t width, height;
        bool zslCrop;
        Kyv_Rect_t crop;
        int32_t outWidth, outHeight;
    };
    // On a zsl crop the zoom scales the frame: 4000 x 0.5 = 2000 wide, with a left margin of (4000
    // - 2000) / 2 = 1000. Zoom 0.5005 gives 2002 wide and a margin of 999, made 1000. Otherwise
    // the zoom is ignored and the picture size is centred: (4032 - 4000) / 2 = 16. Width and
    // height are limited to the frame separately and kept even, so 3999 becomes 3998. The output
    // keeps the picture size even when the crop is smaller. Another adapter or target leaves crop
    // and geometry as they were.
    const Case cases[] = {
            {"zoom 0.5 on a zsl crop", KYV_ALGO_IMAGE_REFINER, KYV_BG_PROCESS_BG_SERVICE, 0.5f, 4000, 3000, true,
             {1000, 750, 2000, 1500, 3000, 2250}, 4000, 3000},
            {"zoom 1 on a larger frame", KYV_ALGO_IMAGE_REFINER, KYV_BG_PROCESS_BG_SERVICE, 1.0f, 4032, 3024, false,
             {16, 12, 4000, 3000, 4016, 3012}, 4000, 3000},
            {"zoom 0.5 without zsl crop", KYV_ALGO_IMAGE_REFINER, KYV_BG_PROCESS_BG_SERVICE, 0.5f, 4032, 3024, false,
             {16, 12, 4000, 3000, 4016, 3012}, 4000, 3000},
            {"odd margins made even", KYV_ALGO_IMAGE_REFINER, KYV_BG_PROCESS_BG_SERVICE, 0.5005f, 4000, 3000, true,
             {1000, 750, 2002, 1500, 3002, 2250}, 4000, 3000},
            {"frame smaller than the picture", KYV_ALGO_IMAGE_REFINER, KYV_BG_PROCESS_BG_SERVICE, 1.0f, 3000, 2001,
             false, {0, 0, 3000, 2000, 3000, 2000}, 4000, 3000},
            {"frame narrower only", KYV_ALGO_IMAGE_REFINER, KYV_BG_PROCESS_BG_SERVICE, 1.0f, 3999, 3200, false,
             {0, 100, 3998, 3000, 3998, 3100}, 4000, 3000},
            // The app's zoom of 0 or less, or infinitely small: no picture, no overflow.
            {"zoom -1 on a zsl crop", KYV_ALGO_IMAGE_REFINER, KYV_BG_PROCESS_BG_SERVICE, -1.0f, 4000, 3000, true,
             {2000, 1500, 0, 0, 2000, 1500}, 4000, 3000},
            {"zoom -inf on a zsl crop", KYV_ALGO_IMAGE_REFINER, KYV_BG_PROCESS_BG_SERVICE,
             -std::numeric_limits<float>::infinity(), 4000, 3000, true, {2000, 1500, 0, 0, 2000, 1500}, 4000, 3000},
            {"zoom -2^31 on a zsl crop", KYV_ALGO_IMAGE_REFINER, KYV_BG_PROCESS_BG_SERVICE, -2147483648.0f, 4000, 3000,
             true, {2000, 1500, 0, 0, 2000, 1500}, 4000, 3000},
            {"another adapter", KYV_ALGO_PHOTO_SOLID, KYV_BG_PROCESS_BG_SERVICE, 1.0f, 4032, 3024, false, {}, 64, 48},
            {"another target", KYV_ALGO_IMAGE_REFINER, KYV_BG_PROCESS_NORMAL, 1.0f, 4032, 3024, false, {}, 64, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sm = sp<ChainStateMachine>::make(2, mSequence.get(), c.target);
        ASSERT_EQ(sm->prepareStateMachine(), KYV_OK);
        sm->core().setZoomRatio(c.zoom);
        const auto adapter = sp<ScriptedAdapter>::make(sm.get(), "Refiner", AdapterScript{}, mLog, c.id);
        // The stride of the reference is its width rounded up to an even number: 3999 gives 4000,
        // and 4032 stays as it is.
        const sp<KyvPixelFrameData> reference =
                KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_SCRATCH, {0, KYV_COLOR_SPACE_NV12, c.width, c.height, (c.width + 1) & ~1});
        ASSERT_NE(reference, nullptr);
        reference->setZslCrop(c.zslCrop);
        // Starts at 64 x 48, a size no refiner case expects, so an untouched geometry can be told
        // from an updated one.
        Kyv_buffer2DParams_t geometry{0, KYV_COLOR_SPACE_NV12, 64, 48, 64};
        sm->core().checkUpdateOutputBuffer2DParams(adapter, reference, geometry);
        const Kyv_Rect_t crop = sm->core().getRefinerCropRegion();
        EXPECT_EQ(crop.left, c.crop.left);
        EXPECT_EQ(crop.top, c.crop.top);
        EXPECT_EQ(crop.width, c.crop.width);
        EXPECT_EQ(crop.height, c.crop.height);
        EXPECT_EQ(crop.right, c.crop.right);
        EXPECT_EQ(crop.bottom, c.crop.bottom);
        EXPECT_EQ(geometry.width, c.outWidth);
        EXPECT_EQ(geometry.height, c.outHeight);
        // A lower bound only, since the stride may include padding.
        EXPECT_GE(geometry.stride, geometry.width);
    }

    // Before the app's JPEG event the configured settings hold no size: the
    // picture is the whole frame (it was an empty output, and the job failed).
    mManager.config()->setJpegConfig(Kyv_Jpeg_config_t{});
    auto sm = sp<ChainStateMachine>::make(2, mSequence.get(), KYV_BG_PROCESS_BG_SERVICE);
    ASSERT_EQ(sm->prepareStateMachine(), KYV_OK);
    const auto adapter = sp<ScriptedAdapter>::make(sm.get(), "Refiner", AdapterScript{}, mLog, KYV_ALGO_IMAGE_REFINER);
    const sp<KyvPixelFrameData> reference =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_SCRATCH, {0, KYV_COLOR_SPACE_NV12, 4032, 3024, 4032});
    ASSERT_NE(reference, nullptr);
    // The output must grow from 64 x 48 to the full 4032 x 3024 of the reference, with the crop
    // starting at 0, 0.
    Kyv_buffer2DParams_t geometry{0, KYV_COLOR_SPACE_NV12, 64, 48, 64};
    sm->core().checkUpdateOutputBuffer2DParams(adapter, reference, geometry);
    const Kyv_Rect_t crop = sm->core().getRefinerCropRegion();
    EXPECT_EQ(crop.left, 0);
    EXPECT_EQ(crop.top, 0);
    EXPECT_EQ(crop.width, 4032);
    EXPECT_EQ(crop.height, 3024);
    EXPECT_EQ(geometry.width, 4032);
    EXPECT_EQ(geometry.height, 3024);
    EXPECT_GE(geometry.stride, geometry.width);

    // The app's widest picture: its stride is held at the int32 limit (no
    // buffer of that size is made), the crop stays inside the frame.
    Kyv_Jpeg_config_t widest;
    // The size flag is what makes the size count here; enable is left at its default.
    widest.imageSizeValid = true;
    widest.imageWidth = INT32_MAX;
    widest.imageHeight = 3000;
    widest.imageCrop = Kyv_Rect_t{0, 0, INT32_MAX, 3000, INT32_MAX, 3000};
    mManager.config()->setJpegConfig(widest);
    auto wide = sp<ChainStateMachine>::make(2, mSequence.get(), KYV_BG_PROCESS_BG_SERVICE);
    ASSERT_EQ(wide->prepareStateMachine(), KYV_OK);
    const auto wideAdapter =
            sp<ScriptedAdapter>::make(wide.get(), "Refiner", AdapterScript{}, mLog, KYV_ALGO_IMAGE_REFINER);
    Kyv_buffer2DParams_t wideGeometry{0, KYV_COLOR_SPACE_NV12, 64, 48, 64};
    wide->core().checkUpdateOutputBuffer2DParams(wideAdapter, reference, wideGeometry);
    // The width is passed on unchanged. Rounding INT32_MAX up for alignment would overflow a
    // signed 32-bit value, hence a stride equal to the width.
    EXPECT_EQ(wideGeometry.width, INT32_MAX);
    EXPECT_EQ(wideGeometry.stride, INT32_MAX);
    const Kyv_Rect_t wideCrop = wide->core().getRefinerCropRegion();
    EXPECT_EQ(wideCrop.left, 0);
    // The smaller of frame and picture wins, so the crop is 4032 wide with no margin on the left.
    EXPECT_EQ(wideCrop.width, 4032);
}

}  // namespace
}  // namespace kyv
