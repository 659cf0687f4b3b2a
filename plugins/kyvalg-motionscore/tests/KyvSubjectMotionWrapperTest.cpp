// Tests of the subject-motion plug-in wrapper: frame checks, the vector-field outputs and the score as the camera motion allows it.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "KyvSubjectMotionTestUtils.h"
#include "KyvSubjectMotionWrapper.h"

namespace kyv {
namespace {

using subject_motion_test::scene;

// Drives the plug-in wrapper as a host would: build the parameter objects, set a default geometry,
// init, then prepare and process once per frame. The fixture keeps its own references to the input
// and output parameters it gives the interface, so a test reads results from mOut after the calls.
// Each frame replaces the one before it in the input list, so a score from two frames rests on
// state kept behind the wrapper. The last test leaves out parts of this sequence on purpose and
// checks the status that comes back.
constexpr int kWrapperWidth = 160;
// With 16-pixel blocks this gives 160 / 16 = 10 columns and 96 / 16 = 6 rows, the 60 blocks the
// vector tests expect.
constexpr int kWrapperHeight = 96;

// The frame's stride equals its width, so a plane from scene with the same stride is copied in one
// piece. The plane must not exceed 160 * 96 = 15360 bytes, as the copy takes its length from the
// plane.
sp<KyvPixelFrameData> lumaFrame(const std::vector<uint8_t>& plane) {
    sp<KyvPixelFrameData> frame =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_Y8, 0, kWrapperWidth, kWrapperHeight, kWrapperWidth);
    if (frame) std::memcpy(frame->getLumaBuffer()->getData(), plane.data(), plane.size());
    return frame;
}

class KyvSubjectMotionWrapperTest : public ::testing::Test {
protected:
    // A second call replaces the parameters and the wrapper, so a test can change the flags
    // without results of the earlier run showing up in mOut.
    void make(bool raw, bool filtered) {
        mIn = sp<KyvSubjectMotionInputParams>::make();
        mIn->outputRawMV = raw;
        mIn->outputFilteredMV = filtered;
        mOut = sp<KyvSubjectMotionOutputParams>::make();
        mWrapper = sp<KyvSubjectMotionWrapper>::make(
                nullptr, sp<KyvSubjectMotionInterface>::make(KyvSubjectMotionWrapper::algorithmID,
                                                             KyvSubjectMotionWrapper::interfaceName,
                                                             KyvSubjectMotionWrapper::interfaceVersion, mIn, mOut));
        mWrapper->setDefault2DParams(kWrapperWidth, kWrapperHeight, kWrapperWidth);
        ASSERT_EQ(mWrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    }

    void runFrame(const std::vector<uint8_t>& plane) {
        mWrapper->mInputFrames = {lumaFrame(plane)};
        ASSERT_EQ(mWrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        ASSERT_EQ(mWrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    }

    // Two frames of a square moving 3 pixels to the right.
    void runMovingSquare() {
        // The pan stays 0, so only the square moves. It covers columns 50 to 113, then 53 to 116,
        // and rows 20 to 83, inside the frame both times.
        runFrame(scene(kWrapperWidth, kWrapperHeight, kWrapperWidth, 0, 0, 50, 20, 64));
        runFrame(scene(kWrapperWidth, kWrapperHeight, kWrapperWidth, 0, 0, 53, 20, 64));
    }

    sp<KyvSubjectMotionInputParams> mIn;
    sp<KyvSubjectMotionOutputParams> mOut;
    sp<KyvSubjectMotionWrapper> mWrapper;
};

TEST_F(KyvSubjectMotionWrapperTest, ProcessMovingSquare_WhenOnlyFilteredVectorsAreAsked_FillsOnlyThem) {
    make(false, true);
    runMovingSquare();
    EXPECT_GT(mOut->motionScore, 0.0f);
    EXPECT_GT(mOut->motionError, 0.0f);
    EXPECT_FALSE(mOut->rawMV.vectors);
    ASSERT_TRUE(mOut->filteredMV.vectors);
    EXPECT_EQ(mOut->filteredMV.columns, kWrapperWidth / 16);
    EXPECT_EQ(mOut->filteredMV.rows, kWrapperHeight / 16);
    EXPECT_EQ(mOut->filteredMV.numBlocks, 60);
    EXPECT_EQ(mOut->filteredMV.width, kWrapperWidth);
    // The size is asserted first because the memcmp below reads 60 vectors from the buffer.
    ASSERT_EQ(mOut->filteredMV.vectors->getSize(), 60 * sizeof(KyvSubjectMotion::mv_t));
    EXPECT_EQ(std::memcmp(mOut->filteredMV.vectors->getData(), mWrapper->getEngine()->getFilteredVectors().data(),
                          60 * sizeof(KyvSubjectMotion::mv_t)),
              0);

    make(true, false);
    runMovingSquare();
    EXPECT_TRUE(mOut->rawMV.vectors);
    EXPECT_FALSE(mOut->filteredMV.vectors);
}

TEST_F(KyvSubjectMotionWrapperTest, CalcMotionScore_WhenThePhoneMoves_GivesZero) {
    make(false, false);
    runMovingSquare();
    const float measured = mOut->motionScore;
    ASSERT_GT(measured, 0.0f);
    // One record is reused for all modes, and only mode 0 keeps the measured score.
    sp<Kyv_Analysis_t> record = sp<Kyv_Analysis_t>::make();
    for (const int32_t mode : {0, 1, 2}) {
        Kyv_camMotionType_t motion;
        motion.camMotionMode = mode;
        record->setCamMotion(motion);
        EXPECT_FLOAT_EQ(mWrapper->calcMotionScore(record), mode == 0 ? measured : 0.0f) << mode;
    }

    // The record still holds mode 2 from the loop, which gave 0 above, so -1 can only come from
    // the absent output parameters.
    sp<KyvSubjectMotionWrapper> withoutOutput = sp<KyvSubjectMotionWrapper>::make(
            nullptr, sp<KyvSubjectMotionInterface>::make(KyvSubjectMotionWrapper::algorithmID, "i", "v", mIn, nullptr));
    EXPECT_FLOAT_EQ(withoutOutput->calcMotionScore(record), -1.0f);
}

TEST_F(KyvSubjectMotionWrapperTest, PrepareAndProcess_WhenFramesAreMissing_ReturnTheirStatuses) {
    make(false, false);
    // With no input frame set, prepare and process answer with different statuses, so each is
    // checked by itself.
    EXPECT_EQ(mWrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_INSUFFICIENT_OUTPUT);
    EXPECT_EQ(mWrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    // A frame without a luma plane is skipped.
    mWrapper->mInputFrames = {nullptr};
    EXPECT_EQ(mWrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    // An engine never sized (no default geometry) fails the estimation.
    sp<KyvSubjectMotionWrapper> unsized = sp<KyvSubjectMotionWrapper>::make(
            nullptr, sp<KyvSubjectMotionInterface>::make(KyvSubjectMotionWrapper::algorithmID, "i", "v", mIn, mOut));
    // Neither setDefault2DParams nor init has run on this wrapper, and the frame itself is valid.
    unsized->mInputFrames = {lumaFrame(scene(kWrapperWidth, kWrapperHeight, kWrapperWidth, 0, 0))};
    EXPECT_EQ(unsized->process(), KyvAlgorithmWrapperBase::KYV_ALG_INSUFFICIENT_OUTPUT);
}

}  // namespace
}  // namespace kyv
