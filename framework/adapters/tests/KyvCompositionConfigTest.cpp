// Tests of the composition adapter: leveler bounds and the shared switch, routing of composed, failed, passed-through and cancelled runs.
#include "KyvCompositionConfig.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAdapterTestSupport.h"
#include "KyvAlgDebugIndex.h"
#include "KyvAlgBlurFilterConfig.h"
#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvDebugGlobals.h"
#include "KyvEngineTestSupport.h"
#include "KyvFrameData.h"
#include "KyvLogCollector.h"
#include "KyvTestFrames.h"
#include "KyvVendorData.h"
#include "android/log.h"

namespace kyv {
namespace {

// Not const, because prepare() itself clears levelerEnable when it refuses an angle. The bounds of
// 1 and 30 degrees are the ones the roll values in the tests below are chosen around.
std::shared_ptr<Kyv_Composition_config_t> compositionRecord(bool leveler = true) {
    auto record = std::make_shared<Kyv_Composition_config_t>();
    record->enable = true;
    record->ruleOfThirdsEnable = true;
    record->levelerEnable = leveler;
    record->minInputFrames = 1;
    record->outputFrames = 1;
    record->levelerLowerAngleBound = 1.0f;
    record->levelerUpperAngleBound = 30.0f;
    return record;
}

// A checkerboard of 8 pixel squares with luma 40 and 200 and neutral chroma: a turned or shifted
// picture differs from it in many bytes, which a flat frame would hide. The stride equals the
// width, so its luma plane is exactly 320 * 240 bytes.
sp<KyvPixelFrameData> compositionChart() {
    return test::makeNv12Frame(320, 240, 320, [](int32_t x, int32_t y, bool chroma) {
        return static_cast<uint8_t>(chroma ? 128 : (((x / 8 + y / 8) % 2) != 0 ? 200 : 40));
    });
}

// Gives the adapter one input frame, its record (device roll in degrees,
// picture upright) and one output frame; the capture orientation is 0.
sp<KyvPixelFrameData> load(const sp<KyvCompositionConfig>& adapter, float roll, const sp<KyvPixelFrameData>& input) {
    // The roll travels in the frame record and not in the image, so the adapter can work out a
    // leveler angle only if the record is added along with the input.
    auto record = sp<KyvFrameData_t>::make("0");
    Kyv_orientation_t orientation;
    orientation.roll = roll;
    record->setOrientation(orientation);
    adapter->setOrientation(0);
    adapter->addInputFrameData(record);
    adapter->addInputFrame(input);
    // The output has the input's size, so the picture fits whether it is composed or passed on
    // unchanged.
    auto output = test::makeFlatFrame(0, 320, 240);
    adapter->addOutputFrame(output);
    return output;
}

// The bounds are compared with the angle's magnitude and are themselves outside: -12.5 is kept
// with its sign, while 1.0 and 30.0 are refused. A refused angle becomes 0 and clears the switch
// in the record, yet prepare() still succeeds.
TEST(KyvCompositionConfigTest, Prepare_WhenTheLevelerAngleIsOutsideItsBounds_SwitchesTheLevelerOff) {
    struct Case {
        float roll;
        float angle;
        bool levelerAfter;
    };
    const Case cases[] = {
            {-12.5f, -12.5f, true}, {12.5f, 12.5f, true}, {0.8f, 0.0f, false}, {1.0f, 0.0f, false},
            {30.0f, 0.0f, false},   {-30.0f, 0.0f, false},
            {50.0f, 0.0f, false},  // no angle computable past 45 degrees
    };
    for (const auto& c : cases) {
        // A new record for each case: a refused angle leaves the switch off, which would make
        // every later case fail to level.
        const auto record = compositionRecord();
        auto adapter = sp<KyvCompositionConfig>::make(nullptr, record);
        load(adapter, c.roll, compositionChart());
        ASSERT_EQ(adapter->prepare(), KYV_OK) << "roll " << c.roll;
        EXPECT_FLOAT_EQ(adapter->getInParams()->rotationAngle, c.angle) << "roll " << c.roll;
        EXPECT_EQ(record->levelerEnable.load(), c.levelerAfter) << "roll " << c.roll;
    }
}

// Adapters built directly share the record they are given. The first roll of 0.5 lies below the
// lower bound of 1 and switches the leveler off, so the second adapter gets angle 0 for a roll of
// -12.5 that would otherwise be levelled.
TEST(KyvCompositionConfigTest, Prepare_AfterOneRefusedAngle_LevelsNoLaterCaptureOverTheSameRecord) {
    const auto record = compositionRecord();
    auto refused = sp<KyvCompositionConfig>::make(nullptr, record);
    load(refused, 0.5f, compositionChart());
    ASSERT_EQ(refused->prepare(), KYV_OK);
    auto next = sp<KyvCompositionConfig>::make(nullptr, record);
    load(next, -12.5f, compositionChart());
    ASSERT_EQ(next->prepare(), KYV_OK);
    EXPECT_FLOAT_EQ(next->getInParams()->rotationAngle, 0.0f);
}

// Tells the runs apart by three things: the status, the slot left on the first output, and whether
// its luma equals the input's. Only a composed picture gets slot 6; the others stay at -1.
TEST(KyvCompositionConfigTest, Process_WhenComposedFailedPassedThroughOrCancelled_RoutesTheOutputs) {
    struct Case {
        const char* name;
        float roll;
        bool leveler;
        bool passThrough;
        bool cancel;
        bool smallSecondOutput;  // the input does not fit it
        int32_t result;
        int32_t slot;
        bool outputIsInput;
    };
    // With a second output that is too small the run fails, yet the first output already holds the
    // input: the copy goes to the outputs that can take it, and the status reports that not all
    // could.
    const Case cases[] = {
            {"composed", -12.5f, true, false, false, false, KYV_OK, 6, false},
            // Nothing to compose is no failure: the picture goes on, with or without the owner's pass-through.
            {"nothing to compose", 0.0f, false, false, false, false, KYV_OK, -1, true},
            {"nothing to compose, passed through", 0.0f, false, true, false, false, KYV_OK, -1, true},
            {"nothing to compose, not every output takes the input", 0.0f, false, false, false, true,
             KYV_INVALID_OPERATION, -1, true},
            {"failed, not every output takes the input", 0.0f, false, true, false, true, KYV_INVALID_OPERATION, -1,
             true},
            // The plug-in returns before writing its result: no composed picture, no pass-through.
            {"cancelled", -12.5f, true, true, true, false, KYV_CANCELED, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto adapter = sp<KyvCompositionConfig>::make(nullptr, compositionRecord(c.leveler));
        adapter->setPassThruAllowed(c.passThrough);
        const auto input = compositionChart();
        const auto output = load(adapter, c.roll, input);
        // 16 by 8 cannot hold the 320 by 240 input. It is added after the full-size output, which
        // stays the one compared below.
        if (c.smallSecondOutput) adapter->addOutputFrame(test::makeFlatFrame(0, 16, 8));
        ASSERT_EQ(adapter->init(), KYV_OK);
        ASSERT_EQ(adapter->prepare(), KYV_OK);
        // Cancelled between prepare() and process(), so the angle is ready but the plug-in stops
        // before it writes a picture.
        if (c.cancel) adapter->cancelAsync(false);
        EXPECT_EQ(adapter->process(), c.result);
        EXPECT_EQ(output->getOutputSlot(), c.slot);
        // Compares the luma plane only.
        const bool same =
                std::memcmp(output->getLumaBuffer()->getData(), input->getLumaBuffer()->getData(), 320 * 240) == 0;
        EXPECT_EQ(same, c.outputIsInput);
    }
}

// The plug-in's refusals (no face, a face off the centre, a face too large)
// keep the picture in every chain: it is passed on with one info line and
// nothing logged as a warning or an error.
TEST(KyvCompositionConfigTest, Process_WhenThePlugInRefusesToRecompose_PassesThePictureOnWithOneInfoLine) {
    // A face of the box (left, top, right, bottom), eyes on its upper part, the mouth below them.
    auto face = [](int32_t l, int32_t t, int32_t r, int32_t b) {
        camera_face_t f;
        f.rect[0] = l;
        f.rect[1] = t;
        f.rect[2] = r;
        f.rect[3] = b;
        f.score = 90;
        f.id = 1;
        // The eyes sit a quarter of the width in from each side, the subject's left eye on the
        // picture's right. For the box 10, 10, 50, 50 that gives eyes at x 40 and 20, y 26, and
        // the mouth at 30, 40.
        f.left_eye[0] = r - (r - l) / 4;
        f.right_eye[0] = l + (r - l) / 4;
        f.left_eye[1] = f.right_eye[1] = t + 2 * (b - t) / 5;
        f.mouth[0] = (l + r) / 2;
        f.mouth[1] = t + 3 * (b - t) / 4;
        return f;
    };
    struct Case {
        const char* name;
        std::vector<camera_face_t> faces;
        const char* reason;  // the rule's own debug line
    };
    // Each face breaks one rule only. The large one is 200 by 200 but centred at 160, 120, the
    // middle of the chart, so its size alone can be the reason; the small one is centred at 30,
    // 30.
    const Case cases[] = {
            {"no face", {}, "No Good Roi found"},
            {"face off the centre", {face(10, 10, 50, 50)}, "Roi not centered"},
            {"face too large", {face(60, 20, 260, 220)}, "Roi is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leveler off and roll 0, so the faces alone decide whether there is anything to compose.
        auto adapter = sp<KyvCompositionConfig>::make(nullptr, compositionRecord(false));
        const auto input = compositionChart();
        const auto output = load(adapter, 0.0f, input);
        ASSERT_EQ(adapter->prepare(), KYV_OK);
        // Set after prepare(), which fills this list itself from the input's capture result.
        adapter->getInParams()->mFaces = c.faces;
        // Takes in every tag and priority, because the check below also has to notice warnings
        // from other parts.
        test::LogCollector log;
        gKyvAlgorithmDebugFlags[KYV_LOGAD_FRAMING] = 1;  // the rule's reasons
        EXPECT_EQ(adapter->process(), KYV_OK);
        // The flag is global to the process, so it is cleared again for the tests that follow. The
        // check in between does not leave the test on failure, so this line is still reached.
        gKyvAlgorithmDebugFlags[KYV_LOGAD_FRAMING] = 0;
        EXPECT_EQ(std::memcmp(output->getLumaBuffer()->getData(), input->getLumaBuffer()->getData(), 320 * 240), 0);
        EXPECT_EQ(output->getOutputSlot(), -1);
        EXPECT_EQ(log.countContaining(c.reason), 1u);
        // The plug-in reports the rule's refusal as a failed process, by design.
        EXPECT_EQ(log.count("KyvComposition: process: process failed"), 1u);
        size_t info = 0;
        for (const auto& entry : log.entries()) {
            // Leaves out the one line already counted above, so that its priority does not fail
            // the check on warnings.
            if (entry.tag == "KyvComposition" && entry.message == "process: process failed") continue;
            EXPECT_LT(entry.priority, ANDROID_LOG_WARN) << entry.tag << ": " << entry.message;
            if (entry.priority == ANDROID_LOG_INFO) ++info;
        }
        // Together with the next check this shows that the single info line is the adapter's own
        // message.
        EXPECT_EQ(info, 1u);
        EXPECT_EQ(log.count("KyvCompositionConfig: process: nothing to recompose in this picture, passed on as it is"),
                  1u);
    }
}

// The result object outlives a run. Were it not reset, the cancelled second run would still find
// status 0 from the first and take an old result for a composed picture.
TEST(KyvCompositionConfigTest, Process_WhenRunAgainAfterAComposedRun_DoesNotReadTheOldResult) {
    auto adapter = sp<KyvCompositionConfig>::make(nullptr, compositionRecord());
    load(adapter, -12.5f, compositionChart());
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    ASSERT_EQ(adapter->process(), KYV_OK);
    ASSERT_EQ(adapter->getOutParams()->status, 0);
    // Cancelling after the first run has finished acts on the next one, which is started without
    // another prepare().
    adapter->cancelAsync(false);
    EXPECT_EQ(adapter->process(), KYV_CANCELED);
    // 2 replaces the 0 checked above, so the result was set anew for this run.
    EXPECT_EQ(adapter->getOutParams()->status, 2);
}

// A null configuration does not stop construction, the name and version queries or init().
// prepare() and process() each refuse by themselves with one error line, so calling process()
// after a failed prepare() is also covered.
TEST(KyvCompositionConfigTest, Construct_WhenNoConfiguration_RefusesToRun) {
    auto adapter = sp<KyvCompositionConfig>::make(nullptr, nullptr);
    EXPECT_TRUE(adapter->isKeyReprocessOutput());
    EXPECT_EQ(adapter->getName(), "QuorinCompositionConfig");
    EXPECT_EQ(adapter->getVersion(), "01.00.000");
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvCompositionConfig");
    EXPECT_EQ(adapter->init(), KYV_OK);
    EXPECT_EQ(adapter->prepare(), KYV_FAILED);
    EXPECT_EQ(adapter->process(), KYV_FAILED);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"prepare : Composition algorithm nullptr",
                                                         "process : Composition algorithm nullptr"}));
}

// An image is added without its record, so there would be no roll to level by. The message gives
// records against inputs, here 0 of 1.
TEST(KyvCompositionConfigTest, Prepare_WhenFewerFrameRecordsThanInputs_Returns5) {
    auto adapter = sp<KyvCompositionConfig>::make(nullptr, compositionRecord());
    adapter->addInputFrame(compositionChart());
    adapter->addOutputFrame(test::makeFlatFrame(0, 320, 240));
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvCompositionConfig");
    EXPECT_EQ(adapter->prepare(), KYV_INCOMPATIBLE_LIBRARY);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                      "prepare: insufficient input frames data (0/1) for algorithm: "
                                      "QuorinCompositionConfig"}));
}

// One thread keeps reading the switch while prepare() clears it in the other, as captures that
// share a record may do. The field is atomic, so reading and writing it at once is no data race.
TEST(KyvCompositionConfigTest, Prepare_WhenAnotherCaptureReadsTheLevelerSwitch_SharesItSafely) {
    const auto record = compositionRecord();
    std::atomic<bool> done{false};
    // Adding up the reads gives their values a use; the sum itself is not checked.
    std::thread reader([&] {
        int reads = 0;
        while (!done.load()) reads += record->levelerEnable.load() ? 1 : 0;
        (void)reads;
    });
    for (int i = 0; i < 20; ++i) {
        // Switched on again for each round, as the 0.5 degree roll below the lower bound clears it
        // every time.
        record->levelerEnable = true;
        auto adapter = sp<KyvCompositionConfig>::make(nullptr, record);
        load(adapter, 0.5f, test::makeFlatFrame(0, 320, 240));
        // EXPECT and not ASSERT inside the loop: returning early would destroy a thread that is
        // still joinable, which ends the program.
        EXPECT_EQ(adapter->prepare(), KYV_OK);
        // Certain in spite of the other thread, because that one only reads.
        EXPECT_FALSE(record->levelerEnable.load());
    }
    // Has to come before the join, as the reader loops until it sees the flag.
    done = true;
    reader.join();
}

// Adds a started-up engine, so that adapters come from the capture factory and not straight from
// the constructor as in the tests above.
class KyvCompositionConfigChainTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override { ASSERT_EQ(init(), 0); }
};

// The factory gives its adapter a copy of the record. A refused angle therefore ends leveling for
// this capture alone, where directly built adapters would pass the cleared switch on to later
// ones.
TEST_F(KyvCompositionConfigChainTest, Prepare_WhenBuiltByTheCaptureFactory_SwitchesOffOnlyItsOwnCopy) {
    const auto record = compositionRecord();
    test::ChainCapture capture(mEngine.get(), {record});
    ASSERT_EQ(capture.stateMachine->prepareStateMachine(), KYV_OK);
    const auto adapter = capture.adapter<KyvCompositionConfig>(KYV_ALGO_COMPOSITION);
    ASSERT_NE(adapter, nullptr);
    // Compares addresses: the adapter's parameters must be another object than the configured
    // record.
    EXPECT_NE(adapter->getAlgParams(), record);
    load(adapter, 0.5f, compositionChart());
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    EXPECT_FALSE(adapter->getAlgParams()->levelerEnable.load());
    EXPECT_TRUE(record->levelerEnable.load());
}

// Runs two adapters in one chain. At -12.5 degrees the picture is levelled; 0.5 is below the lower
// bound, so there is nothing to compose and the blurred picture goes on unchanged.
TEST_F(KyvCompositionConfigChainTest, ProcessAlgorithms_WhenBlurThenComposition_ComposesOrPassesTheBlurredPictureOn) {
    struct Case {
        const char* name;
        float roll;
        bool passThrough;
        int32_t slot;
        bool outputIsBlurred;  // the blur's output passed on unchanged
    };
    const Case cases[] = {
            {"levelled", -12.5f, false, 6, false},
            {"nothing to compose, passed through", 0.5f, true, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto blur = std::make_shared<Kyv_blurFilter_config_t>();
        blur->enable = true;
        blur->strength = 2;
        test::ChainCapture capture(mEngine.get(), {blur, compositionRecord()});
        // Builds the chain's adapters, so it has to run before they are looked up by algorithm id.
        ASSERT_EQ(capture.stateMachine->prepareStateMachine(), KYV_OK);
        const auto first = capture.adapter<KyvAlgBlurFilterConfig>(KYV_ALGO_BLUR);
        const auto last = capture.adapter<KyvCompositionConfig>(KYV_ALGO_COMPOSITION);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(last, nullptr);
        last->setPassThruAllowed(c.passThrough);
        // Wired as the state machine wires a chain: the blur's output is the composition's input.
        auto record = sp<KyvFrameData_t>::make("0");
        Kyv_orientation_t orientation;
        orientation.roll = c.roll;
        record->setOrientation(orientation);
        // Only the first adapter is given the record. Composition refuses to prepare without one,
        // so the record with its roll has to reach it while the chain runs.
        first->addInputFrameData(record);
        first->addInputFrame(compositionChart());
        const auto blurred = test::makeFlatFrame(0, 320, 240);
        first->addOutputFrame(blurred);
        last->setOrientation(0);
        // The same object is the blur's output and the composition's input, so the second step
        // sees what the first wrote without a copy.
        last->addInputFrame(blurred);
        const auto output = test::makeFlatFrame(0, 320, 240);
        last->addOutputFrame(output);

        // Neither adapter is prepared by hand here; the state machine takes them through their
        // steps in order.
        EXPECT_EQ(capture.stateMachine->processAlgorithms(0), KYV_OK);
        EXPECT_EQ(output->getOutputSlot(), c.slot);
        // Compared with the blurred picture and not with the chart, since passing on means passing
        // on what the step before produced.
        const bool same =
                std::memcmp(output->getLumaBuffer()->getData(), blurred->getLumaBuffer()->getData(), 320 * 240) == 0;
        EXPECT_EQ(same, c.outputIsBlurred);
        // The APP6 data must be there in both cases, also when nothing was composed.
        EXPECT_GT(capture.stateMachine->getVendorData()->getBlobSize(KyvVendorData::KYV_VENDOR_DATA_APP6), 0u);
    }
}

// The face tests need an engine and a capture behind the adapter; with a null owner, as in the
// first tests, no face utilities could be reached.
class KyvCompositionConfigFacesTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override { ASSERT_EQ(init(), 0); }
};

// The plug-in gets the faces of the input frame's capture result from the
// engine's face utilities: as they are with the leveler off, turned about
// the frame's centre by the leveler angle (rectangles keep their size),
// with eyes and mouth placed in the rectangle when the camera gave no
// landmarks.
TEST_F(KyvCompositionConfigFacesTest, Prepare_WhenTheInputsResultHoldsFaces_GivesThemToThePlugInTurnedByTheLeveler) {
    struct Case {
        const char* name;
        bool leveler;
        bool landmarks;
    };
    const Case cases[] = {{"leveler off", false, true}, {"levelled", true, true}, {"no landmarks", false, false}};
    constexpr int32_t kCx = 160, kCy = 120;  // the chart's centre
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestCapture capture(mEngine.get());
        auto adapter = sp<KyvCompositionConfig>::make(capture.stateMachine.get(), compositionRecord(c.leveler));
        const sp<KyvPixelFrameData> input = compositionChart();
        // Has to match the id under which the capture result is stored below, as the faces are
        // looked up by the input frame's camera.
        input->setCameraId("0");
        load(adapter, -12.5f, input);
        // One face 80 pixels right of the centre, 40 wide.
        auto result = std::make_shared<KyvCameraMetadata>();
        // 2 is the full mode and 1 the simple one. The landmarks are written either way, so the
        // simple mode also shows that they are left unused there.
        result->update<uint8_t>(ANDROID_STATISTICS_FACE_DETECT_MODE, {static_cast<uint8_t>(c.landmarks ? 2 : 1)});
        // The face's centre is 240, 120: 80 to the right of the chart's centre and level with it,
        // so before any turn dx is 80 and dy 0.
        result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, {220, 100, 260, 140});
        result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {90});
        result->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, {3});
        result->update<int32_t>(ANDROID_STATISTICS_FACE_LANDMARKS, {250, 110, 230, 110, 240, 130});
        // Added to the record after load() but ahead of prepare(), which reads it.
        adapter->getInputFramesData().front()->mCaptureResults.set("0", result);

        ASSERT_EQ(adapter->prepare(), KYV_OK);
        const std::vector<camera_face_t>& faces = adapter->getInParams()->mFaces;
        ASSERT_EQ(faces.size(), 1u);
        const camera_face_t& f = faces[0];
        EXPECT_EQ(f.id, 3);
        // Only the centre turns; the sides stay 40 long and parallel to the picture's edges.
        EXPECT_EQ(f.rect[2] - f.rect[0], 40);
        EXPECT_EQ(f.rect[3] - f.rect[1], 40);
        const double angle = adapter->getInParams()->rotationAngle * M_PI / 180.0;
        const int32_t dx = (f.rect[0] + f.rect[2]) / 2 - kCx, dy = (f.rect[1] + f.rect[3]) / 2 - kCy;
        // A turn about the centre keeps the distance of 80. The tolerance of one pixel covers
        // rounding to whole coordinates.
        EXPECT_NEAR(std::hypot(dx, dy), 80.0, 1.0);
        // For 12.5 degrees the centre moves by 80 * sin(12.5) = about 17 pixels, and with the
        // leveler off by 0. Only the amount is checked, not the direction.
        EXPECT_NEAR(std::abs(dy), 80.0 * std::fabs(std::sin(angle)), 1.0);
        if (c.leveler) {
            // Guards against an angle of 0, with which the check above would also pass.
            EXPECT_NE(dy, 0);
        }
        const std::vector<int32_t> eyeAndMouth{f.left_eye[0], f.left_eye[1], f.mouth[0], f.mouth[1]};
        if (c.leveler) {
            // The mouth turns with the face.
            EXPECT_NEAR(std::hypot(f.mouth[0] - kCx, f.mouth[1] - kCy), std::hypot(240 - kCx, 130 - kCy), 1.0);
            // The distance check above would also accept a mouth left in place, so the points must
            // differ from the camera's own.
            EXPECT_NE(eyeAndMouth, (std::vector<int32_t>{250, 110, 240, 130}));
        } else if (c.landmarks) {
            EXPECT_EQ(eyeAndMouth, (std::vector<int32_t>{250, 110, 240, 130}));
        } else {
            // Upright: the subject's left eye on the picture's right, a third down.
            EXPECT_EQ(eyeAndMouth, (std::vector<int32_t>{250, 113, 240, 130}));
        }
    }
}

}  // namespace
}  // namespace kyv
