// Tests of the watermark plug-in as its owners drive it: copies, left and right stamps, failed stamps leave the copy and the status, and watermark files a job description must not reach.
#include "KyvWatermarkWrapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvLogCollector.h"
#include "KyvScopedTestDir.h"
#include "KyvUtils.h"
#include "android/log.h"

namespace kyv {
namespace {

using imaging_test::fillChart;
using imaging_test::lumaAt;
using imaging_test::makeFrame;
using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;

// Runs the wrapper on small in-memory frames and judges it by the luma it leaves in the outputs.
// The fixture writes real JPEG files into a temporary directory, make() builds fresh parameters
// and a wrapper around them, and run() hands over the frames and drives prepare and process. The
// wrapper shares mIn and mOut with the test, so a case changes mIn after make() and before run(),
// then reads mOut. Frames start at a known grey, so a copy, a stamp and an untouched area can be
// told apart by value.
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

// Luma 40 lies far below the white mark's 255, so one sampled pixel shows whether the stamp covers
// it. The whole buffers are filled, which lets sameLuma compare every byte.
sp<KyvPixelFrameData> darkFrame() {
    sp<KyvPixelFrameData> frame = makeFrame(KYV_COLOR_SPACE_NV21, kWidth, kHeight);
    std::memset(frame->getLumaBuffer()->getData(), 40, frame->getLumaBuffer()->getSize());
    // 128 is the neutral value of 8-bit chroma, so the frame is plain grey.
    std::memset(frame->getChromaBuffer()->getData(), 128, frame->getChromaBuffer()->getSize());
    return frame;
}

// The length comes from a alone, so b must have a luma buffer at least as large; the callers give
// both the same format and size. Chroma is not compared.
bool sameLuma(const sp<KyvPixelFrameData>& a, const sp<KyvPixelFrameData>& b) {
    return std::memcmp(a->getLumaBuffer()->getData(), b->getLumaBuffer()->getData(), a->getLumaBuffer()->getSize()) ==
           0;
}

class KyvWatermarkWrapperTest : public ::testing::Test {
protected:
    // The directory must exist before the encoder writes into it, and make() comes last because it
    // passes mDir to the wrapper. A failed ASSERT ends the set-up there.
    void SetUp() override {
        // <test dir>/marks holds the watermark; the test dir holds a valid
        // JPEG outside it.
        ASSERT_FALSE(mTestDir.path().empty());
        mRoot = mTestDir.path();
        mDir = mRoot + "/marks";
        ASSERT_EQ(::mkdir(mDir.c_str(), 0700), 0);
        // 40 x 20 matches watermarkWidth and watermarkHeight in make(), so the default stamp has
        // the size of its file.
        sp<KyvPixelFrameData> white = makeFrame(KYV_COLOR_SPACE_Y8, 40, 20);
        std::memset(white->getLumaBuffer()->getData(), 255, white->getLumaBuffer()->getSize());
        ASSERT_TRUE(KyvUtils::jpegEncodeToFile("mark", mDir.c_str(), white, 0));
        // The same valid picture as the mark: when a case names it and no stamp appears, its
        // content cannot be the reason.
        ASSERT_TRUE(KyvUtils::jpegEncodeToFile("outside", mRoot.c_str(), white, 0));
        make();
    }

    // Called by SetUp and again for each round of the table tests, so that no parameter, result or
    // wrapper state carries over. Changes to mIn made before this call are lost, because it
    // replaces the object.
    void make() {
        mIn = sp<KyvWatermarkInParams>::make();
        mIn->enable = true;
        mIn->waterMarkEnabled = true;
        mIn->watermarkWidth = 40;
        mIn->watermarkHeight = 20;
        mIn->watermarkFile = "mark.jpg";
        mIn->jpegWidth = kWidth;
        mIn->jpegHeight = kHeight;
        mIn->orientation = 0;
        mIn->cameraId = "0";
        mOut = sp<KyvWatermarkOutParams>::make();
        // The interface holds the same mIn and mOut objects as the fixture, which is how later
        // edits reach the wrapper and how results come back.
        mWrapper = sp<KyvWatermarkWrapper>::make(
                nullptr, sp<KyvWatermarkInterface>::make(KyvWatermarkWrapper::algorithmID,
                                                         KyvWatermarkWrapper::interfaceName,
                                                         KyvWatermarkWrapper::interfaceVersion, mIn, mOut));
        mWrapper->setWatermarkDirectory(mDir);
    }
    // Gives the status of prepare when that fails and skips process; otherwise the status of
    // process. A test therefore sees one status and not which of the two steps gave it.
    Status run(const std::vector<sp<KyvPixelFrameData>>& inputs, const std::vector<sp<KyvPixelFrameData>>& outputs) {
        mWrapper->mInputFrames = inputs;
        mWrapper->mOutputFrames = outputs;
        const Status prepared = mWrapper->prepare();
        return prepared != Status::KYV_ALG_SUCCESS ? prepared : mWrapper->process();
    }

    test::ScopedTestDir mTestDir;
    std::string mRoot;
    std::string mDir;
    sp<KyvWatermarkInParams> mIn;
    sp<KyvWatermarkOutParams> mOut;
    sp<KyvWatermarkWrapper> mWrapper;
};

TEST_F(KyvWatermarkWrapperTest, Statics_WhenRead_NameThePlugin) {
    EXPECT_EQ(KyvWatermarkWrapper::algorithmID, 21u);
    EXPECT_STREQ(KyvWatermarkWrapper::algorithmName, "Watermark");
    EXPECT_STREQ(KyvWatermarkWrapper::algorithmVersion, "00.00.000");
    EXPECT_STREQ(KyvWatermarkWrapper::interfaceName, "KyvWatermarkInterface");
    EXPECT_STREQ(KyvWatermarkWrapper::interfaceVersion, "00.00.000");
    EXPECT_EQ(mWrapper->getVendorData(), nullptr);
}

// The inputs hold a chart and the outputs start at grey 40, so equal luma can only come from a
// copy.
TEST_F(KyvWatermarkWrapperTest, Process_WhenWatermarkOff_CopiesEveryInput) {
    mIn->waterMarkEnabled = false;
    const sp<KyvPixelFrameData> a = makeFrame(KYV_COLOR_SPACE_NV21, kWidth, kHeight);
    const sp<KyvPixelFrameData> b = makeFrame(KYV_COLOR_SPACE_NV21, kWidth, kHeight);
    fillChart(a);
    fillChart(b);
    // Sets the first 100 luma bytes of b apart from a, so that copying the wrong input to an
    // output shows.
    std::memset(b->getLumaBuffer()->getData(), 99, 100);
    const sp<KyvPixelFrameData> outA = darkFrame(), outB = darkFrame();
    ASSERT_EQ(run({a, b}, {outA, outB}), Status::KYV_ALG_SUCCESS);
    EXPECT_TRUE(sameLuma(a, outA));
    EXPECT_TRUE(sameLuma(b, outB));
    EXPECT_TRUE(mOut->valid);
    EXPECT_EQ(mOut->status, 0);
}

// Two frames per run show that the stamp goes on each output and not just the first.
TEST_F(KyvWatermarkWrapperTest, Process_WhenStamping_MarksEveryOutputOnItsSide) {
    for (bool rtl : {false, true}) {
        make();
        mIn->isRtl = rtl;
        // An absolute name inside the directory is accepted too.
        if (rtl) mIn->watermarkFile = mDir + "/mark.jpg";
        const sp<KyvPixelFrameData> outA = darkFrame(), outB = darkFrame();
        ASSERT_EQ(run({darkFrame(), darkFrame()}, {outA, outB}), Status::KYV_ALG_SUCCESS) << rtl;
        for (const sp<KyvPixelFrameData>& out : {outA, outB}) {
            // The two probes mirror each other across the width of 320: left to right the mark is
            // looked for at x = 30 and plain picture at 290, right to left the other way round.
            // Both lie 20 rows above the bottom edge.
            const int32_t markX = rtl ? kWidth - 30 : 30;
            const int32_t plainX = rtl ? 30 : kWidth - 30;
            // JPEG is lossy, so the white mark is tested against a bound of 200 instead of 255.
            // The plain side must still be exactly 40, as nothing may touch it.
            EXPECT_GT(lumaAt(out, markX, kHeight - 20), 200) << rtl;
            EXPECT_EQ(lumaAt(out, plainX, kHeight - 20), 40) << rtl;
        }
        EXPECT_TRUE(mOut->valid);
    }
}

TEST_F(KyvWatermarkWrapperTest, Process_WhenFileNotSafe_LeavesTheCopyUnstampedAndSucceeds) {
    // The link and its target both lie inside the watermark directory, so this case is about the
    // link itself and not about where it leads.
    ASSERT_EQ(::symlink((mDir + "/mark.jpg").c_str(), (mDir + "/link.jpg").c_str()), 0);
    // Here a directory on the way is the link: up/outside.jpg reaches a valid JPEG through it.
    ASSERT_EQ(::symlink(mRoot.c_str(), (mDir + "/up").c_str()), 0);
    // A plain open of a FIFO for reading waits for a writer, and none comes here, so a wrapper
    // that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((mDir + "/fifo.jpg").c_str(), 0600), 0);
    // When creat fails, close gets -1 and fails too, so the one check covers both calls.
    ASSERT_EQ(::close(::creat((mDir + "/empty.jpg").c_str(), 0600)), 0);
    // Serves two cases: a directory with a picture's name, and an existing first component for
    // sub.jpg/../../outside.jpg, which then resolves to the file beside marks.
    ASSERT_EQ(::mkdir((mDir + "/sub.jpg").c_str(), 0700), 0);
    struct Case {
        std::string file;
        std::string directory;
    };
    // The first four names all lead to the valid outside.jpg: by a parent step, by a detour
    // through a subdirectory, by an absolute path, and by an absolute path that starts with the
    // allowed directory.
    const Case cases[] = {
        {"../outside.jpg", mDir},
        {"sub.jpg/../../outside.jpg", mDir},
        {mRoot + "/outside.jpg", mDir},
        {mDir + "/../outside.jpg", mDir},
        {"link.jpg", mDir},
        {"up/outside.jpg", mDir},
        {"fifo.jpg", mDir},
        {"empty.jpg", mDir},
        {"sub.jpg", mDir},
        {"missing.jpg", mDir},
        {"", mDir},
        {"mark.jpg", ""},  // no directory named
    };
    for (const Case& c : cases) {
        make();
        mIn->watermarkFile = c.file;
        // Replaces the directory make() has just set, so it must follow that call.
        mWrapper->setWatermarkDirectory(c.directory);
        const sp<KyvPixelFrameData> in = darkFrame();
        const sp<KyvPixelFrameData> out = makeFrame(KYV_COLOR_SPACE_NV21, kWidth, kHeight);
        EXPECT_EQ(run({in}, {out}), Status::KYV_ALG_SUCCESS) << c.file;
        EXPECT_TRUE(mOut->valid) << c.file;
        EXPECT_EQ(mOut->status, 0) << c.file;
        EXPECT_TRUE(sameLuma(in, out)) << c.file;  // copied, not stamped
    }
}

// Whatever the sizes, the wrapper hands them to the stamp, which decides:
// it marks a picture of width 0 or of any size, and a stamp that fits only
// the turned picture; it refuses an empty stamp, one larger than the picture
// both ways, or an orientation it does not know. Either way the run
// succeeds with the output at least the copy, and the wrapper logs nothing.
TEST_F(KyvWatermarkWrapperTest, Process_WhateverTheSizes_CallsTheStampWhichDecides) {
    struct Case {
        int32_t watermarkWidth, watermarkHeight, jpegWidth, jpegHeight, orientation;
        bool stamped;
    };
    // In numbers, for the 320 x 240 picture: 400 x 20 turned is 20 x 400 and still too long, while
    // 40 x 300 turned by 90 is 300 x 40 and fits.
    const Case cases[] = {
        {0, 20, kWidth, kHeight, 0, false},
        {40, -1, kWidth, kHeight, 0, false},
        {400, 20, kWidth, kHeight, 0, false},  // wider than the picture, turned or not
        {40, 20, 0, kHeight, 0, true},
        {40, 20, 20000, kHeight, 0, true},
        {40, 20, kWidth, 70000, 0, true},
        {40, 300, kWidth, kHeight, 90, true},  // taller than the picture, fits it turned
        {40, 20, kWidth, kHeight, 45, false},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.watermarkWidth) + "x" + std::to_string(c.watermarkHeight) + " in " +
                                  std::to_string(c.jpegWidth) + "x" + std::to_string(c.jpegHeight) + " at " +
                                  std::to_string(c.orientation);
        // Made before the wrapper and anew for each case, so it also covers construction and holds
        // no line of an earlier case.
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvWatermarkWrapper");
        make();
        mIn->watermarkWidth = c.watermarkWidth;
        mIn->watermarkHeight = c.watermarkHeight;
        mIn->jpegWidth = c.jpegWidth;
        mIn->jpegHeight = c.jpegHeight;
        mIn->orientation = c.orientation;
        // The real frames stay 320 x 240 in every case; only the declared sizes in mIn change, so
        // 20000 or 70000 allocates nothing here.
        const sp<KyvPixelFrameData> in = darkFrame();
        const sp<KyvPixelFrameData> out = makeFrame(KYV_COLOR_SPACE_NV21, kWidth, kHeight);
        EXPECT_EQ(run({in}, {out}), Status::KYV_ALG_SUCCESS) << label;
        EXPECT_TRUE(mOut->valid) << label;
        // Any luma difference from the input counts as stamped; where the mark lies is not checked
        // here.
        EXPECT_EQ(!sameLuma(in, out), c.stamped) << label;
        EXPECT_TRUE(log.messages().empty()) << label;
    }
}

TEST_F(KyvWatermarkWrapperTest, Run_WhenFramesMissing_ReturnsFrameCountAndLeavesOut) {
    const sp<KyvPixelFrameData> in = darkFrame();
    const sp<KyvPixelFrameData> out = darkFrame();
    struct Case {
        const char* name;
        std::vector<sp<KyvPixelFrameData>> inputs, outputs;
    };
    const Case cases[] = {
        {"no input", {}, {out}},
        {"no output", {in}, {}},
        {"count mismatch", {in, in}, {out}},
        {"null input", {nullptr}, {out}},
        {"null output", {in}, {nullptr}},
    };
    for (const Case& c : cases) {
        make();
        // A marker value: finding 77 again after the run shows that the refused run did not write
        // the time.
        mOut->time = 77;
        EXPECT_EQ(run(c.inputs, c.outputs), Status::KYV_ALG_FRAME_COUNT_MISMATCH) << c.name;
        EXPECT_FALSE(mOut->valid) << c.name;
        EXPECT_EQ(mOut->time, 77) << c.name;
    }
}

}  // namespace
}  // namespace kyv
