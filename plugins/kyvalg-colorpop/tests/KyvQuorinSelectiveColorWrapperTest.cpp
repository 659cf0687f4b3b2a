// KyvQuorinSelectiveColorWrapper: statuses of its phases, the colour each engine reads, failures that leave the output alone.
#include "KyvQuorinSelectiveColorWrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KyvLogCollector.h"
#include "KyvSelectiveColorTestFrames.h"
#include "KyvTestFrames.h"
#include "android/log.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;


// A wrapper over a record of id: enabled, on, red selected with
// test::kRedThreshold; the In colour copied from the record as owners do.
struct Rig {
    // Builds the whole chain a test needs: record, In parameters, interface and wrapper. Frames
    // are not set here; a test calls frames() before prepare.
    explicit Rig(Kyv_algorithms_e id) : record(std::make_shared<Kyv_SelectiveColor_Config_t>(id)) {
        // Must come before the updates below, because a disabled record ignores them.
        record->enable = true;
        record->initDynamicParams();
        record->needCheckUserMode = true;
        record->updateSelectiveColorParams(KYV_MODE_ON);
        record->updateSelectiveColorThreshold(test::kRedThreshold);
        record->updateSelectiveColorSelection(255, 0, 0);
        in = sp<KyvQuorinSelectiveColorInParams>::make();
        in->mConfig = record;
        // A snapshot in the order threshold, luma, red difference, blue difference. Later updates
        // of the record do not reach it, which is what the live-or-copy colour test relies on.
        in->mColorSettings = {record->threshold.load(), record->lumaSelection.load(),
                              record->redDifferenceSelection.load(), record->blueDifferenceSelection.load()};
        interface = sp<KyvQuorinSelectiveColorInterface>::make(id, "KyvSelectiveColorInterface", "00.00.000", in,
                                                               sp<KyvQuorinSelectiveColorOutParams>::make());
        wrapper = sp<KyvQuorinSelectiveColorWrapper>::make(nullptr, interface);
    }

    // Replaces both lists without preparing anything, so a test can also swap frames between
    // prepare and process. Passing the same frame twice gives in-place processing.
    void frames(const sp<KyvPixelFrameData>& input, const sp<KyvPixelFrameData>& output) {
        wrapper->mInputFrames = {input};
        wrapper->mOutputFrames = {output};
    }

    std::shared_ptr<Kyv_SelectiveColor_Config_t> record;
    sp<KyvQuorinSelectiveColorInParams> in;
    sp<KyvQuorinSelectiveColorInterface> interface;
    sp<KyvQuorinSelectiveColorWrapper> wrapper;
};

// Left half of the pairs red, right half blue; luma a ramp.
sp<KyvPixelFrameData> redAndBlueFrame(int32_t width = 64, int32_t height = 48, int32_t stride = 64) {
    return test::makeNv12Frame(width, height, stride, [width](int32_t x, int32_t y, bool chroma) -> uint8_t {
        if (!chroma) return static_cast<uint8_t>(x * 7 + y * 3);
        // For chroma, x counts bytes, so x / 2 is the pair index and width / 4 is half the number
        // of pairs. With width 64, bytes 0..31 are pairs 0..15 and red, and bytes 32..63 are pairs
        // 16..31 and blue.
        const test::ChromaPair pair = x / 2 < width / 4 ? test::kRed : test::kBlue;
        return (x % 2 == 0) ? pair.first : pair.second;
    });
}

// The fill value 1 occurs in none of the red, blue or neutral pairs, so an output that was left
// alone can be told from a processed one.
sp<KyvPixelFrameData> blankFrame(int32_t width = 64, int32_t height = 48, int32_t stride = 64) {
    return test::makeNv12Frame(width, height, stride, [](int32_t, int32_t, bool) -> uint8_t { return 1; });
}

std::vector<uint8_t> chromaOf(const sp<KyvPixelFrameData>& frame) {
    const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
    const uint8_t* data = chroma->getData();
    // Copies full strides, so a stray write into the row padding shows up too. The row count
    // rounds up for odd heights; 64 by 48 with stride 64 gives 24 rows, 1536 bytes.
    return std::vector<uint8_t>(data, data + frame->getStride() * ((frame->getHeight() + 1) / 2));
}

// px and py count chroma pairs, not pixels. In a 64 by 48 frame with stride 64 the last pair is
// (31, 23), at byte 23 * 64 + 62 = 1534.
test::ChromaPair pairAt(const sp<KyvPixelFrameData>& frame, int32_t px, int32_t py) {
    const uint8_t* data = frame->getChromaBuffer()->getData();
    const size_t at = static_cast<size_t>(py) * frame->getStride() + 2u * px;
    return {data[at], data[at + 1]};
}

TEST(KyvQuorinSelectiveColorWrapperTest, Identity_FollowsTheRecordsAlgorithm) {
    Rig capture(KYV_ALGO_SELECTIVE_COLOR);
    Rig preview(KYV_ALGO_SELECTIVE_COLOR_PREVIEW);
    Rig other(KYV_ALGO_BLUR);
    EXPECT_EQ(capture.wrapper->mAlgorithmId, static_cast<uint32_t>(KYV_ALGO_SELECTIVE_COLOR));
    EXPECT_EQ(preview.wrapper->mAlgorithmId, static_cast<uint32_t>(KYV_ALGO_SELECTIVE_COLOR_PREVIEW));
    EXPECT_STREQ(capture.wrapper->mName.c_str(), "KyvSelectiveColor");
    EXPECT_NE(capture.wrapper->engine(), nullptr);
    // An id that is not a selective-colour one still gives a wrapper, only without an engine; the
    // phases test below shows what its calls then answer.
    EXPECT_EQ(other.wrapper->engine(), nullptr);
    Kyv_AlgStatusMeta_t meta;
    ASSERT_TRUE(capture.wrapper->getAlgStatusMeta(meta));
    EXPECT_EQ(meta.statusName, "QuorinSpotColor");
    EXPECT_TRUE(capture.wrapper->isActiveFrameProcessing());
}

// The frame-count refusal is the wrapper's own line.
TEST(KyvQuorinSelectiveColorWrapperTest, SetupInputOutputFrames_WhenTheOutputIsMissing_LogsUnderTheWrappersTag) {
    Rig rig(KYV_ALGO_SELECTIVE_COLOR);
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(rig.wrapper->setupInputOutputFrames({redAndBlueFrame()}, {}, {}), Status::KYV_ALG_INSUFFICIENT_OUTPUT);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KYV_QuorinSelectiveColorWrapper: setupInputOutputFrames: "
                                                    "insufficient output frames (0/1) for algorithm: "
                                                    "KyvSelectiveColor"});
}

// Runs prepare and then process for each case, even after a refused prepare, since process must
// report the refusal itself.
TEST(KyvQuorinSelectiveColorWrapperTest, Phases_AnswerTheirStatusAndWriteNothingWhenRefused) {
    struct Case {
        const char* name;
        Kyv_algorithms_e id;
        bool userOff;
        bool noInput;
        bool nullInput;
        bool noOutput;
        Status prepare;
        Status process;
    };
    // The first two cases differ only in the id: switching the user mode off cancels the preview
    // but not the capture.
    const Case cases[] = {
            {"preview switched off", KYV_ALGO_SELECTIVE_COLOR_PREVIEW, true, false, false, false,
             Status::KYV_ALG_CANCELLED, Status::KYV_ALG_CANCELLED},
            {"capture ignores the user mode", KYV_ALGO_SELECTIVE_COLOR, true, false, false, false,
             Status::KYV_ALG_SUCCESS, Status::KYV_ALG_SUCCESS},
            {"no engine for another id", KYV_ALGO_BLUR, false, false, false, false, Status::KYV_ALG_OBJECT_MISSING,
             Status::KYV_ALG_OBJECT_MISSING},
            {"no input", KYV_ALGO_SELECTIVE_COLOR, false, true, false, false, Status::KYV_ALG_FRAME_COUNT_MISMATCH,
             Status::KYV_ALG_FRAME_COUNT_MISMATCH},
            // process answers the failed prepare's status instead of a success that wrote nothing.
            {"null input", KYV_ALGO_SELECTIVE_COLOR, false, false, true, false, Status::KYV_ALG_FRAME_COUNT_MISMATCH,
             Status::KYV_ALG_FRAME_COUNT_MISMATCH},
            {"no output", KYV_ALGO_SELECTIVE_COLOR, false, false, false, true, Status::KYV_ALG_SUCCESS,
             Status::KYV_ALG_INSUFFICIENT_OUTPUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, so that no failed set-up or switched-off record carries over
        // to the next.
        Rig rig(c.id);
        if (c.userOff) rig.record->updateSelectiveColorParams(KYV_MODE_OFF);
        const sp<KyvPixelFrameData> output = blankFrame();
        // A null input leaves a list with one empty entry, unlike the cleared list of the next
        // line; both must be refused with the same status.
        rig.frames(c.nullInput ? nullptr : redAndBlueFrame(), output);
        if (c.noInput) rig.wrapper->mInputFrames.clear();
        // prepare succeeds without an output, so the missing frame is noticed only in process.
        if (c.noOutput) rig.wrapper->mOutputFrames.clear();
        EXPECT_EQ(rig.wrapper->prepare(), c.prepare);
        EXPECT_EQ(rig.wrapper->process(), c.process);
        if (c.process != Status::KYV_ALG_SUCCESS) {
            // The output is compared with a newly made blank frame, which proves that no chroma
            // byte changed.
            EXPECT_EQ(chromaOf(output), chromaOf(blankFrame()));
        }
    }
}

// An input taken away between a good prepare and process: process refuses
// it instead of answering a success that wrote nothing into the output.
TEST(KyvQuorinSelectiveColorWrapperTest, Process_WhenTheInputIsGoneAfterAGoodPrepare_Answers5AndLeavesTheOutput) {
    Rig rig(KYV_ALGO_SELECTIVE_COLOR);
    const sp<KyvPixelFrameData> output = blankFrame();
    rig.frames(redAndBlueFrame(), output);
    ASSERT_EQ(rig.wrapper->prepare(), Status::KYV_ALG_SUCCESS);
    // The list keeps its size of one, so a check of the count alone would not catch this.
    rig.wrapper->mInputFrames[0] = nullptr;
    EXPECT_EQ(rig.wrapper->process(), Status::KYV_ALG_FRAME_COUNT_MISMATCH);
    EXPECT_EQ(chromaOf(output), chromaOf(blankFrame()));
}

// Covers the hand-over between two separate engines: the preview samples the touched colour into a
// histogram reached through static functions, and the capture then keeps that colour without a
// touch of its own. The preview must therefore run first.
TEST(KyvQuorinSelectiveColorWrapperTest, PreviewThenCapture_KeepsTheSampledColourAndMarksTheOutput) {
    Rig preview(KYV_ALGO_SELECTIVE_COLOR_PREVIEW);
    Rig capture(KYV_ALGO_SELECTIVE_COLOR);
    // A touch on the red half of a view of the frame's own size.
    Kyv_TEvent_t touch;
    touch.timestamp = 5;
    touch.x = 70;
    touch.y = 60;
    touch.xSize = 64;
    touch.ySize = 48;
    preview.in->mTouchEvent = touch;
    const sp<KyvPixelFrameData> previewFrame = redAndBlueFrame();
    preview.frames(previewFrame, previewFrame);  // in place, as the preview does without its queue
    ASSERT_EQ(preview.wrapper->prepare(), Status::KYV_ALG_SUCCESS);
    // Column 10 lies in the red half whether it is read as a pixel (red ends before 32) or as a
    // pair (red ends before 16).
    EXPECT_EQ(preview.wrapper->engine()->regionX(), 10);
    EXPECT_EQ(preview.wrapper->engine()->regionY(), 15);
    ASSERT_EQ(preview.wrapper->process(), Status::KYV_ALG_SUCCESS);
    // The cell index joins the high four bits of both chroma bytes: for (240, 90) it is 240 | 5 =
    // 245.
    EXPECT_GT(QuorinSelectiveColor::copyHistogram()[test::kRedCell], 150);

    const sp<KyvPixelFrameData> shot = redAndBlueFrame();
    const sp<KyvPixelFrameData> picture = blankFrame();
    capture.frames(shot, picture);
    ASSERT_EQ(capture.wrapper->prepare(), Status::KYV_ALG_SUCCESS);
    ASSERT_EQ(capture.wrapper->process(), Status::KYV_ALG_SUCCESS);
    // The left edge is red and stays as it was. The last pair was blue, about 0.33 in squared
    // distance from the red selection against a threshold of 0.01, and becomes neutral.
    EXPECT_EQ(pairAt(picture, 0, 0), test::kRed);
    EXPECT_EQ(pairAt(picture, 31, 23), test::kNeutral);
    // Stride equals width here, so one comparison of 64 * 48 bytes covers exactly the picture's
    // luma with no padding.
    EXPECT_EQ(std::memcmp(picture->getLumaBuffer()->getData(), shot->getLumaBuffer()->getData(), 64 * 48), 0);
    // Bit 0 of the processed events is the mark a successful process leaves; the refusal tests
    // check that it stays clear.
    EXPECT_EQ(picture->getProcessedEvents() & 1u, 1u);
    Kyv_AlgStatusMeta_t meta;
    capture.wrapper->getAlgStatusMeta(meta);
    EXPECT_EQ(meta.lastVendorResult, 0);
    EXPECT_EQ(meta.inputFramesGiven, 1);
    EXPECT_EQ(meta.inputFramesRequired, 1);
}

// Both cases lower the record's threshold to 0 after the rig was built. The preview sees the new
// value and loses its red, while the capture still works with the threshold copied into its In
// parameters and keeps it.
TEST(KyvQuorinSelectiveColorWrapperTest, Colour_PreviewReadsTheRecordLiveCaptureItsCopy) {
    // Fills the red cell by hand, so that red counts as sampled without running a preview with a
    // touch first.
    QuorinSelectiveColor::setHistogram(test::histogramWith(test::kRedCell, 1500));
    struct Case {
        Kyv_algorithms_e id;
        test::ChromaPair redAfterThresholdZero;
    };
    const Case cases[] = {{KYV_ALGO_SELECTIVE_COLOR_PREVIEW, test::kNeutral}, {KYV_ALGO_SELECTIVE_COLOR, test::kRed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        Rig rig(c.id);
        rig.record->updateSelectiveColorThreshold(0.0f);  // the user changes it after the owner was built
        const sp<KyvPixelFrameData> output = blankFrame();
        rig.frames(redAndBlueFrame(), output);
        ASSERT_EQ(rig.wrapper->prepare(), Status::KYV_ALG_SUCCESS);
        ASSERT_EQ(rig.wrapper->process(), Status::KYV_ALG_SUCCESS);
        EXPECT_EQ(pairAt(output, 0, 0), c.redAfterThresholdZero);
        // The histogram is shared between engines, so it is restored here; otherwise the second
        // case would depend on what the first one left behind.
        QuorinSelectiveColor::setHistogram(test::histogramWith(test::kRedCell, 1500));
    }
}

// Each case prepares with a 64 by 48 frame of stride 64 and then swaps in frames of another
// geometry. process has to compare them with the prepared geometry before it writes.
TEST(KyvQuorinSelectiveColorWrapperTest, Process_WhenTheFrameNoLongerFitsTheSetUp_Answers2AndLeavesTheOutput) {
    QuorinSelectiveColor::setHistogram(test::histogramWith(test::kRedCell, 1500));
    struct Case {
        const char* name;
        sp<KyvPixelFrameData> input;   // handed in after prepare
        sp<KyvPixelFrameData> output;
    };
    // A 64 by 48 output takes 64 * 24 = 1536 chroma bytes. The 48-wide output holds only 48 * 24 =
    // 1152 and the one with 32 rows only 64 * 16 = 1024.
    const Case cases[] = {
            {"input of another size", redAndBlueFrame(96, 48, 96), blankFrame(96, 48, 96)},
            {"input with a larger stride", redAndBlueFrame(64, 48, 80), blankFrame(64, 48, 80)},
            {"output of another stride", redAndBlueFrame(), blankFrame(64, 48, 96)},
            // Written with the input's geometry these would be overrun.
            {"output with a smaller stride", redAndBlueFrame(), blankFrame(48, 48, 48)},
            {"output of fewer rows", redAndBlueFrame(), blankFrame(64, 32, 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(KYV_ALGO_SELECTIVE_COLOR);
        rig.frames(redAndBlueFrame(), blankFrame());
        ASSERT_EQ(rig.wrapper->prepare(), Status::KYV_ALG_SUCCESS);
        // Taken before process, because the outputs differ in size and cannot all be compared with
        // one blank frame.
        const std::vector<uint8_t> before = chromaOf(c.output);
        rig.frames(c.input, c.output);
        EXPECT_EQ(rig.wrapper->process(), Status::KYV_ALG_INVALID_INPUT);
        EXPECT_EQ(chromaOf(c.output), before);
        EXPECT_EQ(c.output->getProcessedEvents() & 1u, 0u);
    }
}

// A new size is not taken over silently: the first prepare that meets it fails, process fails with
// it, and only the next prepare sets up for the new size. A caller therefore has to call prepare
// again after this status.
TEST(KyvQuorinSelectiveColorWrapperTest, Prepare_AfterASizeChange_Answers2OnceThenSetsUpAgain) {
    Rig rig(KYV_ALGO_SELECTIVE_COLOR);
    rig.frames(redAndBlueFrame(), blankFrame());
    ASSERT_EQ(rig.wrapper->prepare(), Status::KYV_ALG_SUCCESS);
    ASSERT_EQ(rig.wrapper->process(), Status::KYV_ALG_SUCCESS);
    const sp<KyvPixelFrameData> picture = blankFrame(96, 64, 96);
    rig.frames(redAndBlueFrame(96, 64, 96), picture);
    EXPECT_EQ(rig.wrapper->prepare(), Status::KYV_ALG_INVALID_INPUT);
    EXPECT_EQ(rig.wrapper->process(), Status::KYV_ALG_INVALID_INPUT);
    EXPECT_EQ(rig.wrapper->prepare(), Status::KYV_ALG_SUCCESS);
    EXPECT_EQ(rig.wrapper->process(), Status::KYV_ALG_SUCCESS);
    // The last pair of a 96 by 64 frame, 96 / 2 - 1 and 64 / 2 - 1. It was blue, so a neutral
    // value shows that the new size was processed to its end.
    EXPECT_EQ(pairAt(picture, 47, 31), test::kNeutral);
}

}  // namespace
}  // namespace kyv
