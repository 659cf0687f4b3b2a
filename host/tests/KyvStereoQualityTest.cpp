// KyvStereoQualityTest: disparity and bokeh of the stereo core measured against the true disparity of the motorcycle and synthetic pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvStereoBokeh.h"
#include "KyvStereoMatcher.h"
#include "KyvStereoPairSource.h"

namespace kyv {
namespace {

Kyv_stereoImage_t imageOf(const sp<KyvPixelFrameData>& f) {
    Kyv_stereoImage_t i;
    i.luma = f->getLumaBuffer()->getData();
    i.lumaStride = f->getStride();
    i.chroma = f->getChromaBuffer()->getData();
    i.chromaStride = f->getStride();
    i.width = f->getWidth();
    i.height = f->getHeight();
    return i;
}

Kyv_stereoTarget_t targetOf(const sp<KyvPixelFrameData>& f) {
    Kyv_stereoTarget_t t;
    t.luma = f->getLumaBuffer()->getData();
    t.lumaStride = f->getStride();
    t.chroma = f->getChromaBuffer()->getData();
    t.chromaStride = f->getStride();
    t.width = f->getWidth();
    t.height = f->getHeight();
    return t;
}

// The true disparity at a working-size pixel, in working pixels (NaN unknown),
// and whether the point is occluded.
struct Truth {
    float disparity;
    bool occluded;
};
Truth truthAt(const KyvStereoPairSource& src, const Kyv_disparityMap_t& map, int32_t x, int32_t y) {
    const double sx = static_cast<double>(src.width()) / map.width;
    const double sy = static_cast<double>(src.height()) / map.height;
    const int32_t nx = std::min(src.width() - 1, static_cast<int32_t>((x + 0.5) * sx));
    const int32_t ny = std::min(src.height() - 1, static_cast<int32_t>((y + 0.5) * sy));
    const size_t i = static_cast<size_t>(ny) * src.width() + nx;
    const bool occ = !src.occluded().empty() && src.occluded()[i] != 0;
    return {static_cast<float>(src.disparity()[i] / sx), occ};
}

struct Scores {
    size_t truth = 0;      // pixels with a true disparity (outside occlusions)
    size_t bad = 0;        // error above the threshold after filling
    size_t kept = 0;       // kept by the checks
    size_t badKept = 0;    // kept and bad
};

Scores score(const KyvStereoPairSource& src, const Kyv_disparityMap_t& map, float threshold) {
    Scores s;
    for (int32_t y = 0; y < map.height; ++y) {
        for (int32_t x = 0; x < map.width; ++x) {
            const Truth t = truthAt(src, map, x, y);
            if (!std::isfinite(t.disparity) || t.occluded) continue;
            const size_t i = static_cast<size_t>(y) * map.width + x;
            const bool bad = std::fabs(map.disparityQ4[i] / 16.0f - t.disparity) > threshold;
            ++s.truth;
            s.bad += bad ? 1 : 0;
            if (map.valid[i] != 0) {
                ++s.kept;
                s.badKept += bad ? 1 : 0;
            }
        }
    }
    return s;
}

double percent(size_t part, size_t whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; }

// Mean Sobel magnitude (|gx| + |gy|) of a luma plane over the pixels of a
// mask (borders left out).
double sobelMean(const uint8_t* y, int32_t stride, int32_t width, int32_t height,
                 const std::vector<uint8_t>& mask) {
    double sum = 0.0;
    size_t n = 0;
    for (int32_t r = 1; r < height - 1; ++r) {
        for (int32_t c = 1; c < width - 1; ++c) {
            if (mask[static_cast<size_t>(r) * width + c] == 0) continue;
            auto p = [&](int dr, int dc) { return static_cast<int>(y[static_cast<size_t>(r + dr) * stride + c + dc]); };
            const int gx = p(-1, 1) + 2 * p(0, 1) + p(1, 1) - p(-1, -1) - 2 * p(0, -1) - p(1, -1);
            const int gy = p(1, -1) + 2 * p(1, 0) + p(1, 1) - p(-1, -1) - 2 * p(-1, 0) - p(-1, 1);
            sum += std::abs(gx) + std::abs(gy);
            ++n;
        }
    }
    return n == 0 ? 0.0 : sum / n;
}

struct Pair {
    std::unique_ptr<KyvStereoPairSource> source;
    sp<KyvPixelFrameData> left;
    sp<KyvPixelFrameData> right;
    Kyv_disparityMap_t map;
};

// Both views at the source's size (rounded down to even) and their disparity.
void matchPair(std::unique_ptr<KyvStereoPairSource> source, Pair& pair) {
    ASSERT_TRUE(source != nullptr && source->isValid());
    const int32_t w = source->width() & ~1;
    const int32_t h = source->height() & ~1;
    pair.left = source->renderLeft(w, h);
    pair.right = source->renderRight(w, h);
    ASSERT_TRUE(pair.left != nullptr && pair.right != nullptr);
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoMatcher::compute(imageOf(pair.left), imageOf(pair.right),
                                                      Kyv_stereoAlignment_t(), Kyv_stereoParams_t(), pair.map));
    pair.source = std::move(source);
}

// Renders the bokeh focused at the primary point and returns the kept share of
// local contrast of the subject (true disparity within 2 px of the focus) and
// of the background (15 px or more farther).
void bokehContrast(const Pair& pair, int32_t focusX, int32_t focusY, double& subject, double& background) {
    const KyvStereoPairSource& src = *pair.source;
    const int32_t w = pair.left->getWidth();
    const int32_t h = pair.left->getHeight();
    sp<KyvPixelFrameData> out = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, w, h, w);
    ASSERT_TRUE(out != nullptr);
    Kyv_bokehParams_t params;
    params.focusX = focusX;
    params.focusY = focusY;
    params.strength = 0.24f;
    params.maxRadius = 16.0f;
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoBokeh::render(imageOf(pair.left), pair.map, params, targetOf(out)));

    const double sx = static_cast<double>(src.width()) / w;
    const double sy = static_cast<double>(src.height()) / h;
    auto truth = [&](int32_t x, int32_t y) {
        const int32_t nx = std::min(src.width() - 1, static_cast<int32_t>((x + 0.5) * sx));
        const int32_t ny = std::min(src.height() - 1, static_cast<int32_t>((y + 0.5) * sy));
        return static_cast<float>(src.disparity()[static_cast<size_t>(ny) * src.width() + nx] / sx);
    };
    const float focus = truth(focusX, focusY);
    ASSERT_TRUE(std::isfinite(focus));
    std::vector<uint8_t> subjectMask(static_cast<size_t>(w) * h), backgroundMask(subjectMask.size());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const float t = truth(x, y);
            if (!std::isfinite(t)) continue;
            subjectMask[static_cast<size_t>(y) * w + x] = std::fabs(t - focus) <= 2.0f;
            backgroundMask[static_cast<size_t>(y) * w + x] = t <= focus - 15.0f;
        }
    }
    const uint8_t* before = pair.left->getLumaBuffer()->getData();
    const uint8_t* after = out->getLumaBuffer()->getData();
    subject = sobelMean(after, w, w, h, subjectMask) / sobelMean(before, w, w, h, subjectMask);
    background = sobelMean(after, w, w, h, backgroundMask) / sobelMean(before, w, w, h, backgroundMask);
    std::printf("bokeh: subject keeps %.1f%% of its contrast, background %.1f%%\n", 100.0 * subject,
                100.0 * background);
}

TEST(KyvStereoQualityTest, Compute_WhenMotorcyclePair_MeetsErrorAndCheckBounds) {
    Pair pair;
    matchPair(KyvStereoPairSource::motorcycle(), pair);
    if (HasFatalFailure()) return;
    const Scores s = score(*pair.source, pair.map, 2.0f);
    const double bad = percent(s.bad, s.truth);
    const double kept = percent(s.kept, s.truth);
    const double badKept = percent(s.badKept, s.kept);
    std::printf("motorcycle disparity: bad-2 %.1f%% of ground truth, kept %.1f%%, bad among kept %.1f%%\n",
                bad, kept, badKept);
    EXPECT_GT(s.truth, static_cast<size_t>(pair.map.width) * pair.map.height / 2);
    EXPECT_LE(bad, 15.0);
    EXPECT_GE(kept, 80.0);
    EXPECT_LE(badKept, 8.0);
}

TEST(KyvStereoQualityTest, Compute_WhenSyntheticPair_WithinOnePixelOutsideOcclusions) {
    Pair pair;
    matchPair(KyvStereoPairSource::synthetic(800, 600, 7), pair);
    if (HasFatalFailure()) return;
    const Scores s = score(*pair.source, pair.map, 1.0f);
    const double within = 100.0 - percent(s.bad, s.truth);
    std::printf("synthetic disparity: %.2f%% within 1 px outside occlusions\n", within);
    EXPECT_GE(within, 98.0);
}

TEST(KyvStereoQualityTest, Render_WhenFocusedOnMotorcycle_SubjectKeepsContrastBackgroundLoses) {
    Pair pair;
    matchPair(KyvStereoPairSource::motorcycle(), pair);
    if (HasFatalFailure()) return;
    double subject = 0.0, background = 0.0;
    bokehContrast(pair, 380, 260, subject, background);
    if (HasFatalFailure()) return;
    EXPECT_GE(subject, 0.90);
    EXPECT_LE(background, 0.50);
}

TEST(KyvStereoQualityTest, Render_WhenFocusedOnSyntheticSubject_SubjectKeepsContrastBackgroundLoses) {
    Pair pair;
    matchPair(KyvStereoPairSource::synthetic(800, 600, 7), pair);
    if (HasFatalFailure()) return;
    double subject = 0.0, background = 0.0;
    bokehContrast(pair, 400, 300, subject, background);
    if (HasFatalFailure()) return;
    EXPECT_GE(subject, 0.90);
    EXPECT_LE(background, 0.50);
}

}  // namespace
}  // namespace kyv
