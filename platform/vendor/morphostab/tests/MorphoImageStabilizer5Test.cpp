// Tests of our stabilised merge engine: noise of a shifted chart burst, a noisy photograph, a moved object, the frame judgements and the settings.
#include "morpho_image_stabilizer5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvTestBurst.h"

namespace {

using kyv::burst_test::BurstFrame;

// Owns the pixels of one packed frame. The descriptor from image() points into the two vectors, so
// it is valid only while they live and are not resized. Chroma starts at 128, which is neutral, so
// frames built from luma alone are grey.
struct Nv12 {
    Nv12(int w, int h) : width(w), height(h), y(static_cast<size_t>(w) * h, 0), uv(static_cast<size_t>(w) * h / 2, 128) {}
    explicit Nv12(BurstFrame f) : width(f.width), height(f.height), y(std::move(f.luma)), uv(std::move(f.chroma)) {}
    morpho_ImageDataEx image() {
        // No padding: both pitches equal the width, as a row of interleaved chroma has as many
        // bytes as a luma row. The third plane is left empty.
        return {width, height, {y.data(), uv.data(), nullptr}, {width, width, 0}};
    }
    int width;
    int height;
    std::vector<uint8_t> y;
    std::vector<uint8_t> uv;
};

// An engine set up in a buffer of its own size for num frames.
class Engine {
public:
    // The constructor cannot fail a test itself, so it keeps the result of initialize in status
    // for the test to check.
    Engine(int w, int h, int num) {
        const int32_t size = morpho_ImageStabilizer5_getBufferSize(w, h, num, "YUV420_SEMIPLANAR");
        // At least one byte, so that data() is not null when getBufferSize refuses the arguments.
        // The refusal then comes from initialize.
        buffer.resize(static_cast<size_t>(std::max(size, 1)));
        status = morpho_ImageStabilizer5_initialize(&context, buffer.data(), size, w, h, num);
    }
    // Runs before the members are destroyed, so the buffer that holds the engine's state still
    // exists.
    ~Engine() { morpho_ImageStabilizer5_finalize(&context); }
    // Merges frames into out; the engine's result.
    int32_t merge(std::vector<Nv12>& frames, Nv12& out) {
        morpho_ImageDataEx output = out.image();
        // Starts a new burst each time, which is why one Engine can merge repeatedly, even after a
        // cancel.
        int32_t rc = morpho_ImageStabilizer5_startEx(&context, &output, static_cast<int32_t>(frames.size()));
        for (Nv12& f : frames) {
            morpho_ImageDataEx im = f.image();
            // After the first failure the remaining frames are skipped and that error is returned.
            // The descriptor may be a local, since the engine copies it; the pixels stay in frames
            // until getResult is done.
            if (rc == MORPHO_IMAGE_STABILIZER_OK) rc = morpho_ImageStabilizer5_addImageEx(&context, &im);
        }
        return rc == MORPHO_IMAGE_STABILIZER_OK ? morpho_ImageStabilizer5_getResult(&context) : rc;
    }
    std::vector<int32_t> statuses(size_t n) {
        // Entries that getMergeStatus refuses keep -1, which cannot be mistaken for 0, the status
        // of a merged frame.
        std::vector<int32_t> out(n, -1);
        for (size_t i = 0; i < n; ++i) morpho_ImageStabilizer5_getMergeStatus(&context, &out[i], static_cast<int32_t>(i));
        return out;
    }
    int32_t sharpest() {
        // Stays -1 if there is no result, so a test can check it before using it as an index.
        int32_t index = -1;
        morpho_ImageStabilizer5_getSharpestImageIndex(&context, &index);
        return index;
    }

    morpho_ImageStabilizer5 context{};
    std::vector<uint8_t> buffer;
    int32_t status = -1;
};

constexpr int kW = 640;
constexpr int kH = 480;
// Horizontal and vertical offset of each frame, none larger than 6 pixels. Two frames can
// therefore differ by up to 12 pixels in a direction, as -6 and 6 do.
const int kShifts[][2] = {{0, 0}, {5, -3}, {-6, 2}, {3, 6}, {-4, -5}, {6, 4}, {-2, -6}, {1, 3}};

// The mean of six frames with independent noise has 1 / sqrt(6) of the noise of one, so the
// deviation in flat patches should fall by a factor of about 2.45.
TEST(MorphoImageStabilizer5, GetResult_WhenShiftedChartBurstMerged_FlatNoiseFallsBySqrtSix) {
    std::vector<Nv12> frames;
    for (int i = 0; i < 6; ++i) {
        // The last argument differs from frame to frame. Averaging helps only if the frames do not
        // repeat the same noise.
        frames.emplace_back(kyv::burst_test::renderChart(kW, kH, kShifts[i][0], kShifts[i][1], 1.0, 8.0, 100 + i));
    }
    Engine e(kW, kH, 6);
    ASSERT_EQ(e.status, MORPHO_IMAGE_STABILIZER_OK);
    Nv12 out(kW, kH);
    ASSERT_EQ(e.merge(frames, out), MORPHO_IMAGE_STABILIZER_OK);
    // Needed beside the ratio below: with one frame lost the ratio would be sqrt(5) = 2.24, which
    // still lies inside the 10% tolerance of 2.20 to 2.69.
    EXPECT_EQ(e.statuses(6), std::vector<int32_t>(6, 0));
    const int ref = e.sharpest();
    ASSERT_GE(ref, 0);
    // Patch interiors in the reference's coordinates, where every frame overlaps.
    for (const auto& patch : kyv::burst_test::chartPatches(kW, kH, 14)) {
        // A frame with offset s shows chart column x at x - s. For a reference with the offset (5,
        // -3), a patch corner at (100, 100) lies at (95, 103). The output has the reference's
        // geometry, so the same rectangle serves both pictures.
        const int x0 = patch.x0 - kShifts[ref][0], x1 = patch.x1 - kShifts[ref][0];
        const int y0 = patch.y0 - kShifts[ref][1], y1 = patch.y1 - kShifts[ref][1];
        const auto in = kyv::burst_test::statsOf(frames[ref].y.data(), kW, x0, y0, x1, y1);
        const auto merged = kyv::burst_test::statsOf(out.y.data(), kW, x0, y0, x1, y1);
        // The merge must not shift brightness: rejecting pixels on one side more than on the
        // other, or truncating instead of rounding, would show up here.
        EXPECT_NEAR(merged.mean, patch.level, 1.0);
        const double ratio = in.sigma / merged.sigma;
        EXPECT_NEAR(ratio, std::sqrt(6.0), 0.1 * std::sqrt(6.0)) << "patch " << patch.level;
    }
}

TEST(MorphoImageStabilizer5, GetResult_WhenNoisyPhotographMerged_GainsSixAndAHalfDecibels) {
    const std::vector<uint8_t> jpeg = kyv::imaging_test::readFile(std::string(KYV_STAB_SCENES) + "/astronaut.jpg");
    kyv::imaging_test::Decoded d;
    ASSERT_TRUE(!jpeg.empty() && kyv::imaging_test::decode(jpeg.data(), jpeg.size(), d));
    // Rows of the decoded plane are this far apart, which can be more than the picture's width,
    // depending on the chroma subsampling.
    const int stride = tjPlaneWidth(0, d.width, d.subsamp);
    // Larger than the largest offset of 6, so the lookups in clean() stay inside the photograph
    // for each frame.
    constexpr int kMargin = 8;
    // Clearing the lowest bit makes both sizes even, as the engine requires.
    const int w = (d.width - 2 * kMargin) & ~1, h = (d.height - 2 * kMargin) & ~1;
    auto clean = [&](int x, int y) { return d.y[static_cast<size_t>(y + kMargin) * stride + x + kMargin]; };
    // A fixed seed, so that repeated runs of the test see the same noise.
    std::mt19937 rng(26);
    std::normal_distribution<double> noise(0.0, 8.0);
    std::vector<Nv12> frames;
    for (int i = 0; i < 6; ++i) {
        Nv12 f(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double v = clean(x + kShifts[i][0], y + kShifts[i][1]) + noise(rng);
                // The noise can push a value below 0 or above 255, and without the clamp it would
                // wrap around to the other end. The limits are long because lround returns long
                // and std::clamp needs one type.
                f.y[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
        frames.push_back(std::move(f));
    }
    Engine e(w, h, 6);  // noise reduction and sharpening off: the defaults
    ASSERT_EQ(e.status, MORPHO_IMAGE_STABILIZER_OK);
    Nv12 out(w, h);
    ASSERT_EQ(e.merge(frames, out), MORPHO_IMAGE_STABILIZER_OK);
    const int ref = e.sharpest();
    ASSERT_GE(ref, 0);
    // Compares with the noiseless photograph at the reference's offset, since the output is
    // aligned to that frame.
    auto psnr = [&](const std::vector<uint8_t>& plane) {
        double se = 0.0;
        size_t n = 0;
        // Leaves out 12 pixels at each side, the largest offset between two of these frames.
        // Nearer the border fewer than six frames may overlap, which would lower the measured
        // gain.
        for (int y = 12; y < h - 12; ++y) {
            for (int x = 12; x < w - 12; ++x) {
                const double diff = plane[static_cast<size_t>(y) * w + x] - clean(x + kShifts[ref][0], y + kShifts[ref][1]);
                se += diff * diff;
                ++n;
            }
        }
        return 10.0 * std::log10(255.0 * 255.0 / (se / static_cast<double>(n)));
    };
    const double single = psnr(frames[ref].y);
    const double merged = psnr(out.y);
    RecordProperty("single_psnr", std::to_string(single));
    RecordProperty("merged_psnr", std::to_string(merged));
    // Six ideal frames gain 10 x log10(6) = 7.8 dB. The bound of 6.5 leaves room for rejected
    // pixels, rounding and clipping.
    EXPECT_GE(merged, single + 6.5) << "merged " << merged << " dB, single frame " << single << " dB";
}

// Averaging without judgement would leave a ghost. On a patch of level 50, the first square would
// become (5 x 230 + 50) / 6 = 200 and the place it moved to (5 x 50 + 230) / 6 = 80.
TEST(MorphoImageStabilizer5, GetResult_WhenAnObjectMovedInOneFrame_KeepsItWhereTheReferenceHasIt) {
    // A bright square on the dark patch; in frame 3 it sits 60 pixels further right.
    constexpr int kSx = 60, kSy = 60, kSide = 48, kMove = 60;
    std::vector<Nv12> frames;
    for (int i = 0; i < 6; ++i) {
        Nv12 f(kyv::burst_test::renderChart(kW, kH, 0, 0, 1.0, 4.0, 300 + i));
        // The square covers columns 60 to 107, or 120 to 167 in frame 3. The places do not
        // overlap, so each can be measured alone.
        const int sx = i == 3 ? kSx + kMove : kSx;
        // Painted over the rendered chart after its noise, so the square itself is exactly 230 in
        // each frame.
        for (int y = kSy; y < kSy + kSide; ++y) {
            for (int x = sx; x < sx + kSide; ++x) f.y[static_cast<size_t>(y) * kW + x] = 230;
        }
        frames.push_back(std::move(f));
    }
    Engine e(kW, kH, 6);
    Nv12 out(kW, kH);
    ASSERT_EQ(e.merge(frames, out), MORPHO_IMAGE_STABILIZER_OK);
    const Nv12& ref = frames[static_cast<size_t>(e.sharpest())];
    // Checks both places against whichever frame became the reference: the object should stand
    // where that frame has it, and the other place should show the patch.
    for (int sx : {kSx, kSx + kMove}) {
        // Four pixels are trimmed on each side, so that edges do not disturb the mean.
        const auto inRef = kyv::burst_test::statsOf(ref.y.data(), kW, sx + 4, kSy + 4, sx + kSide - 4, kSy + kSide - 4);
        const auto inOut = kyv::burst_test::statsOf(out.y.data(), kW, sx + 4, kSy + 4, sx + kSide - 4, kSy + kSide - 4);
        EXPECT_NEAR(inOut.mean, inRef.mean, 3.0) << "square at x " << sx;
    }
}

TEST(MorphoImageStabilizer5, GetResult_WhenFramesAreFaulty_JudgesEachFrame) {
    // Frame 2 darker by half (an exposure jump: aligns, mostly unlike), frame 6
    // without structure (does not align), the others the chart shifted.
    std::vector<Nv12> frames;
    for (int i = 0; i < 8; ++i) {
        if (i == 6) {
            // A gain of 0 takes the chart away, and the next line lifts what is left to mid grey.
            // Alignment then finds no structure to match.
            frames.emplace_back(kyv::burst_test::renderChart(kW, kH, 0, 0, 0.0, 8.0, 400 + i));
            for (auto& v : frames.back().y) v = static_cast<uint8_t>(std::clamp(v + 128, 0, 255));
            continue;
        }
        // Alignment cuts each plane at its own median, so half the brightness does not hinder it.
        // The pixel values do differ: 160 becomes 80, twice the threshold of 40 that a noise sigma
        // of 8 leads to.
        const double gain = i == 2 ? 0.5 : 1.0;
        frames.emplace_back(kyv::burst_test::renderChart(kW, kH, kShifts[i][0], kShifts[i][1], gain, 8.0, 400 + i));
    }
    Engine e(kW, kH, 8);
    Nv12 out(kW, kH);
    ASSERT_EQ(e.merge(frames, out), MORPHO_IMAGE_STABILIZER_OK);
    // 3 is MOSTLY_GHOST for the dark frame and 1 is INVALID_MOTION for the grey one; 0 means
    // merged. A refused frame must not change the verdict on the others.
    EXPECT_EQ(e.statuses(8), (std::vector<int32_t>{0, 0, 3, 0, 0, 0, 1, 0}));
}

// The sharpness check is the last of the three, so the blurred frame has to align and agree with
// the reference before its blur can be the reason for refusal.
TEST(MorphoImageStabilizer5, GetResult_WhenAFrameIsBlurred_JudgesItByTheBlurLevel) {
    std::vector<Nv12> frames;
    for (int i = 0; i < 3; ++i) frames.emplace_back(kyv::burst_test::renderChart(kW, kH, 0, 0, 1.0, 2.0, 500 + i));
    // Frame 1: a 5 x 5 box blur.
    Nv12 blurred = frames[1];
    // Reads frames[1] and writes the copy, so each sum uses unblurred pixels. The two outermost
    // rows and columns keep their values, as the 5 x 5 box would reach outside.
    for (int y = 2; y < kH - 2; ++y) {
        for (int x = 2; x < kW - 2; ++x) {
            int sum = 0;
            for (int k = -2; k <= 2; ++k) {
                for (int j = -2; j <= 2; ++j) sum += frames[1].y[static_cast<size_t>(y + k) * kW + x + j];
            }
            // Adding 12 before dividing by 25 rounds to nearest: a sum of 2512 gives 100 and 2513
            // gives 101.
            blurred.y[static_cast<size_t>(y) * kW + x] = static_cast<uint8_t>((sum + 12) / 25);
        }
    }
    frames[1] = blurred;
    // Level 0 switches the check off, while 0.8 demands at least 80% of the reference's sharpness.
    // Each level gets a fresh engine.
    for (double level : {0.0, 0.8}) {
        Engine e(kW, kH, 3);
        ASSERT_EQ(morpho_ImageStabilizer5_setObjBlurDetectionLevel(&e.context, level), MORPHO_IMAGE_STABILIZER_OK);
        Nv12 out(kW, kH);
        ASSERT_EQ(e.merge(frames, out), MORPHO_IMAGE_STABILIZER_OK);
        // 2 is INSUFFICIENT_SHARPNESS.
        EXPECT_EQ(e.statuses(3)[1], level > 0.0 ? 2 : 0) << "level " << level;
        // Holds at both levels, because the reference is chosen by sharpness before the blur level
        // is looked at.
        EXPECT_NE(e.sharpest(), 1);
    }
}

// The fractions used here, such as 0.25 and 1.5, are exact in binary, so the values read back can
// be compared with EXPECT_EQ.
TEST(MorphoImageStabilizer5, Setters_WhenValuesGiven_AreReadBackAndRangesEnforced) {
    Engine e(kW, kH, 4);
    morpho_ImageStabilizer5* c = &e.context;
    EXPECT_EQ(morpho_ImageStabilizer5_setObjBlurDetectionLevel(c, 0.25), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_setTexturePreservationLevel(c, 3), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_setSharpnessEnhanceLevel(c, 4), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_setSharpnessEnhanceScales(c, 1.5, 2.5), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_setLumaNoiseReductionCoeff(c, 0.5f), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_setChromaNoiseReductionCoeff(c, 0.75f), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_setChromaNoiseReductionIteration(c, 2), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_setWeakUvNrIteration(c, 1), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_setAutoScaling(c, 1), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_setSaturationLevel(c, -5), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_setGain(c, 7), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_setGamma(c, 8), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_setContrastStrength(c, 9), 0);
    // The engine was set up for 4 frames, so 3 is allowed here and 5 is refused further down.
    EXPECT_EQ(morpho_ImageStabilizer5_setNumberOfMergeImages(c, 3), 0);
    double d = 0, d2 = 0;
    float f = 0;
    int32_t i = 0;
    EXPECT_EQ(morpho_ImageStabilizer5_getObjBlurDetectionLevel(c, &d), 0);
    EXPECT_EQ(d, 0.25);
    morpho_ImageStabilizer5_getTexturePreservationLevel(c, &i);
    EXPECT_EQ(i, 3);
    morpho_ImageStabilizer5_getSharpnessEnhanceLevel(c, &i);
    EXPECT_EQ(i, 4);
    morpho_ImageStabilizer5_getSharpnessEnhanceScales(c, &d, &d2);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(d2, 2.5);
    morpho_ImageStabilizer5_getLumaNoiseReductionCoeff(c, &f);
    EXPECT_EQ(f, 0.5f);
    morpho_ImageStabilizer5_getChromaNoiseReductionCoeff(c, &f);
    EXPECT_EQ(f, 0.75f);
    morpho_ImageStabilizer5_getChromaNoiseReductionIteration(c, &i);
    EXPECT_EQ(i, 2);
    morpho_ImageStabilizer5_getWeakUvNrIteration(c, &i);
    EXPECT_EQ(i, 1);
    morpho_ImageStabilizer5_getAutoScaling(c, &i);
    EXPECT_EQ(i, 1);
    morpho_ImageStabilizer5_getSaturationLevel(c, &i);
    EXPECT_EQ(i, -5);
    morpho_ImageStabilizer5_getGain(c, &i);
    EXPECT_EQ(i, 7);
    morpho_ImageStabilizer5_getGamma(c, &i);
    EXPECT_EQ(i, 8);
    morpho_ImageStabilizer5_getContrastStrength(c, &i);
    EXPECT_EQ(i, 9);
    morpho_ImageStabilizer5_getNumberOfMergeImages(c, &i);
    EXPECT_EQ(i, 3);
    // Out of range: refused, the value stays.
    EXPECT_EQ(morpho_ImageStabilizer5_setObjBlurDetectionLevel(c, 1.5), MORPHO_IMAGE_STABILIZER_ERROR_PARAM);
    EXPECT_EQ(morpho_ImageStabilizer5_setSharpnessEnhanceLevel(c, 11), MORPHO_IMAGE_STABILIZER_ERROR_PARAM);
    EXPECT_EQ(morpho_ImageStabilizer5_setNumberOfMergeImages(c, 5), MORPHO_IMAGE_STABILIZER_ERROR_PARAM);
    EXPECT_EQ(morpho_ImageStabilizer5_setImageFormat(c, "YUV422"), MORPHO_IMAGE_STABILIZER_ERROR_UNSUPPORTED);
    // Reads the level again after the refused 1.5, to show that a refusal leaves the stored value
    // alone.
    EXPECT_EQ(morpho_ImageStabilizer5_getObjBlurDetectionLevel(c, &d), 0);
    EXPECT_EQ(d, 0.25);
}

TEST(MorphoImageStabilizer5, Calls_WhenMisused_AreRefused) {
    // 63 is below the smallest width of 64 and also odd.
    EXPECT_EQ(morpho_ImageStabilizer5_getBufferSize(63, 480, 2, "YUV420_SEMIPLANAR"), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_getBufferSize(640, 480, 17, "YUV420_SEMIPLANAR"), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_getBufferSize(640, 480, 2, "RGB"), 0);
    Engine e(kW, kH, 2);
    // No burst has been started, so the stage is still INITIALIZED and getResult has nothing to
    // merge.
    EXPECT_EQ(morpho_ImageStabilizer5_getResult(&e.context), MORPHO_IMAGE_STABILIZER_ERROR_STATE);
    int32_t status = 0;
    EXPECT_EQ(morpho_ImageStabilizer5_getMergeStatus(&e.context, &status, 0), MORPHO_IMAGE_STABILIZER_ERROR_STATE);
    // A cancel ends the merge under way; startEx forgets it.
    std::vector<Nv12> frames;
    for (int i = 0; i < 2; ++i) frames.emplace_back(kyv::burst_test::renderChart(kW, kH, 0, 0, 1.0, 4.0, 600 + i));
    Nv12 out(kW, kH);
    morpho_ImageDataEx output = out.image();
    ASSERT_EQ(morpho_ImageStabilizer5_startEx(&e.context, &output, 2), 0);
    morpho_ImageDataEx first = frames[0].image();
    // One frame goes in before the cancel, which brings the engine to the stage in which getResult
    // is allowed.
    ASSERT_EQ(morpho_ImageStabilizer5_addImageEx(&e.context, &first), 0);
    ASSERT_EQ(morpho_ImageStabilizer5_cancel(&e.context), 0);
    morpho_ImageDataEx second = frames[1].image();
    EXPECT_EQ(morpho_ImageStabilizer5_addImageEx(&e.context, &second), MORPHO_IMAGE_STABILIZER_CANCELED);
    // The stage is still ADDING from the first frame, so the answer is CANCELED and not
    // ERROR_STATE.
    EXPECT_EQ(morpho_ImageStabilizer5_getResult(&e.context), MORPHO_IMAGE_STABILIZER_CANCELED);
    // The same engine is used again without reset or initialize: the startEx inside merge lowers
    // the flag and empties the list of frames.
    EXPECT_EQ(e.merge(frames, out), MORPHO_IMAGE_STABILIZER_OK);
    // A frame of another size, and the output as an input, are refused.
    Nv12 small(320, 240);
    morpho_ImageDataEx wrong = small.image();
    // A new burst is needed before the two refusals, since the merge above left the engine in the
    // RESULT stage, where any frame would give ERROR_STATE.
    ASSERT_EQ(morpho_ImageStabilizer5_startEx(&e.context, &output, 2), 0);
    EXPECT_EQ(morpho_ImageStabilizer5_addImageEx(&e.context, &wrong), MORPHO_IMAGE_STABILIZER_ERROR_PARAM);
    // Size and pitch are right this time; only the luma address shared with the output leads to
    // the refusal.
    EXPECT_EQ(morpho_ImageStabilizer5_addImageEx(&e.context, &output), MORPHO_IMAGE_STABILIZER_ERROR_PARAM);
}

}  // namespace
