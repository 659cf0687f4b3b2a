// Tests of the shift estimate: known shifts of a textured scene at equal and at different exposures, both search forms; planes it must refuse.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvTestBurst.h"
#include "KyvImagingTranslation.h"

namespace kyv::imaging {
namespace {

using imaging_test::GuardedBuffer;

// Scene radiance with detail at several scales, defined everywhere so that a
// shifted view can be cut from it.
double sceneAt(int x, int y) {
    return 120.0 + 50.0 * std::sin(0.11 * x + 0.5) * std::cos(0.07 * y) + 30.0 * std::sin(0.031 * (x + 2 * y)) +
           25.0 * ((((x + 300) / 9) + ((y + 300) / 7)) % 2 == 0 ? 1.0 : -1.0);
}

// A view of the scene, gain applied and clipped: view(x, y) = scene(x + ox, y + oy).
std::vector<uint8_t> view(int w, int h, int ox, int oy, double gain) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            p[static_cast<size_t>(y) * w + x] =
                    static_cast<uint8_t>(std::clamp(std::lround(sceneAt(x + ox, y + oy) * gain), 0L, 255L));
        }
    }
    return p;
}

TEST(KyvImagingTranslation, Estimate_WhenSceneShiftedAndExposedDifferently_FindsTheShift) {
    struct Case {
        int dx, dy;
        double gain;  // of the image against the reference
    };
    const Case cases[] = {
            {0, 0, 1.0}, {3, -2, 1.0}, {-6, 6, 1.0}, {5, 0, 1.0}, {-1, -4, 4.0}, {2, 5, 0.25}, {-7, 3, 2.0},
    };
    const int w = 150, h = 110, maxShift = 8;
    const std::vector<uint8_t> ref = view(w, h, 0, 0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE("shift " + std::to_string(c.dx) + "," + std::to_string(c.dy) + " gain " + std::to_string(c.gain));
        const std::vector<uint8_t> img = view(w, h, -c.dx, -c.dy, c.gain);
        // The image planes end at a page boundary.
        GuardedBuffer guarded(img.size());
        std::copy(img.begin(), img.end(), guarded.data());
        const Kyv_translation_t exhaustive = estimateTranslationRef(ref.data(), w, guarded.data(), w, w, h, maxShift);
        GuardedBuffer work(translationWorkBytes(w, h));
        const Kyv_translation_t fast = estimateTranslation(ref.data(), w, guarded.data(), w, w, h, maxShift, work.data());
        for (const Kyv_translation_t& t : {exhaustive, fast}) {
            EXPECT_TRUE(t.valid);
            EXPECT_EQ(t.dx, c.dx);
            EXPECT_EQ(t.dy, c.dy);
            EXPECT_LT(t.disagreement, 0.1f);
        }
    }
}

TEST(KyvImagingTranslation, Estimate_WhenFineCheckeredChartIsNoisy_CoarseLevelsDoNotAlias) {
    // Checks of 5 x 7 pixels repeat within the search range; noise of 8 levels.
    const int w = 240, h = 160;
    const burst_test::BurstFrame ref = burst_test::renderChart(w, h, 0, 0, 1.0, 8.0, 1);
    const int shifts[][2] = {{3, -2}, {-6, 5}, {6, 6}, {-4, -6}, {5, -5}};
    std::vector<uint8_t> work(translationWorkBytes(w, h));
    for (const auto& s : shifts) {
        SCOPED_TRACE(std::to_string(s[0]) + "," + std::to_string(s[1]));
        const burst_test::BurstFrame img = burst_test::renderChart(w, h, s[0], s[1], 1.0, 8.0, 2);
        const Kyv_translation_t t = estimateTranslation(ref.luma.data(), w, img.luma.data(), w, w, h, 16, work.data());
        EXPECT_TRUE(t.valid);
        EXPECT_EQ(t.dx, -s[0]);
        EXPECT_EQ(t.dy, -s[1]);
    }
}

TEST(KyvImagingTranslation, Estimate_WhenNoStructureOrNoSharedRangeOrTooFar_IsInvalid) {
    const int w = 96, h = 64;
    const std::vector<uint8_t> ref = view(w, h, 0, 0, 1.0);
    const std::vector<uint8_t> flat(ref.size(), 128);
    const std::vector<uint8_t> white(ref.size(), 255);
    const std::vector<uint8_t> far = view(w, h, -6, 1, 1.0);
    std::vector<uint8_t> work(translationWorkBytes(w, h));
    struct Case {
        const char* name;
        const std::vector<uint8_t>* img;
        int maxShift;
    };
    const Case cases[] = {
            {"flat", &flat, 8},         // everything within the exclusion band
            {"saturated", &white, 8},   // no unclipped rank in common
            {"beyond maxShift", &far, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Kyv_translation_t exhaustive = estimateTranslationRef(ref.data(), w, c.img->data(), w, w, h, c.maxShift);
        const Kyv_translation_t fast = estimateTranslation(ref.data(), w, c.img->data(), w, w, h, c.maxShift, work.data());
        for (const Kyv_translation_t& t : {exhaustive, fast}) {
            EXPECT_FALSE(t.valid);
            EXPECT_EQ(t.dx, 0);
            EXPECT_EQ(t.dy, 0);
        }
    }
}

}  // namespace
}  // namespace kyv::imaging
