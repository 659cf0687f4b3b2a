// Tests of the depth-render state machines: construction, processing of collected pairs into the depth record, the focus point, the depth and render items.
#include "KyvStateMachineDepthRender.h"
#include "KyvStateMachineZslDepthRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KyvAlgBSDepthEffectConfig.h"
#include "KyvAlgDDMConfig.h"
#include "KyvAlgRefocusImageConfig.h"
#include "KyvAuxiliaryDataDepthRender.h"
#include "KyvAuxiliaryFrameData.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvEngineTestSupport.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvReprocessFilterBase.h"
#include "KyvRequestFilterZslDepthRender.h"
#include "KyvSequence.h"
#include "KyvStateMachineBSDepthRender.h"
#include "KyvStateMachineFactory.h"
#include "KyvStateMachineFramesTestSupport.h"
#include "KyvTouchROIQueue.h"
#include "Kyv_ArcsoftRefocus_param_t.h"
#include "Kyv_QCDDM_t.h"

namespace kyv {
namespace {

using test::LogCollector;

// Drives the depth-render state machines without a camera: tests build two-camera frame pairs by
// hand, put them straight into a request filter's first request and call the processing steps
// directly. The fixture supplies a dual-camera configuration with calibration text, a sequence
// with touch times and a depth record. zslWith() copies that record into a depth-map adapter, so a
// test can tell what processing wrote from what the configuration holds. Tests of results fill the
// adapter's output parameters themselves, add two output frames, then call getAlgResults() before
// sendAuxiliaryData() and read what reached the host. Log lines serve as evidence where a status
// alone does not tell the cause.
constexpr int64_t kTouchDown = 10'000'000'000;
// Frames in the tests are stamped kTouchUp plus a small offset, so they lie after the touch
// release and each can be told apart by its timestamp.
constexpr int64_t kTouchUp = 10'100'000'000;
// Camera id of the second camera. The fixture registers it as the auxiliary stream, and pair()
// stores results, requests and full frames under the same id.
constexpr const char* kAux = "1";

// The ZSL depth render with its filter and adapter handed in by the test.
class TestZslDepthRender : public KyvStateMachineZslDepthRender {
public:
    using KyvStateMachineZslDepthRender::KyvStateMachineZslDepthRender;
    // Lets a test put in a filter whose request already holds frames, so processing can run
    // without prepareRequestFilters() or a running collection.
    void install(const sp<KyvRequestFilterBase>& filter) { addRequestFilter(filter); }
    // The adapter has to be appended before setUpAlg() is called, which looks it up in the state
    // machine's chain and returns null when it finds none.
    void installAdapter(const sp<KyvAlgConfigBase>& adapter) { appendAlgorithm(adapter); }
};

// The same two hooks for the plain depth render, which is needed beside the ZSL one to compare how
// the two treat a dirty frame.
class TestDepthRender : public KyvStateMachineDepthRender {
public:
    using KyvStateMachineDepthRender::KyvStateMachineDepthRender;
    void install(const sp<KyvRequestFilterBase>& filter) { addRequestFilter(filter); }
    void installAdapter(const sp<KyvAlgConfigBase>& adapter) { appendAlgorithm(adapter); }
};

// The same hooks for the BS variant of the ZSL depth render, whose adapter carries a
// Kyv_BSDepthEffectConfig_t instead of a depth-map record.
class TestBSZslDepthRender : public KyvStateMachineBSZslDepthRender {
public:
    using KyvStateMachineBSZslDepthRender::KyvStateMachineBSZslDepthRender;
    void install(const sp<KyvRequestFilterBase>& filter) { addRequestFilter(filter); }
    void installAdapter(const sp<KyvAlgConfigBase>& adapter) { appendAlgorithm(adapter); }
};

// A layout 1 blob (41 integers) whose focal-length ratio slot holds ratio.
std::vector<uint8_t> blob(float ratio, size_t integers = 41) {
    // Unset slots are zero. At least 4 integers are required, because slot 3 is written without a
    // check, while slot 36 is written only when the blob reaches that far.
    std::vector<int32_t> ints(integers, 0);
    ints[3] = 640;  // sensor crop width
    // Copies the bit pattern of the float into the integer slot. An assignment would convert the
    // value instead, and 1.05 would arrive as the integer 1.
    if (integers > 36) std::memcpy(&ints[36], &ratio, sizeof(float));
    std::vector<uint8_t> bytes(ints.size() * 4);
    // The integers go into the byte vector in the host's byte order, 4 bytes each, so the default
    // blob is 164 bytes long.
    std::memcpy(bytes.data(), ints.data(), bytes.size());
    return bytes;
}

// Both cameras' results (lens values and blobs) and full frames of one instant.
sp<KyvFrameData_t> pair(int64_t timestamp, const std::shared_ptr<const KyvVendorTagTable>& tags,
                        size_t blobIntegers = 41) {
    // The frame belongs to the key stream but carries entries for both cameras, so a single frame
    // object stands for a synchronized pair.
    sp<KyvFrameData_t> frame = sp<KyvFrameData_t>::make(test::kKeyStream);
    frame->mTimestamp.store(timestamp);
    // Each camera's other values derive from its focal length: 4.2 gives aperture 2.1 and ratio
    // 1.05, 3.5 gives 1.75 and 0.875. Since no value is shared between the cameras, a mix-up of
    // primary and auxiliary shows in the expectations.
    const std::pair<const char*, float> cameras[] = {{test::kKeyStream, 4.2f}, {kAux, 3.5f}};
    for (const auto& [id, focal] : cameras) {
        auto result = std::make_shared<KyvCameraMetadata>();
        result->setVendorTagTable(tags);
        result->update<float>(ANDROID_LENS_FOCAL_LENGTH, {focal});
        // The first tag of the lens section. Processing reads this value back as the aperture, 2.1
        // for the primary camera.
        result->update<float>(KYV_CAMERA_SECTION_LENS | 0x00, {focal / 2});
        result->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {timestamp});
        result->update<uint8_t>(KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB,
                                blob(focal / 4, blobIntegers));
        frame->mCaptureResults.set(id, result);
        // The request metadata is present but empty; the values the tests look for come from the
        // capture results.
        frame->mCaptureRequests.set(id, std::make_shared<KyvCameraMetadata>());
        // A full frame of 64 x 48, on which the expected focus points depend: its centre is (32,
        // 24), and its last column and row are 63 and 47.
        sp<KyvPixelFrameData> full = test::makeFlatFrame(0x80, 64, 48);
        full->setTimestamp(timestamp);
        frame->mFullFrames.set(id, full);
    }
    return frame;
}

// The output manager, with an engine when the test gives one (its touch-ROI
// queue).
class DepthCaptureManager : public test::OutputCaptureManager {
public:
    // Null unless a test lends an engine. The pointer is not owned, so a test that sets it must
    // clear it again before its engine goes away.
    KyvEngine* getEngine() override { return engine; }
    KyvEngine* engine = nullptr;
};

class KyvStateMachineDepthRenderTest : public ::testing::Test {
protected:
    // Runs after the member initializers, so the sequence already exists when the auxiliary stream
    // and the calibration are added to the configuration. State machines are made later, in the
    // test bodies, and see the complete setup.
    KyvStateMachineDepthRenderTest() {
        mManager.config()->addStream(kAux, KYV_STREAM_TYPE_AUX);
        // The calibration is handed over both as raw bytes and as text. Its size leaves out the
        // terminating zero, and the tests expect exactly this text, or its length, in the records.
        const std::string text = "Calibration OTP format version = 3\nBaseline distance = 25.4 mm\n";
        mManager.config()->setSystemCameraCalibration(reinterpret_cast<const uint8_t*>(text.data()),
                                                      static_cast<int32_t>(text.size()), text, true);
        auto table = std::make_shared<KyvVendorTagTable>();
        (*table)[KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB] = 0x80010000;
        mTags = table;
        // The configuration's own record. Depth is enabled and the blob type is 1, the layout of
        // 41 integers that blob() builds by default.
        mRecord = std::make_shared<Kyv_QCDDM_t>();
        mRecord->depthParam.depthEnable = true;
        mRecord->reprocessDataBlobType = 1;
    }
    // Builds a sequence with a complete touch, down and up 100 ms apart. It hands the sequence the
    // address of mManager, so the manager must exist before this runs.
    sp<KyvSequence> makeSequence() {
        Kyv_sequenceParams_t params;
        params.jobId = 0x70000;
        params.touchDown.touch = KYV_TOUCH_DOWN;
        params.touchDown.timestamp = kTouchDown;
        params.touchUp.touch = KYV_TOUCH_UP;
        params.touchUp.timestamp = kTouchUp;
        return sp<KyvSequence>::make(&mManager, params, 0);
    }
    // A ZSL state machine with the depth-map adapter over mRecord's copy and
    // one filter whose key request holds frames.
    sp<TestZslDepthRender> zslWith(const std::vector<sp<KyvFrameData_t>>& frames, bool withFilter = true) {
        // Instance 1 on the shared sequence. The dirty-frame test relies on this number, because
        // it marks a frame for instance 1 and expects the ZSL state machine to ignore the mark.
        auto sm = sp<TestZslDepthRender>::make(1, mSequence.get());
        sm->installAdapter(
                KyvAlgDepthConfig::create<KyvAlgDDMConfig>(sm.get(), std::make_shared<Kyv_QCDDM_t>(*mRecord)));
        // Selects the adapter just installed; getDepthParams() later hands out its record. EXPECT
        // is used because the fatal ASSERT macros can't be used in a function that returns a
        // value.
        EXPECT_NE(sm->setUpAlg(), nullptr);
        if (withFilter) {
            // Without this block the state machine has no request filter at all, which processing
            // reports as a failure. A filter with an empty request is a different case and gives
            // status 0.
            auto filter = sp<KyvRequestFilterZslDepthRender>::make(sm.get(), mManager.config(), 0x4000);
            std::vector<std::string> ids{test::kKeyStream, kAux};
            EXPECT_EQ(filter->constructRequest(ids, true, Kyv_customAsfWnr_t{}), 0);
            // Frames go straight into the first request as if they had been collected. The request
            // must exist, so constructRequest() has to come first; its two ids ask for the key
            // stream and the auxiliary camera.
            for (const auto& frame : frames) filter->getRequests()[0]->frames.push_back(frame);
            sm->install(filter);
        }
        return sm;
    }

    // Must be declared before mSequence: members are initialized in declaration order, and
    // makeSequence() passes the manager's address to the sequence.
    DepthCaptureManager mManager;
    sp<KyvSequence> mSequence = makeSequence();
    // One table shared by the metadata of every pair. It holds the vendor tag under which the
    // reprocess blob is stored.
    std::shared_ptr<const KyvVendorTagTable> mTags;
    // Tests change this record before calling zslWith(), which copies it at that moment; later
    // changes do not reach the copy.
    std::shared_ptr<Kyv_QCDDM_t> mRecord;
};

TEST_F(KyvStateMachineDepthRenderTest, Construction_TakesIdentityAndSectionOfEachFeature) {
    // A reference into the live configuration. The values are written before the state machines
    // are made, because the retry limit is set during construction.
    auto& section = *mManager.config()->getStateMachineConfig();
    section.zslDepthRenderConfig.filterRetries = 4;
    section.depthRenderConfig.filterRetries = 9;  // the family takes the ZSL section's retries
    section.depthRenderConfig.bgProcessTarget = KYV_BG_PROCESS_BG_THREAD;
    const auto plain = sp<KyvStateMachineDepthRender>::make(1, mSequence.get());
    const auto zsl = sp<KyvStateMachineZslDepthRender>::make(2, mSequence.get());
    EXPECT_EQ(plain->getType(), KYV_CAPTURE_DEPTH_RENDER);
    EXPECT_EQ(plain->getName(), "Depth-Render-State-Machine");
    EXPECT_EQ(zsl->getType(), KYV_CAPTURE_ZSL_DEPTH);
    EXPECT_EQ(zsl->getName(), "Zsl-Depth-Render-State-Machine");
    // Both expect 4, the retries of the ZSL section. The 9 written into the plain depth section
    // must not appear, although the background target below does come from that section.
    EXPECT_EQ(plain->getBestEffortRetries(), 4);
    EXPECT_EQ(zsl->getBestEffortRetries(), 4);
    EXPECT_EQ(plain->getBgProcessTarget(), KYV_BG_PROCESS_BG_THREAD);
    EXPECT_TRUE(plain->isDualCamera() && zsl->isDualCamera());
    // The ZSL variant replaces the scene type of a sequence that asked for no depth scene, while
    // the plain one, made from the same sequence, does not take on that value.
    EXPECT_EQ(zsl->core().getSceneType(), 4096u);
    EXPECT_NE(plain->core().getSceneType(), 4096u);
}

// A depth snapshot that runs as ZSL depth: the scene type becomes ZSL_DEPTH,
// the scene asked for stays, and the status note names both.
TEST_F(KyvStateMachineDepthRenderTest, Construction_OfTheZslVariant_KeepsTheSceneAskedFor) {
    Kyv_sequenceParams_t params;
    params.jobId = 0x70000;
    // The scene type and the original scene type start out equal, so a difference found afterwards
    // was made by the constructor of the ZSL variant.
    params.sceneModeParams.sceneType = KYV_SCENE_DEPTH;
    params.sceneModeParams.origSceneType = KYV_SCENE_DEPTH;
    const auto sequence = sp<KyvSequence>::make(&mManager, params, 0);
    const auto zsl = sp<KyvStateMachineZslDepthRender>::make(2, sequence.get());
    // Made from the same sequence after the ZSL one. Its note still reads DEPTH alone, so the
    // change of scene stays in the ZSL state machine and does not leak through the shared
    // sequence.
    const auto plain = sp<KyvStateMachineDepthRender>::make(1, sequence.get());
    EXPECT_EQ(zsl->core().getSceneType(), static_cast<uint32_t>(KYV_SCENE_ZSL_DEPTH));
    EXPECT_EQ(zsl->core().getOrigSceneType(), static_cast<uint32_t>(KYV_SCENE_DEPTH));
    EXPECT_EQ(zsl->core().getStatusMeta(), "Scene: DEPTH->ZSL_DEPTH");
    EXPECT_EQ(plain->core().getStatusMeta(), "Scene: DEPTH");
}

TEST_F(KyvStateMachineDepthRenderTest, ProcessRequestFilters_WhenPairsAreCollected_FillsTheAdaptersRecord) {
    // Two complete pairs with distinct timestamps. Both become candidates, while the lens values,
    // crop text and focus point are stored once in the adapter's record.
    const auto sm = zslWith({pair(kTouchUp + 1, mTags), pair(kTouchUp + 2, mTags)});
    ASSERT_EQ(sm->processRequestFilters(), 0);

    EXPECT_EQ(sm->getCandidateFrames().size(), 2u);
    // The record of the adapter chosen by setUpAlg(). The algorithm works from this object, so the
    // results of processing are checked here and not in mRecord.
    const auto& record = sm->getDepthParams();
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record.get(), mRecord.get());  // the adapter's own copy
    const kyv_depth_param_t& depth = record->depthParam;
    EXPECT_EQ(depth.otpCalibration, "Calibration OTP format version = 3\nBaseline distance = 25.4 mm\n");
    EXPECT_FLOAT_EQ(depth.focalLengthPrimaryCamera, 4.2f);
    EXPECT_FLOAT_EQ(depth.focalLengthAuxiliaryCamera, 3.5f);
    EXPECT_FLOAT_EQ(depth.aperturePrimaryCamera, 2.1f);
    EXPECT_FLOAT_EQ(depth.hyperfocalDistancePrimaryCamera, -1.0f);  // the characteristics have none
    // The ratio that pair() put into slot 36 of each blob: 4.2 / 4 = 1.05 for the primary camera
    // and 3.5 / 4 = 0.875 for the auxiliary one.
    EXPECT_FLOAT_EQ(depth.primaryReprocessInfo.focalLengthRatio, 4.2f / 4);
    EXPECT_FLOAT_EQ(depth.auxiliaryReprocessInfo.focalLengthRatio, 3.5f / 4);
    // Slot 3 of the blob, 640, comes out as a line of the text that is made from the parsed blob.
    EXPECT_NE(depth.scaleCropRotationDataPrimaryCamera.find("Sensor Crop width = 640\n"), std::string::npos);
    // The centre of the 64 x 48 key frame, without touch data.
    EXPECT_EQ(record->focusBlock, (std::array<int32_t, 6>{32, 24, 64, 48, 0, 0}));
    EXPECT_EQ(mRecord->depthParam.otpCalibration, "");  // the configuration's record is untouched
}

TEST_F(KyvStateMachineDepthRenderTest, ProcessRequestFilters_WhenAStepFails_AnswersItsStatus) {
    // Each case builds its state machine through a function, not in advance, so that it is made
    // after the log collector and from the state of mRecord at that moment. Status 7 is the
    // failure; an empty request counts as success with no candidates.
    struct Case {
        const char* title;
        std::function<sp<TestZslDepthRender>()> make;
        int32_t status;
        size_t candidates;
        const char* line;  // an error line logged, or null
    };
    const Case cases[] = {
        {"no request filter", [&] { return zslWith({}, false); }, 7, 0,
         "KyvStateMachineZslDepthRender: processRequestFilters: invalid depth and render filter request count: 0"},
        {"nothing collected", [&] { return zslWith({}); }, 0, 0,
         "KyvStateMachineZslDepthRender: processRequestFilters: No frames found in request filter"},
        {"cancelled", [&] {
             // The flag is set only while zslWith() copies the record. The copy keeps it and
             // processing ends with status 7, whereas mRecord is reset at once so that the next
             // case does not start out cancelled.
             mRecord->blurLevelOff.store(true);
             auto sm = zslWith({pair(kTouchUp + 1, mTags)});
             mRecord->blurLevelOff.store(false);
             return sm;
         }, 7, 0, nullptr},
        {"blob shorter than its layout", [&] { return zslWith({pair(kTouchUp + 1, mTags, 40)}); }, 7, 0,
         "KyvStateMachineBaseDepthRender: processSensorCalib Cannot get primary "
         "QCOM_SCALE_CROP_ROTATION_REPROCESS_BLOB"},
    };
    for (const Case& c : cases) {
        // A new collector per case keeps a line logged by an earlier case from satisfying this
        // one.
        LogCollector log(ANDROID_LOG_ERROR);
        const auto sm = c.make();
        EXPECT_EQ(sm->processRequestFilters(), c.status) << c.title;
        EXPECT_EQ(sm->getCandidateFrames().size(), c.candidates) << c.title;
        // A null line means that the log is not checked for this case, not that nothing may be
        // logged.
        if (c.line != nullptr) {
            EXPECT_TRUE(log.contains(c.line)) << c.title << "\n" << ::testing::PrintToString(log.lines());
        }
    }
}

// A first frame without a key-stream full frame has no size: the default
// point (0, 0) and reference (0, 0), clamped from the right and the bottom
// only, give the focus point (-1, -1), and the capture goes on.
TEST_F(KyvStateMachineDepthRenderTest, ProcessRequestFilters_WhenTheFirstFrameHasNoKeyStreamFullFrame_FocusesAtMinusOne) {
    sp<KyvFrameData_t> frame = pair(kTouchUp + 1, mTags);
    // Removes the image only. Both cameras' results stay in the frame, so the calibration step
    // still succeeds and the focus step alone meets the missing size.
    frame->mFullFrames.erase(test::kKeyStream);
    const auto sm = zslWith({frame});
    // Installed after the state machine is built, so the check for an empty log covers processing
    // alone.
    LogCollector log(ANDROID_LOG_WARN);

    ASSERT_EQ(sm->processRequestFilters(), 0);

    EXPECT_EQ(sm->getCandidateFrames().size(), 1u);
    ASSERT_NE(sm->getDepthParams(), nullptr);
    // The upper bound is size minus one, so a size of 0 gives min(0, 0 - 1) = -1 on both axes.
    // There is no lower bound that would lift it back to 0, and the reference size stays 0 x 0.
    EXPECT_EQ(sm->getDepthParams()->focusBlock, (std::array<int32_t, 6>{-1, -1, 0, 0, 0, 0}));
    EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
}

TEST_F(KyvStateMachineDepthRenderTest, PrepareRequestFilters_WhenTheFilterBuildsNoRequest_AppendsItAndCollectsNothing) {
    // Made while the configuration is missing, the state machine has no
    // state-machine section; its filter then builds no request.
    mManager.dropConfig();
    LogCollector setUp;
    auto sm = sp<TestZslDepthRender>::make(1, mSequence.get());
    // The configuration is back before the filter is prepared, and the section is still reported
    // missing: the state machine keeps what it found at construction and does not look it up
    // again.
    mManager.restoreConfig();
    LogCollector log(ANDROID_LOG_ERROR);
    sm->prepareRequestFilters();
    EXPECT_TRUE(log.contains("KyvRequestFilterZslDepthRender: constructRequest: missing state machine configuration"))
            << ::testing::PrintToString(log.lines());
    // The filter is appended even though it built no request. Processing therefore takes the path
    // for an empty filter, status 0, and not the one for a missing filter, status 7.
    ASSERT_EQ(sm->getRequestFilters().size(), 1u);
    const sp<KyvRequestFilterBase> filter = sm->getRequestFilters().front();
    EXPECT_TRUE(filter->getRequests().empty());
    // Nothing to wait for: the collection is complete at once, and processing
    // finds no frames, which is no failure.
    EXPECT_TRUE(filter->checkRequestsFiltersCompleted());
    EXPECT_EQ(sm->processRequestFilters(), 0);
    EXPECT_TRUE(sm->getCandidateFrames().empty());
    EXPECT_TRUE(log.contains("KyvStateMachineZslDepthRender: processRequestFilters: No frames found in request filter"))
            << ::testing::PrintToString(log.lines());
}

TEST_F(KyvStateMachineDepthRenderTest, ProcessRequestFilters_WhenASingleCameraDevice_FailsExpectingDualCameras) {
    // Registers an id the fixture has already added, now with the color type. The stream types
    // decide whether the device counts as a dual camera.
    mManager.config()->addStream(kAux, KYV_STREAM_TYPE_COLOR);  // no alternate stream any more
    LogCollector log(ANDROID_LOG_ERROR);
    // The frame still carries results and blobs of both cameras, so the failure comes from the
    // configuration and not from missing frame data.
    const auto sm = zslWith({pair(kTouchUp + 1, mTags)});
    EXPECT_EQ(sm->processRequestFilters(), 7);
    EXPECT_TRUE(log.contains("KyvStateMachineBaseDepthRender: processSensorCalib: Expecting dual camera"));
}

TEST_F(KyvStateMachineDepthRenderTest, ProcessRequestFilters_WhenAFrameIsDirty_OnlyTheDepthRenderSkipsIt) {
    // Both state machines process the same three frame objects, so a difference in the candidates
    // comes from the state machines themselves.
    std::vector<sp<KyvFrameData_t>> frames{pair(kTouchUp + 1, mTags), pair(kTouchUp + 2, mTags),
                                           pair(kTouchUp + 3, mTags)};
    const auto zsl = zslWith(frames);
    // Built by hand because zslWith() makes only the ZSL type. Adapter, record copy and request
    // ids match those of zslWith().
    auto plain = sp<TestDepthRender>::make(1, mSequence.get());
    plain->installAdapter(
            KyvAlgDepthConfig::create<KyvAlgDDMConfig>(plain.get(), std::make_shared<Kyv_QCDDM_t>(*mRecord)));
    ASSERT_NE(plain->setUpAlg(), nullptr);
    auto filter = sp<KyvRequestFilterZslDepthRender>::make(plain.get(), mManager.config(), 128);
    std::vector<std::string> ids{test::kKeyStream, kAux};
    ASSERT_EQ(filter->constructRequest(ids, true, Kyv_customAsfWnr_t{}), 0);
    for (const auto& frame : frames) filter->getRequests()[0]->frames.push_back(frame);
    plain->install(filter);
    // Frames are marked dirty per instance number, and both state machines were made as number 1.
    // The ZSL one thus meets a mark that applies to it too and still keeps the frame.
    plain->dirtyCandidates({frames[1]}, true);  // instance 1 of both state machines
    // Gives the frame a recognizable id, so the skip line can be checked in full.
    frames[1]->mFrameId.store(42);

    // The frame left out is named whatever the debug mask, without a camera.
    LogCollector log(ANDROID_LOG_DEBUG);
    // The ZSL run logs no skip and keeps 3 candidates; the depth run drops the middle frame and
    // keeps 2. Together they must log exactly one skip line.
    ASSERT_EQ(zsl->processRequestFilters(), 0);
    ASSERT_EQ(plain->processRequestFilters(), 0);
    EXPECT_EQ(zsl->getCandidateFrames().size(), 3u);
    EXPECT_EQ(plain->getCandidateFrames().size(), 2u);
    EXPECT_EQ(log.countContaining("Skip Frame"), 1u);
    EXPECT_TRUE(log.contains("KyvStateMachineDepthRender: processRequestFilters: Skip Frame - dirty ts=" +
                             std::to_string(kTouchUp + 2) + ", frameId=42 SM(Depth-Render-State-Machine)"))
            << ::testing::PrintToString(log.lines());
}

TEST_F(KyvStateMachineDepthRenderTest, TouchPointInFrame_WhenTouchFrameSizeDiffers_CentresItOnTheFrameHeldAtTheInt32Limits) {
    // The expected values follow x + (width - xSize) / 2, for example 1000 + (3000 - 4000) / 2 =
    // 500. With xSize at INT32_MIN and width 128 the difference is 2147483776, too large for 32
    // bits; halved and added to 10 it gives 1073741898. The division drops fractions: (128 - 1) /
    // 2 = 63. Results beyond the int32 range are held at its limits.
    struct Case {
        int32_t x, xSize, width;
        int32_t expected;
    } cases[] = {
        {1000, 4000, 3000, 500},   // larger touch frame: left
        {1000, 2000, 3000, 1500},  // smaller touch frame: right
        {1000, 3000, 3000, 1000},
        // The app's region at the int32 limits: held there, no overflow.
        {INT32_MAX, 1, 128, INT32_MAX},
        {INT32_MIN, INT32_MAX, 128, INT32_MIN},
        {10, INT32_MIN, 128, 1073741898},
        {INT32_MAX, INT32_MIN, 128, INT32_MAX},
        {INT32_MIN, 1, 128, INT32_MIN + 63},
    };
    for (const Case& c : cases) {
        Kyv_TEvent_t event;
        event.x = c.x;
        // Both axes get the same input, so one table checks x and y, and an axis treated
        // differently would show.
        event.y = c.x;
        event.xSize = c.xSize;
        event.ySize = c.xSize;
        int32_t x = 0;
        int32_t y = 0;
        KyvStateMachineBaseDepthRender::touchPointInFrame(event, c.width, c.width, x, y);
        EXPECT_EQ(x, c.expected) << c.xSize;
        EXPECT_EQ(y, c.expected) << c.xSize;
    }
}

TEST_F(KyvStateMachineDepthRenderTest, FindFocusPoint_WhenTheFrameCarriesATouchRegion_HoldsItFromTheRightAndBottom) {
    mManager.history = std::make_shared<KyvFrameHist>(nullptr);
    // The point is held to the last column and row of the 64 x 48 frame: 700 becomes 63 and 100
    // becomes 47. A negative coordinate such as -5 passes through, so users of the point must
    // expect values below zero.
    struct Case {
        int32_t x, y;
        int32_t focusX, focusY;
    } cases[] = {{10, 20, 10, 20}, {700, 30, 63, 30}, {-5, 100, -5, 47}};  // never raised to 0
    for (const Case& c : cases) {
        sp<KyvFrameData_t> frame = pair(kTouchUp + 1, mTags);
        Kyv_Refocus_Pos_t touch;
        // Marks the region as present. With a valid region in the frame the engine's touch queue
        // is not needed, and the manager has no engine in this test.
        touch.valid = 1;
        touch.x = c.x;
        touch.y = c.y;
        // The touch region's own size becomes the reference size of the result, 640 x 480. It does
        // not scale the point, which is limited by the size of the key-stream image instead.
        touch.width = 640;
        touch.height = 480;
        frame->setRefocusPos(touch);
        const auto sm = zslWith({frame});
        std::vector<sp<KyvFrameData_t>> frames{frame};
        // Carries a point, not an area: left and top hold the focus position, width and height the
        // reference size it belongs to.
        Kyv_Rect_t focus;
        ASSERT_TRUE(sm->findFocusPoint(frames, focus));
        EXPECT_EQ(focus.left, c.focusX) << c.x;
        EXPECT_EQ(focus.top, c.focusY) << c.y;
        EXPECT_EQ(focus.width, 640);
        EXPECT_EQ(focus.height, 480);
    }
}

// Without a touch region in the frames, the newest touch of the engine's
// queue gives the point. It is moved to the frame only when the frame has a
// size; without a key-stream frame it is taken as it is, then held inside
// from the right and the bottom.
TEST_F(KyvStateMachineDepthRenderTest, FindFocusPoint_FromTheTouchQueue_MovesThePointOnlyIntoAFrameWithASize) {
    test::EngineFixtureBase engine;
    ASSERT_EQ(engine.init(), 0);
    ASSERT_EQ(engine.start(), 0);
    // The manager only borrows the engine, whose touch queue is read inside findFocusPoint().
    mManager.engine = engine.mEngine.get();
    mManager.history = std::make_shared<KyvFrameHist>(nullptr);
    Kyv_TEvent_t touch;
    // A touch at (0, 0) of a 4 x 4 touch frame. Centred on 64 x 48 it moves by (64 - 4) / 2 = 30
    // and (48 - 4) / 2 = 22. Without a key-stream frame it stays at (0, 0) and is then held at 0 -
    // 1 = -1.
    touch.x = 0;
    touch.y = 0;
    touch.xSize = 4;
    touch.ySize = 4;
    engine.mEngine->getTouchROIQueue()->insertTouchEvent(touch);
    struct Case {
        const char* name;
        bool keyFrame;
        int32_t focusX, focusY, refWidth, refHeight;
    } cases[] = {{"64 x 48 key-stream frame", true, 30, 22, 64, 48}, {"no key-stream frame", false, -1, -1, 0, 0}};
    for (const Case& c : cases) {
        sp<KyvFrameData_t> frame = pair(kTouchUp + 1, mTags);
        if (!c.keyFrame) frame->mFullFrames.erase(test::kKeyStream);
        const auto sm = zslWith({frame});
        std::vector<sp<KyvFrameData_t>> frames{frame};
        LogCollector log(ANDROID_LOG_DEBUG);
        Kyv_Rect_t focus;
        {
            // Enables the state machine's debug lines for this one call. The two counts below
            // depend on them, and the inner scope restores the mask before the checks run.
            test::ScopedDebugMask mask(KYV_LOGDD_STATE_MACHINE);
            ASSERT_TRUE(sm->findFocusPoint(frames, focus)) << c.name;
        }
        // Compared as one vector, so a failure prints the point and the reference size together.
        EXPECT_EQ((std::vector<int32_t>{focus.left, focus.top, focus.width, focus.height}),
                  (std::vector<int32_t>{c.focusX, c.focusY, c.refWidth, c.refHeight}))
                << c.name;
        // The line about moving the point appears only when the frame has a size; in the other
        // case its absence shows that the step was skipped, not carried out with a size of 0.
        EXPECT_EQ(log.countContaining("findFocusPoint: Focus point tl=0 tt=0 tw=4 th=4"), c.keyFrame ? 1u : 0u)
                << c.name;
        EXPECT_EQ(log.countContaining("findFocusPoint: Render Focal point not found, get from QTouchueue"), 1u)
                << c.name;
    }
    // The engine is local to this test while the manager belongs to the fixture, so the borrowed
    // pointer is cleared before the engine stops and is destroyed.
    mManager.engine = nullptr;
    EXPECT_EQ(engine.mEngine->stop(), 0);
}

TEST_F(KyvStateMachineDepthRenderTest, GetAlgResults_WhenDepthAndRenderAreValid_AddsTheDepthMapAndRenderItems) {
    const auto sm = zslWith({pair(kTouchUp + 1, mTags)});
    const sp<KyvAlgConfigBase> adapter = sm->findAlgorithmConfig(KYV_ALGO_DDM);
    // The cast needs no check at run time because zslWith() installed exactly this adapter type
    // under the id looked up above.
    auto* ddm = static_cast<KyvAlgDDMConfig*>(adapter.get());
    KyvDDMOutParams& out = *ddm->getOutParams();
    KyvDDMParams& in = *ddm->getInParams();
    // The outputs are filled by hand in place of an algorithm run. An item needs both a set valid
    // flag and status 0 here, and the render item its enabled parameters as well.
    out.depth.valid = 1;
    out.depth.status = 0;
    out.depth.goodROI = {2, 3, 30, 20};
    out.depth.depthMap = test::makeFlatFrame(0x30, 36, 24);
    out.render.valid = 1;
    out.render.status = 0;
    in.renderParams.enable = 1;
    in.renderParams.effectName = "REFOCUS_CIRCLE";
    // The fraction is dropped on the way into the render item, so 2.9 is reported as 2.0 and is
    // not rounded to 3.
    in.renderParams.intensity = 2.9f;
    in.renderParams.focusPoint[0] = 12;
    in.renderParams.focusPoint[1] = 8;
    in.renderParams.primaryImageSize = {64, 48};
    // Two output frames, stamped 10 and 11 after the touch release. The depth map is tied to the
    // first and the render to the second, which the instance tags below confirm; the order of
    // adding therefore matters.
    for (int i = 0; i < 2; ++i) {
        auto result = std::make_shared<KyvCameraMetadata>();
        result->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {kTouchUp + 10 + i});
        sm->core().addOutputFrame(test::kKeyStream,
                           sp<KyvReprocessFrameData>::make(test::makeFlatFrame(0x80, 64, 48), result, "0", true));
    }

    // Builds the auxiliary items and keeps them in the state machine. They reach the host only
    // through sendAuxiliaryData(), so the two calls must come in this order.
    sm->getAlgResults(adapter);
    sm->sendAuxiliaryData();

    const auto calls = mManager.host.calls();
    ASSERT_FALSE(calls.empty());
    const auto& items = calls.back();
    ASSERT_EQ(items.size(), 2u);
    auto map = std::dynamic_pointer_cast<KyvAuxiliaryFrameData>(items[0]);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getLabel(), "DDM:DepthMap");
    EXPECT_EQ(map->getFormat(), "JPEG");
    EXPECT_EQ(map->getRegion(), (std::array<int32_t, 4>{2, 3, 30, 20}));
    // The map is sent as a compressed image in spite of the name getLuma(). The bytes FF D8
    // checked below are the marker that starts a JPEG stream.
    const std::vector<uint8_t> jpeg = map->getLuma();
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(map->getInstance()->getTag(), static_cast<uint64_t>(kTouchUp + 10));
    EXPECT_EQ(out.depth.depthMap->getLumaBuffer()->getData()[0], 0xFF - 0x30);  // inverted in place
    auto render = std::dynamic_pointer_cast<KyvAuxiliaryDataDepthRender>(items[1]);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->getLabel(), "DDM:DepthRender");
    EXPECT_EQ(render->getEffectName(), "REFOCUS_CIRCLE");
    EXPECT_FLOAT_EQ(render->getIntensity(), 2.0f);
    EXPECT_EQ(render->getFocusX(), 12);
    EXPECT_EQ(render->getImageWidth(), 64);
    EXPECT_EQ(render->getInstance()->getTag(), static_cast<uint64_t>(kTouchUp + 11));
    // The second output frame is the rendered image and is labelled as such while the render item
    // is saved.
    EXPECT_EQ(sm->getOutputFrames(test::kKeyStream)[1]->getOutputTypeName(), "Kyv:rendered");
}

TEST_F(KyvStateMachineDepthRenderTest, GetAlgResults_WhenOutputsAreMissing_AddsNoItemAndCreatesNoEntry) {
    const auto sm = zslWith({pair(kTouchUp + 1, mTags)});
    const sp<KyvAlgConfigBase> adapter = sm->findAlgorithmConfig(KYV_ALGO_DDM);
    auto* ddm = static_cast<KyvAlgDDMConfig*>(adapter.get());
    // Clears the depth output before marking it valid. Depth map and render both look successful,
    // so the missing output frames are the one reason left for adding no item.
    ddm->getOutParams()->depth = {};
    ddm->getOutParams()->depth.valid = 1;
    ddm->getOutParams()->depth.status = 0;
    ddm->getOutParams()->depth.depthMap = test::makeFlatFrame(0x30, 36, 24);
    ddm->getOutParams()->render.valid = 1;
    ddm->getOutParams()->render.status = 0;
    ddm->getInParams()->renderParams.enable = 1;
    LogCollector log(ANDROID_LOG_ERROR);

    sm->getAlgResults(adapter);
    sm->sendAuxiliaryData();

    EXPECT_TRUE(log.contains("KyvStateMachineBaseDepthRender: saveDepthMap: Output Buffer is empty"));
    EXPECT_TRUE(log.contains("KyvStateMachineBaseDepthRender: saveDepthRender: Render Output Buffer does not exist"));
    // With no items gathered, sendAuxiliaryData() makes no call to the host, not even one with an
    // empty list.
    EXPECT_TRUE(mManager.host.calls().empty());
    // The lookup for the two output frames must not leave an empty entry or a placeholder for the
    // key stream behind.
    EXPECT_TRUE(sm->getOutputFrames(test::kKeyStream).empty());
}

TEST_F(KyvStateMachineDepthRenderTest, ProcessRequestFilters_WhenTheRefocusImageRenders_GivesItTheCalibrationOnly) {
    auto sm = sp<TestZslDepthRender>::make(1, mSequence.get());
    auto record = std::make_shared<Kyv_ArcsoftRefocus_param_t>();
    record->depthParam.depthEnable = true;
    // The adapter gets this record itself, not a copy, so the checks after processing can read it
    // directly.
    auto adapter = KyvAlgDepthConfig::create<KyvAlgRefocusImageConfig>(sm.get(), record);
    sm->installAdapter(adapter);
    ASSERT_EQ(sm->setUpAlg(), adapter);
    EXPECT_EQ(sm->getDepthAlgorithmId(), KYV_ALGO_ARCSOFT_REFOCUS);
    // getDepthParams() gives the common depth record whichever adapter was chosen, which lets
    // processing fill the calibration and focus point without knowing the algorithm.
    EXPECT_EQ(sm->getDepthParams(), adapter->getAlgParams());
    auto filter = sp<KyvRequestFilterZslDepthRender>::make(sm.get(), mManager.config(), 0x4000);
    std::vector<std::string> ids{test::kKeyStream, kAux};
    ASSERT_EQ(filter->constructRequest(ids, true, Kyv_customAsfWnr_t{}), 0);
    filter->getRequests()[0]->frames.push_back(pair(kTouchUp + 1, mTags));
    sm->install(filter);

    ASSERT_EQ(sm->processRequestFilters(), 0);
    const kyv_depth_param_t& depth = record->depthParam;
    EXPECT_EQ(depth.otpCalibration, "Calibration OTP format version = 3\nBaseline distance = 25.4 mm\n");
    // Lens values and crop texts stay as parsed.
    EXPECT_FLOAT_EQ(depth.focalLengthPrimaryCamera, 0.0f);
    // Still the initial 0. The lens step that stores -1 for an absent hyperfocal distance in the
    // depth-map adapter's record is not applied to this algorithm.
    EXPECT_FLOAT_EQ(depth.hyperfocalDistanceAuxiliaryCamera, 0.0f);
    EXPECT_TRUE(depth.scaleCropRotationDataPrimaryCamera.empty());
    // The focus point is filled in here too: the centre (32, 24) of the 64 x 48 frame, followed by
    // its size.
    EXPECT_EQ(record->focusBlock, (std::array<int32_t, 6>{32, 24, 64, 48, 0, 0}));
}

TEST_F(KyvStateMachineDepthRenderTest, GetAlgResults_WhenTheRefocusImageWasTurned_TurnsRegionFocusAndMapBack) {
    struct Case {
        uint8_t rotate;
        int32_t rotation;
        std::array<int32_t, 4> region;
        int32_t focusX, focusY;
        int32_t mapWidth, mapHeight;
    };
    // The algorithm's outputs are the same in each case: region {2, 3, 30, 20}, focus (12, 8), map
    // 36 x 24. For 90 and 270, x and y as well as width and height change places. For 180 the
    // region and map size stay, and the focus y becomes 48 - 8 = 40. With rotate 0 the angle has
    // no effect.
    const Case cases[] = {
            {1, 90, {3, 2, 20, 30}, 8, 12, 24, 36},
            {1, 270, {3, 2, 20, 30}, 8, 12, 24, 36},
            {1, 180, {2, 3, 30, 20}, 12, 40, 36, 24},  // the focus y counted from the bottom
            {1, 0, {2, 3, 30, 20}, 12, 8, 36, 24},
            {0, 90, {2, 3, 30, 20}, 12, 8, 36, 24},  // not asked to turn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rotate " << int{c.rotate} << " rotation " << c.rotation);
        // A new state machine per case, so output frames and items of the previous angle can't mix
        // with this one's.
        auto sm = sp<TestZslDepthRender>::make(1, mSequence.get());
        auto adapter = KyvAlgDepthConfig::create<KyvAlgRefocusImageConfig>(
                sm.get(), std::make_shared<Kyv_ArcsoftRefocus_param_t>());
        sm->installAdapter(adapter);
        KyvArcsoftRefocusImageParams& in = *adapter->getInParams();
        KyvArcsoftRefocusImageOutParams& out = *adapter->getOutParams();
        in.rotateDepthmap = c.rotate;
        in.rotation = c.rotation;
        in.renderParams.enable = 1;
        in.renderParams.effectName = "REFOCUS_CIRCLE";
        in.renderParams.focusPoint[0] = 12;
        in.renderParams.focusPoint[1] = 8;
        in.renderParams.primaryImageSize = {64, 48};
        out.depth.valid = 1;
        out.depth.status = 0;
        out.depth.goodROI = {2, 3, 30, 20};
        out.depth.depthMap = test::makeFlatFrame(0x30, 36, 24);
        out.render.valid = 1;
        out.render.status = 0;
        // Two output frames again, the first for the depth map and the second for the render.
        // Their metadata is null here, so the items must be built without a result timestamp.
        for (int i = 0; i < 2; ++i) {
            sm->core().addOutputFrame(test::kKeyStream, sp<KyvReprocessFrameData>::make(
                                                            test::makeFlatFrame(0x80, 64, 48), nullptr, "0", true));
        }

        sm->getAlgResults(adapter);
        sm->sendAuxiliaryData();

        const auto calls = mManager.host.calls();
        ASSERT_FALSE(calls.empty());
        // The host gathers calls over all cases of the loop, so the last entry is the one that
        // belongs to this angle.
        const auto& items = calls.back();
        ASSERT_EQ(items.size(), 2u);
        auto map = std::dynamic_pointer_cast<KyvAuxiliaryFrameData>(items[0]);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->getRegion(), c.region);
        EXPECT_EQ(map->getGeometry().lumaWidth, c.mapWidth);
        EXPECT_EQ(map->getGeometry().lumaHeight, c.mapHeight);
        EXPECT_EQ(out.depth.depthMap->getLumaBuffer()->getData()[0], 0x30);  // never inverted
        auto render = std::dynamic_pointer_cast<KyvAuxiliaryDataDepthRender>(items[1]);
        ASSERT_NE(render, nullptr);
        EXPECT_EQ(render->getFocusX(), c.focusX);
        EXPECT_EQ(render->getFocusY(), c.focusY);
        // The image size is not swapped, not even for 90 and 270, where the focus coordinates
        // change places.
        EXPECT_EQ(render->getImageWidth(), 64);
    }
}

TEST_F(KyvStateMachineDepthRenderTest, ConstructStateMachine_WhenFeatureIsDepth_BuildsTheDepthClasses) {
    Kyv_state_machine_def_t def;
    def.algParams.push_back(mRecord);
    struct Case {
        Kyv_capture_features_e feature;
        bool withBS;
        const char* name;
        bool bs;
    } cases[] = {{KYV_CAPTURE_DEPTH_RENDER, false, "Depth-Render-State-Machine", false},
                 {KYV_CAPTURE_ZSL_DEPTH, false, "Zsl-Depth-Render-State-Machine", false},
                 {KYV_CAPTURE_DEPTH_RENDER, true, "Depth-Render-State-Machine", true},
                 {KYV_CAPTURE_ZSL_DEPTH, true, "Zsl-Depth-Render-State-Machine", true}};
    for (const Case& c : cases) {
        def.feature = c.feature;
        // Starts the chain afresh for each case, so that a BS record added for one does not carry
        // over to the next.
        def.algParams = {mRecord};
        // The presence of this record beside the depth record makes the factory choose the BS
        // class. The feature only decides between plain and ZSL.
        if (c.withBS) def.algParams.push_back(std::make_shared<Kyv_BSDepthEffectConfig_t>());
        const sp<KyvStateMachineBase> sm = kyvConstructStateMachine(def, 3, mSequence.get());
        ASSERT_NE(sm, nullptr) << c.name;
        EXPECT_EQ(sm->getName(), c.name);
        EXPECT_NE(dynamic_cast<KyvStateMachineBaseDepthRender*>(sm.get()), nullptr);
        // A BS variant has the same name as its plain counterpart, so the class can be told only
        // by a cast. The two BS classes are tested separately.
        const bool bs = dynamic_cast<KyvStateMachineBSDepthRender*>(sm.get()) != nullptr ||
                        dynamic_cast<KyvStateMachineBSZslDepthRender*>(sm.get()) != nullptr;
        EXPECT_EQ(bs, c.bs) << c.name;
    }
}

TEST_F(KyvStateMachineDepthRenderTest, BSVariant_WhenCollectedAndRun_FillsTheBSRecordAndReportsTheFNumber) {
    auto record = std::make_shared<Kyv_BSDepthEffectConfig_t>();
    record->mEnable = true;
    // Set before processing, which copies the orientation into the BS record together with the
    // calibration and the touch point.
    mManager.config()->setDeviceOrientation(90);
    auto sm = sp<TestBSZslDepthRender>::make(1, mSequence.get());
    // The adapter works on a copy, as in zslWith(), so the test can show that processing leaves
    // the original record without calibration data.
    auto adapter = sp<KyvAlgBSDepthEffectConfig>::make(sm.get(), std::make_shared<Kyv_BSDepthEffectConfig_t>(*record));
    sm->installAdapter(adapter);
    ASSERT_EQ(sm->setUpAlg(), adapter);
    EXPECT_EQ(sm->getDepthAlgorithmId(), KYV_ALGO_BS_DEPTH);
    auto filter = sp<KyvRequestFilterZslDepthRender>::make(sm.get(), mManager.config(), 0x4000);
    std::vector<std::string> ids{test::kKeyStream, kAux};
    ASSERT_EQ(filter->constructRequest(ids, true, Kyv_customAsfWnr_t{}), 0);
    filter->getRequests()[0]->frames.push_back(pair(kTouchUp + 1, mTags));
    sm->install(filter);

    ASSERT_EQ(sm->processRequestFilters(), 0);
    const auto& bs = sm->getBSDepthConfig();
    ASSERT_NE(bs, nullptr);
    ASSERT_NE(bs->mOtpCalibrationData, nullptr);
    // The data is held as a buffer here and not as a string; its size is the length of the text
    // without a terminating zero.
    EXPECT_EQ(bs->mOtpCalibrationData->getSize(), std::string("Calibration OTP format version = 3\n"
                                                              "Baseline distance = 25.4 mm\n").size());
    EXPECT_EQ(bs->mOrientation, 90);
    // Without touch data the point falls back to the centre of the 64 x 48 frame, half of each
    // side.
    EXPECT_EQ(bs->mTouchPoint[0], 32);
    EXPECT_EQ(bs->mTouchPoint[1], 24);
    EXPECT_EQ(record->mOtpCalibrationData, nullptr);  // the configuration's record is untouched

    // An invalid result still describes the render, over the primary frame's size.
    adapter->getInParams()->fNumber = 2.7f;
    adapter->getInParams()->focus[0] = 5;
    adapter->getInParams()->focus[1] = 6;
    // The input frame is where the render item gets its image size of 64 x 48 from, since this
    // test sets no primary image size in the parameters.
    adapter->addInputFrame(test::makeFlatFrame(0x80, 64, 48));
    for (int i = 0; i < 2; ++i) {
        sm->core().addOutputFrame(test::kKeyStream, sp<KyvReprocessFrameData>::make(test::makeFlatFrame(0x80, 64, 48),
                                                                             nullptr, "0", true));
    }
    sm->getAlgResults(adapter);
    sm->sendAuxiliaryData();
    const auto calls = mManager.host.calls();
    ASSERT_FALSE(calls.empty());
    // Just the render item: the outputs were never marked valid, so no depth map is added. Its
    // intensity is the f-number without the fraction, 2.7 giving 2.0.
    ASSERT_EQ(calls.back().size(), 1u);
    auto render = std::dynamic_pointer_cast<KyvAuxiliaryDataDepthRender>(calls.back()[0]);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->getEffectName(), "BS Bokeh");
    EXPECT_FLOAT_EQ(render->getIntensity(), 2.0f);
    EXPECT_EQ(render->getFocusY(), 6);
    EXPECT_EQ(render->getImageWidth(), 64);
    EXPECT_EQ(render->getImageHeight(), 48);
}

TEST_F(KyvStateMachineDepthRenderTest, BSVariant_WhenTheChainHasNoDepthEffect_FailsPreparingUnderItsTag) {
    Kyv_state_machine_def_t def;
    // The ZSL variant logs under the tag of the ZSL depth render, not under its own class name, so
    // log searches must use that tag.
    struct Case {
        Kyv_capture_features_e feature;
        const char* tag;
    } cases[] = {{KYV_CAPTURE_DEPTH_RENDER, "KyvStateMachineBSDepthRender"},
                 {KYV_CAPTURE_ZSL_DEPTH, "KyvStateMachineZslDepthRender"}};
    for (const Case& c : cases) {
        def.feature = c.feature;
        def.algParams = {std::make_shared<Kyv_BSDepthEffectConfig_t>()};
        // The factory turns the records into a state machine but appends no adapter yet.
        // setUpAlg() therefore finds nothing in the chain and has to answer null.
        const sp<KyvStateMachineBase> sm = kyvConstructStateMachine(def, 3, mSequence.get());
        ASSERT_NE(sm, nullptr) << c.tag;
        auto* base = dynamic_cast<KyvStateMachineBaseDepthRender*>(sm.get());
        ASSERT_NE(base, nullptr) << c.tag;
        LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(base->setUpAlg(), nullptr);  // nothing built yet
        // Compares the whole log, so exactly one error line is allowed and a second message would
        // fail the test too.
        EXPECT_EQ(log.lines(), (std::vector<std::string>{std::string(c.tag) +
                                                         ": setUpAlg: algorithm configuration was not found"}));
    }
}

TEST_F(KyvStateMachineDepthRenderTest, BSVariant_WhenConstructed_SetsTheRetryLimitAgainAfterItsOwnLine) {
    ASSERT_NE(mManager.config()->getStateMachineConfig(), nullptr);
    // Has to be set before construction, where the limit is read. It goes into the ZSL section,
    // which also serves the plain depth feature.
    mManager.config()->getStateMachineConfig()->zslDepthRenderConfig.filterRetries = 2;
    struct Case {
        Kyv_capture_features_e feature;
        const char* tag;
        const char* name;
    } cases[] = {{KYV_CAPTURE_DEPTH_RENDER, "KyvStateMachineBSDepthRender", "KyvStateMachineBSDepthRender"},
                 {KYV_CAPTURE_ZSL_DEPTH, "KyvStateMachineZslDepthRender", "KyvStateMachineBSZslDepthRender"}};
    const std::string retries =
            "KyvStateMachineBaseDepthRender: setBestEffortRequestFiltersRetries: Setting number of best effort retries 2";
    for (const Case& c : cases) {
        Kyv_state_machine_def_t def;
        def.feature = c.feature;
        def.algParams = {std::make_shared<Kyv_BSDepthEffectConfig_t>()};
        // Mask and collector must both be in place before construction, because the lines examined
        // are debug output of the constructors.
        test::ScopedDebugMask detail(KYV_LOGDD_STATE_MACHINE);
        LogCollector log(ANDROID_LOG_DEBUG);
        const sp<KyvStateMachineBase> sm = kyvConstructStateMachine(def, 3, mSequence.get());
        ASSERT_NE(sm, nullptr) << c.tag;
        const std::vector<std::string> lines = log.lines();
        // The variant's own line splits the log in two: what comes before it was logged by the
        // base constructors, which C++ runs first, and what follows by the variant's own
        // constructor.
        const auto own = std::find(lines.begin(), lines.end(), std::string(c.tag) + ": " + c.name);
        // Without this line the search gives the end of the log and the two counts below would
        // mean nothing, so the test stops here.
        ASSERT_NE(own, lines.end()) << c.tag;
        // Once by the depth base's construction, once more by the variant's.
        EXPECT_EQ(std::count(lines.begin(), own, retries), 1) << c.tag;
        EXPECT_EQ(std::count(own, lines.end(), retries), 1) << c.tag;
        EXPECT_EQ(sm->getBestEffortRetries(), 2) << c.tag;
        EXPECT_TRUE(sm->isDualCamera()) << c.tag;
    }
}

TEST_F(KyvStateMachineDepthRenderTest, BSVariant_WhenCancelFlagIsSet_FailsProcessing) {
    auto record = std::make_shared<Kyv_BSDepthEffectConfig_t>();
    record->mEnable = true;
    // Set before the record is copied into the adapter, since processing looks at the adapter's
    // copy.
    record->mCancelDepth.store(true);
    auto sm = sp<TestBSZslDepthRender>::make(1, mSequence.get());
    sm->installAdapter(sp<KyvAlgBSDepthEffectConfig>::make(sm.get(), std::make_shared<Kyv_BSDepthEffectConfig_t>(*record)));
    // A cancelled record does not keep the adapter from being set up. The cancellation takes
    // effect later, in processRequestFilters(), which answers 7 and leaves no candidates.
    ASSERT_NE(sm->setUpAlg(), nullptr);
    auto filter = sp<KyvRequestFilterZslDepthRender>::make(sm.get(), mManager.config(), 0x4000);
    std::vector<std::string> ids{test::kKeyStream, kAux};
    ASSERT_EQ(filter->constructRequest(ids, true, Kyv_customAsfWnr_t{}), 0);
    filter->getRequests()[0]->frames.push_back(pair(kTouchUp + 1, mTags));
    sm->install(filter);
    EXPECT_EQ(sm->processRequestFilters(), 7);
    EXPECT_TRUE(sm->getCandidateFrames().empty());
}

TEST(KyvAlgBSDepthEffectConfigTest, FNumberFor_WhenBokehLevelVaries_PicksItsEntryOrTheLast) {
    const std::vector<float> table{2.0f, 2.8f, 4.0f};
    // The level is used as an index when it is in range: 0 gives 2.0 and 1 gives 2.8. The last
    // entry, 4.0, is taken for a negative level, for level 3 of a table with three entries, and
    // for level 1 when only 1 level exists.
    struct Case {
        int32_t level;
        int32_t levels;
        float expected;
    } cases[] = {{1, 7, 2.8f}, {-1, 7, 4.0f}, {3, 7, 4.0f}, {1, 1, 4.0f}, {0, 7, 2.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(KyvAlgBSDepthEffectConfig::fNumberFor(table, c.level, c.levels, 9.0f), c.expected) << c.level;
    }
    // An empty table has no last entry to fall back on, so the value passed as the last argument
    // is returned.
    EXPECT_FLOAT_EQ(KyvAlgBSDepthEffectConfig::fNumberFor({}, 1, 7, 9.0f), 9.0f);
}

TEST(KyvAlgDDMConfigTest, SetMetadataParams_WhenRecordHoldsCalibrationAndLens_WritesTheirTags) {
    auto record = std::make_shared<Kyv_QCDDM_t>();
    record->depthParam.otpCalibration = "Calibration OTP format version = 2\nBaseline distance = 1.5\n";
    // Only one of the lens values is set. The count of 6 shows that the other lens tags are
    // written as well, with whatever the record holds by default.
    record->depthParam.focalLengthPrimaryCamera = 4.0f;
    auto vendorData = std::make_shared<KyvVendorData>();
    EXPECT_EQ(KyvAlgDDMConfig::setMetadataParams(record, vendorData), 0);
    // Version, baseline and the four lens tags.
    EXPECT_EQ(vendorData->getItemCount(), 6u);
    EXPECT_EQ(KyvAlgDDMConfig::translateRenderEffects(Kyv_DepthParams_t::KYV_DEPTH_EFFECT_EFFECTYPE_SIZE), 14);
    test::LogCollector log(ANDROID_LOG_ERROR);
    // A value outside the known effects is logged as an error and handed back unchanged, so a
    // caller can't recognize it by the return value.
    EXPECT_EQ(KyvAlgDDMConfig::translateRenderEffects(static_cast<Kyv_DepthParams_t::Depth_EffectType_e>(15)), 15);
    EXPECT_TRUE(log.contains("KyvAlgDDMConfig: translateRenderEffects:Invalid effects 15"));
}

TEST_F(KyvStateMachineDepthRenderTest, PrepareReprocessFilters_AsksEachCameraForTheSectionsFrames) {
    KyvEngine engine(&mManager.host);  // never started: the filters only name it
    struct Case {
        const char* name;
        bool useReprocess;
        bool withEngine;
        size_t filters;
        const char* line;  // the error line, or null
    } cases[] = {
            {"not reprocessing", false, true, 0, nullptr},
            {"reprocessing", true, true, 2, nullptr},
            // Without an engine no request could be built: no filter that waits for nothing.
            {"no engine", true, false, 0, "prepareReprocessFilters missing engine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are written before the state machine is made. The 3 frames required here
        // come back as numFrame in each camera's request.
        mManager.config()->getStateMachineConfig()->zslDepthRenderConfig.useReprocess = c.useReprocess;
        mManager.config()->getStateMachineConfig()->zslDepthRenderConfig.framesRequired = 3;
        // No frames are needed, since this test looks only at the filters that are set up and
        // never processes any.
        const auto sm = zslWith({});
        // Lent after construction, so the engine is looked up when the filters are prepared. It is
        // taken back right after the call and before any check that could leave the test.
        mManager.engine = c.withEngine ? &engine : nullptr;
        // Limited to the state machine's tag, so the comparison of all messages at the end of the
        // case is not upset by errors from other classes.
        LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineZslDepthRender");
        sm->prepareReprocessFilters();
        mManager.engine = nullptr;
        const auto filters = sm->getReprocessFilters();
        ASSERT_EQ(filters.size(), c.filters);
        std::vector<std::string> cameras;
        for (const auto& filter : filters) {
            // One filter per camera with exactly one request, so collecting the camera ids over
            // the filters covers both cameras without duplicates.
            ASSERT_EQ(filter->getRequests().size(), 1u);
            const auto& request = filter->getRequests().front();
            ASSERT_NE(request, nullptr);
            cameras.push_back(request->cameraId);
            EXPECT_EQ(request->filterType, 4);
            EXPECT_EQ(request->numFrame, 3);
            // Edge and noise-reduction modes are both to be checked on the frames, and each is
            // expected to have the value 2.
            EXPECT_TRUE(request->checkEdge && request->checkNr);
            EXPECT_EQ(request->edge, 2);
            EXPECT_EQ(request->nr, 2);
        }
        if (c.filters > 0) {
            // Sorting makes the comparison independent of the order in which the cameras were
            // visited.
            std::sort(cameras.begin(), cameras.end());  // in the configuration's order
            EXPECT_EQ(cameras, (std::vector<std::string>{test::kKeyStream, kAux}));
        }
        EXPECT_EQ(log.messages(), c.line != nullptr ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kyv
