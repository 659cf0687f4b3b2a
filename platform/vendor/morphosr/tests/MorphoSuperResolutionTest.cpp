// Tests of the super-resolution engine and its sharpness calculator: calls refused by state and range, recommended parameters, quarter-pixel alignment, cancel, and the merge of a 2x zoom on photographs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libyuv/scale.h>

#include "ImagingTestUtils.h"
#include "morpho_super_resolution.h"

namespace {

// Checks the engine and the calculator through their public calls, on synthetic frames whose right
// answer is known and on photographs. Nv12 owns the pixels and lends them out as image structs,
// while Engine and Calculator pair a context with its buffer and finalize it on destruction. Tests
// assert the status of those wrappers first, then call start, add frames and take the output.
// Quality is judged by psnr against the true scene, compared with what a simpler method reaches.
constexpr const char* kNv12 = "YUV420_SEMIPLANAR";

// One NV12 frame, packed rows.
struct Nv12 {
    // Luma starts at 0 and chroma at 128, which is neutral grey, so tests that deal with luma
    // alone leave the chroma untouched.
    Nv12(int w, int h) : width(w), height(h), y(static_cast<size_t>(w) * h), uv(static_cast<size_t>(w) * h / 2, 128) {}
    int width, height;
    std::vector<uint8_t> y, uv;
    // Lends pointers into the vectors without copying, so the frame must outlive the returned
    // struct and keep its vectors' size.
    morpho_ImageDataEx image() {
        morpho_ImageDataEx im{};
        im.width = width;
        im.height = height;
        im.plane[0] = y.data();
        im.plane[1] = uv.data();
        im.pitch[0] = width;
        im.pitch[1] = width;
        return im;
    }
};

// An engine context with its buffer, started for count frames of w x h at a scale.
struct Engine {
    // Goes as far as initialize; tests call start themselves. Count serves as both max_images and
    // merge_num. A refused size becomes an error status, because a constructor cannot return one.
    Engine(int w, int h, int count, double scale) {
        const int32_t size = morpho_SuperResolution2_getBufferSize(w, h, w, h, count, count, kNv12, scale);
        buffer.resize(static_cast<size_t>(std::max(size, 1)));
        status = size > 0 ? morpho_SuperResolution2_initialize(&context, buffer.data(), size, w, h, w, h, count,
                                                                 scale, count, 4, kNv12)
                          : MORPHO_SR_ERROR_PARAM;
    }
    // Skips contexts that failed to initialize or that a test has finalized itself. The buffer is
    // still alive here, since members are destroyed after this body.
    ~Engine() {
        if (context.p != nullptr) morpho_SuperResolution2_finalize(&context);
    }
    // A copy would hold a context that points into the other object's buffer, and both would
    // finalize it.
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    // Reads the set first and changes one field, as setParam replaces everything. An ASSERT leaves
    // just this helper, but the test is still marked as failed.
    void setUnsharp(int32_t doUnsharp) {
        morpho_SuperResolution2Param p{};
        ASSERT_EQ(morpho_SuperResolution2_getParam(&context, &p), MORPHO_SR_OK);
        p.do_unsharp = doUnsharp;
        ASSERT_EQ(morpho_SuperResolution2_setParam(&context, &p), MORPHO_SR_OK);
    }
    std::vector<uint8_t> buffer;
    morpho_SuperResolution2 context{};
    int32_t status = MORPHO_SR_ERROR_STATE;
};

// A smooth scene seen shifted by (dx, dy) pixels.
uint8_t smoothScene(double x, double y) {
    // The waves add at most 50 + 40 to 128, so values stay between 38 and 218 and no clipping
    // distorts the comparison of shifted views.
    const double v = 128.0 + 50.0 * std::sin(0.41 * x + 0.3) * std::cos(0.37 * y) + 40.0 * std::sin(0.13 * (x - 1.7 * y));
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Evaluates the formula at the shifted coordinates instead of resampling an image, so fractional
// shifts are exact apart from rounding to 8 bits.
Nv12 smoothFrame(int w, int h, double dx, double dy) {
    Nv12 f(w, h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) f.y[static_cast<size_t>(r) * w + c] = smoothScene(c + dx, r + dy);
    }
    return f;
}

// A mean squared difference of 6.5 gives 40 dB. The floor of 1e-9 keeps equal images finite, at
// about 138 dB.
double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += (a[i] - b[i]) * static_cast<double>(a[i] - b[i]);
    return 10.0 * std::log10(255.0 * 255.0 / std::max(sum / static_cast<double>(n), 1e-9));
}

TEST(MorphoSuperResolution, GetBufferSize_WhenArgumentsOutOfRange_ReturnsZero) {
    struct Case {
        int32_t inW, inH, outW, outH, maxImages, mergeNum;
        const char* format;
        double scale;
    };
    // The rows vary an accepted call of 64x64, 6 images and scale 0.5: too narrow, odd height,
    // output size unlike the input, no images, too many images, merge_num above max_images,
    // unsupported or null format, then scales of zero, above 1 and NaN.
    const Case cases[] = {
            {1, 64, 1, 64, 6, 6, kNv12, 0.5},        {64, 63, 64, 63, 6, 6, kNv12, 0.5},
            {64, 64, 128, 128, 6, 6, kNv12, 0.5},    {64, 64, 64, 64, 0, 0, kNv12, 0.5},
            {64, 64, 64, 64, 17, 17, kNv12, 0.5},    {64, 64, 64, 64, 4, 6, kNv12, 0.5},
            {64, 64, 64, 64, 6, 6, "YUV420_PLANAR", 0.5}, {64, 64, 64, 64, 6, 6, nullptr, 0.5},
            {64, 64, 64, 64, 6, 6, kNv12, 0.0},      {64, 64, 64, 64, 6, 6, kNv12, 2.0},
            {64, 64, 64, 64, 6, 6, kNv12, NAN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(morpho_SuperResolution2_getBufferSize(c.inW, c.inH, c.outW, c.outH, c.maxImages, c.mergeNum,
                                                        c.format, c.scale),
                  0)
                << c.inW << "x" << c.inH << " -> " << c.outW << "x" << c.outH << " images " << c.maxImages << "/"
                << c.mergeNum << " scale " << c.scale;
    }
    // The accepted counterpart, which shows that the zeros above do not come from refusing
    // everything. It also covers the second format name.
    EXPECT_GT(morpho_SuperResolution2_getBufferSize(64, 64, 64, 64, 6, 6, "YVU420_SEMIPLANAR", 0.5), 0);
}

TEST(MorphoSuperResolution, Calls_WhenStateWrong_AreRefused) {
    Nv12 f = smoothFrame(64, 48, 0, 0);
    morpho_ImageDataEx image = f.image();
    // A zeroed context has no state behind it, as before initialize.
    morpho_SuperResolution2 none{};
    EXPECT_EQ(morpho_SuperResolution2_start(&none), MORPHO_SR_ERROR_STATE);
    EXPECT_EQ(morpho_SuperResolution2_addImageEx(&none, &image), MORPHO_SR_ERROR_STATE);
    EXPECT_EQ(morpho_SuperResolution2_cancel(&none), MORPHO_SR_ERROR_STATE);

    // Far too little for 64x48, where the luma sums alone take 12288 bytes. The same short buffer
    // with 0 threads must report MORPHO_SR_ERROR_PARAM, since arguments are checked before the
    // size.
    std::vector<uint8_t> small(512);
    morpho_SuperResolution2 ctx{};
    EXPECT_EQ(morpho_SuperResolution2_initialize(&ctx, small.data(), 512, 64, 48, 64, 48, 2, 0.5, 2, 1, kNv12),
              MORPHO_SR_ERROR_MALLOC);
    EXPECT_EQ(morpho_SuperResolution2_initialize(&ctx, small.data(), 512, 64, 48, 64, 48, 2, 0.5, 2, 0, kNv12),
              MORPHO_SR_ERROR_PARAM);

    Engine e(64, 48, 2, 0.5);
    ASSERT_EQ(e.status, MORPHO_SR_OK);
    Nv12 out(64, 48);
    morpho_ImageDataEx output = out.image();
    EXPECT_EQ(morpho_SuperResolution2_addImageEx(&e.context, &image), MORPHO_SR_ERROR_STATE);  // not started
    ASSERT_EQ(morpho_SuperResolution2_start(&e.context), MORPHO_SR_OK);
    EXPECT_EQ(morpho_SuperResolution2_getOutputImageEx(&e.context, &output), MORPHO_SR_ERROR_STATE);  // nothing added
    Nv12 other(32, 48);
    morpho_ImageDataEx wrongSize = other.image();
    // The refusal leaves the count at zero, so the two good frames after it still fit.
    EXPECT_EQ(morpho_SuperResolution2_addImageEx(&e.context, &wrongSize), MORPHO_SR_ERROR_PARAM);
    EXPECT_EQ(morpho_SuperResolution2_addImageEx(&e.context, &image), MORPHO_SR_OK);
    EXPECT_EQ(morpho_SuperResolution2_addImageEx(&e.context, &image), MORPHO_SR_OK);
    EXPECT_EQ(morpho_SuperResolution2_addImageEx(&e.context, &image), MORPHO_SR_ERROR_STATE);  // beyond merge_num
    // Succeeds after the refused third frame, because that refusal changed neither the count nor
    // the stage.
    EXPECT_EQ(morpho_SuperResolution2_getOutputImageEx(&e.context, &output), MORPHO_SR_OK);
    EXPECT_EQ(morpho_SuperResolution2_addImageEx(&e.context, &image), MORPHO_SR_ERROR_STATE);  // output taken
    EXPECT_EQ(morpho_SuperResolution2_finalize(&e.context), MORPHO_SR_OK);
    // The first finalize cleared the context's pointer, which also keeps the Engine destructor
    // from finalizing again.
    EXPECT_EQ(morpho_SuperResolution2_finalize(&e.context), MORPHO_SR_ERROR_STATE);
}

TEST(MorphoSuperResolution, GetRecommendParam_FollowsItsFormulas) {
    struct Case {
        double zoom;
        int32_t iso;
        int64_t exposureNs;
        double deghost, inputBlur, noise;
        int32_t nrY, doUnsharp;
        double sigma;
    };
    // Third row worked through: zoom 1.2 gives a blur of 0.25 * 0.2 = 0.05 and sigma 0.6; ISO 800
    // is 3 doublings, so noise is 2 + 9 = 11; 66 ms is two frame times, so deghost is 0.5 + 0.25.
    // The last row reaches the caps on exposure, noise passes and sigma.
    const Case cases[] = {
            {2.0, 100, 33000000, 0.625, 0.25, 2.0, 0, 3, 1.0},
            {0.5, 100, 33000000, 0.625, 0.25, 2.0, 0, 3, 1.0},   // the scale reads as its zoom
            {1.2, 800, 66000000, 0.75, 0.05, 11.0, 1, 2, 0.6},
            {8.0, 25, 0, 0.5, 1.0, 2.0, 0, 3, 2.0},              // ISO below 100 counts as 100, caps
            {4.0, 12800, 1000000000, 1.0, 0.75, 23.0, 3, 3, 2.0},
    };
    for (const Case& c : cases) {
        morpho_SuperResolution2Param p{};
        // A marker value: the check at the loop's end proves that the crop centre is left to the
        // caller.
        p.roi_center_x = 7;
        const morpho_SuperResolution2Condition cond{c.zoom, c.iso, c.exposureNs};
        ASSERT_EQ(morpho_SuperResolution2_getRecommendParam(&p, &cond), MORPHO_SR_OK);
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " iso " << c.iso);
        EXPECT_NEAR(p.deghost_deg, c.deghost, 1e-9);
        EXPECT_NEAR(p.input_blur, c.inputBlur, 1e-9);
        EXPECT_NEAR(p.noise_level, c.noise, 1e-9);
        EXPECT_NEAR(p.noise_level_uv, 1.5 * c.noise, 1e-9);
        EXPECT_EQ(p.num_nr_times_y, c.nrY);
        EXPECT_EQ(p.num_nr_times_uv, c.nrY + 1);
        EXPECT_EQ(p.do_unsharp, c.doUnsharp);
        EXPECT_NEAR(p.unsharp_sigma, c.sigma, 1e-9);
        EXPECT_NEAR(p.unsharp_sigma2, 2 * c.sigma, 1e-9);
        EXPECT_EQ(p.roi_center_x, 7);
    }
    morpho_SuperResolution2Param p{};
    // A zoom of zero has no reciprocal, so it must be refused and not divided by.
    const morpho_SuperResolution2Condition zero{0.0, 100, 0};
    EXPECT_EQ(morpho_SuperResolution2_getRecommendParam(&p, &zero), MORPHO_SR_ERROR_PARAM);
}

// At zoom 1 without sharpening the output is the aligned average: frames of
// the scene seen at quarter-pixel shifts give back the first frame.
TEST(MorphoSuperResolution, Merge_WhenFramesShiftedByQuarters_AlignsThemToTheFirst) {
    const int w = 160, h = 120;
    // In pixels, all multiples of 0.25, so a search in quarter steps can hit them exactly. The
    // first entry is the unshifted reference.
    const double shifts[][2] = {{0, 0}, {0.75, -0.5}, {-1.25, 0.25}, {2.5, 1.75}};
    std::vector<Nv12> frames;
    for (const auto& s : shifts) frames.push_back(smoothFrame(w, h, s[0], s[1]));
    Engine e(w, h, 4, 1.0);
    ASSERT_EQ(e.status, MORPHO_SR_OK);
    // Sharpening would change the values and hide how well the average matches the first frame.
    e.setUnsharp(0);
    ASSERT_EQ(morpho_SuperResolution2_start(&e.context), MORPHO_SR_OK);
    for (Nv12& f : frames) {
        morpho_ImageDataEx im = f.image();
        ASSERT_EQ(morpho_SuperResolution2_addImageEx(&e.context, &im), MORPHO_SR_OK);
    }
    Nv12 out(w, h);
    morpho_ImageDataEx output = out.image();
    ASSERT_EQ(morpho_SuperResolution2_getOutputImageEx(&e.context, &output), MORPHO_SR_OK);
    // Away from the borders, where shifted frames repeat their edge.
    std::vector<uint8_t> a, b, plain;
    // The 8-pixel rim is left out; the largest shift here is 2.5 pixels, so shifted frames have
    // real scene content inside it.
    for (int r = 8; r < h - 8; ++r) {
        for (int c = 8; c < w - 8; ++c) {
            const size_t i = static_cast<size_t>(r) * w + c;
            a.push_back(out.y[i]);
            b.push_back(frames[0].y[i]);
            int sum = 0;
            for (const Nv12& f : frames) sum += f.y[i];
            // The rounded mean of the four frames at the same position, which is what a merge
            // would give if it ignored the shifts.
            plain.push_back(static_cast<uint8_t>((sum + 2) / 4));
        }
    }
    const double aligned = psnr(a.data(), b.data(), a.size());
    const double unaligned = psnr(plain.data(), b.data(), plain.size());  // what no alignment gives
    EXPECT_GT(aligned, 40.0);
    // The margin over the plain mean shows that alignment did the work. The smooth scene alone
    // could make the first limit look good.
    EXPECT_GT(aligned, unaligned + 10.0) << "aligned " << aligned << " dB, unaligned " << unaligned << " dB";
    // All frames carry a constant chroma of 128, and averaging and scaling must return it
    // unchanged.
    EXPECT_EQ(out.uv, frames[0].uv);
}

// Records the luma pointer, so the test can check which frames were reported and in what order,
// not just how many.
int32_t countCompleted(morpho_ImageDataEx* image, void* user) {
    static_cast<std::vector<void*>*>(user)->push_back(image->plane[0]);
    return 0;
}

TEST(MorphoSuperResolution, AddImageEx_CallsTheInputCompletedCallbackWithEachFrame) {
    Nv12 a = smoothFrame(64, 48, 0, 0), b = smoothFrame(64, 48, 1, 0);
    Engine e(64, 48, 2, 0.5);
    ASSERT_EQ(e.status, MORPHO_SR_OK);
    std::vector<void*> completed;
    ASSERT_EQ(morpho_SuperResolution2_setOnInputCompletedCallbackEx(&e.context, countCompleted, &completed),
              MORPHO_SR_OK);
    ASSERT_EQ(morpho_SuperResolution2_start(&e.context), MORPHO_SR_OK);
    morpho_ImageDataEx ia = a.image(), ib = b.image();
    ASSERT_EQ(morpho_SuperResolution2_addImageEx(&e.context, &ia), MORPHO_SR_OK);
    ASSERT_EQ(morpho_SuperResolution2_addImageEx(&e.context, &ib), MORPHO_SR_OK);
    // Equal vectors mean one call per frame, in the order added, with the caller's own planes
    // passed through.
    EXPECT_EQ(completed, (std::vector<void*>{a.y.data(), b.y.data()}));
}

// The callback of the first frame cancels: the next long call stops, and so
// does every later one until the next start.
int32_t cancelFromCallback(morpho_ImageDataEx*, void* user) {
    // Receives the context as its user pointer, so the cancel comes from inside addImageEx, on the
    // same thread.
    return morpho_SuperResolution2_cancel(static_cast<morpho_SuperResolution2*>(user));
}

TEST(MorphoSuperResolution, Cancel_StopsTheMergeUntilTheNextStart) {
    Nv12 a = smoothFrame(64, 48, 0, 0);
    Engine e(64, 48, 3, 0.5);
    ASSERT_EQ(e.status, MORPHO_SR_OK);
    ASSERT_EQ(morpho_SuperResolution2_setOnInputCompletedCallbackEx(&e.context, cancelFromCallback, &e.context),
              MORPHO_SR_OK);
    ASSERT_EQ(morpho_SuperResolution2_start(&e.context), MORPHO_SR_OK);
    morpho_ImageDataEx im = a.image();
    Nv12 out(64, 48);
    morpho_ImageDataEx output = out.image();
    // Still succeeds: the callback runs after the frame's work is done, so its cancel first shows
    // in the call that follows.
    ASSERT_EQ(morpho_SuperResolution2_addImageEx(&e.context, &im), MORPHO_SR_OK);
    EXPECT_EQ(morpho_SuperResolution2_addImageEx(&e.context, &im), MORPHO_SR_CANCELED);
    // One frame has been added, so the stage would allow an output; the raised flag alone makes
    // this MORPHO_SR_CANCELED.
    EXPECT_EQ(morpho_SuperResolution2_getOutputImageEx(&e.context, &output), MORPHO_SR_CANCELED);
    // Removed before the restart, since the callback survives start and would cancel the new merge
    // after its first frame.
    ASSERT_EQ(morpho_SuperResolution2_setOnInputCompletedCallbackEx(&e.context, nullptr, nullptr), MORPHO_SR_OK);
    ASSERT_EQ(morpho_SuperResolution2_start(&e.context), MORPHO_SR_OK);
    EXPECT_EQ(morpho_SuperResolution2_addImageEx(&e.context, &im), MORPHO_SR_OK);
    EXPECT_EQ(morpho_SuperResolution2_getOutputImageEx(&e.context, &output), MORPHO_SR_OK);
}

// The calculator.
struct Calculator {
    // The buffer has a fixed 1024 bytes, and a reported size above that becomes an error status
    // instead of an overrun.
    Calculator(int w, int h, double scale) : buffer(1024) {
        const int32_t size = morpho_SuperResolution2SharpnessCalculator_getBufferSize(w, h, kNv12, scale);
        status = size > 0 && size <= 1024 ? morpho_SuperResolution2SharpnessCalculator_initialize(
                                                    &context, buffer.data(), size, w, h, w, h, 2, scale, kNv12)
                                          : MORPHO_SR_ERROR_PARAM;
    }
    ~Calculator() {
        if (context.p != nullptr) morpho_SuperResolution2SharpnessCalculator_finalize(&context);
    }
    Calculator(const Calculator&) = delete;
    Calculator& operator=(const Calculator&) = delete;
    // Uses EXPECT because ASSERT needs a function that returns void. If the call fails, the -1 it
    // returns cannot be taken for the zero of a flat image.
    double score(Nv12& f) {
        morpho_ImageDataEx im = f.image();
        double s = -1.0;
        EXPECT_EQ(morpho_SuperResolution2SharpnessCalculator_calcSharpnessEx(&context, &im, &s), MORPHO_SR_OK);
        return s;
    }
    std::vector<uint8_t> buffer;
    morpho_SuperResolution2SharpnessCalculator context{};
    int32_t status = MORPHO_SR_ERROR_STATE;
};

TEST(MorphoSuperResolution, CalcSharpness_ScoresTheMeanGradientEnergyOfTheCentralRegion) {
    Calculator zoom1(64, 48, 1.0), zoom2(64, 48, 0.5);
    ASSERT_EQ(zoom1.status, MORPHO_SR_OK);
    ASSERT_EQ(zoom2.status, MORPHO_SR_OK);
    Nv12 flat(64, 48);
    std::fill(flat.y.begin(), flat.y.end(), 90);
    EXPECT_EQ(zoom1.score(flat), 0.0);
    Nv12 stripes(64, 48);  // alternate columns 0 and 255: every horizontal step 255^2
    // The width is even, so the parity of the index is the parity of the column and each row
    // repeats the same pattern.
    for (size_t i = 0; i < stripes.y.size(); ++i) stripes.y[i] = (i % 2) != 0 ? 255 : 0;
    // The score is exactly 65025, the square of one step, so rows that do not change vertically
    // add nothing and do not lower the mean.
    EXPECT_DOUBLE_EQ(zoom1.score(stripes), 255.0 * 255.0);
    // Detail outside the central half counts only at zoom 1.
    Nv12 border(64, 48);
    for (int r = 0; r < 48; ++r) {
        for (int c = 0; c < 64; ++c) border.y[static_cast<size_t>(r) * 64 + c] = (c < 12 && c % 2 != 0) ? 200 : 0;
    }
    EXPECT_GT(zoom1.score(border), 0.0);
    // At scale 0.5 the crop spans columns 16 to 47, while the pattern ends at column 11, so the
    // scored area is flat.
    EXPECT_EQ(zoom2.score(border), 0.0);
    Nv12 other(32, 48);
    morpho_ImageDataEx im = other.image();
    double s = 0.0;
    EXPECT_EQ(morpho_SuperResolution2SharpnessCalculator_calcSharpnessEx(&zoom1.context, &im, &s),
              MORPHO_SR_ERROR_PARAM);
}

// Photographs as the truth of a 2x zoom: the photo centred in a reflected
// canvas twice its size, seen by a sensor of half the canvas resolution
// (2x2 means) at shifts of up to 1.5 of its pixels with noise of sigma 12.
class MorphoSuperResolutionQuality : public testing::TestWithParam<const char*> {};

TEST_P(MorphoSuperResolutionQuality, Merge_AtZoom2_BeatsTheSingleFrameCropByOneDecibel) {
    const std::vector<uint8_t> jpeg = kyv::imaging_test::readFile(std::string(KYV_SR_SCENES) + "/" + GetParam() + ".jpg");
    kyv::imaging_test::Decoded d;
    ASSERT_TRUE(!jpeg.empty() && kyv::imaging_test::decode(jpeg.data(), jpeg.size(), d));
    // Multiples of 4 keep the frame sides even and the crop's quarter offsets whole: a photo 451
    // wide is cut to 448, and the crop is 224 wide from column 112.
    const int pw = d.width & ~3, ph = d.height & ~3;  // the crop of a 2x zoom then falls on whole pixels
    // The decoder's luma plane may be wider than the picture, so rows are stepped by the plane's
    // width.
    const int lumaStride = tjPlaneWidth(0, d.width, d.subsamp);
    auto photo = [&](int x, int y) { return d.y[static_cast<size_t>(y) * lumaStride + x]; };
    // Mirrors with the edge pixel repeated: for n = 4, -1 becomes 0, 4 becomes 3 and 5 becomes 2.
    // The loop repeats until the coordinate falls inside.
    auto reflect = [](int v, int n) {
        while (v < 0 || v >= n) v = v < 0 ? -v - 1 : 2 * n - v - 1;
        return v;
    };
    const int cw = 2 * pw, ch = 2 * ph;  // canvas; the photo at (pw/2, ph/2)
    // With the photo in the middle half of the canvas, the engine's 0.5 crop sees exactly the
    // photo, and its output has the photo's own resolution.
    auto canvas = [&](int x, int y) { return photo(reflect(x - pw / 2, pw), reflect(y - ph / 2, ph)); };
    // An odd canvas shift is half a frame pixel, so these frames sample points between those of
    // the first. That is where the merge can gain detail.
    const int shifts[][2] = {{0, 0}, {1, 2}, {-3, 1}, {2, -3}, {-1, -2}, {3, 3}};  // canvas pixels: up to 1.5 frame pixels
    // A fixed seed makes the noise, and so the measured margin, the same on each run with a given
    // standard library.
    std::mt19937 rng(27);
    std::normal_distribution<double> noise(0.0, 12.0);
    std::vector<Nv12> frames;
    for (const auto& s : shifts) {
        Nv12 f(cw / 2, ch / 2);
        for (int r = 0; r < ch / 2; ++r) {
            for (int c = 0; c < cw / 2; ++c) {
                const int x = 2 * c + s[0], y = 2 * r + s[1];
                const double mean = (canvas(x, y) + canvas(x + 1, y) + canvas(x, y + 1) + canvas(x + 1, y + 1)) / 4.0;
                f.y[static_cast<size_t>(r) * f.width + c] =
                        static_cast<uint8_t>(std::clamp(std::lround(mean + noise(rng)), 0L, 255L));
            }
        }
        frames.push_back(std::move(f));
    }
    const int w = cw / 2, h = ch / 2;
    // The recommended parameters stay in place, sharpening included, so this measures the merge as
    // initialize sets it up.
    Engine e(w, h, 6, 0.5);
    ASSERT_EQ(e.status, MORPHO_SR_OK);
    ASSERT_EQ(morpho_SuperResolution2_start(&e.context), MORPHO_SR_OK);
    for (Nv12& f : frames) {
        morpho_ImageDataEx im = f.image();
        ASSERT_EQ(morpho_SuperResolution2_addImageEx(&e.context, &im), MORPHO_SR_OK);
    }
    Nv12 merged(w, h);
    morpho_ImageDataEx output = merged.image();
    ASSERT_EQ(morpho_SuperResolution2_getOutputImageEx(&e.context, &output), MORPHO_SR_OK);

    // One frame cropped to its central half and enlarged the same way.
    Nv12 single(w, h);
    const Nv12& first = frames[0];
    // The baseline uses the same bilinear filter that the engine applies to its average, on the
    // first noisy frame alone. The offset of a quarter of each side is where the central half
    // begins.
    libyuv::ScalePlane(first.y.data() + static_cast<size_t>(h / 4) * w + w / 4, w, w / 2, h / 2, single.y.data(), w,
                       w, h, libyuv::kFilterBilinear);
    std::vector<uint8_t> truth(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r) {
        // Compared pixel for pixel with the full-resolution photo, because the output width equals
        // pw and the height ph.
        for (int c = 0; c < w; ++c) truth[static_cast<size_t>(r) * w + c] = photo(c, r);
    }
    const double merge = psnr(merged.y.data(), truth.data(), truth.size());
    const double plain = psnr(single.y.data(), truth.data(), truth.size());
    // Kept in the test report, so the margin can be followed even while the test passes.
    RecordProperty("merge_psnr", std::to_string(merge));
    RecordProperty("single_psnr", std::to_string(plain));
    // One decibel means the merge's mean squared error is at most about 0.79 of the single
    // frame's.
    EXPECT_GE(merge, plain + 1.0) << "merge " << merge << " dB, single frame " << plain << " dB";

    // The calculator scores a blurred copy below the original.
    Calculator calc(w, h, 0.5);
    ASSERT_EQ(calc.status, MORPHO_SR_OK);
    Nv12 sharp(w, h), blurred(w, h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            // Takes every second canvas pixel without averaging or noise, which leaves fine detail
            // for the blurred copy to lose.
            sharp.y[static_cast<size_t>(r) * w + c] = canvas(2 * c, 2 * r);
            int sum = 0;
            for (int k = -1; k <= 1; ++k) {
                for (int j = -1; j <= 1; ++j) sum += canvas(2 * std::clamp(c + j, 0, w - 1), 2 * std::clamp(r + k, 0, h - 1));
            }
            // The mean of 3x3 neighbours rounded to nearest: a sum of 13 gives 1 and 14 gives 2.
            // At the borders the neighbour positions are clamped, so there are always nine terms.
            blurred.y[static_cast<size_t>(r) * w + c] = static_cast<uint8_t>((sum + 4) / 9);
        }
    }
    EXPECT_LT(calc.score(blurred), calc.score(sharp));
}

// The names are file names without their extension in the KYV_SR_SCENES directory; a missing one
// fails the test at its first assertion.
INSTANTIATE_TEST_SUITE_P(Photographs, MorphoSuperResolutionQuality, testing::Values("astronaut", "coffee", "chelsea"));

}  // namespace
