// Tests of the simulated sensor's exposure model: brightness by time x gain, clipping, wide-range scenes, noise and shift.
#include "KyvExposureModel.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace kyv {
namespace {

// Renders small synthetic pictures through KyvExposureModel::render and measures the luma that
// comes back. The tests build source planes from flat, hand them to renderOf with a Scene and an
// Exposure, and read a mean, a spread or an edge position from the result. Apart from the NaN
// test, exposure times derive from autoExposureTotal, so an expected luma is the source luma times
// a known ratio, clipped at 255.
constexpr int32_t kW = 64;
constexpr int32_t kH = 32;

struct Planes {
    std::vector<uint8_t> y = std::vector<uint8_t>(kW * kH);
    // Chroma has half the rows of luma at the same stride, 64 x 16 = 1024 bytes; 128 is its
    // neutral value.
    std::vector<uint8_t> uv = std::vector<uint8_t>(kW * kH / 2, 128);
};

Planes flat(uint8_t value) {
    Planes p;
    std::fill(p.y.begin(), p.y.end(), value);
    return p;
}

Planes renderOf(const Planes& src, const KyvExposureModel::Scene& scene, const KyvExposureModel::Exposure& e) {
    Planes out;
    KyvExposureModel::render(src.y.data(), kW, src.uv.data(), kW, out.y.data(), kW, out.uv.data(), kW, kW, kH, scene,
                             e);
    return out;
}

// The row last is not included; an empty range would divide 0.0 by zero and give NaN.
double meanOfRows(const Planes& p, int32_t first, int32_t last) {
    double sum = 0.0;
    for (int32_t y = first; y < last; ++y) {
        for (int32_t x = 0; x < kW; ++x) sum += p.y[y * kW + x];
    }
    return sum / ((last - first) * kW);
}

TEST(KyvExposureModelTest, Render_WhenTimeAndGainVary_ScalesTheSceneClipsAt255AndSplitsAWideRangeScene) {
    const double autoTotal = KyvExposureModel::autoExposureTotal(250.0f);
    // Expected means are 100 x time x gain / autoTotal: two stops up gives 400, clipped to 255. A
    // wide-range scene makes the upper half 4 times brighter and the lower 6 times darker, so at a
    // quarter of auto exposure they give 400 / 4 = 100 and 100 / 6 / 4 = 4.17.
    struct Case {
        const char* name;
        double time;
        double gain;
        bool wideRange;
        double upper;  // mean luma of the upper half
        double lower;  // of the lower half
    } cases[] = {
            {"auto exposure", autoTotal, 1.0, false, 100.0, 100.0},
            {"one stop down by time", autoTotal / 2, 1.0, false, 50.0, 50.0},
            {"two stops up by gain", autoTotal, 4.0, false, 255.0, 255.0},
            {"time and gain trade", autoTotal / 4, 4.0, false, 100.0, 100.0},
            {"wide range at auto exposure", autoTotal, 1.0, true, 255.0, 100.0 / 6},
            {"wide range two stops down", autoTotal / 4, 1.0, true, 100.0, 100.0 / 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KyvExposureModel::Exposure e;
        e.timeNs = c.time;
        e.gain = c.gain;
        const Planes out = renderOf(flat(100), KyvExposureModel::Scene{250.0f, c.wideRange}, e);
        // Pixels are whole numbers: 0.6 leaves room for rounding to nearest, but not for cutting
        // 16.67 down to 16.
        EXPECT_NEAR(meanOfRows(out, 0, kH / 2), c.upper, 0.6);
        EXPECT_NEAR(meanOfRows(out, kH / 2, kH), c.lower, 0.6);
    }
}

TEST(KyvExposureModelTest, Render_WhenTimeTimesGainIsNoNumber_GivesBlackLuma) {
    // An infinite time by a zero gain: the ratio to auto exposure is NaN.
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual" : "auto");
        KyvExposureModel::Exposure e;
        e.timeNs = HUGE_VAL;
        e.gain = 0.0;
        e.manual = manual;
        const Planes out = renderOf(flat(100), KyvExposureModel::Scene{250.0f, false}, e);
        // Unsigned pixels average exactly 0 only if each one is 0, so manual noise must not lift
        // them either.
        EXPECT_EQ(meanOfRows(out, 0, kH), 0.0);
    }
}

TEST(KyvExposureModelTest, Render_WhenTheGainGrowsAtTheSameBrightness_NoiseGrowsWithIt) {
    const double autoTotal = KyvExposureModel::autoExposureTotal(50.0f);
    for (double gain : {1.0, 4.0, 16.0}) {
        KyvExposureModel::Exposure e;
        e.manual = true;
        e.seed = 7;
        e.gain = gain;
        // Keeps time x gain at autoTotal, so the mean stays at 100 while the gain alone drives the
        // noise.
        e.timeNs = autoTotal / gain;
        const Planes out = renderOf(flat(100), KyvExposureModel::Scene{50.0f, false}, e);
        const double mean = meanOfRows(out, 0, kH);
        double var = 0.0;
        for (uint8_t v : out.y) var += (v - mean) * (v - mean);
        const double sigma = std::sqrt(var / out.y.size());
        EXPECT_NEAR(mean, 100.0, 1.0) << gain;
        EXPECT_NEAR(sigma, KyvExposureModel::noiseSigma(gain), 0.15 * KyvExposureModel::noiseSigma(gain)) << gain;
    }
    EXPECT_LT(KyvExposureModel::noiseSigma(1.0), KyvExposureModel::noiseSigma(8.0));
}

TEST(KyvExposureModelTest, Render_WhenManual_ShiftsTheSceneByTheSeedsSmallShiftAndRepeatsItself) {
    // A vertical edge: dark left of column 32, bright from it on.
    Planes edge = flat(40);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = kW / 2; x < kW; ++x) edge.y[y * kW + x] = 200;
    }
    // Catches a shiftOf that gives 0 for each seed, which the bounds alone would let pass.
    bool someShift = false;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        int32_t dx = 0, dy = 0;
        KyvExposureModel::shiftOf(seed, dx, dy);
        EXPECT_LE(std::abs(dx), KyvExposureModel::kMaxShift);
        EXPECT_LE(std::abs(dy), KyvExposureModel::kMaxShift);
        someShift = someShift || dx != 0 || dy != 0;
        KyvExposureModel::Exposure e;
        e.manual = true;
        e.seed = seed;
        e.timeNs = KyvExposureModel::autoExposureTotal(250.0f);
        const Planes out = renderOf(edge, KyvExposureModel::Scene{}, e);
        // The first bright column of the middle row, noise aside.
        int32_t column = 0;
        while (column < kW && out.y[(kH / 2) * kW + column] < 120) ++column;
        // A vertical edge looks the same at any dy, so only dx moves the column: dx = 2 puts it at
        // 30.
        EXPECT_EQ(column, kW / 2 - dx) << seed;
        EXPECT_EQ(out.y, renderOf(edge, KyvExposureModel::Scene{}, e).y) << seed;
    }
    EXPECT_TRUE(someShift);
}

}  // namespace
}  // namespace kyv
