// Tests of our image-refiner engine: noise of a burst goes down, what moved is not ghosted, exposures are fused, calls out of order are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "morpho_image_refiner.h"

namespace {

// The size is a multiple of the chart's 8-pixel squares (12 across, 8 down) and of its four
// 24-pixel grey steps, and the even height gives the half-height chroma plane whole rows.
constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;

// One semi-planar picture that owns its pixels: full-height luma and half-height interleaved
// chroma, both with the same pitch. Copies are deep, so a test can change a frame without touching
// the one it came from.
struct Yuv {
    Yuv() = default;
    // pitch is declared before y and uv, so it is already set when their sizes are computed from
    // it. Moving the fields around would break both constructors.
    Yuv(int32_t w, int32_t h)
        : width(w), height(h), pitch(w + 8), y(static_cast<size_t>(pitch) * h), uv(static_cast<size_t>(pitch) * h / 2) {}
    int32_t width = kWidth;
    int32_t height = kHeight;
    int32_t pitch = kWidth + 8;  // rows padded past the width
    std::vector<uint8_t> y = std::vector<uint8_t>(static_cast<size_t>(pitch) * kHeight);
    std::vector<uint8_t> uv = std::vector<uint8_t>(static_cast<size_t>(pitch) * kHeight / 2);

    // Steps rows by pitch, not width, and checks no bounds: an x from width to pitch - 1 lands in
    // the padding of the same row.
    uint8_t& luma(int32_t x, int32_t yy) { return y[static_cast<size_t>(yy) * pitch + x]; }
    uint8_t lumaAt(int32_t x, int32_t yy) const { return y[static_cast<size_t>(yy) * pitch + x]; }
    // The result only points into this object's vectors, so the Yuv must stay alive and its
    // vectors unresized while the engine may use it. A chroma row holds width / 2 pairs, hence as
    // many bytes as a luma row and the same pitch.
    morpho_ImageDataEx image() {
        morpho_ImageDataEx image{};
        image.width = width;
        image.height = height;
        image.plane[0] = y.data();
        image.plane[1] = uv.data();
        image.pitch[0] = pitch;
        image.pitch[1] = pitch;
        return image;
    }
};

// Clamps before rounding so that the cast always fits a byte: -3.2 gives 0, 99.5 gives 100 and 300
// gives 255.
uint8_t clampByte(double v) { return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0), 255.0))); }

// A chart: grey steps across, a checkerboard of 8-pixel squares on top, flat chroma.
Yuv chart(double gain = 1.0) {
    Yuv f;
    for (int32_t yy = 0; yy < kHeight; ++yy) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // Integer division makes four flat steps: columns 0-23 give 40, 24-47 give 80, 48-71
            // give 120 and 72-95 give 160.
            const int32_t step = 40 + (x * 4 / kWidth) * 40;
            // With the squares added, luma runs from 20 to 180 at gain 1, which leaves room for
            // noise at both ends before clamping would skew it. At x = 30, yy = 8 the square index
            // is 3 + 1, even, so the value is 80 + 20 = 100.
            const int32_t check = ((x / 8 + yy / 8) % 2 == 0) ? 20 : -20;
            f.luma(x, yy) = clampByte(gain * (step + check));
        }
    }
    // Filling by plain index works because the pitch of 104 is even, so even bytes are the first
    // of a pair in every row.
    for (size_t i = 0; i < f.uv.size(); ++i) f.uv[i] = (i % 2 == 0) ? 110 : 150;
    return f;
}

// The generator comes by reference and moves on with each call, so frames made in a row carry
// independent noise. Padding bytes get noise too; the error measures leave them out.
Yuv withNoise(const Yuv& clean, double sigma, std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, sigma);
    Yuv f = clean;
    for (auto& v : f.y) v = clampByte(v + noise(rng));
    for (auto& v : f.uv) v = clampByte(v + noise(rng));
    return f;
}

// Root mean square luma difference over the half-open rectangle [x0, x1) x [y0, y1), by default
// the whole picture without padding. The rectangle must not be empty, since its area is the
// divisor, and must lie inside both pictures.
double lumaError(const Yuv& a, const Yuv& b, int32_t x0 = 0, int32_t y0 = 0, int32_t x1 = kWidth,
                 int32_t y1 = kHeight) {
    double sum = 0.0;
    for (int32_t yy = y0; yy < y1; ++yy) {
        for (int32_t x = x0; x < x1; ++x) {
            const double d = static_cast<double>(a.lumaAt(x, yy)) - b.lumaAt(x, yy);
            sum += d * d;
        }
    }
    return std::sqrt(sum / ((x1 - x0) * (y1 - y0)));
}

// An engine in the caller's buffer, sized by getBufferSize.
class Engine {
public:
    explicit Engine(int32_t images, int32_t width = kWidth, int32_t height = kHeight) {
        params.max_image_width = width;
        params.max_image_height = height;
        params.p_input_format_str = "YUV420_SEMIPLANAR";
        params.p_output_format_str = "YVU420_SEMIPLANAR";
        params.max_num_input_images = images;
        params.max_num_evs = images;
        params.num_cores = 1;
        const int32_t size = morpho_ImageRefiner_getBufferSize(&params);
        // A refused size is negative and leaves the buffer empty. The raw size still goes to
        // initialize, so the failure shows in initResult, which tests check before going on.
        buffer.resize(static_cast<size_t>(size > 0 ? size : 0));
        initResult = morpho_ImageRefiner_initialize(&engine, buffer.data(), size, &params);
    }
    // The body runs before the members are destroyed, so the buffer still exists while finalize
    // works. A context that failed to initialise is not finalised.
    ~Engine() {
        if (initResult == MORPHO_IR_OK) morpho_ImageRefiner_finalize(&engine);
    }

    // Merges frames (the first one the reference) with their exposures.
    int32_t merge(std::vector<Yuv>& frames, const std::vector<int64_t>& exposures, Yuv& out, int32_t iso = 100) {
        morpho_ImageDataEx output = out.image();
        if (int32_t r = morpho_ImageRefiner_setMode(&engine, 4); r != 0) return r;
        if (int32_t r = morpho_ImageRefiner_setOutputImageEx(&engine, &output); r != 0) return r;
        // The merge size comes from out, so every frame must have the same size as out. The frame
        // count announced here is also the number of adds that follow.
        if (int32_t r = morpho_ImageRefiner_start(&engine, out.width, out.height, static_cast<int32_t>(frames.size()));
            r != 0) {
            return r;
        }
        for (size_t i = 0; i < frames.size(); ++i) {
            // The descriptor lasts for one pass only, but the pixels it points to belong to frames
            // and stay in place until process returns.
            morpho_ImageDataEx image = frames[i].image();
            if (int32_t r = morpho_ImageRefiner_addImageEx(&engine, &image, exposures[i], iso, i == 0 ? 1 : 0);
                r != 0) {
                return r;
            }
        }
        return morpho_ImageRefiner_process(&engine);
    }
    int32_t status() {
        // Starts at -1 so that a call that writes nothing cannot pass for status 0, which the
        // tests take as a merge without remarks.
        int32_t status = -1;
        EXPECT_EQ(morpho_ImageRefiner_getMergeStatus(&engine, &status), 0);
        return status;
    }

    morpho_ImageRefiner_InitParam params{};
    std::vector<uint8_t> buffer;
    morpho_ImageRefiner engine{};
    int32_t initResult = -1;
};

// Averaging six independent frames divides noise by the square root of 6, about 2.45. Sigma 8
// would fall to about 3.3, which leaves some margin under the required half, 4.
TEST(MorphoImageRefiner, Process_WhenSixNoisyCopiesOfOneExposure_HalvesTheNoiseAtLeast) {
    // The fixed seed repeats the same noise on every run, so the thresholds below do not fail by
    // chance.
    std::mt19937 rng(7);
    const Yuv clean = chart();
    std::vector<Yuv> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(withNoise(clean, 8.0, rng));
    Engine engine(6);
    ASSERT_EQ(engine.initResult, MORPHO_IR_OK);
    Yuv out;

    ASSERT_EQ(engine.merge(frames, std::vector<int64_t>(6, 10000000), out), MORPHO_IR_OK);

    const double before = lumaError(frames[0], clean);
    const double after = lumaError(out, clean);
    // Makes sure the input really is noisy, as the ratio checked next would mean little otherwise.
    EXPECT_GT(before, 7.0);
    EXPECT_LE(after * 2.0, before) << "noise " << before << " -> " << after;
    double chromaBefore = 0.0, chromaAfter = 0.0;
    for (size_t i = 0; i < clean.uv.size(); ++i) {
        // Skips the padding: with a pitch of 104, bytes 96 to 103 of each row are no picture.
        if (i % static_cast<size_t>(clean.pitch) >= static_cast<size_t>(kWidth)) continue;
        chromaBefore += std::pow(frames[0].uv[i] - clean.uv[i], 2);
        chromaAfter += std::pow(out.uv[i] - clean.uv[i], 2);
    }
    // Both sums cover the same bytes, so their roots compare like root mean square errors without
    // dividing by the count.
    EXPECT_LE(std::sqrt(chromaAfter) * 2.0, std::sqrt(chromaBefore));
    EXPECT_EQ(engine.status(), 0);
}

TEST(MorphoImageRefiner, Process_WhenAPatchMovesThroughTheBurst_KeepsItWhereTheFirstFrameHasIt) {
    std::mt19937 rng(11);
    const Yuv clean = chart();
    std::vector<Yuv> frames;
    // Left edges of the 13-pixel patch. No later patch touches columns 6-18 of the first one, and
    // at most two patches share a column, so most frames show the plain chart at every pixel.
    const int32_t patchX[] = {6, 30, 54, 70, 80, 42};
    for (int i = 0; i < 6; ++i) {
        Yuv f = withNoise(clean, 4.0, rng);
        for (int32_t yy = 21; yy < 37; ++yy) {
            // Written after the noise, so the patch is exactly 250 in each frame.
            for (int32_t x = patchX[i]; x < patchX[i] + 13; ++x) f.luma(x, yy) = 250;
        }
        frames.push_back(f);
    }
    Engine engine(6);
    Yuv out;

    ASSERT_EQ(engine.merge(frames, std::vector<int64_t>(6, 10000000), out), MORPHO_IR_OK);

    // The patch of the first frame stays whole, the others leave no trace.
    for (int32_t yy = 21; yy < 37; ++yy) {
        // Columns 6 to 18 are the first frame's patch. Mixing in the other frames, which show the
        // darker chart there, would pull it well below 235.
        for (int32_t x = 6; x < 19; ++x) EXPECT_GE(out.lumaAt(x, yy), 235) << x << "," << yy;
    }
    // Starts at 1 because the first frame's patch is meant to remain. A plain average of six would
    // leave (250 - 100) / 6 = 25 levels of ghost on a background of 100, about twice the limit.
    for (int i = 1; i < 6; ++i) {
        const double ghost = lumaError(out, clean, patchX[i], 21, patchX[i] + 13, 37);
        EXPECT_LT(ghost, 12.0) << "patch of frame " << i;
    }
    // Local motion alone must not count as a rejected frame.
    EXPECT_EQ(engine.status(), 0);
}

TEST(MorphoImageRefiner, GetMergeStatus_WhenAFrameShowsAnotherScene_ReportsItRejected) {
    std::mt19937 rng(3);
    const Yuv clean = chart();
    std::vector<Yuv> frames{withNoise(clean, 3.0, rng), withNoise(clean, 3.0, rng), withNoise(clean, 3.0, rng)};
    // Inverting the luma turns 20 into 235 and so on, so the frame disagrees with the reference
    // nearly everywhere, not just in a patch.
    for (auto& v : frames[2].y) v = static_cast<uint8_t>(255 - v);
    Engine engine(3);
    Yuv out;

    ASSERT_EQ(engine.merge(frames, std::vector<int64_t>(3, 5000000), out), MORPHO_IR_OK);

    // An exact match, so the single-frame flag must be absent: two of the three frames still
    // merged.
    EXPECT_EQ(engine.status(), MORPHO_IR_STATUS_FRAMES_REJECTED);
    EXPECT_LT(lumaError(out, clean), 3.0);
}

TEST(MorphoImageRefiner, GetMergeStatus_SaysSingleFrameOnlyWhenABurstFellShort) {
    std::mt19937 rng(5);
    const Yuv clean = chart();
    struct Case {
        const char* name;
        int frames;
        bool lastInverted;  // the last frame shows another scene
        int32_t status;
    };
    // The statuses are bit flags and may combine. A burst of one is no shortfall and gives 0; two
    // frames of which one is dropped set both flags.
    const Case cases[] = {
            {"one frame given", 1, false, 0},
            {"two frames, the second left out", 2, true,
             MORPHO_IR_STATUS_FRAMES_REJECTED | MORPHO_IR_STATUS_SINGLE_FRAME},
            {"two frames merged", 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Yuv> frames;
        for (int i = 0; i < c.frames; ++i) frames.push_back(withNoise(clean, 3.0, rng));
        if (c.lastInverted) {
            for (auto& v : frames.back().y) v = static_cast<uint8_t>(255 - v);
        }
        Engine engine(c.frames);
        Yuv out;
        // Leaving a frame out is not an error: the merge still returns OK and only the status
        // tells.
        ASSERT_EQ(engine.merge(frames, std::vector<int64_t>(c.frames, 5000000), out), MORPHO_IR_OK);
        EXPECT_EQ(engine.status(), c.status);
    }
}

TEST(MorphoImageRefiner, Process_WhenExposuresDiffer_TakesEachRegionFromTheBetterExposedFrame) {
    // A scene whose left half is dark and right half bright, shot short and long.
    Yuv scene;
    for (int32_t yy = 0; yy < kHeight; ++yy) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t base = x < kWidth / 2 ? 30 : 200;
            // Dark squares are 18 and 42, bright ones 188 and 212. At gain 3 the dark ones become
            // 54 and 126 while the bright ones clip at 255; at gain 0.6 the bright ones fall to
            // 113 and 127.
            scene.luma(x, yy) = static_cast<uint8_t>(base + (((x / 8 + yy / 8) % 2 == 0) ? 12 : -12));
        }
    }
    for (size_t i = 0; i < scene.uv.size(); ++i) scene.uv[i] = 128;
    auto exposed = [&](double gain) {
        Yuv f = scene;
        for (auto& v : f.y) v = clampByte(v * gain);
        return f;
    };
    std::vector<Yuv> frames{exposed(1.0), exposed(0.6), exposed(3.0)};
    Engine engine(3);
    Yuv out;

    // The exposures stand in the same ratio as the gains 1.0, 0.6 and 3.0, so the engine can
    // relate the brightness of the frames.
    ASSERT_EQ(engine.merge(frames, {10000000, 6000000, 30000000}, out), MORPHO_IR_OK);

    auto meanOf = [](const Yuv& f, int32_t x0, int32_t x1) {
        double sum = 0.0;
        for (int32_t yy = 0; yy < kHeight; ++yy)
            for (int32_t x = x0; x < x1; ++x) sum += f.lumaAt(x, yy);
        return sum / ((x1 - x0) * kHeight);
    };
    // Dark half lifted towards the long exposure, bright half held below clipping.
    EXPECT_GT(meanOf(out, 8, 40), meanOf(frames[0], 8, 40) + 20.0);
    EXPECT_LT(meanOf(out, 56, 88), 200.0);
    EXPECT_GT(meanOf(out, 56, 88), 100.0);
    EXPECT_EQ(engine.status(), 0);
}

// The test chart of the simulated camera: eight colour bars over three
// quarters of the height (white, yellow, cyan, green, magenta, red, blue,
// black), a grey ramp below them. Exposed at ev against the normal
// exposure, a wide-range scene's upper half 4x brighter and lower half 6x
// darker.
Yuv exposedChart(int32_t w, int32_t h, double ev, bool wideRange) {
    struct Bar {
        uint8_t y, u, v;
    };
    // Luma falls from bar to bar, 235 down to 16; the brightness order test relies on this.
    constexpr Bar kBars[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                              {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
    Yuv f(w, h);
    const int32_t barsHeight = h * 3 / 4;
    for (int32_t yy = 0; yy < h; ++yy) {
        const double region = !wideRange ? 1.0 : (yy < h / 2 ? 4.0 : 1.0 / 6.0);
        for (int32_t x = 0; x < w; ++x) {
            // The ramp runs from 16 at x = 0 to exactly 235 at x = w - 1, so w must be above 1.
            const int32_t source = yy < barsHeight ? kBars[x * 8 / w].y : 16 + x * 219 / (w - 1);
            // Each step of ev doubles the light. In the wide-range upper half, white is 235 x 4 =
            // 940 and clips at ev 0 but returns to 235 at ev -2; in the lower half it is 39 at ev
            // 0 and 157 at ev 2.
            f.luma(x, yy) = clampByte(source * region * std::exp2(ev));
        }
    }
    for (int32_t yy = 0; yy < h / 2; ++yy) {
        // Writes one pair per two columns, so w must be even to stay out of the padding. Chroma is
        // not scaled with the exposure.
        for (int32_t x = 0; x < w; x += 2) {
            const bool bars = yy * 2 < barsHeight;
            f.uv[static_cast<size_t>(yy) * f.pitch + x] = bars ? kBars[x * 8 / w].u : 128;
            f.uv[static_cast<size_t>(yy) * f.pitch + x + 1] = bars ? kBars[x * 8 / w].v : 128;
        }
    }
    return f;
}

TEST(MorphoImageRefiner, Process_WhenTheChartIsBracketed_ClipsNoMoreThanTheNormalExposureAndKeepsItsOrder) {
    constexpr int32_t w = 320;
    constexpr int32_t h = 240;
    for (const bool wideRange : {false, true}) {
        SCOPED_TRACE(wideRange ? "wide range" : "normal range");
        // Given short, normal and long, the normal one not first.
        std::vector<Yuv> frames{exposedChart(w, h, -2.0, wideRange), exposedChart(w, h, 2.0, wideRange),
                                exposedChart(w, h, 0.0, wideRange)};
        const Yuv& normal = frames[2];
        Engine engine(3, w, h);
        Yuv out(w, h);
        // Exposures of 1 : 16 : 4 match ev -2, 2 and 0. The short frame comes first and is
        // therefore the one merge marks as reference.
        ASSERT_EQ(engine.merge(frames, {2500000, 40000000, 10000000}, out), MORPHO_IR_OK);

        size_t clipped = 0, clippedNormal = 0;
        for (int32_t yy = 0; yy < h; ++yy) {
            for (int32_t x = 0; x < w; ++x) {
                clipped += out.lumaAt(x, yy) == 255 ? 1 : 0;
                clippedNormal += normal.lumaAt(x, yy) == 255 ? 1 : 0;
            }
        }
        EXPECT_LE(clipped, clippedNormal);
        // The order checks below apply to the wide-range scene alone, where the normal exposure
        // clips six of the eight upper bars.
        if (!wideRange) continue;
        // The ramp rises along every row: no step back of more than one
        // level, and every 16 pixels higher than the 16 before.
        for (int32_t yy = h * 3 / 4 + 2; yy < h; ++yy) {
            double previous = -1.0;
            for (int32_t x = 0; x < w; ++x) {
                if (x > 0) {
                    // The sum is computed as int, so 255 + 1 does not wrap.
                    ASSERT_GE(out.lumaAt(x, yy) + 1, out.lumaAt(x - 1, yy)) << x << ", " << yy;
                }
                if (x % 16 != 15) continue;
                double mean = 0.0;
                // Averages the block that ends at x, columns 0-15, 16-31 and so on. At the normal
                // exposure a block is only about 11 / 6 = 1.8 levels above the last, so means are
                // compared instead of single pixels.
                for (int32_t k = x - 15; k <= x; ++k) mean += out.lumaAt(k, yy) / 16.0;
                EXPECT_GT(mean, previous) << x << ", " << yy;
                previous = mean;
            }
        }
        // The bars of each half keep their order of brightness.
        for (const int32_t top : {4, h / 2 + 4}) {
            double previous = 256.0;
            for (int32_t bar = 0; bar < 8; ++bar) {
                double sum = 0.0;
                int32_t count = 0;
                // Stays 4 rows inside each region: rows 4-115 for the upper half, and 124-175 for
                // the lower one, where the ramp's start at row 180 sets the limit.
                for (int32_t yy = top; yy < std::min(top + h / 2 - 8, h * 3 / 4 - 4); ++yy) {
                    for (int32_t x = bar * w / 8 + 4; x < (bar + 1) * w / 8 - 4; ++x, ++count) sum += out.lumaAt(x, yy);
                }
                // Strictly darker from bar to bar, so upper bars that all clip at 255 in the
                // normal exposure must be told apart with the help of the short one.
                EXPECT_LT(sum / count, previous) << "bar " << bar << " from row " << top;
                previous = sum / count;
            }
        }
    }
}

// An initialisation record outside the engine's limits is refused before
// anything is sized by it, whatever its core count.
TEST(MorphoImageRefiner, GetBufferSize_WhenASizeOrCountIsExtreme_RefusesIt) {
    struct Case {
        int32_t width, height, images;
        bool taken;
    };
    // The first case is the accepted baseline and each later one changes a single field, so a
    // refusal can be traced to that field. 16385 and 17 probe the upper limits closely, INT32_MIN
    // and INT32_MAX the overflow of size arithmetic.
    const Case cases[] = {
            {4000, 3000, 3, true},          {INT32_MIN, 3000, 3, false}, {-1, 3000, 3, false},
            {0, 3000, 3, false},            {16385, 3000, 3, false},     {INT32_MAX, 3000, 3, false},
            {4000, INT32_MAX, 3, false},    {4000, 3000, 0, false},      {4000, 3000, 17, false},
            {4000, 3000, INT32_MIN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " images " +
                     std::to_string(c.images));
        morpho_ImageRefiner_InitParam params{};
        params.max_image_width = c.width;
        params.max_image_height = c.height;
        params.max_num_input_images = c.images;
        params.max_num_evs = c.images;
        // Set in the accepted case as well, so an absurd core count must neither cause a refusal
        // nor spoil the size.
        params.num_cores = INT32_MIN;
        params.p_input_format_str = "YUV420_SEMIPLANAR";
        params.p_output_format_str = "YUV420_SEMIPLANAR";
        // Zero and negative results both count as a refusal.
        EXPECT_EQ(morpho_ImageRefiner_getBufferSize(&params) > 0, c.taken);
    }
}

TEST(MorphoImageRefiner, Calls_WhenOutOfOrderOrMismatched_AreRefused) {
    morpho_ImageRefiner_InitParam bad{};
    bad.max_image_width = kWidth;
    bad.max_image_height = kHeight;
    bad.p_input_format_str = "YUV420_PLANAR";
    bad.p_output_format_str = "YUV420_SEMIPLANAR";
    bad.max_num_input_images = 2;
    EXPECT_LT(morpho_ImageRefiner_getBufferSize(&bad), 0);
    EXPECT_LT(morpho_ImageRefiner_getBufferSize(nullptr), 0);

    Engine engine(2);
    ASSERT_EQ(engine.initResult, MORPHO_IR_OK);
    Yuv frame = chart();
    morpho_ImageDataEx image = frame.image();
    // No merge has been started yet, so adding and processing are both refused as wrong state, not
    // as wrong arguments.
    EXPECT_EQ(morpho_ImageRefiner_addImageEx(&engine.engine, &image, 1, 100, 1), MORPHO_IR_ERROR_STATE);
    EXPECT_EQ(morpho_ImageRefiner_process(&engine.engine), MORPHO_IR_ERROR_STATE);
    // Three frames exceed the two this engine was set up for. The refusal leaves the engine
    // usable, as the next start must succeed.
    EXPECT_EQ(morpho_ImageRefiner_start(&engine.engine, kWidth, kHeight, 3), MORPHO_IR_ERROR_PARAM);
    ASSERT_EQ(morpho_ImageRefiner_start(&engine.engine, kWidth, kHeight, 1), MORPHO_IR_OK);
    morpho_ImageDataEx smaller = image;
    // Only the width differs from the started size; planes and pitch stay valid. The refused frame
    // must not use up the single announced slot, since the next add has to succeed.
    smaller.width = kWidth - 2;
    EXPECT_EQ(morpho_ImageRefiner_addImageEx(&engine.engine, &smaller, 1, 100, 1), MORPHO_IR_ERROR_PARAM);
    ASSERT_EQ(morpho_ImageRefiner_addImageEx(&engine.engine, &image, 1, 100, 1), MORPHO_IR_OK);
    // The one announced frame is already in, so a further one is a matter of state even though the
    // image itself is valid.
    EXPECT_EQ(morpho_ImageRefiner_addImageEx(&engine.engine, &image, 1, 100, 0), MORPHO_IR_ERROR_STATE);
    // No output image set.
    EXPECT_EQ(morpho_ImageRefiner_process(&engine.engine), MORPHO_IR_ERROR_STATE);
    std::vector<uint8_t> small(16);
    // Uses the parameters the engine accepted before, so the 16-byte buffer is the only thing left
    // to refuse.
    EXPECT_EQ(morpho_ImageRefiner_initialize(&engine.engine, small.data(), 16, &engine.params), MORPHO_IR_ERROR_MALLOC);
}

}  // namespace
