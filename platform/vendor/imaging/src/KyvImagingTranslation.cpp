// KyvImagingTranslation: shift estimate between two exposures by threshold bitmaps, exhaustive and coarse to fine.
#include "KyvImagingTranslation.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "KyvImagingVector.h"

namespace kyv::imaging {
namespace {

// Bitmap values: 0 excluded, 1 below the threshold, 2 above.
constexpr uint8_t kBelow = 1;
constexpr uint8_t kAbove = 2;

using Histogram = std::array<uint32_t, 256>;

Histogram histogramOf(const uint8_t* p, int stride, int width, int height) {
    Histogram h{};
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = p + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) ++h[row[x]];
    }
    return h;
}

// Share of the pixels below kDarkClip + 1 and share at or above kBrightClip.
void clipShares(const Histogram& h, double total, double& dark, double& bright) {
    uint64_t d = 0;
    uint64_t b = 0;
    for (int v = 0; v <= kDarkClip; ++v) d += h[v];
    for (int v = kBrightClip; v < 256; ++v) b += h[v];
    dark = static_cast<double>(d) / total;
    bright = static_cast<double>(b) / total;
}

// The level at rank share (0..1) of the histogram.
int levelAtRank(const Histogram& h, double total, double share) {
    const double target = share * total;
    double cumulative = 0.0;
    for (int v = 0; v < 256; ++v) {
        cumulative += h[v];
        if (cumulative >= target) return v;
    }
    return 255;
}

// The shared rank of the two thresholds; false when the unclipped ranks of
// the planes do not overlap.
bool sharedRank(const Histogram& a, const Histogram& b, double total, double& rank) {
    double darkA, brightA, darkB, brightB;
    clipShares(a, total, darkA, brightA);
    clipShares(b, total, darkB, brightB);
    const double lo = std::max(darkA, darkB);
    const double hi = std::min(1.0 - brightA, 1.0 - brightB);
    if (hi - lo < 0.05) return false;
    rank = std::clamp(0.5, lo + 0.025, hi - 0.025);
    return true;
}

KYV_IMAGING_CLONES
void thresholdRow(const uint8_t* in, uint8_t* out, int width, int threshold) {
    const int lo = threshold - kExclusionBand;
    const int hi = threshold + kExclusionBand;
    for (int x = 0; x < width; ++x) {
        const int v = in[x];
        out[x] = static_cast<uint8_t>(v < lo ? kBelow : (v > hi ? kAbove : 0));
    }
}

// Bitmap of a plane into bits (width x height, packed rows); returns the
// number of pixels that take part.
uint64_t buildBitmap(const uint8_t* p, int stride, int width, int height, int threshold, uint8_t* bits) {
    uint64_t taking = 0;
    for (int y = 0; y < height; ++y) {
        uint8_t* out = bits + static_cast<ptrdiff_t>(y) * width;
        thresholdRow(p + static_cast<ptrdiff_t>(y) * stride, out, width, threshold);
        for (int x = 0; x < width; ++x) taking += out[x] != 0;
    }
    return taking;
}

struct Cost {
    uint64_t disagree = 0;
    uint64_t compared = 0;
    double share() const { return compared == 0 ? 1.0 : static_cast<double>(disagree) / compared; }
};

KYV_IMAGING_CLONES
void compareRow(const uint8_t* a, const uint8_t* b, int n, uint32_t& disagree, uint32_t& compared) {
    uint32_t d = 0;
    uint32_t c = 0;
    for (int x = 0; x < n; ++x) {
        const uint8_t both = static_cast<uint8_t>((a[x] != 0) & (b[x] != 0));
        c += both;
        d += static_cast<uint8_t>((a[x] ^ b[x]) == 3);
    }
    disagree = d;
    compared = c;
}

// Bitmap a (reference) against bitmap b shifted: a(x, y) with b(x + dx, y + dy).
Cost costAt(const uint8_t* a, const uint8_t* b, int width, int height, int dx, int dy) {
    Cost cost;
    const int x0 = std::max(0, -dx);
    const int x1 = std::min(width, width - dx);
    const int y0 = std::max(0, -dy);
    const int y1 = std::min(height, height - dy);
    if (x1 <= x0 || y1 <= y0) return cost;
    for (int y = y0; y < y1; ++y) {
        uint32_t d = 0;
        uint32_t c = 0;
        compareRow(a + static_cast<ptrdiff_t>(y) * width + x0, b + static_cast<ptrdiff_t>(y + dy) * width + x0 + dx,
                   x1 - x0, d, c);
        cost.disagree += d;
        cost.compared += c;
    }
    return cost;
}

// Whether candidate (share, dx, dy) beats the best so far: lower share, then
// the smaller shift.
bool better(double share, int dx, int dy, double bestShare, int bestDx, int bestDy) {
    if (share < bestShare - 1e-12) return true;
    if (share > bestShare + 1e-12) return false;
    return std::abs(dx) + std::abs(dy) < std::abs(bestDx) + std::abs(bestDy);
}

// Best shift in [cx - r, cx + r] x [cy - r, cy + r].
void search(const uint8_t* a, const uint8_t* b, int width, int height, int cx, int cy, int radius, int& outDx,
            int& outDy, double& outShare) {
    double best = 2.0;
    int bx = cx;
    int by = cy;
    for (int dy = cy - radius; dy <= cy + radius; ++dy) {
        for (int dx = cx - radius; dx <= cx + radius; ++dx) {
            if (std::abs(dx) >= width || std::abs(dy) >= height) continue;
            const Cost cost = costAt(a, b, width, height, dx, dy);
            // An overlap too small to say anything does not count.
            if (cost.compared < 16) continue;
            if (better(cost.share(), dx, dy, best, bx, by)) {
                best = cost.share();
                bx = dx;
                by = dy;
            }
        }
    }
    outDx = bx;
    outDy = by;
    outShare = best;
}

Kyv_translation_t finish(int dx, int dy, double share, double coverage, int maxShift) {
    Kyv_translation_t t;
    t.disagreement = static_cast<float>(share);
    t.coverage = static_cast<float>(coverage);
    t.valid = coverage >= kMinCoverage && share <= kMaxDisagreement && std::abs(dx) <= maxShift &&
              std::abs(dy) <= maxShift;
    if (t.valid) {
        t.dx = dx;
        t.dy = dy;
    }
    return t;
}

// 2x2 box halving, the odd last column or row repeated.
void halve(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst) {
    const int w = (width + 1) / 2;
    const int h = (height + 1) / 2;
    for (int y = 0; y < h; ++y) {
        const uint8_t* r0 = src + static_cast<ptrdiff_t>(2 * y) * srcStride;
        const uint8_t* r1 = src + static_cast<ptrdiff_t>(std::min(2 * y + 1, height - 1)) * srcStride;
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const int x0 = 2 * x;
            const int x1 = std::min(2 * x + 1, width - 1);
            out[x] = static_cast<uint8_t>((r0[x0] + r0[x1] + r1[x0] + r1[x1] + 2) >> 2);
        }
    }
}

struct Level {
    int width;
    int height;
};

// Levels below full resolution: enough for maxShift, none smaller than 64
// pixels along either axis (smaller ones lose the detail that tells shifts
// of a fine repeating pattern apart).
std::vector<Level> coarserLevels(int width, int height, int maxShift) {
    std::vector<Level> levels;
    int w = width;
    int h = height;
    int reach = 2;  // the coarsest search radius at full resolution so far
    while (reach < maxShift && (w + 1) / 2 >= 64 && (h + 1) / 2 >= 64) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        levels.push_back({w, h});
        reach = 3 * (1 << levels.size()) - 1;
    }
    return levels;
}

}  // namespace

Kyv_translation_t estimateTranslationRef(const uint8_t* ref, int refStride, const uint8_t* img,
                                         int imgStride, int width, int height, int maxShift) {
    const double total = static_cast<double>(width) * height;
    const Histogram ha = histogramOf(ref, refStride, width, height);
    const Histogram hb = histogramOf(img, imgStride, width, height);
    double rank = 0.5;
    if (!sharedRank(ha, hb, total, rank)) return Kyv_translation_t{};
    std::vector<uint8_t> a(static_cast<size_t>(width) * height);
    std::vector<uint8_t> b(a.size());
    const uint64_t taking = buildBitmap(ref, refStride, width, height, levelAtRank(ha, total, rank), a.data());
    buildBitmap(img, imgStride, width, height, levelAtRank(hb, total, rank), b.data());
    // One step beyond maxShift, so that a shift just out of reach shows as such.
    const int reach = std::min(maxShift + 1, std::max(0, std::min(width, height) / 2));
    int dx = 0;
    int dy = 0;
    double share = 2.0;
    search(a.data(), b.data(), width, height, 0, 0, reach, dx, dy, share);
    return finish(dx, dy, share, static_cast<double>(taking) / total, maxShift);
}

size_t translationWorkBytes(int width, int height) {
    size_t bytes = 2 * static_cast<size_t>(width) * height;  // the two bitmaps of the finest level
    for (const Level& level : coarserLevels(width, height, 1 << 20)) {
        bytes += 2 * static_cast<size_t>(level.width) * level.height;
    }
    return bytes;
}

Kyv_translation_t estimateTranslation(const uint8_t* ref, int refStride, const uint8_t* img,
                                      int imgStride, int width, int height, int maxShift,
                                      uint8_t* work) {
    Kyv_translation_t t;
    estimateTranslation(ref, refStride, img, imgStride, width, height, maxShift, work, Kyv_imagingCancel_t{}, t);
    return t;
}

bool estimateTranslation(const uint8_t* ref, int refStride, const uint8_t* img, int imgStride,
                         int width, int height, int maxShift, uint8_t* work,
                         const Kyv_imagingCancel_t& cancel, Kyv_translation_t& out) {
    if (cancel.isRequested()) return false;
    const double total = static_cast<double>(width) * height;
    const Histogram ha = histogramOf(ref, refStride, width, height);
    const Histogram hb = histogramOf(img, imgStride, width, height);
    double rank = 0.5;
    if (!sharedRank(ha, hb, total, rank)) {
        out = Kyv_translation_t{};
        return true;
    }

    const std::vector<Level> levels = coarserLevels(width, height, maxShift);
    uint8_t* bitsA = work;
    uint8_t* bitsB = work + static_cast<size_t>(width) * height;
    // The halved planes of both frames, finest first, after the bitmaps.
    std::vector<const uint8_t*> planesA{ref};
    std::vector<const uint8_t*> planesB{img};
    std::vector<int> strides{refStride};
    std::vector<int> stridesB{imgStride};
    uint8_t* next = work + 2 * static_cast<size_t>(width) * height;
    int w = width;
    int h = height;
    for (const Level& level : levels) {
        if (cancel.isRequested()) return false;
        uint8_t* la = next;
        uint8_t* lb = next + static_cast<size_t>(level.width) * level.height;
        halve(planesA.back(), strides.back(), w, h, la);
        halve(planesB.back(), stridesB.back(), w, h, lb);
        planesA.push_back(la);
        planesB.push_back(lb);
        strides.push_back(level.width);
        stridesB.push_back(level.width);
        next = lb + static_cast<size_t>(level.width) * level.height;
        w = level.width;
        h = level.height;
    }

    // Coarsest level first; the bitmaps of each level reuse the finest
    // level's storage.
    int dx = 0;
    int dy = 0;
    double share = 2.0;
    uint64_t taking = 0;
    for (int k = static_cast<int>(levels.size()); k >= 0; --k) {
        if (cancel.isRequested()) return false;
        const int lw = k == 0 ? width : levels[k - 1].width;
        const int lh = k == 0 ? height : levels[k - 1].height;
        const double levelTotal = static_cast<double>(lw) * lh;
        const Histogram la = k == 0 ? ha : histogramOf(planesA[k], strides[k], lw, lh);
        const Histogram lb = k == 0 ? hb : histogramOf(planesB[k], stridesB[k], lw, lh);
        taking = buildBitmap(planesA[k], strides[k], lw, lh, levelAtRank(la, levelTotal, rank), bitsA);
        buildBitmap(planesB[k], stridesB[k], lw, lh, levelAtRank(lb, levelTotal, rank), bitsB);
        int radius = 1;
        if (k == static_cast<int>(levels.size())) {
            // The coarsest search reaches maxShift even when levels ran out.
            radius = std::max(2, ((maxShift + (1 << k) - 1) >> k) + 1);
            radius = std::min(radius, std::max(1, std::min(lw, lh) / 2));
        } else {
            dx *= 2;
            dy *= 2;
        }
        search(bitsA, bitsB, lw, lh, dx, dy, radius, dx, dy, share);
    }
    out = finish(dx, dy, share, static_cast<double>(taking) / total, maxShift);
    return true;
}

}  // namespace kyv::imaging
