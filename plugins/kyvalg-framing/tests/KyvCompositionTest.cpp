// Tests of the composition algorithm and its wrapper: the final crop, refused and empty runs, the leveler, and a 12 MP frame with a small centred face.
#include "KyvComposition.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvCompositionTestFaces.h"
#include "KyvCompositionWrapper.h"
#include "KyvRecordingParent.h"

namespace kyv {
namespace {

using imaging_test::fillChart;
using imaging_test::lumaAt;
using imaging_test::makeFrame;
using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;
using test::faceAt;

// Stands for the frame record the owner hands over with each input frame.
struct FrameRecord : public RefBase {};

bool sameCompositionRect(const Kyv_Rect_t& a, const Kyv_Rect_t& b) {
    return std::memcmp(&a, &b, sizeof(Kyv_Rect_t)) == 0;
}

// Derives right and bottom from the sides, so expected rectangles pass the byte comparison above.
Kyv_Rect_t rect(int32_t left, int32_t top, int32_t width, int32_t height) {
    return Kyv_Rect_t{left, top, width, height, left + width, top + height};
}

TEST(KyvCompositionTest, FindFinalCrop_WhenCandidates_GivesFrameAspectInsideTheFrame) {
    const sp<KyvPixelFrameData> frame = makeFrame(KYV_COLOR_SPACE_NV21, 4000, 3000);
    const Kyv_Rect_t full = rect(0, 0, 4000, 3000);
    struct Case {
        const char* name;
        std::unordered_map<std::string, Kyv_Rect_t> crops;
        bool found;
        Kyv_Rect_t expected;
    };
    const Case cases[] = {
        // 1001 wide: width 1000, height 1001 / (4 / 3) = 750 (even), centred on the overlap.
        {"1001 wide", {{"a", rect(100, 100, 1001, 700)}}, true, rect(100, 74, 1000, 750)},
        {"overlap of two", {{"a", rect(0, 0, 2000, 2000)}, {"b", rect(1000, 500, 3000, 2500)}}, true,
         rect(1000, 874, 1000, 750)},  // centred on the 1000 x 1500 overlap
        // A wide strip at the bottom: centring would reach below the frame.
        {"bottom edge", {{"a", rect(0, 2900, 3000, 100)}}, true, rect(0, 750, 3000, 2250)},
        {"no overlap", {{"a", rect(0, 0, 100, 100)}, {"b", rect(200, 200, 100, 100)}}, false, full},
        {"none", {}, false, full},
    };
    KyvComposition composition;
    for (const Case& c : cases) {
        // A copy of its own keeps the const case table unchanged, whatever the call does with the
        // map.
        std::unordered_map<std::string, Kyv_Rect_t> crops = c.crops;
        // No case expects this start value, so a call that leaves the output unwritten fails.
        // Without an overlap or any candidates the output must become the full frame although the
        // result is false.
        Kyv_Rect_t finalCrop = rect(1, 1, 1, 1);
        EXPECT_EQ(composition.findFinalCrop(frame, crops, finalCrop, full), c.found) << c.name;
        EXPECT_TRUE(sameCompositionRect(finalCrop, c.expected))
                << c.name << ": " << finalCrop.toString2() << " bottom " << finalCrop.bottom;
        EXPECT_LE(finalCrop.top + finalCrop.height, 3000) << c.name;
    }
}

// make() builds the objects, a test then sets faces or angle on mIn, run() drives the wrapper, and
// the results are read from mOut. The wrapper works on these same two objects, so make() has to
// come first; until then all three pointers are null.
class KyvCompositionWrapperTest : public ::testing::Test {
protected:
    // Replaces the config, both parameter objects and the wrapper, so a case that calls it again
    // inherits no faces, status or crop from the one before.
    void make(bool leveler, bool thirds, KyvAlgWrapperParent* parent = nullptr) {
        // Built directly rather than through parseJson, so only the three switches below are set
        // and the other settings keep their defaults.
        auto config = std::make_shared<Kyv_Composition_config_t>();
        config->enable = true;
        config->levelerEnable = leveler;
        config->ruleOfThirdsEnable = thirds;
        mIn = sp<KyvCompositionInputParams>::make();
        mIn->mConfig = config;
        mOut = sp<KyvCompositionOutputParams>::make();
        mWrapper = sp<KyvCompositionWrapper>::make(
                parent, sp<KyvCompositionInterface>::make(KyvCompositionWrapper::algorithmID,
                                                          KyvCompositionWrapper::algorithmName,
                                                          KyvCompositionWrapper::algorithmVersion, mIn, mOut));
    }
    // Loads one input, one output and one frame record, then runs prepare and, only if that
    // succeeds, process. A refusal by prepare is returned as it is, so a caller that must know
    // which step refused calls the steps itself.
    Status run(const sp<KyvPixelFrameData>& input, const sp<KyvPixelFrameData>& output) {
        mWrapper->mInputFrames = {input};
        mWrapper->mInputFramesData.clear();
        // prepare wants a record for the input frame; without one it answers with a frame count
        // mismatch, as the refusal test shows.
        mWrapper->mInputFramesData.push_back(sp<FrameRecord>::make());
        mWrapper->mOutputFrames = {output};
        const Status prepared = mWrapper->prepare();
        return prepared != Status::KYV_ALG_SUCCESS ? prepared : mWrapper->process();
    }

    sp<KyvCompositionInputParams> mIn;
    sp<KyvCompositionOutputParams> mOut;
    sp<KyvCompositionWrapper> mWrapper;
};

TEST_F(KyvCompositionWrapperTest, Statics_WhenRead_NameThePlugin) {
    EXPECT_EQ(KyvCompositionWrapper::algorithmID, 17u);
    EXPECT_STREQ(KyvCompositionWrapper::algorithmName, "KyvQuorinComposition");
    EXPECT_STREQ(KyvCompositionWrapper::algorithmVersion, "00.00.000");
    // Both features are off, so the minimum of one frame each way does not hang on either of them.
    make(false, false);
    EXPECT_EQ(mWrapper->mMinInputFrames, 1);
    EXPECT_EQ(mWrapper->mMinOutputFrames, 1);
}

TEST_F(KyvCompositionWrapperTest, Process_WhenNoFeatureCrops_ReportsNoCropAndLeavesOutput) {
    struct Case {
        const char* name;
        bool leveler, thirds;
        std::vector<camera_face_t> faces;
    };
    // In the last case the head estimate spans about x 47 to 153, left of the first thirds line
    // near 213 in a 640 wide frame, so the thirds rule has a face but gives no crop.
    const Case cases[] = {
        {"both off", false, false, {}},
        {"thirds without faces", false, true, {}},
        {"face off-centre", false, true, {faceAt(100, 100, 20, 30)}},
    };
    for (const Case& c : cases) {
        make(c.leveler, c.thirds);
        mIn->mFaces = c.faces;
        const sp<KyvPixelFrameData> input = makeFrame(KYV_COLOR_SPACE_NV21, 640, 480);
        fillChart(input);
        const sp<KyvPixelFrameData> output = makeFrame(KYV_COLOR_SPACE_NV21, 640, 480);
        // Marks the output with a known luma, so the check of the centre pixel below can tell an
        // untouched buffer from a written one.
        std::memset(output->getLumaBuffer()->getData(), 7, output->getLumaBuffer()->getSize());
        // Finding no crop has its own wrapper status, and mOut->status carries 2 beside it. Both
        // must be set, with the rule list left empty.
        EXPECT_EQ(run(input, output), Status::KYV_ALG_INSUFFICIENT_OUTPUT) << c.name;
        EXPECT_EQ(mOut->status, 2) << c.name;
        EXPECT_TRUE(mOut->ruleTypes.empty()) << c.name;
        EXPECT_EQ(lumaAt(output, 320, 240), 7) << c.name;
        EXPECT_FALSE(output->getPixelProcessField()->isRequested(KyvPixelProcessField::KYV_PIXEL_PROCESS_CROP));
    }
}

TEST_F(KyvCompositionWrapperTest, Process_WhenLevelerOnly_CropsTheTurnedFrameAtFrameAspect) {
    make(true, false);
    mIn->rotationAngle = 5.0f;
    const sp<KyvPixelFrameData> input = makeFrame(KYV_COLOR_SPACE_NV21, 640, 480);
    fillChart(input);
    const sp<KyvPixelFrameData> output = makeFrame(KYV_COLOR_SPACE_NV21, 640, 480);
    ASSERT_EQ(run(input, output), Status::KYV_ALG_SUCCESS);
    EXPECT_EQ(mOut->status, 0);
    ASSERT_EQ(mOut->ruleTypes.size(), 1u);
    EXPECT_EQ(mOut->ruleTypes[0], "Leveler");
    EXPECT_FLOAT_EQ(mOut->rotationAngle, 5.0f);
    const Kyv_Rect_t& crop = mOut->outputCrop;
    // The final crop is aligned to 8 in width and to 2 in height and position. NV21 keeps one
    // chroma pair for each 2 x 2 block of luma, so an odd origin would split a pair.
    EXPECT_EQ(crop.width % 8, 0);
    EXPECT_EQ(crop.height % 2, 0);
    EXPECT_EQ(crop.left % 2, 0);
    EXPECT_EQ(crop.top % 2, 0);
    // Turning the frame leaves corners without image, so the crop has to be strictly narrower than
    // the input.
    EXPECT_LT(crop.width, 640);
    // The alignment moves the ratio a little: 536 x 400, for example, is 1.34 instead of 1.333,
    // well within the tolerance.
    EXPECT_NEAR(static_cast<double>(crop.width) / crop.height, 4.0 / 3.0, 0.02);
    // Both operations are requested on the output frame's process field, crop as well as rotation,
    // though only the leveler ran.
    EXPECT_TRUE(output->getPixelProcessField()->isRequested(KyvPixelProcessField::KYV_PIXEL_PROCESS_CROP));
    EXPECT_TRUE(output->getPixelProcessField()->isRequested(KyvPixelProcessField::KYV_PIXEL_PROCESS_ROTATE));
}

TEST_F(KyvCompositionWrapperTest, Run_WhenRefused_ReturnsItsStatus) {
    make(true, true);
    const sp<KyvPixelFrameData> frame = makeFrame(KYV_COLOR_SPACE_NV21, 64, 48);
    mWrapper->mInputFrames = {};
    EXPECT_EQ(mWrapper->prepare(), Status::KYV_ALG_FRAME_COUNT_MISMATCH);
    // The frame count is now right, but mInputFramesData was never filled, so prepare still
    // refuses.
    mWrapper->mInputFrames = {frame};  // no frame record
    EXPECT_EQ(mWrapper->prepare(), Status::KYV_ALG_FRAME_COUNT_MISMATCH);
    mWrapper->mOutputFrames = {};
    // process checks the output frames itself and does not rely on an earlier prepare.
    EXPECT_EQ(mWrapper->process(), Status::KYV_ALG_FRAME_COUNT_MISMATCH);
    // The wrapper shares mIn, so dropping the config here takes it away from the wrapper too. The
    // output frame is put back first, so the missing object is what gets reported.
    mIn->mConfig.reset();
    mWrapper->mOutputFrames = {frame};
    EXPECT_EQ(mWrapper->process(), Status::KYV_ALG_OBJECT_MISSING);
    test::RecordingParent parent;
    parent.setCanceled(true);
    // The earlier wrapper has no config any more, so a complete one is built with the cancelled
    // parent; cancellation is then the only reason left to refuse.
    make(true, true, &parent);
    EXPECT_EQ(run(frame, frame), Status::KYV_ALG_CANCELLED);
    // Called without prepare, to show that process looks at the cancellation by itself.
    EXPECT_EQ(mWrapper->process(), Status::KYV_ALG_CANCELLED);
}

TEST_F(KyvCompositionWrapperTest, Process_When12MPWithSmallCentredFace_PutsEyeLineOnThirdsPoint) {
    make(false, true);
    const int32_t w = 4000, h = 3000, outW = 2000, outH = 1500;
    const sp<KyvPixelFrameData> input = makeFrame(KYV_COLOR_SPACE_NV21, w, h);
    fillChart(input);
    const Kyv_point2D eye{2000, 1300};
    // The last argument sets the face box to 100 either side; left out, it would be twice the eye
    // offset, 120.
    mIn->mFaces = {faceAt(eye.x, eye.y, 60, 100, 80, 1, 0, 0, 100)};
    const sp<KyvPixelFrameData> output = makeFrame(KYV_COLOR_SPACE_NV21, outW, outH);
    ASSERT_EQ(run(input, output), Status::KYV_ALG_SUCCESS);
    ASSERT_EQ(mOut->ruleTypes.size(), 1u);
    EXPECT_EQ(mOut->ruleTypes[0], "ruleOfThirds");
    EXPECT_FLOAT_EQ(mOut->rotationAngle, 0.0f);
    const Kyv_Rect_t& crop = mOut->outputCrop;
    // The eye line, in output pixels, on the upper-left thirds point.
    const double eyeX = (eye.x - crop.left) * static_cast<double>(outW) / crop.width;
    const double eyeY = (eye.y - crop.top) * static_cast<double>(outH) / crop.height;
    // The tolerance is 2 % of the output width, 40 pixels, and is used for both axes.
    EXPECT_NEAR(eyeX, outW / 3.0, 0.02 * outW) << crop.toString2();
    EXPECT_NEAR(eyeY, outH / 3.0, 0.02 * outW) << crop.toString2();
    // The output is that crop, scaled.
    for (const auto& at : {std::make_pair(100, 100), std::make_pair(1000, 750), std::make_pair(1900, 1400)}) {
        // Goes back from an output pixel to its source. With the same crop, output (100, 100)
        // comes from 1000 + 150 = 1150 and 550 + 150 = 700.
        const int32_t srcX = crop.left + static_cast<int32_t>(std::lround(at.first * static_cast<double>(crop.width) / outW));
        const int32_t srcY = crop.top + static_cast<int32_t>(std::lround(at.second * static_cast<double>(crop.height) / outH));
        // Scaling blends neighbouring pixels and the source position is rounded, so the luma may
        // differ by a few levels.
        EXPECT_NEAR(lumaAt(output, at.first, at.second), lumaAt(input, srcX, srcY), 4) << at.first;
    }
}

// Faces a capture result may give, beside a real one: rectangles at the
// int32 corners or with negative sides, and a face inside the frame whose
// eye and mouth points lie at the int32 limits. The run ends with its
// status and a crop inside the frame (UBSan stops the test on any overflow).
TEST_F(KyvCompositionWrapperTest, Process_WhenCaptureResultFacesAreExtreme_CropsInsideTheFrame) {
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    const int32_t w = 4000, h = 3000, outW = 2000, outH = 1500;
    // The sides of this box, INT32_MAX - INT32_MIN, do not fit int32.
    camera_face_t whole = faceAt(0, 0, 10, 10);
    whole.rect[0] = whole.rect[1] = kMin;
    whole.rect[2] = whole.rect[3] = kMax;
    // Right and bottom lie before left and top, so both sides come out negative.
    camera_face_t inverted = faceAt(0, 0, 10, 10);
    inverted.rect[0] = inverted.rect[1] = kMax;
    inverted.rect[2] = inverted.rect[3] = kMin;
    // Its box and score are ordinary, so the face is not left out for them and the extreme points
    // reach the head estimate, where a plain int32 difference of the eyes would overflow.
    camera_face_t wildPoints = faceAt(2000, 1300, 60, 100, 80, 2, 0, 0, 100);
    wildPoints.left_eye[0] = kMax;
    wildPoints.right_eye[0] = kMin;
    wildPoints.mouth[0] = kMax;
    wildPoints.mouth[1] = kMin;
    // The rows cover no usable face, a usable one among bad ones, extreme points alone, and a
    // group of three, for which the thirds rule also widens the face region.
    const std::vector<std::vector<camera_face_t>> rows = {
            {whole, inverted},
            {whole, inverted, faceAt(2000, 1300, 60, 100, 80, 1, 0, 0, 100)},
            {wildPoints},
            {wildPoints, wildPoints, wildPoints},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // A new mOut for each row keeps a crop from an earlier row from satisfying the checks.
        make(false, true);
        const sp<KyvPixelFrameData> input = makeFrame(KYV_COLOR_SPACE_NV21, w, h);
        fillChart(input);
        mIn->mFaces = rows[i];
        const sp<KyvPixelFrameData> output = makeFrame(KYV_COLOR_SPACE_NV21, outW, outH);
        // The status is not compared, because a row may end in a crop or in a refusal; in both
        // cases the reported crop has to lie inside the frame.
        run(input, output);
        const Kyv_Rect_t& crop = mOut->outputCrop;
        EXPECT_GE(crop.left, 0) << crop.toString2();
        EXPECT_GE(crop.top, 0) << crop.toString2();
        // Added in 64 bits so that the check cannot overflow on a bad crop and hide it.
        EXPECT_LE(static_cast<int64_t>(crop.left) + crop.width, w) << crop.toString2();
        EXPECT_LE(static_cast<int64_t>(crop.top) + crop.height, h) << crop.toString2();
    }
}

}  // namespace
}  // namespace kyv
