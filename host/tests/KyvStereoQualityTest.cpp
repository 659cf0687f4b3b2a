// KyvStereoQualityTest: disparity and bokeh of the stereo core measured against the true disparity of the motorcycle and synthetic pairs (halo beside the subject, sharp specks).
#include <gtest/gtest.h>

#include <algorithm>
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
    size_t band = 0;       // of truth, in the leftmost columns up to the largest true disparity
    size_t badBand = 0;    // of bad, in that band
    size_t kept = 0;       // kept by the checks
    size_t badKept = 0;    // kept and bad
    double correlation = 0.0;  // of the map's and the true disparities
};

Scores score(const KyvStereoPairSource& src, const Kyv_disparityMap_t& map, float threshold) {
    Scores s;
    double sa = 0.0, sb = 0.0, saa = 0.0, sbb = 0.0, sab = 0.0;
    float largest = 0.0f;
    for (int32_t y = 0; y < map.height; ++y) {
        for (int32_t x = 0; x < map.width; ++x) {
            const Truth t = truthAt(src, map, x, y);
            if (std::isfinite(t.disparity)) largest = std::max(largest, t.disparity);
        }
    }
    for (int32_t y = 0; y < map.height; ++y) {
        for (int32_t x = 0; x < map.width; ++x) {
            const Truth t = truthAt(src, map, x, y);
            if (!std::isfinite(t.disparity) || t.occluded) continue;
            const size_t i = static_cast<size_t>(y) * map.width + x;
            const bool bad = std::fabs(map.disparityQ4[i] / 16.0f - t.disparity) > threshold;
            ++s.truth;
            s.bad += bad ? 1 : 0;
            if (static_cast<float>(x) < largest) {
                ++s.band;
                s.badBand += bad ? 1 : 0;
            }
            const double a = map.disparityQ4[i] / 16.0, b = t.disparity;
            sa += a;
            sb += b;
            saa += a * a;
            sbb += b * b;
            sab += a * b;
            if (map.valid[i] != 0) {
                ++s.kept;
                s.badKept += bad ? 1 : 0;
            }
        }
    }
    if (s.truth > 1) {
        const double m = static_cast<double>(s.truth);
        const double cov = sab - sa * sb / m;
        const double va = saa - sa * sa / m, vb = sbb - sb * sb / m;
        s.correlation = va > 0.0 && vb > 0.0 ? cov / std::sqrt(va * vb) : 0.0;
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

// Turns a limited-range NV12 frame (luma 16-235, chroma 16-240) into full
// range (luma 0-255, chroma spread by 255/224 about 128), as a camera
// delivering full-range frames gives the same scene.
void toFullRange(const sp<KyvPixelFrameData>& f) {
    const int32_t w = f->getWidth(), h = f->getHeight(), stride = f->getStride();
    uint8_t* y = f->getLumaBuffer()->getData();
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            uint8_t& v = y[static_cast<size_t>(r) * stride + c];
            v = static_cast<uint8_t>(std::clamp(std::lround((v - 16) * 255.0 / 219.0), 0L, 255L));
        }
    }
    uint8_t* uv = f->getChromaBuffer()->getData();
    for (int32_t r = 0; r < h / 2; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            uint8_t& v = uv[static_cast<size_t>(r) * stride + c];
            v = static_cast<uint8_t>(std::clamp(128 + std::lround((v - 128) * 255.0 / 224.0), 0L, 255L));
        }
    }
}

// Both views at the source's size (rounded down to even), in full range when
// asked, and their disparity.
void matchPair(std::unique_ptr<KyvStereoPairSource> source, Pair& pair, bool fullRange = false) {
    ASSERT_TRUE(source != nullptr && source->isValid());
    const int32_t w = source->width() & ~1;
    const int32_t h = source->height() & ~1;
    pair.left = source->renderLeft(w, h);
    pair.right = source->renderRight(w, h);
    ASSERT_TRUE(pair.left != nullptr && pair.right != nullptr);
    if (fullRange) {
        toFullRange(pair.left);
        toFullRange(pair.right);
    }
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoMatcher::compute(imageOf(pair.left), imageOf(pair.right),
                                                      Kyv_stereoAlignment_t(), Kyv_stereoParams_t(), pair.map));
    pair.source = std::move(source);
}

// Fine detail of a luma plane: per pixel, the squared Laplacian (4 c - the
// four neighbours) summed over its 5x5 square (0 within 3 pixels of the
// border), leaving out the pixels of skip (whose Laplacian sees another
// layer). A blur of a few pixels takes most of it, also from a strong edge
// whose gradient it only spreads.
std::vector<uint64_t> localDetail(const uint8_t* y, int32_t stride, int32_t width, int32_t height,
                                  const std::vector<uint8_t>& skip) {
    std::vector<uint64_t> lap(static_cast<size_t>(width) * height, 0), out(lap.size(), 0);
    for (int32_t r = 1; r < height - 1; ++r) {
        for (int32_t c = 1; c < width - 1; ++c) {
            auto p = [&](int dr, int dc) { return static_cast<int64_t>(y[static_cast<size_t>(r + dr) * stride + c + dc]); };
            const int64_t l = 4 * p(0, 0) - p(-1, 0) - p(1, 0) - p(0, -1) - p(0, 1);
            const size_t i = static_cast<size_t>(r) * width + c;
            lap[i] = skip[i] != 0 ? 0u : static_cast<uint64_t>(l * l);
        }
    }
    for (int32_t r = 3; r < height - 3; ++r) {
        for (int32_t c = 3; c < width - 3; ++c) {
            uint64_t sum = 0;
            for (int dr = -2; dr <= 2; ++dr) {
                for (int dc = -2; dc <= 2; ++dc) sum += lap[static_cast<size_t>(r + dr) * width + c + dc];
            }
            out[static_cast<size_t>(r) * width + c] = sum;
        }
    }
    return out;
}

// Per pixel, 1 where a pixel of mask lies within the (2 reach + 1) square
// around it.
std::vector<uint8_t> dilate(const std::vector<uint8_t>& mask, int32_t width, int32_t height, int32_t reach) {
    std::vector<uint8_t> rows(mask.size(), 0), out(mask.size(), 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t d = std::max(0, x - reach); d <= std::min(width - 1, x + reach); ++d) {
                rows[static_cast<size_t>(y) * width + x] |= mask[static_cast<size_t>(y) * width + d];
            }
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t d = std::max(0, y - reach); d <= std::min(height - 1, y + reach); ++d) {
                out[static_cast<size_t>(y) * width + x] |= rows[static_cast<size_t>(d) * width + x];
            }
        }
    }
    return out;
}

// How the bokeh treated the truth's subject and background.
struct BokehScores {
    double subject = 0.0;        // share of its local contrast the subject keeps
    double background = 0.0;     // the same, of the background
    double ringSharp = 0.0;      // percent of the background ring 2 to 12 px outside the subject left sharp
    double ringContrast = 0.0;   // share of local contrast the ring keeps
    double specks = 0.0;         // percent of the background beyond the ring left sharp
    double outlineSharp = 0.0;   // percent of all background 2 to 12 px outside the object in focus left sharp
    double outlineTexturedSharp = 0.0;  // the same, of its textured pixels only
    double edgeSoftened = 0.0;   // percent of the subject's textured pixels within 4 px of the background losing
                                 // more than half of their detail (its thin parts and edges)
};

// The nearer region around the focus point: the pixels connected to it
// (4-neighbours) whose true disparity lies above the background's threshold.
std::vector<uint8_t> nearRegion(const std::vector<uint8_t>& nearer, int32_t width, int32_t height, int32_t x,
                                int32_t y) {
    std::vector<uint8_t> region(nearer.size(), 0);
    std::vector<size_t> todo;
    const size_t start = static_cast<size_t>(y) * width + x;
    if (nearer[start] == 0) return region;
    region[start] = 1;
    todo.push_back(start);
    while (!todo.empty()) {
        const size_t i = todo.back();
        todo.pop_back();
        const int32_t cx = static_cast<int32_t>(i % width), cy = static_cast<int32_t>(i / width);
        const int32_t nx[4] = {cx - 1, cx + 1, cx, cx};
        const int32_t ny[4] = {cy, cy, cy - 1, cy + 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= width || ny[k] >= height) continue;
            const size_t j = static_cast<size_t>(ny[k]) * width + nx[k];
            if (nearer[j] == 0 || region[j] != 0) continue;
            region[j] = 1;
            todo.push_back(j);
        }
    }
    return region;
}

// The render's settings of the scores below, focused at a primary point.
Kyv_bokehParams_t renderParams(int32_t focusX, int32_t focusY) {
    Kyv_bokehParams_t params;
    params.focusX = focusX;
    params.focusY = focusY;
    params.strength = 0.24f;
    params.maxRadius = 16.0f;
    return params;
}

// The true disparity at a pixel of a width x height picture of the source,
// in that picture's pixels (not finite where unknown).
float truthAt(const KyvStereoPairSource& src, int32_t width, int32_t height, int32_t x, int32_t y) {
    const double sx = static_cast<double>(src.width()) / width;
    const double sy = static_cast<double>(src.height()) / height;
    const int32_t nx = std::min(src.width() - 1, static_cast<int32_t>((x + 0.5) * sx));
    const int32_t ny = std::min(src.height() - 1, static_cast<int32_t>((y + 0.5) * sy));
    return static_cast<float>(src.disparity()[static_cast<size_t>(ny) * src.width() + nx] / sx);
}

// By the true disparity of a width x height picture of the source, focused
// at focus: the subject (within 2 px of it), the background (15 px or more
// farther) and what is nearer than that background (1 each, 0 elsewhere and
// where the truth is unknown).
struct TruthMasks {
    std::vector<uint8_t> subject;
    std::vector<uint8_t> background;
    std::vector<uint8_t> nearer;
};
TruthMasks truthMasks(const KyvStereoPairSource& src, int32_t width, int32_t height, float focus) {
    const size_t n = static_cast<size_t>(width) * height;
    TruthMasks m{std::vector<uint8_t>(n, 0), std::vector<uint8_t>(n, 0), std::vector<uint8_t>(n, 0)};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const float t = truthAt(src, width, height, x, y);
            if (!std::isfinite(t)) continue;
            const size_t i = static_cast<size_t>(y) * width + x;
            m.subject[i] = std::fabs(t - focus) <= 2.0f;
            m.background[i] = t <= focus - 15.0f;
            m.nearer[i] = t > focus - 15.0f;
        }
    }
    return m;
}

// Renders the bokeh focused at the primary point and scores it against the
// true disparity: the subject is what lies within 2 px of the focus
// disparity, the background what lies 15 px or more farther. A detailed
// background pixel stays sharp when it keeps half of its fine detail.
void bokehScores(const Pair& pair, int32_t focusX, int32_t focusY, BokehScores& scores) {
    const KyvStereoPairSource& src = *pair.source;
    const int32_t w = pair.left->getWidth();
    const int32_t h = pair.left->getHeight();
    sp<KyvPixelFrameData> out = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, w, h, w);
    ASSERT_TRUE(out != nullptr);
    const Kyv_bokehParams_t params = renderParams(focusX, focusY);
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoBokeh::render(imageOf(pair.left), pair.map, params, targetOf(out)));

    const float focus = truthAt(src, w, h, focusX, focusY);
    ASSERT_TRUE(std::isfinite(focus));
    const size_t n = static_cast<size_t>(w) * h;
    const TruthMasks masks = truthMasks(src, w, h, focus);
    const std::vector<uint8_t>& subjectMask = masks.subject;
    const std::vector<uint8_t>& backgroundMask = masks.background;
    const std::vector<uint8_t>& nearerMask = masks.nearer;
    const uint8_t* before = pair.left->getLumaBuffer()->getData();
    const uint8_t* after = out->getLumaBuffer()->getData();
    scores.subject = sobelMean(after, w, w, h, subjectMask) / sobelMean(before, w, w, h, subjectMask);
    scores.background = sobelMean(after, w, w, h, backgroundMask) / sobelMean(before, w, w, h, backgroundMask);

    const std::vector<uint8_t> near = dilate(subjectMask, w, h, 1);
    const std::vector<uint8_t> reach = dilate(subjectMask, w, h, 12);
    // Detail is read only where the Laplacian sees background alone, so that
    // the edge of a nearer part beside it does not count as background kept
    // sharp.
    std::vector<uint8_t> notBackground(n);
    for (size_t i = 0; i < n; ++i) notBackground[i] = backgroundMask[i] == 0 ? 1 : 0;
    const std::vector<uint8_t> skip = dilate(notBackground, w, h, 1);
    const std::vector<uint64_t> detailBefore = localDetail(before, w, w, h, skip);
    const std::vector<uint64_t> detailAfter = localDetail(after, w, w, h, skip);
    constexpr uint64_t kTextured = 25 * 10 * 10;  // a mean Laplacian of 10 over the 5x5 square
    size_t ring = 0, ringSharp = 0, far = 0, farSharp = 0;
    std::vector<uint8_t> ringMask(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (backgroundMask[i] == 0 || near[i] != 0) continue;
        ringMask[i] = reach[i];
        if (detailBefore[i] < kTextured) continue;
        const bool sharp = detailAfter[i] * 2 >= detailBefore[i];
        if (reach[i] != 0) {
            ++ring;
            ringSharp += sharp ? 1 : 0;
        } else {
            ++far;
            farSharp += sharp ? 1 : 0;
        }
    }
    scores.ringSharp = percent(ringSharp, ring);
    scores.specks = percent(farSharp, far);
    scores.ringContrast = sobelMean(after, w, w, h, ringMask) / sobelMean(before, w, w, h, ringMask);

    // The same ring around the whole object in focus (every nearer pixel
    // connected to the focus point), counting all of its background pixels:
    // one without texture has no detail to keep and does not count as sharp.
    const std::vector<uint8_t> object = nearRegion(nearerMask, w, h, focusX, focusY);
    const std::vector<uint8_t> objectNear = dilate(object, w, h, 1);
    const std::vector<uint8_t> objectReach = dilate(object, w, h, 12);
    size_t outline = 0, outlineTextured = 0, outlineSharp = 0;
    for (size_t i = 0; i < n; ++i) {
        if (backgroundMask[i] == 0 || objectNear[i] != 0 || objectReach[i] == 0) continue;
        ++outline;
        if (detailBefore[i] < kTextured) continue;
        ++outlineTextured;
        outlineSharp += detailAfter[i] * 2 >= detailBefore[i] ? 1 : 0;
    }
    // The subject's own thin parts and edges: its textured pixels within 4 px
    // of farther background, detail read where the Laplacian sees subject
    // alone.
    std::vector<uint8_t> notSubject(n);
    for (size_t i = 0; i < n; ++i) notSubject[i] = subjectMask[i] == 0 ? 1 : 0;
    const std::vector<uint8_t> subjectSkip = dilate(notSubject, w, h, 1);
    const std::vector<uint64_t> subjectBefore = localDetail(before, w, w, h, subjectSkip);
    const std::vector<uint64_t> subjectAfter = localDetail(after, w, w, h, subjectSkip);
    const std::vector<uint8_t> besideBackground = dilate(backgroundMask, w, h, 4);
    size_t edge = 0, edgeSoft = 0;
    for (size_t i = 0; i < n; ++i) {
        if (subjectMask[i] == 0 || besideBackground[i] == 0 || subjectBefore[i] < kTextured) continue;
        ++edge;
        edgeSoft += subjectAfter[i] * 2 < subjectBefore[i] ? 1 : 0;
    }
    scores.edgeSoftened = percent(edgeSoft, edge);
    scores.outlineSharp = percent(outlineSharp, outline);
    scores.outlineTexturedSharp = percent(outlineSharp, outlineTextured);
    std::printf("bokeh: subject keeps %.1f%% of its contrast, background %.1f%%; ring 2-12 px outside the "
                "subject: %.1f%% sharp, %.1f%% of its contrast; background specks %.2f%%; all background 2-12 px "
                "outside the object in focus: %.1f%% sharp (%.1f%% of its textured); subject's textured pixels "
                "within 4 px of the background softened: %.1f%%\n",
                100.0 * scores.subject, 100.0 * scores.background, scores.ringSharp, 100.0 * scores.ringContrast,
                scores.specks, scores.outlineSharp, scores.outlineTexturedSharp, scores.edgeSoftened);
}

// How far the render's blend weight lies from the truth at the subject's
// silhouette: over the subject's pixels (within 2 px of the focus
// disparity) within 4 px of the background (15 px or more farther) and the
// background's within 4 px of the subject, the mean of the weight where the
// subject should stay sharp and of 1 - weight where the background should
// blur, in percent. The weight is read from two renders whose pictures
// differ by a fine luma pattern (+-2, averaging out at the blur grid): the
// output moves by the pattern times the sharp picture's share.
double silhouetteError(const Pair& pair, int32_t focusX, int32_t focusY) {
    const KyvStereoPairSource& src = *pair.source;
    const int32_t w = pair.left->getWidth();
    const int32_t h = pair.left->getHeight();
    const size_t n = static_cast<size_t>(w) * h;
    auto frame = [&] {
        return KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, w, h, w);
    };
    sp<KyvPixelFrameData> other = frame();
    sp<KyvPixelFrameData> out[2] = {frame(), frame()};
    if (other == nullptr || out[0] == nullptr || out[1] == nullptr) return 100.0;
    const uint8_t* y0 = pair.left->getLumaBuffer()->getData();
    uint8_t* y1 = other->getLumaBuffer()->getData();
    std::vector<int8_t> delta(n, 0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (y0[i] >= 2 && y0[i] <= 253) delta[i] = (x + y) % 2 == 0 ? 2 : -2;
            y1[i] = static_cast<uint8_t>(y0[i] + delta[i]);
        }
    }
    std::copy(pair.left->getChromaBuffer()->getData(), pair.left->getChromaBuffer()->getData() + n / 2,
              other->getChromaBuffer()->getData());
    const Kyv_bokehParams_t params = renderParams(focusX, focusY);
    if (KyvStereoBokeh::render(imageOf(pair.left), pair.map, params, targetOf(out[0])) != KYV_STEREO_OK ||
        KyvStereoBokeh::render(imageOf(other), pair.map, params, targetOf(out[1])) != KYV_STEREO_OK) {
        return 100.0;
    }
    const TruthMasks masks = truthMasks(src, w, h, truthAt(src, w, h, focusX, focusY));
    const std::vector<uint8_t>& subject = masks.subject;
    const std::vector<uint8_t>& background = masks.background;
    const std::vector<uint8_t> nearSubject = dilate(subject, w, h, 4);
    const std::vector<uint8_t> nearBackground = dilate(background, w, h, 4);
    const uint8_t* a = out[0]->getLumaBuffer()->getData();
    const uint8_t* b = out[1]->getLumaBuffer()->getData();
    double error = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (delta[i] == 0) continue;
        const bool s = subject[i] != 0 && nearBackground[i] != 0;
        const bool g = background[i] != 0 && nearSubject[i] != 0;
        if (!s && !g) continue;
        const double sharp = std::clamp((b[i] - a[i]) / static_cast<double>(delta[i]), 0.0, 1.0);
        error += s ? 1.0 - sharp : sharp;
        ++count;
    }
    return count == 0 ? 100.0 : 100.0 * error / count;
}

TEST(KyvStereoQualityTest, Compute_WhenMotorcyclePair_MeetsErrorAndCheckBounds) {
    Pair pair;
    matchPair(KyvStereoPairSource::motorcycle(), pair);
    if (HasFatalFailure()) return;
    const Scores s = score(*pair.source, pair.map, 2.0f);
    const double bad = percent(s.bad, s.truth);
    const double kept = percent(s.kept, s.truth);
    const double badKept = percent(s.badKept, s.kept);
    const double badBand = percent(s.badBand, s.band);
    std::printf("motorcycle disparity: bad-2 %.1f%% of ground truth (every column), %.1f%% in the leftmost band up "
                "to the largest disparity, correlation %.3f, kept %.1f%%, bad among kept %.1f%%\n",
                bad, badBand, s.correlation, kept, badKept);
    EXPECT_GT(s.truth, static_cast<size_t>(pair.map.width) * pair.map.height / 2);
    // StereoSGBM on the same pair: 9.7 % over every column, 23.4 % in the band.
    EXPECT_LT(bad, 7.6);
    EXPECT_LE(badBand, 9.4);
    EXPECT_GE(s.correlation, 0.955);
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

TEST(KyvStereoQualityTest, Render_WhenFocusedOnMotorcycle_SubjectKeepsContrastBackgroundBesideItBlurs) {
    // The pair as the test renders it (limited range) and in full range,
    // focused on the seat and on the front fork (a thin subject whose
    // background lies close all around it). Each with the least contrast its
    // subject keeps, the most of the ring beside it left sharp, of the
    // background beyond it (specks) and of the subject's edge softened.
    struct Case {
        const char* name;
        bool fullRange;
        int32_t focusX;
        int32_t focusY;
        double subject;
        double ringSharp;
        double specks;
        double edgeSoftened;
    };
    const Case cases[] = {
        {"seat, limited range", false, 380, 260, 0.97, 3.0, 0.2, 3.0},
        {"seat, full range", true, 380, 260, 0.97, 3.0, 0.2, 3.0},
        {"front fork, limited range", false, 600, 300, 0.97, 3.0, 0.2, 12.0},
        {"front fork, full range", true, 600, 300, 0.97, 3.0, 0.2, 12.0},
    };
    Pair pairs[2];
    for (int k = 0; k < 2; ++k) {
        matchPair(KyvStereoPairSource::motorcycle(), pairs[k], k == 1);
        if (HasFatalFailure()) return;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::printf("%s: ", c.name);
        BokehScores scores;
        bokehScores(pairs[c.fullRange ? 1 : 0], c.focusX, c.focusY, scores);
        if (HasFatalFailure()) return;
        EXPECT_GE(scores.subject, c.subject);
        EXPECT_LE(scores.background, 0.40);
        // Background beside the subject blurred as the rest (the matcher's row
        // fill and a blur taking the subject's colour left a fifth of it sharp,
        // background seen through the motorcycle's narrow gaps a tenth).
        EXPECT_LT(scores.ringSharp, c.ringSharp);
        EXPECT_LT(scores.ringContrast, 0.40);
        EXPECT_LT(scores.specks, c.specks);
        // Counted over all of the background around the whole motorcycle, as
        // the picture shows it.
        EXPECT_LE(scores.outlineSharp, 1.0);
        EXPECT_LE(scores.outlineTexturedSharp, 3.5);
        // The subject's thin parts and edges keep their detail (receding
        // every match in doubt beside the background softened 11-19 % of
        // them).
        EXPECT_LE(scores.edgeSoftened, c.edgeSoftened);
    }
}

TEST(KyvStereoQualityTest, Render_WhenFocusedOnSyntheticSubject_SubjectKeepsContrastBackgroundBesideItBlurs) {
    Pair pair;
    matchPair(KyvStereoPairSource::synthetic(800, 600, 7), pair);
    if (HasFatalFailure()) return;
    BokehScores scores;
    bokehScores(pair, 400, 300, scores);
    if (HasFatalFailure()) return;
    EXPECT_GE(scores.subject, 0.95);
    EXPECT_LE(scores.background, 0.50);
    EXPECT_LE(scores.ringSharp, 1.0);
    EXPECT_LT(scores.specks, 0.2);
    EXPECT_LE(scores.outlineSharp, 1.0);
}

TEST(KyvStereoQualityTest, Render_WhenPictureLargerThanMap_SubjectsEdgeFollowsThePicture) {
    // The pair matched at its own size or at half of it, rendered over the
    // left view scaled up 2 or 3 times: the blur grid is coarser than the
    // picture and the map coarser still (at 3 times over the half-size map,
    // 6 picture pixels a map pixel, as a 12 MP picture's 4000 columns over
    // its map's 666). Each case with the most of the ring left sharp, of the
    // specks, of the subject's edge softened (few of an enlarged picture's
    // pixels are textured enough to count) and of the blend weight off at
    // the silhouette (with the weight scaled up plainly: 32, 41, 37 and
    // 48 %).
    struct Case {
        const char* name;
        int32_t scale;
        int32_t mapSide;
        int32_t mapLevels;
        int32_t focusX;  // at the pair's own size
        int32_t focusY;
        double ringSharp;
        double specks;
        double edgeSoftened;
        double silhouette;
    };
    const Case cases[] = {
        {"twice the size, seat", 2, 1024, 64, 380, 260, 3.0, 0.25, 62.0, 30.0},
        {"twice the size, front fork", 2, 1024, 64, 600, 300, 8.0, 0.45, 68.0, 36.0},
        {"3 times over a half-size map, seat", 3, 400, 32, 380, 260, 4.5, 0.6, 99.0, 37.0},
        {"3 times over a half-size map, front fork", 3, 400, 32, 600, 300, 4.0, 0.5, 100.0, 47.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        pair.source = KyvStereoPairSource::motorcycle();
        ASSERT_TRUE(pair.source != nullptr && pair.source->isValid());
        const int32_t w = pair.source->width() & ~1;
        const int32_t h = pair.source->height() & ~1;
        Kyv_stereoParams_t params;
        params.maxWorkingSide = c.mapSide;
        params.levels = c.mapLevels;
        ASSERT_EQ(KYV_STEREO_OK, KyvStereoMatcher::compute(imageOf(pair.source->renderLeft(w, h)),
                                                          imageOf(pair.source->renderRight(w, h)),
                                                          Kyv_stereoAlignment_t(), params, pair.map));
        pair.left = pair.source->renderLeft(c.scale * w, c.scale * h);
        ASSERT_TRUE(pair.left != nullptr);
        std::printf("%s (map %dx%d, picture %dx%d): ", c.name, pair.map.width, pair.map.height, c.scale * w,
                    c.scale * h);
        BokehScores scores;
        bokehScores(pair, c.scale * c.focusX, c.scale * c.focusY, scores);
        if (HasFatalFailure()) return;
        EXPECT_LT(scores.ringSharp, c.ringSharp);
        EXPECT_LT(scores.specks, c.specks);
        EXPECT_LE(scores.edgeSoftened, c.edgeSoftened);
        const double silhouette = silhouetteError(pair, c.scale * c.focusX, c.scale * c.focusY);
        std::printf("  blend weight off at the silhouette: %.1f%%\n", silhouette);
        EXPECT_LT(silhouette, c.silhouette);
    }
}

}  // namespace
}  // namespace kyv
