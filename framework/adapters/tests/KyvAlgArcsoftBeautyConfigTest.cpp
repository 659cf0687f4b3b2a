// Tests of the ArcSoft beauty adapter: identity and wrapper per owner, prepare's refusals and the pass-through copy.
#include "KyvAlgArcsoftBeautyConfig.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAdapterTestSupport.h"
#include "KyvBGAnalysisThread.h"
#include "KyvBeautyTestSupport.h"
#include "KyvDebugGlobals.h"
#include "KyvEngineTestSupport.h"
#include "KyvFrameHist.h"
#include "KyvLogCollector.h"
#include "KyvTestFrames.h"
#include "KyvTestPortrait.h"

namespace kyv {
namespace {

// Row stride of the portrait frames. The detail measure in the last test walks the luma plane with
// the same value, so both must change together or it would read shifted rows.
constexpr int32_t kArcStride = 272;

// Builds an enabled record for one mode: 0 is off, 1 is on and 2 is Auto in the rows below. active
// follows the mode, so a mode 0 record is enabled but inactive, the case in which the plug-in
// refuses to process.
std::shared_ptr<Kyv_BeautyShotConfig_Vndr3_t> arcRecord(Kyv_algorithms_e id, int32_t mode, int32_t level = 7) {
    auto record = std::make_shared<Kyv_BeautyShotConfig_Vndr3_t>(id);
    record->enable = true;
    record->beautyParams.mode = mode;
    record->beautyParams.level = level;
    record->beautyParams.active = mode != 0;
    return record;
}

// Each call makes a new frame with the same picture, so input and output start out equal. Tests
// that look for copying clear the output first.
sp<KyvPixelFrameData> arcPortrait() {
    return test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV21, kArcStride);
}

class KyvAlgArcsoftBeautyConfigTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    // The engine has to be initialised before it is started, and ASSERT ends the setup at the
    // first failure so that no test runs on a half-started engine.
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        mEngine->getBGAnalysisThread()->waitForIdle();  // the analysis has built its result store
    }
    // Base classes are built before members, so mEngine already exists when its raw pointer is
    // taken here. The owner keeps that pointer for its lifetime and would not follow a replaced
    // engine.
    test::TestAlgOwner mOwner{mEngine.get()};
};

TEST_F(KyvAlgArcsoftBeautyConfigTest, Construct_WhenOwnerReachesAnEngine_BuildsTheWrapperForTheRecordsId) {
    // Declared before the rows, so it is destroyed after them: the capture adapter is given a raw
    // pointer to this state machine.
    test::TestCapture capture(mEngine.get());
    struct Row {
        const char* name;
        sp<KyvAlgArcsoftBeautyConfig> adapter;
        Kyv_algorithms_e id;
        bool wrapper;
    };
    // The null owner is cast to the state machine type, because a bare nullptr would not say which
    // kind of owner is meant.
    const Row rows[] = {
            {"capture", sp<KyvAlgArcsoftBeautyConfig>::make(capture.stateMachine.get(),
                                                            arcRecord(KYV_ALGO_BEAUTY_ARCSOFT, 1)),
             KYV_ALGO_BEAUTY_ARCSOFT, true},
            {"preview", sp<KyvAlgArcsoftBeautyConfig>::make(&mOwner, arcRecord(KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW, 1)),
             KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW, true},
            {"no engine", sp<KyvAlgArcsoftBeautyConfig>::make(static_cast<KyvStateMachineBase*>(nullptr),
                                                              arcRecord(KYV_ALGO_BEAUTY_ARCSOFT, 1)),
             KYV_ALGO_BEAUTY_ARCSOFT, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.adapter->getName(), "ArcsoftBeautyConfig") << row.name;
        EXPECT_EQ(row.adapter->getVersion(), "00.00.000") << row.name;
        EXPECT_EQ(row.adapter->getAlgorithmId(), row.id) << row.name;
        // The wrapper depends on whether the owner leads to an engine, not on the kind of owner:
        // state machine and preview owner both get one.
        EXPECT_EQ(row.adapter->getAlgWrapper() != nullptr, row.wrapper) << row.name;
        ASSERT_NE(row.adapter->getInParams(), nullptr) << row.name;
        // Compares addresses, not contents: the input parameters must share the adapter's own
        // record, so that both see the same settings.
        EXPECT_EQ(row.adapter->getInParams()->mConfig.get(), row.adapter->getAlgParams().get()) << row.name;
    }
    // Without a wrapper the adapter does nothing and succeeds.
    EXPECT_EQ(rows[2].adapter->prepare(), KYV_OK);
    // The index relies on "no engine" being the third row, so new rows belong after it.
    EXPECT_EQ(rows[2].adapter->process(), KYV_OK);
    EXPECT_FALSE(rows[2].adapter->isActiveFrameProcessing());
}

// With debug flag 10 the construction names its steps: initConfig and,
// with a record, initWrapper inside it; without the flag it writes nothing.
TEST_F(KyvAlgArcsoftBeautyConfigTest, Construct_WithDebugFlag10_NamesItsSteps) {
    struct Row {
        const char* name;
        int32_t flag;
        bool record;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
            {"flag, record", 1, true,
             {"KyvAlgArcsoftBeautyConfig: initConfig: E", "KyvAlgArcsoftBeautyConfig: initWrapper: E",
              "KyvAlgArcsoftBeautyConfig: initWrapper: X", "KyvAlgArcsoftBeautyConfig: initConfig: X"}},
            {"flag, no record", 1, false,
             {"KyvAlgArcsoftBeautyConfig: initConfig: E", "KyvAlgArcsoftBeautyConfig: initConfig: X"}},
            {"no flag", 0, true, {}},
    };
    for (const Row& row : rows) {
        // Sets the global flag for one row and resets it when the iteration ends, also when an
        // assertion leaves early. It has to be in place before the adapter is made, since the
        // lines come from the constructor.
        struct DebugFlag {
            explicit DebugFlag(int32_t value) { gKyvAlgorithmDebugFlags[10] = value; }
            ~DebugFlag() { gKyvAlgorithmDebugFlags[10] = 0; }
        } debugFlag(row.flag);
        test::LogCollector log(3, "KyvAlgArcsoftBeautyConfig");
        auto adapter = sp<KyvAlgArcsoftBeautyConfig>::make(
                &mOwner, row.record ? arcRecord(KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW, 1) : nullptr);
        // Compares the whole list, so order and nesting count and any extra line fails. An adapter
        // with no record must skip initWrapper but still close initConfig.
        EXPECT_EQ(log.lines(), row.lines) << row.name;
    }
}

// The plug-in refuses to prepare (beauty off, no faces): the output holds the
// unretouched input and the chain goes on. Only Auto mode asks for the age
// and gender result; before the background analysis's first estimate it is
// the store's empty object, handed over as it is.
TEST_F(KyvAlgArcsoftBeautyConfigTest, Prepare_WhenThePlugInRefuses_PassesTheInputThroughAndSucceeds) {
    struct Row {
        const char* name;
        int32_t mode;
        bool ageGenderTaken;
        // Preparing succeeds in all three rows, but processing does not: mode 0 makes the record
        // inactive and gives KYV_INCOMPATIBLE_LIBRARY, while modes 1 and 2 give KYV_OK.
        int32_t processed;  // an inactive record is refused again
    };
    const Row rows[] = {{"off", 0, false, KYV_INCOMPATIBLE_LIBRARY},
                        {"on, no faces", 1, false, KYV_OK},
                        {"auto, no estimate yet", 2, true, KYV_OK}};
    // With the adapter's debug flag on, preparing and processing still write
    // no entry or exit lines of their own.
    struct DebugFlag {
        DebugFlag() { gKyvAlgorithmDebugFlags[10] = 1; }
        ~DebugFlag() { gKyvAlgorithmDebugFlags[10] = 0; }
    } debugFlag;
    for (const Row& row : rows) {
        auto adapter = sp<KyvAlgArcsoftBeautyConfig>::make(&mOwner, arcRecord(KYV_ALGO_BEAUTY_ARCSOFT, row.mode));
        const sp<KyvPixelFrameData> input = arcPortrait();
        const sp<KyvPixelFrameData> output = arcPortrait();
        ASSERT_NE(output, nullptr);
        // Clearing the output makes the check meaningful. Both frames hold the same portrait, so
        // without this the comparison after prepare would pass even if nothing had been copied.
        output->getLumaBuffer()->fillBuffer(0);
        adapter->addInputFrame(input);
        adapter->addOutputFrame(output);
        test::LogCollector log;
        ASSERT_EQ(adapter->init(), KYV_OK) << row.name;
        EXPECT_EQ(adapter->prepare(), KYV_OK) << row.name;
        EXPECT_EQ(test::lumaBytes(output), test::lumaBytes(input)) << row.name;
        // An empty age and gender result is a normal state before the first estimate, so it must
        // not be logged as missing.
        EXPECT_EQ(log.countContaining("getAgeGenderResult: missing age/gender alg result"), 0u) << row.name;
        const std::shared_ptr<Kyv_AgeGenderResults_t> taken = adapter->getInParams()->mAgeGenderResult;
        // Modes 0 and 1 must leave the pointer null. In Auto mode it is set, and its count of 0
        // shows that no estimate has been made yet.
        EXPECT_EQ(taken != nullptr, row.ageGenderTaken) << row.name;
        if (taken != nullptr) {
            EXPECT_EQ(taken->ageGender.count, 0) << row.name;
        }
        EXPECT_EQ(adapter->process(), row.processed) << row.name;  // the plug-in leaves the output alone
        // The second comparison shows that processing did not change the copy made by prepare,
        // whether it was refused or succeeded.
        EXPECT_EQ(test::lumaBytes(output), test::lumaBytes(input)) << row.name;
        EXPECT_EQ(log.countContaining("KyvAlgArcsoftBeautyConfig: prepare: "), 0u) << row.name;
        EXPECT_EQ(log.countContaining("KyvAlgArcsoftBeautyConfig: process: "), 0u) << row.name;
    }
}

// Each row stops prepare at a different point: no output frame, an output whose size does not
// match, and a cancel made beforehand. None may touch the output, and the first two must each log
// their own line once.
TEST_F(KyvAlgArcsoftBeautyConfigTest, Prepare_WhenFramesAreMissingOrCancelled_AnswersWithoutCopying) {
    struct Row {
        const char* name;
        bool output;
        bool outputMatches;
        bool cancel;
        int32_t status;
        const char* line;
    };
    const Row rows[] = {
            {"no output frame", false, false, false, KYV_FAILED, "prepare: insufficient frames available"},
            {"output of another size", true, false, false, KYV_FAILED, "prepare No frames available"},
            {"cancelled", true, true, true, KYV_CANCELED, nullptr},
    };
    for (const Row& row : rows) {
        auto adapter = sp<KyvAlgArcsoftBeautyConfig>::make(&mOwner, arcRecord(KYV_ALGO_BEAUTY_ARCSOFT, 1));
        adapter->addInputFrame(arcPortrait());
        sp<KyvPixelFrameData> output;
        if (row.output) {
            // The 64 by 48 frame differs in size from the portrait, so a plain copy is impossible
            // and prepare has to refuse it.
            output = row.outputMatches ? arcPortrait() : test::makeFlatFrame(0, 64, 48);
            output->getLumaBuffer()->fillBuffer(0);
            adapter->addOutputFrame(output);
        }
        // The cancel comes before prepare and must still be in force when prepare runs, which then
        // answers KYV_CANCELED although both frames fit.
        if (row.cancel) adapter->cancelAsync(false);
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgArcsoftBeautyConfig");
        EXPECT_EQ(adapter->prepare(), row.status) << row.name;
        if (row.line != nullptr) {
            EXPECT_EQ(log.countContaining(row.line), 1u) << row.name;
        }
        if (output != nullptr) {
            // The output was filled with 0 above, so any other byte would mean that prepare copied
            // something before it gave up.
            EXPECT_EQ(test::lumaBytes(output), std::vector<uint8_t>(test::lumaBytes(output).size(), 0)) << row.name;
        }
    }
}

using KyvAlgArcsoftBeautyFacesTest = test::PortraitSensorFixture;

// The faces of the input's capture result reach the plug-in in the frame's
// pixels and it retouches the face; a result without a crop region gives it
// no face to work on, and the picture passes unretouched.
TEST_F(KyvAlgArcsoftBeautyFacesTest, Prepare_WhenTheInputsResultHoldsAFace_HandsItToThePlugInWhichRetouchesIt) {
    const Kyv_Rect_t face = test::portraitFaceRect();
    // Guards the setup: an empty face rectangle would leave no area to measure below.
    ASSERT_GT(face.width, 0);
    struct Row {
        const char* name;
        bool crop;
        bool retouched;
    };
    const Row rows[] = {{"with a crop region", true, true}, {"without a crop region", false, false}};
    // One capture serves both rows and outlives their adapters, which point to its state machine.
    test::TestCapture capture(mEngine.get());
    int64_t timestamp = 1000000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets its own time, 2000000 and then 3000000. With a shared one, the second
        // input could be matched to the first row's result, which has a crop region.
        timestamp += 1000000;
        // The result must be in the frame history before prepare runs, since that is where the
        // faces are looked up. Without a crop region the face cannot be mapped from sensor to
        // frame pixels, so the list stays empty.
        mEngine->getFrameHist()->addFrameData(
                test::keyResultRecord(timestamp, {face}, row.crop ? wholeSensor() : Kyv_Rect_t{}, 1.0f));
        auto record = arcRecord(KYV_ALGO_BEAUTY_ARCSOFT, 1);
        record->perfBeautyThreshold = 3;  // the product's: one face is no crowd, retouched at full strength
        auto adapter = sp<KyvAlgArcsoftBeautyConfig>::make(capture.stateMachine.get(), record);
        const sp<KyvPixelFrameData> input = arcPortrait();
        const sp<KyvPixelFrameData> output = arcPortrait();
        // Ties the input to the record added above; this timestamp is the link between picture and
        // capture result.
        input->setTimestamp(timestamp);
        output->getLumaBuffer()->fillBuffer(0);
        adapter->addInputFrame(input);
        adapter->addOutputFrame(output);
        ASSERT_EQ(adapter->init(), KYV_OK);
        ASSERT_EQ(adapter->prepare(), KYV_OK);
        const std::vector<camera_face_t>& faces = adapter->getInParams()->mFaces;
        ASSERT_EQ(faces.size(), row.retouched ? 1u : 0u);
        if (row.retouched) {
            // The crop covers the whole sensor, and the mapped face must come out with the numbers
            // it went in with, in the order left, top, right, bottom.
            EXPECT_EQ((std::vector<int32_t>{faces[0].rect[0], faces[0].rect[1], faces[0].rect[2], faces[0].rect[3]}),
                      (std::vector<int32_t>{face.left, face.top, face.right, face.bottom}));
        }
        EXPECT_EQ(adapter->process(), KYV_OK);
        // The inner half of the face, where the retouch is at full strength.
        auto detail = [&face](const sp<KyvPixelFrameData>& frame) {
            // Trims a quarter of the width and height from each side. For a face from column 100
            // to 180, width 80, the measure covers columns 120 to 160.
            return test::laplacianEnergy(frame->getLumaBuffer()->getData(), kArcStride, face.left + face.width / 4,
                                         face.top + face.height / 4, face.right - face.width / 4,
                                         face.bottom - face.height / 4);
        };
        if (row.retouched) {
            // Retouching smooths the skin, which lowers the energy of fine detail: if the input
            // measures 1000, the output may reach at most 750. The bound is a ratio, so it does
            // not depend on exact pixel values.
            EXPECT_LE(detail(output), 0.75 * detail(input));
        } else {
            // With no face handed over, the output must match the input byte for byte, which a
            // detail measure over the face area alone could not show.
            EXPECT_EQ(test::lumaBytes(output), test::lumaBytes(input));
        }
    }
}

}  // namespace
}  // namespace kyv
