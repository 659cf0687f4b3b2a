// Tests of the FotoNation beauty adapter: the capture engine it hands the engine, the preview form, the tuning check and missing wrappers.
#include "KyvAlgFotonationBeautyConfig.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAdapterTestSupport.h"
#include "KyvBeautyTestSupport.h"
#include "KyvEngineTestSupport.h"
#include "KyvFrameHist.h"
#include "KyvLogCollector.h"
#include "KyvTestPortrait.h"
#include "KyvVfbEngineHandle.h"

namespace kyv {
namespace {

using FnRecord = Kyv_FNBeautyShotConfig_t;
// Runs the beauty adapter on a synthetic portrait and measures retouching by how much fine luma
// detail is left in the face. FnShot bundles one adapter with its frames and takes it through
// init, prepare and process, stopping at the first failure. Captures share the VFB engine that the
// framework engine keeps, so several tests compare that kept handle with the one in the adapter's
// input parameters. The last test ties an input frame to a capture result in the frame history by
// timestamp.
constexpr int32_t kFnStride = 272;

// Mode On, level 7, whose face smoothing is at full strength.
std::shared_ptr<FnRecord> fnRecord(Kyv_algorithms_e id) {
    auto record = std::make_shared<FnRecord>();
    record->algorithmId = id;
    record->enable = true;
    record->beautyParams.mode = 1;
    record->beautyParams.level = 7;
    record->beautyParams.active = true;
    // Level 7 is row 6, as the rows count from zero. Both the capture and the preview slot are
    // set, so one record suits either algorithm id.
    record->manualLevels[6][FnRecord::KYV_FN_CAPTURE_FACE_SLOT] = 100;
    record->manualLevels[6][FnRecord::KYV_FN_PREVIEW_FACE_SLOT] = 100;
    return record;
}

// One adapter run on the portrait: its output and status.
struct FnShot {
    sp<KyvAlgFotonationBeautyConfig> adapter;
    sp<KyvPixelFrameData> input = test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV21, kFnStride);
    sp<KyvPixelFrameData> output = test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV21, kFnStride);
    // Stays at -1 when the step was not reached, which tells a skipped step from one that ran and
    // answered.
    int32_t prepared = -1;
    int32_t processed = -1;

    FnShot(KyvAlgOwnerIntf* owner, Kyv_algorithms_e id)
        : adapter(sp<KyvAlgFotonationBeautyConfig>::make(owner, fnRecord(id))) {}
    void run() {
        // Blanks only the luma, so luma that later equals the input must have been written by the
        // run. The chroma still holds the portrait's values from construction.
        output->getLumaBuffer()->fillBuffer(0);
        adapter->addInputFrame(input);
        adapter->addOutputFrame(output);
        // A failed init() leaves both statuses at -1, and a failed prepare() leaves processed at
        // -1.
        if (adapter->init() != KYV_OK) return;
        prepared = adapter->prepare();
        if (prepared == KYV_OK) processed = adapter->process();
    }
    // Measures the rectangle less one pixel on each side: left 10 and width 20 give columns 11 to
    // 29. The frame must have a stride of kFnStride, as both frames of a shot do.
    double faceDetail(const Kyv_Rect_t& f, const sp<KyvPixelFrameData>& frame) const {
        return test::laplacianEnergy(frame->getLumaBuffer()->getData(), kFnStride, f.left + 1, f.top + 1,
                                     f.left + f.width - 1, f.top + f.height - 1);
    }
};

class KyvAlgFotonationBeautyConfigTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override { ASSERT_EQ(init(), 0); }
    // Initialised before SetUp() runs, which works because the fixture base, constructed earlier,
    // already holds mEngine. The engine is not yet initialised at that point.
    test::TestAlgOwner mOwner{mEngine.get()};
};

// The first capture's plug-in makes the VFB engine and the engine keeps it;
// the next capture adopts it; a preview adapter keeps its own. Each softens
// the face.
TEST_F(KyvAlgFotonationBeautyConfigTest, Process_WhenCapturesAndPreviewRun_ShareOneKeptCaptureEngine) {
    const Kyv_Rect_t face = test::portraitFace();
    // A portrait without a face would leave no area to measure, so the test stops here.
    ASSERT_GT(face.width, 0);
    FnShot first(&mOwner, KYV_ALGO_BEAUTY_FOTONATION);
    first.run();
    ASSERT_EQ(first.processed, KYV_OK);
    // Taken after the first run and before the second, so the later checks can show that the
    // second capture neither replaces this engine nor brings its own.
    const KyvVfbEngineIntf* const kept = mEngine->getVfbEngine();
    ASSERT_NE(KyvVfbEngineHandle::handleOf(kept), nullptr);
    EXPECT_EQ(KyvVfbEngineHandle::handleOf(kept), first.adapter->getInParams()->mVfbEngine);

    FnShot second(&mOwner, KYV_ALGO_BEAUTY_FOTONATION);
    FnShot preview(&mOwner, KYV_ALGO_BEAUTY_FOTONATION_PREVIEW);
    second.run();
    preview.run();
    ASSERT_EQ(second.processed, KYV_OK);
    ASSERT_EQ(preview.processed, KYV_OK);
    EXPECT_EQ(mEngine->getVfbEngine(), kept);
    EXPECT_EQ(second.adapter->getInParams()->mVfbEngine, KyvVfbEngineHandle::handleOf(kept));
    EXPECT_NE(preview.adapter->getInParams()->mVfbEngine, KyvVfbEngineHandle::handleOf(kept));
    for (const FnShot* shot : {&first, &second, &preview}) {
        // At most three quarters of the input's detail may remain: an energy of 1000 must fall to
        // 750 or less.
        EXPECT_LE(shot->faceDetail(face, shot->output), 0.75 * shot->faceDetail(face, shot->input));
        // Retouching must leave the colour bytes as they were, for capture and preview alike.
        EXPECT_EQ(test::chromaBytes(shot->output), test::chromaBytes(shot->input));
    }
}

// Both snapshot-process threads run a first capture at once: whichever VFB
// engine is not kept is destroyed (a leak shows in the sanitizer run), and
// both pictures are retouched.
TEST_F(KyvAlgFotonationBeautyConfigTest, Process_WhenTwoFirstCapturesRunAtOnce_KeepsOneEngine) {
    const Kyv_Rect_t face = test::portraitFace();
    ASSERT_GT(face.width, 0);
    FnShot a(&mOwner, KYV_ALGO_BEAUTY_FOTONATION);
    FnShot b(&mOwner, KYV_ALGO_BEAUTY_FOTONATION);
    std::thread other([&b] { b.run(); });
    a.run();
    // The join comes before any member of b is read, since the other thread writes them.
    other.join();
    ASSERT_EQ(a.processed, KYV_OK);
    ASSERT_EQ(b.processed, KYV_OK);
    VFB_ENGINE* const kept = KyvVfbEngineHandle::handleOf(mEngine->getVfbEngine());
    ASSERT_NE(kept, nullptr);
    // Which thread's engine is kept depends on timing, so either one is accepted.
    EXPECT_TRUE(kept == a.adapter->getInParams()->mVfbEngine || kept == b.adapter->getInParams()->mVfbEngine);
    for (const FnShot* shot : {&a, &b}) {
        EXPECT_LE(shot->faceDetail(face, shot->output), 0.75 * shot->faceDetail(face, shot->input));
    }
}

TEST_F(KyvAlgFotonationBeautyConfigTest, Process_WhenTheTuningTextIsOdd_LogsItAndStillRetouches) {
    // Here length is the real number of characters, declared is the size passed to the engine's
    // init(), and lines is how many complaints are expected.
    struct Row {
        const char* name;
        size_t length;
        size_t declared;
        size_t lines;
    };
    // Agreement of the two sizes is not enough: 99 declared as 99 is still reported once. So is a
    // text of 128 characters declared as 120, and only 128 declared as 128 stays silent.
    const Row rows[] = {{"as declared", 128, 128, 0}, {"99 characters", 99, 99, 1}, {"other size declared", 128, 120, 1}};
    for (const Row& row : rows) {
        // Each row needs its own engine because the tuning text is given at init(), which SetUp()
        // has already called on the fixture's engine.
        test::EngineFixtureBase f;
        const std::string tuning(row.length, 'v');
        ASSERT_EQ(f.mEngine->init("kestrel", reinterpret_cast<const uint8_t*>(f.mConfig.data()), f.mConfig.size(),
                                  tuning.c_str(), row.declared),
                  0)
                << row.name;
        test::TestAlgOwner owner(f.mEngine.get());
        FnShot shot(&owner, KYV_ALGO_BEAUTY_FOTONATION);
        test::LogCollector log;
        shot.run();
        EXPECT_EQ(shot.processed, KYV_OK) << row.name;
        EXPECT_EQ(log.countContaining("process: fotonation vfbxml string is invalid size"), row.lines) << row.name;
        // The whole text is handed on even when a smaller size was declared: with 120 declared,
        // all 128 characters arrive.
        EXPECT_EQ(shot.adapter->getInParams()->mVfbTuning, tuning) << row.name;
    }
}

TEST_F(KyvAlgFotonationBeautyConfigTest, PrepareAndProcess_WhenThereIsNoWrapper_AnswerObjectMissing) {
    auto adapter = sp<KyvAlgFotonationBeautyConfig>::make(static_cast<KyvStateMachineBase*>(nullptr),
                                                          fnRecord(KYV_ALGO_BEAUTY_FOTONATION));
    EXPECT_EQ(adapter->getAlgWrapper(), nullptr);
    EXPECT_EQ(adapter->getName(), "FotonationBeautyConfig");
    test::LogCollector log;
    EXPECT_EQ(adapter->prepare(), KYV_OBJECT_MISSING);
    EXPECT_EQ(adapter->process(), KYV_OBJECT_MISSING);
    EXPECT_EQ(log.countContaining("Error: wrapper("), 2u);
}

// Beauty switched off: the plug-in refuses to prepare and the picture passes.
TEST_F(KyvAlgFotonationBeautyConfigTest, Prepare_WhenBeautyIsOff_PassesTheInputThrough) {
    FnShot shot(&mOwner, KYV_ALGO_BEAUTY_FOTONATION);
    auto record = fnRecord(KYV_ALGO_BEAUTY_FOTONATION);
    // Only the mode and the active flag are cleared. The record's own enable stays true, so the
    // adapter itself still runs.
    record->beautyParams.mode = 0;
    record->beautyParams.active = false;
    shot.adapter = sp<KyvAlgFotonationBeautyConfig>::make(&mOwner, record);
    shot.run();
    // The refusal of the plug-in is not passed on as an error: prepare() answers KYV_OK, and the
    // copied luma shows the picture got through.
    EXPECT_EQ(shot.prepared, KYV_OK);
    EXPECT_EQ(test::lumaBytes(shot.output), test::lumaBytes(shot.input));
    // No VFB engine may be left with the framework engine after a run without retouching.
    EXPECT_EQ(mEngine->getVfbEngine(), nullptr);
}

using KyvAlgFotonationBeautyFacesTest = test::PortraitSensorFixture;

// The plug-in learns how many faces the input's capture result reports in
// the frame: both of two with a crop region, none without one.
TEST_F(KyvAlgFotonationBeautyFacesTest, Prepare_WhenTheInputsResultHoldsFaces_HandsOnTheirNumber) {
    const Kyv_Rect_t face = test::portraitFaceRect();
    ASSERT_GT(face.width, 0);
    const Kyv_Rect_t corner{4, 4, 40, 40, 44, 44};
    struct Row {
        const char* name;
        bool crop;
        int32_t count;
    };
    const Row rows[] = {{"with a crop region", true, 2}, {"without a crop region", false, 0}};
    test::TestAlgOwner owner(mEngine.get());
    int64_t timestamp = 1000000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Advances before use, so the rows have the timestamps 2000000 and 3000000 and the second
        // cannot match the first row's record, which went into the same history.
        timestamp += 1000000;
        mEngine->getFrameHist()->addFrameData(
                test::keyResultRecord(timestamp, {face, corner}, row.crop ? wholeSensor() : Kyv_Rect_t{}, 1.0f));
        FnShot shot(&owner, KYV_ALGO_BEAUTY_FOTONATION);
        // Preset to a value no count can have, so the 0 expected without a crop region must have
        // been written by the run.
        shot.adapter->getInParams()->mFaceCount = -1;
        // The input carries the timestamp of the record just added, which links the frame to that
        // capture result.
        shot.input->setTimestamp(timestamp);
        shot.run();
        EXPECT_EQ(shot.prepared, KYV_OK);
        EXPECT_EQ(shot.adapter->getInParams()->mFaceCount, row.count);
    }
}

}  // namespace
}  // namespace kyv
