// Tests of our focus-stacking library: alignment to the predecessor, the stack of a four-plane scene, its depth map and crop.
#include "ubifocus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvFocusScene.h"
#include "KyvFrameSource.h"
#include "KyvTestBurst.h"
#include "KyvTestFocusScene.h"

namespace {

using kyv::KyvFocusScene;
constexpr int kPlaneCount = KyvFocusScene::kPlaneCount;

// Row-major, so indexes 2 and 5 hold the x and y shift. Both are zero here: a predecessor that is
// itself the first frame, or a frame that costs the crop nothing.
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The luma of a frame, row after row without padding.
std::vector<uint8_t> lumaOf(const kyv::sp<kyv::KyvPixelFrameData>& frame) {
    std::vector<uint8_t> luma;
    // A missing frame gives an empty vector; the stacking test compares sizes before it reads any
    // pixel.
    if (frame == nullptr) return luma;
    const uint8_t* data = static_cast<const uint8_t*>(frame->getLumaBuffer()->getData());
    for (int y = 0; y < frame->getHeight(); ++y) {
        // Steps by the stride but copies only the width, so the result is tightly packed and the
        // tests can pass the width as its stride.
        const uint8_t* row = data + static_cast<size_t>(y) * frame->getStride();
        luma.insert(luma.end(), row, row + frame->getWidth());
    }
    return luma;
}

// The astronaut photo as the camera's still picture (the all-in-focus
// scene) and the focus bracket the camera takes of it, one frame per plane.
struct Scene {
    // 512 is the smallest side that takes the library's quarter-size path; one step smaller and
    // the shift test below would only exercise the direct search.
    int width = 512;
    int height = 512;
    std::vector<uint8_t> sharp;
    // Kept in plane order: the position here becomes the frame index the merge writes into the
    // depth map.
    std::vector<std::vector<uint8_t>> renders;
};

// Uses EXPECT because the fatal ASSERT macros only compile in functions returning void.
Scene astronaut() {
    Scene s;
    const kyv::KyvFrameSource photo(std::string(KYV_FOCUS_SCENES) + "/astronaut.jpg");
    const kyv::sp<kyv::KyvPixelFrameData> still = photo.renderStill(s.width, s.height);
    EXPECT_NE(still, nullptr);
    s.sharp = lumaOf(still);
    for (float f : KyvFocusScene::kPlaneDiopters) s.renders.push_back(lumaOf(KyvFocusScene::render(still, f)));
    return s;
}

// Peak signal-to-noise ratio in dB; b must be at least as long as a. A mean squared error of
// 65.025 gives 30 dB. The 1e-9 floor keeps identical images finite, at about 138 dB.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double se = 0.0;
    for (size_t i = 0; i < a.size(); ++i) se += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    return 10.0 * std::log10(255.0 * 255.0 / std::max(se / static_cast<double>(a.size()), 1e-9));
}

struct Stack {
    std::vector<uint8_t> y, uv, depth;
    // Left, top, width, height, in the order the merge takes its crop pointers.
    uint32_t crop[4] = {};
    uint32_t depthSize[2] = {};
    bool ok = false;
};

// Stacks renders (luma; chroma grey) with identity transforms.
Stack stack(const std::vector<std::vector<uint8_t>>& frames, int w, int h) {
    // Half as many rows as the luma, each w bytes of interleaved pairs, hence w * h / 2. These
    // buffers have to outlive the merge call, which receives bare pointers into them.
    std::vector<std::vector<uint8_t>> chroma(frames.size(), std::vector<uint8_t>(static_cast<size_t>(w) * h / 2, 128));
    std::vector<const uint8_t*> lumas, chromas;
    std::vector<const double*> transforms;
    for (size_t i = 0; i < frames.size(); ++i) {
        lumas.push_back(frames[i].data());
        chromas.push_back(chroma[i].data());
        transforms.push_back(kIdentity);
    }
    Stack s;
    s.y.resize(static_cast<size_t>(w) * h);
    s.uv.resize(static_cast<size_t>(w) * h / 2);
    s.depth.resize(static_cast<size_t>(w) * h);
    s.ok = zodArize_mAY9ra2Nfv(lumas.data(), chromas.data(), static_cast<uint32_t>(frames.size()), w, w, w, h,
                               transforms.data(), s.depth.data(), w, &s.crop[0], &s.crop[1], &s.crop[2], &s.crop[3],
                               &s.depthSize[0], &s.depthSize[1], s.y.data(), s.uv.data(), w, w);
    return s;
}

TEST(Ubifocus, Merge_WhenFourPlaneRendersStacked_EveryPlaneIsAsSharpAsItsSharpestInput) {
    const Scene scene = astronaut();
    const int w = scene.width, h = scene.height;
    ASSERT_EQ(scene.sharp.size(), static_cast<size_t>(w) * h);
    const std::vector<std::vector<uint8_t>>& renders = scene.renders;
    for (const auto& r : renders) ASSERT_EQ(r.size(), scene.sharp.size());
    const Stack s = stack(renders, w, h);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.depthSize[0], static_cast<uint32_t>(w));
    EXPECT_EQ(s.depthSize[1], static_cast<uint32_t>(h));
    EXPECT_EQ(s.crop[2], static_cast<uint32_t>(w));
    EXPECT_EQ(s.crop[3], static_cast<uint32_t>(h));
    // With four planes across 512 pixels a band is 128 wide; plane 1 is then measured over columns
    // 144 to 239.
    const int band = w / kPlaneCount;
    for (int p = 0; p < kPlaneCount; ++p) {
        // The plane's interior, away from its neighbours' blur.
        const int x0 = p * band + 16, x1 = (p + 1) * band - 16;
        // The reference is the sharpest of all renders in this band, not render p, so this check
        // does not depend on the order of the frames.
        double best = 0.0;
        for (const auto& r : renders) best = std::max(best, kyv::focus_test::sharpnessOf(r.data(), w, x0, 16, x1, h - 16));
        const double stacked = kyv::focus_test::sharpnessOf(s.y.data(), w, x0, 16, x1, h - 16);
        EXPECT_GE(stacked, 0.9 * best) << "plane " << p;
        // The depth map names the frame focused on the plane for most of it.
        size_t own = 0, total = 0;
        // Comparing the stored index with p works because render p is focused on plane p. A full
        // match is not expected: where contrast is equal the merge keeps the lower index, so flat
        // areas lean towards frame 0.
        for (int y = 16; y < h - 16; ++y) {
            for (int x = x0; x < x1; ++x, ++total) own += s.depth[static_cast<size_t>(y) * w + x] == p ? 1 : 0;
        }
        EXPECT_GT(static_cast<double>(own) / total, 0.6) << "plane " << p;
    }
    double single = 0.0;
    for (const auto& r : renders) single = std::max(single, psnr(r, scene.sharp));
    const double stacked = psnr(s.y, scene.sharp);
    RecordProperty("single_psnr", std::to_string(single));
    RecordProperty("stack_psnr", std::to_string(stacked));
    // 3 dB more means about half the mean squared error of the best single frame.
    EXPECT_GE(stacked, single + 3.0) << "stack " << stacked << " dB, best single " << single << " dB";
}

// The smaller side is 480, below 512, so this goes through the direct full-resolution search, with
// shifts allowed up to 480 / 8 = 60.
TEST(Ubifocus, Align_WhenTheFrameIsShifted_ComposesTheTranslationAndResamplesIt) {
    const int w = 640, h = 480;
    const auto a = kyv::burst_test::renderChart(w, h, 0, 0, 1.0, 0.0, 1);
    const auto b = kyv::burst_test::renderChart(w, h, 3, -2, 1.0, 0.0, 1);
    std::vector<uint8_t> y(static_cast<size_t>(w) * h), uv(static_cast<size_t>(w) * h / 2);
    const double prev[9] = {1, 0, 4, 0, 1, 1, 0, 0, 1};  // the predecessor was 4, 1 off the first frame
    double t[9] = {};
    ASSERT_TRUE(zodArize_zqBYWDMIHn(a.luma.data(), a.chroma.data(), w, w, b.luma.data(), b.chroma.data(), w, w, w, h,
                                    prev, y.data(), uv.data(), w, w, t));
    // b(x - 3, y + 2) shows a(x, y), which shows the first frame's (x - 4, y - 1).
    EXPECT_EQ(t[2], 1.0);
    // The step found is (-3, 2); added to the predecessor's (4, 1) it gives (1, 3). Exact
    // comparison is fine because the library writes whole numbers.
    EXPECT_EQ(t[5], 3.0);
    EXPECT_EQ(t[0], 1.0);
    EXPECT_EQ(t[8], 1.0);
    // Frame b resampled into the first frame's coordinates: aligned(x, y) = b(x + 1, y + 3).
    EXPECT_EQ(y[static_cast<size_t>(100) * w + 100], b.luma[static_cast<size_t>(103) * w + 101]);
}

TEST(Ubifocus, Align_WhenLargeNoisyFramesAreShifted_FindsEveryShiftToThePixel) {
    // Frames this large are aligned on a quarter-size copy, then refined at
    // full resolution; the photo seen shifted, with noise.
    const Scene scene = astronaut();
    ASSERT_GE(std::min(scene.width, scene.height), 512);
    const int w = scene.width, h = scene.height;
    // Pixel (x, y) of a view is the photo at (x + dx, y + dy), edges repeated. The fixed seed
    // makes the noise the same on every run.
    auto view = [&](int dx, int dy, uint32_t seed) {
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0.0, 4.0);
        std::vector<uint8_t> out(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double v = scene.sharp[static_cast<size_t>(std::clamp(y + dy, 0, h - 1)) * w +
                                             std::clamp(x + dx, 0, w - 1)] + noise(rng);
                // Clamping before the cast stops noise on very dark or bright pixels from wrapping
                // round. The L suffixes match the long that lround returns, as std::clamp needs
                // one type.
                out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
        return out;
    };
    // Seed 1 here and 2 for the shifted views: with shared noise the search could match the noise
    // pattern at zero shift instead of the picture.
    const std::vector<uint8_t> first = view(0, 0, 1);
    const std::vector<uint8_t> grey(static_cast<size_t>(w) * h / 2, 128);
    struct Case {
        // No non-zero value is a multiple of 4, so the quarter-size step alone cannot give the
        // answer. For 17, -23 the step is (-17, 23): a coarse (-4, 6) scales to (-16, 24), and the
        // refinement, which reaches 3 pixels, adds (-1, -1). All stay within the limit of 512 / 8
        // = 64.
        int dx, dy;
    } cases[] = {{0, 0}, {1, 0}, {5, -3}, {-6, 2}, {3, 6}, {-11, 9}, {17, -23}, {-30, 14}};
    std::vector<uint8_t> y(static_cast<size_t>(w) * h), uv(static_cast<size_t>(w) * h / 2);
    for (const Case& c : cases) {
        const std::vector<uint8_t> cur = view(c.dx, c.dy, 2);
        double t[9] = {};
        ASSERT_TRUE(zodArize_zqBYWDMIHn(first.data(), grey.data(), w, w, cur.data(), grey.data(), w, w, w, h,
                                        kIdentity, y.data(), uv.data(), w, w, t))
                << c.dx << ", " << c.dy;
        // cur(x - dx, y - dy) shows first(x, y).
        EXPECT_EQ(t[2], -c.dx) << c.dx << ", " << c.dy;
        EXPECT_EQ(t[5], -c.dy) << c.dx << ", " << c.dy;
    }
}

TEST(Ubifocus, Calls_WhenArgumentsAreWrong_Refuse) {
    const int w = 640, h = 480;
    const auto a = kyv::burst_test::renderChart(w, h, 0, 0, 1.0, 0.0, 1);
    std::vector<uint8_t> y(static_cast<size_t>(w) * h), uv(static_cast<size_t>(w) * h / 2);
    double t[9] = {};
    const double rotated[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    // Each case breaks a single rule, so a refusal points at that rule: 639 still fits the stride
    // of 640, and 62 is even but below the minimum of 64.
    struct Case {
        const char* name;
        uint32_t width, height, stride;
        const double* prev;
    } cases[] = {{"odd width", 639, 480, 640, kIdentity},
                 {"too small", 62, 62, 640, kIdentity},
                 {"stride below width", 640, 480, 320, kIdentity},
                 {"not a translation", 640, 480, 640, rotated}};
    for (const Case& c : cases) {
        EXPECT_FALSE(zodArize_zqBYWDMIHn(a.luma.data(), a.chroma.data(), c.stride, c.stride, a.luma.data(),
                                         a.chroma.data(), c.stride, c.stride, c.width, c.height, c.prev, y.data(),
                                         uv.data(), w, w, t))
                << c.name;
    }
    uint32_t alignment = 0, frames = 0;
    zodArize_GM4DLvoEjR(&alignment, &frames);
    EXPECT_EQ(alignment, 64u);
    EXPECT_EQ(frames, 16u);
    // The crop is the region every frame covers.
    const uint8_t* lumas[2] = {a.luma.data(), a.luma.data()};
    const uint8_t* chromas[2] = {a.chroma.data(), a.chroma.data()};
    // A shift of (6, -4) limits the right edge to 640 - 6 = 634 and moves the top to 4, leaving a
    // crop of 634 x 476 at (0, 4). Both are even already, so rounding changes nothing.
    const double shifted[9] = {1, 0, 6, 0, 1, -4, 0, 0, 1};
    const double* transforms[2] = {kIdentity, shifted};
    std::vector<uint8_t> depth(static_cast<size_t>(w) * h);
    uint32_t crop[4] = {}, size[2] = {};
    ASSERT_TRUE(zodArize_mAY9ra2Nfv(lumas, chromas, 2, w, w, w, h, transforms, depth.data(), w, &crop[0], &crop[1],
                                    &crop[2], &crop[3], &size[0], &size[1], y.data(), uv.data(), w, w));
    EXPECT_EQ(crop[0], 0u);
    EXPECT_EQ(crop[1], 4u);
    EXPECT_EQ(crop[2], static_cast<uint32_t>(w - 6));
    EXPECT_EQ(crop[3], static_cast<uint32_t>(h - 4));
    // One more than the maximum of 16. The count is checked before the arrays are read, so arrays
    // of two entries are enough here.
    EXPECT_FALSE(zodArize_mAY9ra2Nfv(lumas, chromas, 17, w, w, w, h, transforms, depth.data(), w, &crop[0], &crop[1],
                                     &crop[2], &crop[3], &size[0], &size[1], y.data(), uv.data(), w, w));
}

}  // namespace
