// Tests of the ZodArize plug-in: a four-plane focus bracket stacked, the frame counts and sizes it refuses, buffers that grow.
#include "KyvZodArizeWrapperImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvAlgDebugIndex.h"
#include "KyvDebugGlobals.h"
#include "KyvFocusScene.h"
#include "KyvFrameSource.h"
#include "KyvLogCollector.h"
#include "KyvRecordingParent.h"
#include "KyvTestBurst.h"
#include "KyvTestFocusScene.h"
#include "android/log.h"

// Drives the plug-in as its owner would, through the exported factory, with frames rendered for
// the purpose. The fixture builds an interface around a fresh configuration, creates the wrapper
// from it and runs setup, prepare and process in that order. One test measures the picture itself,
// by sharpness and by distance from an all-in-focus still; the others check statuses, and two of
// them also the log lines with the detail flag off and on. That flag is global, so a scope object
// puts it back.
extern "C" kyv::sp<kyv::KyvZodArizeWrapper> makeKyvZodArizeWrapper(kyv::KyvAlgWrapperParent* owner,
                                                                   const kyv::sp<kyv::KyvZodArizeInterface>& interface);

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;

// One output is configured because run passes exactly one; the fields not set here keep the
// record's defaults.
std::shared_ptr<Kyv_ZodArize_t> zodRecord(int32_t frames) {
    auto record = std::make_shared<Kyv_ZodArize_t>();
    record->enable = true;
    record->frameCount = frames;
    record->outputFrameCount = 1;
    return record;
}

// An NV12 frame holding luma (grey chroma), width x height, stride at least the width.
sp<KyvPixelFrameData> frameOf(const std::vector<uint8_t>& luma, int w, int h, int stride = 0) {
    // A stride of 0 stands for the width.
    sp<KyvPixelFrameData> f = imaging_test::makeFrame(2, w, h, stride > 0 ? stride : w);
    const int s = f->getStride();
    // The source rows are packed at the width while the frame's may be longer, so each row is
    // copied separately: at 641 wide and stride 642, row 1 is read from byte 641 and written to
    // byte 642.
    for (int y = 0; y < h; ++y) std::memcpy(imaging_test::lumaOf(f) + static_cast<size_t>(y) * s, luma.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w));
    std::memset(imaging_test::chromaOf(f), 128, static_cast<size_t>(s) * h / 2);
    return f;
}

class ZodArizeWrapperTest : public ::testing::Test {
protected:
    // May be called again within a test: the interface and the wrapper are replaced, and with them
    // the engine and its buffers.
    void make(int32_t frames) {
        auto in = sp<KyvZodArizeInParams>::make();
        in->mConfig = zodRecord(frames);
        interface = sp<KyvZodArizeInterface>::make(13, "KyvZodArizeInterface", "00.00.000", in,
                                                   sp<KyvZodArizeOutParams>::make());
        wrapper = makeKyvZodArizeWrapper(&parent, interface);
    }
    // The status may come from either step; process is not reached when prepare refuses. Tests
    // that need both answers call the two steps themselves.
    Status run(const std::vector<sp<KyvPixelFrameData>>& inputs, const sp<KyvPixelFrameData>& output) {
        wrapper->setupInputOutputFrames(inputs, {}, {output});
        const Status prepared = wrapper->prepare();
        return prepared != KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS ? prepared : wrapper->process();
    }

    // Declared first and so destroyed last: the wrapper is given a plain pointer to it.
    test::RecordingParent parent;
    sp<KyvZodArizeInterface> interface;
    sp<KyvZodArizeWrapper> wrapper;
};

TEST_F(ZodArizeWrapperTest, Process_WhenAFourPlaneBracketIsGiven_StacksEveryPlaneSharp) {
    constexpr int w = 640, h = 480;
    // The bracket the camera takes of the astronaut photo, one frame per
    // plane's distance, and its still picture (all in focus).
    const KyvFrameSource photo(std::string(KYV_FOCUS_SCENES) + "/astronaut.jpg");
    const sp<KyvPixelFrameData> still = photo.renderStill(w, h);
    ASSERT_NE(still, nullptr);
    // The measurements below address pixels as y * w + x, so padded rows would shift them; the
    // same holds for the bracket's frames.
    ASSERT_EQ(still->getStride(), w);
    const uint8_t* sharp = imaging_test::lumaOf(still);
    std::vector<sp<KyvPixelFrameData>> frames;
    for (float f : KyvFocusScene::kPlaneDiopters) {
        frames.push_back(KyvFocusScene::render(still, f));
        ASSERT_NE(frames.back(), nullptr);
        ASSERT_EQ(frames.back()->getStride(), w);
    }
    // Must equal the number of rendered frames, otherwise prepare answers with a count mismatch.
    make(4);
    EXPECT_STREQ(wrapper->mName.c_str(), "KyvZodArize");
    EXPECT_EQ(wrapper->getMinNumInputBuffers(), 4);
    const sp<KyvPixelFrameData> out = imaging_test::makeFrame(2, w, h);
    ASSERT_EQ(run(frames, out), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    const uint8_t* stacked = imaging_test::lumaOf(out);
    const int band = w / KyvFocusScene::kPlaneCount;
    for (int p = 0; p < KyvFocusScene::kPlaneCount; ++p) {
        // Keeps 16 pixels away from each side of the band, where neighbouring planes meet. With
        // four planes a band is 160 wide, and band 1 is measured from 176 to 304.
        const int x0 = p * band + 16, x1 = (p + 1) * band - 16;
        // The reference is whichever input is sharpest in this band, so the test does not assume
        // which frame is focused on which plane.
        double best = 0.0;
        for (const auto& f : frames) {
            best = std::max(best, focus_test::sharpnessOf(imaging_test::lumaOf(f), w, x0, 16, x1, h - 16));
        }
        EXPECT_GE(focus_test::sharpnessOf(stacked, w, x0, 16, x1, h - 16), 0.9 * best) << "plane " << p;
    }
    const size_t pixels = static_cast<size_t>(w) * h;
    // Peak signal-to-noise ratio of a luma plane against the still, in decibels: a mean squared
    // error of 65.025 gives 10 * log10(65025 / 65.025) = 30.
    auto psnr = [&](const uint8_t* a) {
        double se = 0.0;
        for (size_t i = 0; i < pixels; ++i) se += (static_cast<double>(a[i]) - sharp[i]) * (static_cast<double>(a[i]) - sharp[i]);
        return 10.0 * std::log10(255.0 * 255.0 / (se / static_cast<double>(pixels)));
    };
    double single = 0.0;
    for (const auto& f : frames) single = std::max(single, psnr(imaging_test::lumaOf(f)));
    const double merged = psnr(stacked);
    RecordProperty("stack_psnr", std::to_string(merged));
    // Three decibels more than the best single frame means about half its mean squared error.
    EXPECT_GE(merged, single + 3.0) << "stack " << merged << " dB, best single " << single << " dB";
}

struct SizeCase {
    const char* name;
    int width;
    int height;
    int frames;
    Status expected;
};

class ZodArizeSizeTest : public ZodArizeWrapperTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ZodArizeSizeTest, Process_WhenFramesHaveThisSize_MergesOrFailsWith6) {
    const SizeCase& c = GetParam();
    const burst_test::BurstFrame chart = burst_test::renderChart(c.width, c.height, 0, 0, 1.0, 2.0, 9);
    std::vector<sp<KyvPixelFrameData>> frames;
    const int stride = (c.width + 1) & ~1;  // a chroma row of an odd width needs the even stride
    // All frames carry the same picture, so there is no motion to align and the size alone decides
    // the outcome.
    for (int i = 0; i < c.frames; ++i) frames.push_back(frameOf(chart.luma, c.width, c.height, stride));
    make(c.frames);
    // The output shares the inputs' size and stride; otherwise the engine would refuse it for its
    // geometry before it looked at the limits under test.
    EXPECT_EQ(run(frames, imaging_test::makeFrame(2, c.width, c.height, stride)), c.expected);
}

// The cases sit next to the engine's limits: the larger side needs 640, the smaller 480, and
// alignment needs even sides. 639 and 479 each miss a limit by one, and 641 is large enough but
// odd. The single frame shows that a run without alignment still merges. The 6 is the engine's own
// result, cast because the wrapper passes it on as a status.
INSTANTIATE_TEST_SUITE_P(
        Sizes, ZodArizeSizeTest,
        ::testing::Values(SizeCase{"LargerSide639", 639, 480, 2, static_cast<Status>(6)},
                          SizeCase{"Vga", 640, 480, 2, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS},
                          SizeCase{"Height479", 640, 479, 2, static_cast<Status>(6)},
                          SizeCase{"OddWidth", 641, 480, 2, static_cast<Status>(6)},
                          SizeCase{"OneFrameNoAlignment", 640, 480, 1, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS}),
        [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// Sets the plug-in's detail flag (index 18) for one scope.
class ScopedZodDetail {
public:
    // exchange sets the flag and returns the old value in one step, so nested scopes unwind
    // correctly.
    explicit ScopedZodDetail(int32_t on) : mSaved(gKyvAlgorithmDebugFlags[KYV_LOGAD_ZODARIZE].exchange(on)) {}
    ~ScopedZodDetail() { gKyvAlgorithmDebugFlags[KYV_LOGAD_ZODARIZE].store(mSaved); }

private:
    int32_t mSaved;
};

// How often a message was logged at a priority.
size_t countAt(test::LogCollector& log, int priority, const std::string& message) {
    size_t n = 0;
    // The comparison adds 0 or 1 per entry and needs the whole message to match, unlike
    // countContaining.
    for (const test::LogCollector::Entry& e : log.entries()) n += e.priority == priority && e.message == message;
    return n;
}

// Only prepare's refusal is an unconditional error line; process checks the
// counts again and says so in a detail line (flag 18) alone.
TEST_F(ZodArizeWrapperTest, PrepareAndProcess_WhenCountsDiffer_Answer5) {
    const burst_test::BurstFrame chart = burst_test::renderChart(640, 480, 0, 0, 1.0, 2.0, 3);
    const sp<KyvPixelFrameData> out = imaging_test::makeFrame(2, 640, 480);
    for (int32_t detail : {0, 1}) {
        const ScopedZodDetail flag(detail);
        // One fewer and one more than the three configured, since the count must match exactly.
        for (int inputs : {2, 4}) {
            SCOPED_TRACE(std::to_string(inputs) + " inputs, detail " + std::to_string(detail));
            make(3);
            std::vector<sp<KyvPixelFrameData>> frames;
            for (int i = 0; i < inputs; ++i) frames.push_back(frameOf(chart.luma, 640, 480));
            test::LogCollector log(ANDROID_LOG_DEBUG, "KyvZodArizeWrapperImpl");
            wrapper->setupInputOutputFrames(frames, {}, {out});
            EXPECT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
            // process is called although prepare has just refused, to show that it does not rely
            // on the caller having heeded that answer.
            EXPECT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
            // Too few inputs are not even loaded.
            const std::string loaded = std::to_string(inputs < 3 ? 0 : inputs);
            // With two inputs the expected line ends in 0, with four it ends in 4.
            EXPECT_EQ(countAt(log, ANDROID_LOG_ERROR, "prepare: Error: input frame number " + loaded), 1u);
            EXPECT_EQ(countAt(log, ANDROID_LOG_DEBUG, "process: Error: input frame number " + loaded),
                      static_cast<size_t>(detail));
            // Rules out any other error text from process, so the count line is the only one.
            EXPECT_EQ(log.countContaining("process: Error"), static_cast<size_t>(detail));
        }
    }
}

TEST_F(ZodArizeWrapperTest, Process_WhenALaterRunHasLargerFramesOrTheOutputDiffers_GrowsOrRefuses) {
    // Called once for the whole test, so every run below goes through the same engine and meets
    // the buffers left by the one before.
    make(2);
    // The luma plane grows from 307200 to 1228800 bytes between the two passes.
    for (int scale : {1, 2}) {
        const int w = 640 * scale, h = 480 * scale;
        const burst_test::BurstFrame chart = burst_test::renderChart(w, h, 0, 0, 1.0, 2.0, 5);
        // The larger run overruns nothing: its buffers are made again.
        EXPECT_EQ(run({frameOf(chart.luma, w, h), frameOf(chart.luma, w, h)}, imaging_test::makeFrame(2, w, h)),
                  KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS)
                << w;
    }
    const burst_test::BurstFrame chart = burst_test::renderChart(640, 480, 0, 0, 1.0, 2.0, 5);
    const sp<KyvPixelFrameData> smaller = imaging_test::makeFrame(2, 320, 240);
    for (int32_t detail : {0, 1}) {
        // The engine's refusal of the output is a detail line.
        const ScopedZodDetail flag(detail);
        test::LogCollector log(ANDROID_LOG_DEBUG, "KYV_QuorinZodArize");
        // prepare passes because it looks only at the counts; the 6 comes from the engine by way
        // of process.
        EXPECT_EQ(run({frameOf(chart.luma, 640, 480), frameOf(chart.luma, 640, 480)}, smaller),
                  static_cast<Status>(6));
        EXPECT_EQ(countAt(log, ANDROID_LOG_DEBUG,
                          "processImages: output 320x240 stride 320 differs from the inputs' 640x480 stride 640"),
                  static_cast<size_t>(detail));
        // Two lines and no more also show that the engine refused before it touched its buffers,
        // since making them again would log a "cleanup E" line under the same tag.
        EXPECT_EQ(log.entries().size(), 2u * static_cast<size_t>(detail));  // and "processImages E"
    }
}

}  // namespace
}  // namespace kyv
