// Tests of KyvReprocessRequestBase: the final crop, capture settings, attaching the frame, the log line.
#include "KyvReprocessRequestBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KyvCaptureTestSupport.h"
#include "KyvConfigTestSupport.h"
#include "KyvReprocessTestSupport.h"
#include "Kyv_Jpeg_config_t.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvLogCollector.h"
#include "KyvSequence.h"
#include "android/log.h"

namespace kyv {
namespace {

// Derives right and bottom from the size so that the six fields agree: rect(1, 3, 1001, 751) has
// right 1002 and bottom 754.
Kyv_Rect_t rect(int32_t left, int32_t top, int32_t width, int32_t height) {
    return Kyv_Rect_t{left, top, width, height, left + width, top + height};
}

// Turns a rectangle into a string so that one EXPECT_EQ compares the six fields and a failure
// prints both rectangles. It includes right and bottom, so a crop whose size was changed without
// updating its edges fails too.
std::string text(const Kyv_Rect_t& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height) + "," + std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
}

// A 4000x2250 jpeg cuts the 3000 rows of the frame to 2250. Without reprocessing the crop stays at
// the top; with it the spare 750 rows are split, and the offset 375 becomes 376 to stay even. The
// square jpeg leaves 1000 spare columns, so its reprocessed crop starts at 500. For odd input,
// offsets go up and sizes go down: (1, 3, 1001, 751) becomes (2, 4, 1000, 750).
TEST(KyvReprocessRequestBaseCropTest, CalculateFinalCrop_FitsCentresBoundsAndRoundsToEven) {
    struct Case {
        const char* what;
        Kyv_Rect_t image, crop, jpeg;
        bool reprocessed;
        Kyv_Rect_t expected;
    };
    const Case cases[] = {
            {"16:9 jpeg of a 4:3 frame", rect(0, 0, 4000, 3000), rect(0, 0, 4000, 3000), rect(0, 0, 4000, 2250), false,
             rect(0, 0, 4000, 2250)},
            {"16:9 jpeg, reprocessed: centred, top rounded up", rect(0, 0, 4000, 3000), rect(0, 0, 4000, 3000),
             rect(0, 0, 4000, 2250), true, rect(0, 376, 4000, 2250)},
            {"square jpeg", rect(0, 0, 4000, 3000), rect(0, 0, 4000, 3000), rect(0, 0, 3000, 3000), false,
             rect(0, 0, 3000, 3000)},
            {"square jpeg, reprocessed", rect(0, 0, 4000, 3000), rect(0, 0, 4000, 3000), rect(0, 0, 3000, 3000), true,
             rect(500, 0, 3000, 3000)},
            {"jpeg of the frame size, full crop", rect(0, 0, 4000, 3000), rect(0, 0, 4000, 3000),
             rect(0, 0, 4000, 3000), false, rect(0, 0, 4000, 3000)},
            {"odd crop of the same aspect", rect(0, 0, 4000, 3000), rect(1, 3, 1001, 751), rect(0, 0, 4000, 3000),
             true, rect(2, 4, 1000, 750)},
            {"jpeg without size keeps the crop", rect(0, 0, 4000, 3000), rect(100, 200, 800, 600),
             rect(0, 0, 0, 0), true, rect(100, 200, 800, 600)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(KyvReprocessRequestBase::calculateFinalCrop(c.image, c.crop, c.jpeg, 1.0f, c.reprocessed)),
                  text(c.expected))
                << c.what;
    }
}

// Builds a state machine of instance 3 on a loaded configuration. The JPEG sizes are left to
// prepareWithJpegSizes, so a test that skips that call exercises the fallbacks for missing sizes.
class KyvReprocessRequestBaseTest : public ::testing::Test {
protected:
    KyvReprocessRequestBaseTest() {
        // EXPECT is used because gtest's ASSERT macros return from the function and can't be used
        // in a constructor. A failed load is therefore reported, but the test body still runs.
        EXPECT_EQ(mLoaded.loadResult, 0);
        EXPECT_EQ(mLoaded.open("0"), 0);
    }
    // The state machine prepared with these JPEG and scaler sizes.
    void prepareWithJpegSizes(int32_t width, int32_t height, int32_t scalerWidth, int32_t scalerHeight) {
        Kyv_Jpeg_config_t jpeg;
        jpeg.enable = true;
        jpeg.imageSizeValid = true;
        jpeg.imageCrop = rect(0, 0, width, height);
        jpeg.imageWidth = width;
        jpeg.imageHeight = height;
        jpeg.scalerSizeValid = true;
        jpeg.scalerCrop = rect(0, 0, scalerWidth, scalerHeight);
        jpeg.scalerWidth = scalerWidth;
        jpeg.scalerHeight = scalerHeight;
        // The sizes go into the configuration before prepareStateMachine, so the state machine is
        // prepared with them in place. A failed ASSERT on the next line leaves just this helper,
        // and the calling test carries on.
        mLoaded.config->setJpegConfig(jpeg);
        ASSERT_EQ(mSm->prepareStateMachine(), 0);
    }

    sp<KyvReprocessRequestBase> makeRequest(Kyv_reprocess_target_e target) {
        // The request gets its own copy of the identifier. addFrame writes the buffer id and
        // timestamp into it, and with a shared object those would also change the identity of the
        // state machine.
        auto identifier = std::make_shared<KyvInstanceIdentifierBase>(*mSm->getInstanceIdentifier());
        auto request = sp<KyvReprocessRequestBase>::make("0", identifier, mSm, 256);
        request->setTarget(target);
        // An empty baseline sets nothing special, but it creates the capture request:
        // getCaptureRequest returns nullptr until constructRequest has run.
        request->constructRequest(KyvReprocessRequestBase::Kyv_reprocessBaselineConfig_t{});
        return request;
    }
    // A 4000x3000 frame with a buffer id, a timestamp and the crop.
    static sp<KyvReprocessFrameData> makeFrame(const Kyv_Rect_t& crop) {
        auto frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, 4000, 3000,
                                                       4000);
        frame->setBufferId(7);
        frame->setTimestamp(123456);
        frame->setCropRegion(crop);
        return sp<KyvReprocessFrameData>::make(frame, std::make_shared<KyvCameraMetadata>(), "0", false);
    }

    // Each member is built from the one declared before it: configuration, manager, sequence,
    // state machine. Reordering them would hand an unconstructed object to the next initialiser.
    // The constructor body, which opens camera "0", runs after the four exist.
    test::LoadedConfig mLoaded;
    test::ConfigCaptureManager mManager{mLoaded.config};
    sp<KyvSequence> mSequence = sp<KyvSequence>::make(&mManager, Kyv_sequenceParams_t{}, 0);
    sp<test::TestStateMachine> mSm = sp<test::TestStateMachine>::make(3, mSequence.get());
};

TEST_F(KyvReprocessRequestBaseTest, AddFrame_ForTheApp_SetsScalerAndFinalCropAndStampsTheCopyOfTheIdentifier) {
    prepareWithJpegSizes(4000, 2250, 1920, 1080);
    auto request = makeRequest(KYV_REPROCESS_TARGET_APP);

    request->addFrame(makeFrame(rect(0, 0, 4000, 3000)));

    const Kyv_CaptureRequest_t* settings = request->getCaptureRequest();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->finalCropRegionSet, 1);
    // The 4:3 frame is cut to the 16:9 jpeg with top 0, as in the rows of the crop test that are
    // not reprocessed; a centred crop would start at 376.
    EXPECT_EQ(text(settings->finalCropRegion), text(rect(0, 0, 4000, 2250)));
    EXPECT_EQ(settings->scalerRegionSet, 1);
    EXPECT_EQ(text(settings->scalerRegion), text(rect(0, 0, 1920, 1080)));
    // For the app target the crop is expressed by the final crop and the scaler region, and the
    // plain crop region stays unset.
    EXPECT_EQ(settings->cropRegionSet, 0);
    // The sub-instance is the frame's buffer id, 7, and the tag is its timestamp, 123456. The
    // state machine's own tag stays 0 because the request stamped a copy.
    EXPECT_EQ(request->getIdentifier()->getSubInstance(), 7);
    EXPECT_EQ(request->getIdentifier()->getTag(), 123456u);
    EXPECT_EQ(mSm->getInstanceIdentifier()->getTag(), 0u);
}

// prepareWithJpegSizes isn't called, so neither size is known. The two fall back to the frame's
// 4000x3000 separately, each with its own line, the jpeg line first.
TEST_F(KyvReprocessRequestBaseTest, AddFrame_ForTheApp_WithoutJpegSizes_UsesTheFrameSizeWithErrorLines) {
    auto request = makeRequest(KYV_REPROCESS_TARGET_APP);
    test::LogCollector log(ANDROID_LOG_INFO, "KyvReprocessRequestBase");

    request->addFrame(makeFrame(rect(0, 0, 4000, 3000)));

    EXPECT_EQ(text(request->getCaptureRequest()->finalCropRegion), text(rect(0, 0, 4000, 3000)));
    EXPECT_EQ(text(request->getCaptureRequest()->scalerRegion), text(rect(0, 0, 4000, 3000)));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                      "addFrame: Error final Jpeg size not set, using frame size w=4000, h=3000",
                                      "addFrame: Error scaler size not set, using frame size w=4000, h=3000",
                              }));
    // The collector was opened at info level, so the priority has to be checked here to prove that
    // these lines are errors.
    for (const test::LogCollector::Entry& entry : log.entries()) EXPECT_EQ(entry.priority, ANDROID_LOG_ERROR);
}

TEST_F(KyvReprocessRequestBaseTest, AddFrame_ByTargetAndCrop_SetsOnlyWhatApplies) {
    struct Case {
        const char* what;
        Kyv_reprocess_target_e target;
        Kyv_Rect_t crop;
        // finalCrop also stands for the scaler region, since the loop expects the two to be set or
        // unset together.
        bool crops, finalCrop;
    };
    const Case cases[] = {
            {"framework target with a crop: crop only", KYV_REPROCESS_TARGET_KYV, rect(10, 10, 100, 100), true, false},
            {"frame without crop, app", KYV_REPROCESS_TARGET_APP, rect(0, 0, 0, 0), false, false},
            {"frame without crop, framework", KYV_REPROCESS_TARGET_KYV, rect(0, 0, 0, 0), false, false},
    };
    for (const Case& c : cases) {
        auto request = makeRequest(c.target);
        request->addFrame(makeFrame(c.crop));
        const Kyv_CaptureRequest_t* settings = request->getCaptureRequest();
        EXPECT_EQ(settings->cropRegionSet != 0, c.crops) << c.what;
        EXPECT_EQ(settings->finalCropRegionSet != 0, c.finalCrop) << c.what;
        EXPECT_EQ(settings->scalerRegionSet != 0, c.finalCrop) << c.what;
        // A frame without a crop is still attached: an empty crop skips the regions, not the
        // frame.
        EXPECT_NE(request->getFrameData(), nullptr) << c.what;
    }
}

TEST_F(KyvReprocessRequestBaseTest, AddFrame_WithoutFrame_ChangesNothingWithItsLine) {
    auto request = makeRequest(KYV_REPROCESS_TARGET_APP);
    auto empty = makeFrame(rect(0, 0, 0, 0));
    // The wrapper stays non-null but no longer holds a pixel frame, which leads to the second of
    // the two refusals. The request must not keep such a wrapper either, so getFrameData stays
    // null.
    empty->clearFrame();
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvReprocessRequestBase");

    request->addFrame(nullptr);
    request->addFrame(empty);

    EXPECT_EQ(request->getFrameData(), nullptr);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"addFrame: missing reprocess data", "addFrame: missing reprocess frame"}));
}

TEST_F(KyvReprocessRequestBaseTest, UpdateCropScaleAndSize_SkipsRegionsWithoutSize) {
    auto request = makeRequest(KYV_REPROCESS_TARGET_APP);
    // One rectangle lacks the width and the other the height: a single zero dimension is enough
    // for a region to be skipped.
    request->updateCropScaleAndSize(rect(0, 0, 0, 100), rect(0, 0, 100, 0));
    EXPECT_EQ(request->getCaptureRequest()->finalCropRegionSet, 0);
    EXPECT_EQ(request->getCaptureRequest()->scalerRegionSet, 0);
}

TEST_F(KyvReprocessRequestBaseTest, ConstructRequest_AppliesPresentSettingsAndOverrides) {
    auto identifier = std::make_shared<KyvInstanceIdentifierBase>(*mSm->getInstanceIdentifier());
    auto request = sp<KyvReprocessRequestBase>::make("0", identifier, mSm, 1);
    EXPECT_EQ(request->getCaptureRequest(), nullptr);
    KyvReprocessRequestBase::Kyv_reprocessBaselineConfig_t baseline;
    // 0x103 is 259; its low 8 bits are 0x03, which is why the edge mode is expected to be 3.
    baseline.edgeMode.assign(0x103);  // kept in 8 bits
    baseline.jpegQuality.assign(91);
    baseline.jpegOrientation.assign(270);
    baseline.finalCropAndScalerSet = true;
    baseline.finalCrop = rect(1, 2, 3, 4);
    baseline.scalerRegion = rect(5, 6, 7, 8);
    request->constructRequest(baseline);
    KyvReprocessRequestBase::Kyv_reprocessAdditionalConfig_t additional;
    // The last value needs 40 bits. Storing it in 32 bits would leave 0xCDEF0123, so the later
    // comparison guards the width of wnrType.
    additional.wnr = {true, 4, 0xABCDEF0123ull};
    // The second call adds to the same capture request. The baseline values checked below must
    // survive it, and settings that neither configuration assigned keep their Set flag at 0.
    request->constructRequest(additional);

    const Kyv_CaptureRequest_t* s = request->getCaptureRequest();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->edgeModeSet, 1);
    EXPECT_EQ(s->edgeMode, 3);
    EXPECT_EQ(s->jpegQualitySet, 1);
    EXPECT_EQ(s->jpegQuality, 91);
    EXPECT_EQ(s->jpegThumbnailQualitySet, 0);
    EXPECT_EQ(s->jpegOrientation, 270);
    // Regions given in the baseline are taken as they are: the odd values 1 and 3 are not rounded
    // to even as calculateFinalCrop would do.
    EXPECT_EQ(text(s->finalCropRegion), text(rect(1, 2, 3, 4)));
    EXPECT_EQ(text(s->scalerRegion), text(rect(5, 6, 7, 8)));
    EXPECT_EQ(s->asfSet, 0);
    EXPECT_EQ(s->wnrSet, 1);
    EXPECT_EQ(s->wnr, 4);
    EXPECT_EQ(s->wnrType, 0xABCDEF0123ull);
    // Neither configuration is given a noise-reduction mode here, yet one is expected in the
    // settings alongside the wnr override.
    EXPECT_EQ(s->noiseReductionModeSet, 1);
    EXPECT_EQ(s->noiseReductionMode, 2);
}

TEST_F(KyvReprocessRequestBaseTest, Describe_WithUnsetSlotAndTarget_PrintsUnknown) {
    auto identifier = std::make_shared<KyvInstanceIdentifierBase>(*mSm->getInstanceIdentifier());
    auto request = sp<KyvReprocessRequestBase>::make("0", identifier, mSm, 512);
    // The request is described before setTarget or constructRequest, so target and slot have no
    // name yet. The instance 3 comes from the fixture and the priority 512 from the last
    // constructor argument.
    EXPECT_EQ(request->describe(), "[0] jobId:" + std::to_string(identifier->getJobId()) +
                                           " instId:3 priority:512 target:UNK slot:UNK captType:0");
    EXPECT_STREQ(KyvReprocessRequestBase::slotName(KYV_SHOT_SLOT_TOP_COMP_0), "TOP_COMP_0");
    EXPECT_STREQ(KyvReprocessRequestBase::targetName(KYV_REPROCESS_TARGET_KYV), "KYV");
}

}  // namespace
}  // namespace kyv
