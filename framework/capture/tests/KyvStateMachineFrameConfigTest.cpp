// Tests of the state-machine base's frame configuration: candidates to output and reprocess frames and back.
#include "KyvStateMachineBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvLogCollector.h"
#include "KyvReprocessFilterBase.h"
#include "KyvScopedDebugMask.h"
#include "KyvScopedTestDir.h"
#include "KyvSequence.h"
#include "KyvStateMachineFramesTestSupport.h"
#include "KyvTestFrames.h"
#include "Kyv_DebugParams_config_t.h"
#include "android/log.h"
#include "sys/system_properties.h"

namespace kyv {
namespace {

using test::FramesStateMachine;
using test::LogCollector;
using test::OutputCaptureManager;

// Drives the state machine's frame handling on hand-made candidates and checks what becomes of
// them. Candidates go in through addCandidateFrame, or through the test machine's chosen list, and
// come out as output frames, as reprocess updates, or with reprocessed pictures put back into
// them. The state entered beforehand decides what the processing calls accept, so the tests enter
// it explicitly. Host buffers, streams and debug settings come from the fixture's manager, which
// the state machine reaches through its sequence. Log collectors check refusals and skipped frames
// by their messages.
constexpr const char* kKey = test::kKeyStream;
// Second camera id. The tests that use it for a stream first register it as an auxiliary stream
// with the manager's configuration.
constexpr const char* kAlt = "2";

// A candidate record: the full frame (a flat picture of value) and capture
// result of each camera id given, at key timestamp ts.
sp<KyvFrameData_t> candidate(int64_t ts, const std::vector<std::string>& fullFrames,
                             const std::vector<std::string>& results, uint8_t value = 0x40) {
    // The two id lists are independent, so a caller makes an incomplete candidate by leaving a
    // camera out of one of them: {kKey}, {} gives a picture without a result, and {}, {kKey} the
    // reverse.
    auto frame = sp<KyvFrameData_t>::make(kKey);
    frame->mTimestamp.store(ts);
    for (const auto& cameraId : fullFrames) {
        sp<KyvPixelFrameData> full = test::makeFlatFrame(value, 16, 8);
        // The picture carries the key timestamp itself, while its result gets ts + 1, so a test
        // can tell which of the two a value was taken from.
        full->setTimestamp(ts);
        full->setCameraId(cameraId);
        frame->mFullFrames.set(cameraId, full);
    }
    for (const auto& cameraId : results) {
        auto result = std::make_shared<KyvCameraMetadata>();
        // For ts = 100 the result says sensor timestamp 101 and frame number 10.
        // SetReprocessOutputFrame relies on exactly these derived values.
        result->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {ts + 1});
        result->update<int64_t>(ANDROID_SYNC_FRAME_NUMBER, {ts / 10});
        frame->mCaptureResults.set(cameraId, result);
    }
    return frame;
}

// Complete means that the key camera has both its picture and its result, which is what
// configFrames needs to make an output frame.
sp<KyvFrameData_t> complete(int64_t ts, uint8_t value = 0x40) { return candidate(ts, {kKey}, {kKey}, value); }

// Members are initialised in declaration order, and each initialiser uses the one before it: the
// sequence takes the manager's address and the state machine takes the sequence. Reordering them
// would pass on something not yet constructed. Destruction runs the other way, so the state
// machine goes first.
class KyvStateMachineFrameConfigTest : public ::testing::Test {
protected:
    // Table tests call this once per case, so that candidates, filters and state from one case
    // don't reach the next. The machines share the fixture's sequence and manager.
    sp<FramesStateMachine> makeStateMachine() { return sp<FramesStateMachine>::make(1, mSequence.get()); }

    OutputCaptureManager mManager;
    sp<KyvSequence> mSequence = sp<KyvSequence>::make(&mManager, Kyv_sequenceParams_t{}, 0);
    sp<FramesStateMachine> mSm = makeStateMachine();
};

// The largest rectangle with the region's aspect is centred in the frame, with integer division.
// For 16:9 in 1001 x 777 the height is 1001 * 9 / 16 = 563 and the top is (777 - 563) / 2 = 107,
// so the bottom is 670. A region narrower than the frame is fitted by height instead: 3:4 in 4000
// x 3000 gives a width of 3000 * 3000 / 4000 = 2250 and a left edge of 875.
TEST(KyvStateMachineCenterCropTest, CalculateCenterCrop_KeepsTheRegionsAspectInsideTheFrame) {
    struct Case {
        const char* what;
        int32_t width, height, regionWidth, regionHeight;
        // The expected return value; false also means that the output rectangle must be left as it
        // was.
        bool cropped;
        Kyv_Rect_t crop;  // left, top, width, height, right, bottom
    };
    const Case cases[] = {
            {"16:9 of 4:3", 4000, 3000, 4000, 2250, true, {0, 375, 4000, 2250, 4000, 2625}},
            {"same aspect", 4000, 3000, 1600, 1200, true, {0, 0, 4000, 3000, 4000, 3000}},
            {"1:1 of 4:3 fits by height", 4000, 3000, 1000, 1000, true, {500, 0, 3000, 3000, 3500, 3000}},
            {"3:4 of 4:3 fits by height", 4000, 3000, 3000, 4000, true, {875, 0, 2250, 3000, 3125, 3000}},
            {"odd sizes", 1001, 777, 16, 9, true, {0, 107, 1001, 563, 1001, 670}},
            {"empty region", 4000, 3000, 0, 0, false, {}},
            {"no region width", 4000, 3000, 0, 2250, false, {}},
            {"empty frame", 0, 0, 4000, 2250, false, {}},
            // The app's JPEG size at the int32 limit: a sliver, no overflow.
            {"tallest region", 320, 240, 128, INT32_MAX, true, {160, 0, 0, 240, 160, 240}},
            {"widest region", 320, 240, INT32_MAX, 1, true, {0, 120, 320, 0, 320, 120}},
    };
    for (const Case& c : cases) {
        // Filled with -1 so that a refused case can show that the rectangle wasn't written. A
        // zeroed one would look the same as a crop reset to empty.
        Kyv_Rect_t crop{-1, -1, -1, -1, -1, -1};
        EXPECT_EQ(KyvStateMachineCore::calculateCenterCrop(c.width, c.height, c.regionWidth, c.regionHeight, crop),
                  c.cropped)
                << c.what;
        const Kyv_Rect_t expected = c.cropped ? c.crop : Kyv_Rect_t{-1, -1, -1, -1, -1, -1};
        // The text holds left, top, width and height but not the far edges, so right and bottom
        // need their own comparisons below.
        EXPECT_EQ(crop.toString2(), expected.toString2()) << c.what;
        EXPECT_EQ(crop.right, expected.right) << c.what;
        EXPECT_EQ(crop.bottom, expected.bottom) << c.what;
        // The bounds are checked for real crops only, because the -1 filling of a refused case
        // would fail them.
        if (c.cropped) {
            EXPECT_GE(crop.left, 0) << c.what;
            EXPECT_GE(crop.top, 0) << c.what;
            EXPECT_LE(crop.right, c.width) << c.what;
            EXPECT_LE(crop.bottom, c.height) << c.what;
        }
    }
}

// The result is the key timestamp at the lower middle of the sorted complete candidates. With 10,
// 20, 30 and 40 that is 20, not 30 and not an average; with 50 and 60 left after dropping the
// incomplete ones it is 50. If no candidate is complete, the answer is -1.
TEST_F(KyvStateMachineFrameConfigTest, GetTsClosestToMiddlePoint_IsTheLowerMedianOfCompleteCandidates) {
    struct Case {
        const char* what;
        std::vector<sp<KyvFrameData_t>> candidates;
        int64_t expected;
    };
    const Case cases[] = {
            {"four", {complete(10), complete(20), complete(30), complete(40)}, 20},
            {"unsorted three", {complete(30), complete(10), complete(20)}, 20},
            {"one", {complete(70)}, 70},
            {"without result or full frame ignored",
             {candidate(5, {kKey}, {}), complete(50), candidate(6, {}, {kKey}), complete(60)},
             50},
            {"none complete", {candidate(5, {kKey}, {})}, -1},
            {"no candidates", {}, -1},
    };
    for (const Case& c : cases) {
        // A fresh state machine per case, since addCandidateFrame would otherwise be adding to the
        // candidates of the case before.
        auto sm = makeStateMachine();
        sm->addCandidateFrame(c.candidates);
        EXPECT_EQ(sm->getTsClosestToMiddlePoint(), c.expected) << c.what;
    }
}

TEST_F(KyvStateMachineFrameConfigTest, ConfigFrames_WhenCandidatesLackFrameOrResult_SkipsThemAndOutputsTheOthers) {
    // The host's buffer gets a copy of the candidate; a frame of the engine's
    // own shares the candidate's pixels, which nothing writes into, and keeps
    // the identity the reprocess path gave it.
    struct Case {
        const char* what;
        bool hostBuffer;
    };
    const Case cases[] = {{"host buffer: copied", true}, {"engine frame: shared", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before configFrames runs, because that is the call that obtains the output frames.
        mManager.hostBuffers.store(c.hostBuffer);
        auto sm = makeStateMachine();
        sm->core().setZoomRatio(2.5f);
        // Just the middle candidate is complete. The first lacks its picture and the last its
        // result, so each of the two warnings below has exactly one cause.
        sm->addCandidateFrame({candidate(10, {}, {kKey}), complete(20, 0x55), candidate(30, {kKey}, {})});
        // Kept from before the call, so that the output frame can be compared with the very object
        // the candidate held.
        const sp<KyvPixelFrameData> full = sm->getCandidateFrames()[1]->getFullFrame(kKey);
        LogCollector log(ANDROID_LOG_WARN, "KyvStateMachineBase");

        EXPECT_EQ(sm->configFrames(), 0);

        const auto outputs = sm->getOutputFrames(kKey);
        ASSERT_EQ(outputs.size(), 1u);
        const sp<KyvPixelFrameData> frame = outputs[0]->getFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame, full);  // its values are its own
        EXPECT_EQ(frame->getLumaBuffer()->getData()[0], 0x55);
        // Compares buffer addresses, not contents: equal addresses mean shared pixels, which is
        // expected only for the engine's own frame. The 0x55 check above holds in both cases.
        EXPECT_EQ(frame->getLumaBuffer()->getData() == full->getLumaBuffer()->getData(), !c.hostBuffer);
        EXPECT_FLOAT_EQ(frame->getZoomRatio(), 2.5f);
        // The zoom belongs to the output frame alone. Even when the pixels are shared, the
        // candidate's frame keeps 1.0, which is why the output needs a frame object of its own.
        EXPECT_FLOAT_EQ(full->getZoomRatio(), 1.0f);
        EXPECT_EQ(frame->getCameraId(), kKey);
        // The capture result is handed on as the same object, not as a copy.
        EXPECT_EQ(outputs[0]->getCaptureResult(), sm->getCandidateFrames()[1]->getCaptureResult(kKey));
        EXPECT_EQ(outputs[0]->getName(), kKey);
        EXPECT_EQ(outputs[0]->getProviderFlag(), c.hostBuffer);
        EXPECT_EQ(log.countContaining("configFrames: missing candidate input full frame buffer"), 1u);
        EXPECT_EQ(log.countContaining("configFrames: missing candidate input full frame meta"), 1u);
    }
}

// An empty candidate list is an error with status 7. That differs from a list with some incomplete
// candidates, where the usable ones are output and the status is 0.
TEST_F(KyvStateMachineFrameConfigTest, ConfigFrames_WithoutCandidates_Fails) {
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");
    EXPECT_EQ(mSm->configFrames(), 7);
    EXPECT_EQ(log.countContaining("Test-State-Machine: configFrames, Candidate list is empty."), 1u);
}

TEST_F(KyvStateMachineFrameConfigTest, ConfigReprocessFrames_SendsEachCameraAndReleasesTheCandidatesFullFrames) {
    // Registered before configReprocessFrames, so that frames of the second camera are expected
    // next to those of the key camera.
    mManager.config()->addStream(kAlt, KYV_STREAM_TYPE_AUX);
    // Camera 0 has pictures at 10 and 20 and camera 2 only at 20. The candidate at 30 has a result
    // but no picture, so it adds nothing to either list.
    mSm->addCandidateFrame({complete(10), candidate(20, {kKey, kAlt}, {kKey, kAlt}), candidate(30, {}, {kKey})});
    LogCollector log(ANDROID_LOG_WARN, "KyvStateMachineBase");

    EXPECT_EQ(mSm->configReprocessFrames(), 0);

    // Gathers the recorded updates by camera so that the checks don't depend on the order in which
    // the cameras are sent. A second update for the same camera would replace the first.
    std::map<std::string, std::list<int64_t>> sent;
    for (const auto& update : mSm->updates) {
        EXPECT_EQ(static_cast<size_t>(update.count), update.timestamps.size()) << update.cameraId;
        sent[update.cameraId] = update.timestamps;
    }
    EXPECT_EQ(sent[kKey], (std::list<int64_t>{10, 20}));
    EXPECT_EQ(sent[kAlt], (std::list<int64_t>{20}));
    EXPECT_EQ(mSm->getOutputFrames(kKey).size(), 2u);
    EXPECT_EQ(mSm->getOutputFrames(kAlt).size(), 1u);
    EXPECT_EQ(mSm->getOutputFrames(kAlt)[0]->getName(), kAlt);
    // Once the pictures are handed over for reprocessing, the candidates let go of them. The
    // records themselves stay in the list, to be filled again by processReprocessFrames.
    for (const auto& record : mSm->getCandidateFrames()) EXPECT_TRUE(record->mFullFrames.empty());
    // A lower bound, since more than one camera and candidate pair lacks a picture here: 10 has
    // none for camera 2, and 30 has none at all.
    EXPECT_GE(log.countContaining("missing candidate input full frame buffer"), 1u);
}

TEST_F(KyvStateMachineFrameConfigTest, ConfigReprocessFrames_WhenTheHostLendsNoBuffer_SendsOnlyWhatItGot) {
    // One buffer for two candidates: the frame at 10 takes it and the one at 20 goes without.
    mManager.offered = 1;
    mSm->addCandidateFrame({complete(10), complete(20)});
    LogCollector log(ANDROID_LOG_WARN, "KyvStateMachineBase");

    // Running out of buffers is not a failure of the whole step. The status stays 0, and the
    // update lists only the timestamp that got a frame.
    EXPECT_EQ(mSm->configReprocessFrames(), 0);

    ASSERT_EQ(mSm->updates.size(), 1u);
    EXPECT_EQ(mSm->updates[0].timestamps, (std::list<int64_t>{10}));
    EXPECT_EQ(log.countContaining("[0] missing output frame"), 1u);
    EXPECT_EQ(log.count("KyvStateMachineBase: requestOutputFrames: [0] frame buffer missing from reprocess frame data"),
              1u);
}

// Each call makes one output frame with the given geometry, dressed with the zoom of the state
// machine and a capture result of the candidates. The expected values 101 and 10 derive from the
// candidate at 100, as 100 + 1 and 100 / 10.
TEST_F(KyvStateMachineFrameConfigTest, SetReprocessOutputFrame_TakesTheMiddleResultZoomAndCrop) {
    mSm->core().setZoomRatio(1.5f);
    mSm->addCandidateFrame({complete(100), complete(200), complete(300)});
    Kyv_buffer2DParams_t geometry;
    geometry.colorSpace = KYV_COLOR_SPACE_NV12;
    geometry.width = 400;
    geometry.height = 300;
    geometry.stride = 400;

    // Just the aspect of the rectangle matters, not its size: 16 x 9 is far smaller than the
    // frame, yet the crop below spans the full width.
    const sp<KyvPixelFrameData> cropped = mSm->setReprocessOutputFrame(kKey, geometry, Kyv_Rect_t{0, 0, 16, 9, 16, 9});
    const sp<KyvPixelFrameData> uncropped = mSm->setReprocessOutputFrame(kKey, geometry, Kyv_Rect_t{});

    ASSERT_NE(cropped, nullptr);
    // The first complete candidate's result: its sensor timestamp and frame number.
    EXPECT_EQ(cropped->getTimestamp(), 101);
    EXPECT_EQ(cropped->getFrameNumber(), 10);
    EXPECT_FLOAT_EQ(cropped->getZoomRatio(), 1.5f);
    // 16:9 across a width of 400 gives a height of 400 * 9 / 16 = 225, and (300 - 225) / 2 = 37.5
    // is cut to a top of 37.
    EXPECT_EQ(cropped->getCropRegion().toString2(), "lt,wh: {{0,37},{400,225}}");
    ASSERT_NE(uncropped, nullptr);
    // An empty rectangle gives no aspect to keep, so the crop region stays zero.
    EXPECT_EQ(uncropped->getCropRegion().toString2(), "lt,wh: {{0,0},{0,0}}");
    const auto outputs = mSm->getOutputFrames(kKey);
    // Both calls add to the camera's output list; the second doesn't replace the first.
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0]->getCaptureResult(), mSm->getCandidateFrames()[0]->getCaptureResult(kKey));
}

TEST_F(KyvStateMachineFrameConfigTest, ProcessFrames_InFrameCollection_ConfiguresOutputAddsVendorDataAndDropsFilters) {
    mSm->prepareStateMachine();
    mSm->enterState(KYV_SM_STATE_FRAME_COLLECTION);
    // The frames that the test state machine's choice step hands on, so no request filter has to
    // be filled for this test.
    mSm->chosen = {complete(10), complete(20)};

    EXPECT_EQ(mSm->processFrames(), 0);

    EXPECT_EQ(mSm->getOutputFrames(kKey).size(), 2u);
    EXPECT_TRUE(mSm->getRequestFilters().empty());
    EXPECT_TRUE(mSm->getVendorData()->tagExist(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE));
}

// A wrong state gives 7 before anything is chosen, and a failing choice gives its own status back
// unchanged, here 8. In neither case may an output frame appear.
TEST_F(KyvStateMachineFrameConfigTest, ProcessFrames_AnswersItsStatusInEveryOtherCase) {
    struct Case {
        const char* what;
        Kyv_smState_e state;
        int32_t chooseStatus;
        int32_t expected;
    };
    const Case cases[] = {
            {"prepared", KYV_SM_STATE_PREPARED, 0, 7},
            {"frame process", KYV_SM_STATE_FRAME_PROCESS, 0, 7},
            {"reprocess", KYV_SM_STATE_REPROCESS, 0, 7},
            {"frame choice failed", KYV_SM_STATE_FRAME_COLLECTION, 8, 8},
    };
    for (const Case& c : cases) {
        auto sm = makeStateMachine();
        sm->prepareStateMachine();
        sm->enterState(c.state);
        sm->chooseStatus = c.chooseStatus;
        // With the debug mask at 0, whatever is still collected is written regardless of the mask.
        test::ScopedDebugMask quiet(0);
        LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineBase");
        EXPECT_EQ(sm->processFrames(), c.expected) << c.what;
        EXPECT_TRUE(sm->getOutputFrames(kKey).empty()) << c.what;
        // The state check is logged without a debug mask.
        std::vector<std::string> expected{"checkState: Checking State state=2, current state=" +
                                          std::to_string(static_cast<int32_t>(c.state))};
        // The collection state passes the check, so its failure comes later, from the choice, and
        // the wrong-state line must be absent.
        if (c.state != KYV_SM_STATE_FRAME_COLLECTION) {
            expected.push_back("processFrames: Wrong State : " + std::to_string(static_cast<int32_t>(c.state)));
        }
        expected.push_back("processFrames: X SM: Test-State-Machine status=" + std::to_string(c.expected));
        // The whole list is compared, so an extra line under this tag, or another order of the
        // lines, fails the test too.
        EXPECT_EQ(log.messages(), expected) << c.what;
    }
}

// The base's lines of frame processing and of its empty reprocess-filter
// steps are written without a debug mask.
TEST_F(KyvStateMachineFrameConfigTest, FrameProcessingLines_AreWrittenWithoutADebugMask) {
    test::ScopedDebugMask quiet(0);
    LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineBase");
    mSm->prepareStateMachine();
    mSm->enterState(KYV_SM_STATE_FRAME_COLLECTION);
    mSm->chosen = {complete(10)};
    ASSERT_EQ(mSm->processFrames(), 0);
    // The qualified name calls the base's own version. A plain call would reach the test class's
    // version, which records updates instead of writing the line looked for here.
    mSm->KyvStateMachineBase::updateReprocessFilters(kKey, 2, {10, 20});

    const std::vector<std::string> messages = log.messages();
    for (const char* line : {"prepareReprocessFilters: [Test-State-Machine] no reprocess filters",
                             "processFrames: clear current request filters",
                             "updateReprocessFilters: [Test-State-Machine] 2 frames sent for 0"}) {
        // Compares whole messages, so each line must appear exactly once and with exactly this
        // text.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1) << line;
    }
}

// A reprocessed frame set of cameraId at ts.
std::shared_ptr<Kyv_reprocess_request_t> reprocessed(const std::string& cameraId, int64_t ts, uint8_t value) {
    // Builds what a reprocess filter would hold after one frame has come back: a valid request
    // with a single timestamp and the matching frame set. The two metadata objects are empty; they
    // are told apart by identity.
    auto request = std::make_shared<Kyv_reprocess_request_t>();
    request->valid = true;
    request->cameraId = cameraId;
    request->timestamps = {ts};
    Kyv_reprocess_request_frameSet_t set;
    set.fullFrame = test::makeFlatFrame(value, 16, 8);
    set.fullFrame->setTimestamp(ts);
    set.fullFrame->setCameraId(cameraId);
    set.requestMetadata = std::make_shared<KyvCameraMetadata>();
    set.resultMetadata = std::make_shared<KyvCameraMetadata>();
    request->frameSets.push_back(set);
    return request;
}

// Each reprocessed picture must find its candidate by camera and timestamp and replace that
// camera's picture alone. The values 0x99 and 0x77 differ from the original 0x11 and 0x22, so a
// replaced picture shows in its first luma byte.
TEST_F(KyvStateMachineFrameConfigTest, ProcessReprocessFrames_PutsReprocessedFramesIntoTheirCandidatesOnly) {
    mManager.config()->addStream(kAlt, KYV_STREAM_TYPE_AUX);
    auto byKey = complete(100, 0x11);
    auto byAlt = candidate(200, {kKey, kAlt}, {kKey, kAlt}, 0x22);
    // The second camera has a timestamp of its own, 201 against the key's 200. Its reprocessed
    // picture arrives with 201 and so has to be matched against this one.
    byAlt->mAltTimestamp.store(201);
    const sp<KyvPixelFrameData> keptKeyFrame = byAlt->getFullFrame(kKey);
    mSm->addCandidateFrame({byKey, byAlt});
    auto filter = std::make_shared<KyvReprocessFilterBase>(mSm.get(), nullptr, 1);
    filter->addReprocess(reprocessed(kKey, 100, 0x99));
    filter->addReprocess(reprocessed(kAlt, 201, 0x77));
    mSm->installReprocessFilter(filter);
    mSm->enterState(KYV_SM_STATE_REPROCESS);

    EXPECT_EQ(mSm->processReprocessFrames(), 0);

    EXPECT_EQ(byKey->getFullFrame(kKey)->getLumaBuffer()->getData()[0], 0x99);
    // Same object as in the frame set. The test's own pointer to the filter keeps the request
    // readable after the state machine has dropped its filters.
    EXPECT_EQ(byKey->getCaptureRequest(kKey), filter->getRequests()[0]->frameSets[0].requestMetadata);
    EXPECT_EQ(byAlt->getFullFrame(kAlt)->getLumaBuffer()->getData()[0], 0x77);
    // No picture of the key camera came back for 200, so that candidate must still hold the very
    // frame it had before.
    EXPECT_EQ(byAlt->getFullFrame(kKey), keptKeyFrame);
    EXPECT_TRUE(mSm->core().isReprocessed());
    EXPECT_TRUE(mSm->getReprocessFilters().empty());
    // Without adapters the reprocessed candidates become the output frames.
    EXPECT_EQ(mSm->getOutputFrames(kKey).size(), 2u);
}

// The state is checked first: outside the reprocess state the answer is 7. In the right state, but
// with no filter installed, it is 8 and the count of 0 is logged. Neither refusal may mark the
// capture as reprocessed.
TEST_F(KyvStateMachineFrameConfigTest, ProcessReprocessFrames_RefusesAsStateAndFiltersAsk) {
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");
    mSm->enterState(KYV_SM_STATE_FRAME_PROCESS);
    EXPECT_EQ(mSm->processReprocessFrames(), 7);
    mSm->enterState(KYV_SM_STATE_REPROCESS);
    EXPECT_EQ(mSm->processReprocessFrames(), 8);
    EXPECT_EQ(log.countContaining("invalid low light fusion reprocess filter request count: 0"), 1u);
    EXPECT_FALSE(mSm->core().isReprocessed());
}

TEST_F(KyvStateMachineFrameConfigTest, IsReprocessExpectedTimeStamp_WhileAnotherThreadReplacesTheFilters_ReadsAWholeList) {
    constexpr int kRounds = 2000;
    // Swaps the filter list between absent and filled while the main thread reads it, so a reader
    // that walked a half-replaced list could be caught.
    std::thread replacer([this] {
        for (int i = 0; i < kRounds; ++i) {
            auto filter = std::make_shared<KyvReprocessFilterBase>(mSm.get(), nullptr, 1);
            filter->addReprocess(reprocessed(kKey, 500, 0x10));
            mSm->installReprocessFilter(filter);
            mSm->core().clearReprocessFilters();
        }
        // The rounds end with a cleared list, so one more filter is installed to give the checks
        // after the join a known state.
        auto last = std::make_shared<KyvReprocessFilterBase>(mSm.get(), nullptr, 1);
        last->addReprocess(reprocessed(kKey, 500, 0x10));
        mSm->installReprocessFilter(last);
    });
    // 501 is in none of the filters, so the answer is false whether the list is empty or filled at
    // that moment. Asking for 500 here would depend on timing.
    for (int i = 0; i < kRounds; ++i) EXPECT_FALSE(mSm->isReprocessExpectedTimeStamp(501));
    replacer.join();

    EXPECT_TRUE(mSm->isReprocessExpectedTimeStamp(500));
    EXPECT_FALSE(mSm->isReprocessExpectedTimeStamp(501));
}

// The frame's CDS mode follows the result's tag. The frame counts as down-sampled only if the mode
// switches from off to on, post-processing isn't reported done, and the state isn't reprocess. So
// mode 1 on a frame already at CDS is not down-sampled, while an absent post-processing tag counts
// as not done.
TEST_F(KyvStateMachineFrameConfigTest, SetCDSModeOnFrame_FollowsTheResultAndTheState) {
    struct Case {
        const char* what;
        Kyv_smState_e state;
        int cdsMode;    // -1: absent
        int pprocDone;  // -1: absent
        bool frameCds;  // before
        bool cds;
        bool downsampled;
    };
    const Case cases[] = {
            {"down-sampled by the camera", KYV_SM_STATE_FRAME_COLLECTION, 1, 0, false, true, true},
            {"post-processing done", KYV_SM_STATE_FRAME_COLLECTION, 1, 1, false, true, false},
            {"no post-processing tag", KYV_SM_STATE_FRAME_COLLECTION, 1, -1, false, true, true},
            {"reprocessed frame", KYV_SM_STATE_REPROCESS, 1, 0, false, true, false},
            {"CDS off", KYV_SM_STATE_FRAME_COLLECTION, 0, 0, true, false, false},
            {"unchanged mode", KYV_SM_STATE_FRAME_COLLECTION, 1, 0, true, true, false},
            {"no CDS tag", KYV_SM_STATE_FRAME_COLLECTION, -1, 0, false, false, false},
    };
    for (const Case& c : cases) {
        auto sm = makeStateMachine();
        sm->enterState(c.state);
        std::string json = "{\"vendor-tags\": {\"CDS_MODE\": \"0x80000200\", \"PPROC_DONE\": \"0x80000201\"}, "
                           "\"entries\": [";
        std::string entries;
        if (c.cdsMode >= 0) entries += "{\"vendor\": \"CDS_MODE\", \"type\": \"i32\", \"values\": [" +
                                       std::to_string(c.cdsMode) + "]}";
        if (c.pprocDone >= 0) {
            // The comma is written only if a CDS entry precedes it. In the case without a CDS tag
            // this entry comes first, and a leading comma would make the text invalid JSON.
            entries += std::string(entries.empty() ? "" : ", ") +
                       "{\"vendor\": \"PPROC_DONE\", \"type\": \"u8\", \"values\": [" + std::to_string(c.pprocDone) +
                       "]}";
        }
        // Made without a result, because the one parsed from the JSON text is put in its place on
        // the next line.
        auto frame = candidate(10, {kKey}, {});
        frame->mCaptureResults.set(kKey, KyvCameraMetadata::createFromJsonText(json + entries + "]}"));
        const sp<KyvPixelFrameData> full = frame->getFullFrame(kKey);
        // Sets the mode the frame had before the call, which decides whether the tag means a
        // change.
        full->setCdsMode(c.frameCds);

        sm->core().setCDSModeOnFrame(frame, kKey);

        EXPECT_EQ(full->getCdsMode(), c.cds) << c.what;
        EXPECT_EQ(full->isChromaDownsampled(), c.downsampled) << c.what;
    }
}

TEST_F(KyvStateMachineFrameConfigTest, DirtyCandidates_MarksEveryFullFrameForThisInstance) {
    mManager.config()->addStream(kAlt, KYV_STREAM_TYPE_AUX);
    auto frame = candidate(10, {kKey, kAlt}, {});
    const int32_t instance = mSm->getInstanceIdentifier()->getInstance();

    // The null entry must be passed over without harm, and the candidate needs no capture results
    // to be marked.
    mSm->dirtyCandidates({frame, nullptr}, true);
    EXPECT_TRUE(frame->getFullFrame(kKey)->isDirty(instance));
    EXPECT_TRUE(frame->getFullFrame(kAlt)->isDirty(instance));
    // The mark belongs to one instance, so another state machine looking at the same frame still
    // sees it as unused.
    EXPECT_FALSE(frame->getFullFrame(kKey)->isDirty(instance + 1));
    EXPECT_EQ(mSm->getAltStreamPixelFrameData(frame), frame->getFullFrame(kAlt));

    mSm->dirtyCandidates({frame}, false);
    EXPECT_FALSE(frame->isDirty(instance));
}

TEST_F(KyvStateMachineFrameConfigTest, DumpYUVs_WhenGivenReprocessFrames_DumpsTheirPixelFramesOnlyWhileTheMaskAsks) {
    // A property value holds at most 91 characters: a short folder of its own.
    const std::string path =
            (std::filesystem::temp_directory_path() / ("kyv-smdump-" + std::to_string(std::random_device{}()))).string();
    ASSERT_TRUE(std::filesystem::create_directories(path));
    // The property is process-wide state, as is usual for system properties, so it is emptied
    // again at the end for the tests that follow.
    ASSERT_EQ(__system_property_set("debug.kyv.dump.dir", path.c_str()), 0);
    // Two different sizes, so that each file name below can be traced to its picture: index 0 is 8
    // x 4 and index 1 is 6 x 2.
    const std::vector<sp<KyvReprocessFrameData>> pictures = {
            sp<KyvReprocessFrameData>::make(test::makeFlatFrame(0x10), nullptr, test::kKeyStream, false),
            sp<KyvReprocessFrameData>::make(test::makeFlatFrame(0x20, 6, 2), nullptr, test::kKeyStream, false)};

    // Dumping is enabled in general but the bit for this kind of picture is not set, so nothing
    // may be written. Both bits are needed.
    mManager.config()->setDebugParamsMode(KYV_DEBUG_PARAMS0_DUMP_YUV_ENABLE, 0);
    mSm->DEBUG_dumpYUVs(KYV_DEBUG_PARAMS0_DUMP_YUV_ALG_OUTPUT, "SM", pictures);
    EXPECT_TRUE(test::listDirectory(path).empty());

    mManager.config()->setDebugParamsMode(KYV_DEBUG_PARAMS0_DUMP_YUV_ENABLE | KYV_DEBUG_PARAMS0_DUMP_YUV_ALG_OUTPUT, 0);
    mSm->DEBUG_dumpYUVs(KYV_DEBUG_PARAMS0_DUMP_YUV_ALG_OUTPUT, "SM", pictures);
    std::vector<std::string> files = test::listDirectory(path);
    // A directory listing has no guaranteed order, so it is sorted before the comparison.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"SM_jobId_0_0_8x4.nv12", "SM_jobId_0_1_6x2.nv12"}));

    mManager.config()->setDebugParamsMode(0, 0);
    ASSERT_EQ(__system_property_set("debug.kyv.dump.dir", ""), 0);
    std::filesystem::remove_all(path);
}

}  // namespace
}  // namespace kyv
