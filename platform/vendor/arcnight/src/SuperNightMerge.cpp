// SuperNightMerge: exposure-weighted mean of an aligned, gain-matched burst, then curve and sharpening.
#include "SuperNightMerge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "KyvImagingTranslation.h"
#include "KyvImagingVector.h"
#include "KyvImagingUnsharp.h"

namespace kyv::supernight {
namespace {

// Levels at or above which a sample counts as clipped and leaves the mean,
// and at or below which it is too dark to measure a gain on.
constexpr int kClip = 250;
constexpr int kDark = 4;
constexpr int kAlignWindow = 1024;
constexpr int kMaxShift = 16;
constexpr int kMaxFrames = 20;
constexpr int kSharpenThreshold = 2;

size_t align64(size_t bytes) { return (bytes + 63) & ~static_cast<size_t>(63); }

struct Layout {
    size_t num = 0;      // uint16 per luma column
    size_t den = 0;      // float per column
    size_t merged = 0;   // luma plane before sharpening
    size_t align = 0;    // shift estimate
    size_t unsharp = 0;  // uint16 per column
    size_t total = 0;
};

Layout layoutFor(int32_t width, int32_t height) {
    Layout l;
    const size_t columns = static_cast<size_t>(std::max(width, 2 * ((width + 1) / 2)));
    size_t at = 0;
    l.num = at;
    at += align64(columns * sizeof(uint16_t));
    l.den = at;
    at += align64(columns * sizeof(float));
    l.merged = at;
    at += align64(static_cast<size_t>(width) * height);
    l.align = at;
    at += align64(imaging::translationWorkBytes(std::min(width, kAlignWindow), std::min(height, kAlignWindow)));
    l.unsharp = at;
    at += align64(imaging::unsharpScratchWords(width) * sizeof(uint16_t));
    l.total = at;
    return l;
}

inline int clampIndex(int i, int size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }

const uint8_t* lumaRow(const ASVLOFFSCREEN& f, int y) {
    return f.ppu8Plane[0] + static_cast<ptrdiff_t>(y) * f.pi32Pitch[0];
}
const uint8_t* chromaRow(const ASVLOFFSCREEN& f, int y) {
    return f.ppu8Plane[1] + static_cast<ptrdiff_t>(y) * f.pi32Pitch[1];
}

// Mean luma and the share of clipped pixels, on every fourth pixel of every
// fourth row.
struct Brightness {
    double mean = 0.0;
    double clipped = 0.0;
};

Brightness brightnessOf(const ASVLOFFSCREEN& f) {
    double sum = 0.0;
    uint64_t n = 0;
    uint64_t clipped = 0;
    for (int y = 0; y < f.i32Height; y += 4) {
        const uint8_t* r = lumaRow(f, y);
        for (int x = 0; x < f.i32Width; x += 4) {
            sum += r[x];
            clipped += r[x] >= kClip;
            ++n;
        }
    }
    Brightness b;
    if (n > 0) {
        b.mean = sum / n;
        b.clipped = static_cast<double>(clipped) / n;
    }
    return b;
}

// The reference: the brightest frame that clips at most kMaxClippedShare of
// its pixels (the first one within 2% of that brightness, so that of equal
// exposures the first frame); the darkest frame when every frame clips more.
// -1 when cancel answers true before a frame's measure.
int referenceOf(const ASVLOFFSCREEN* frames, int n, const imaging::Kyv_imagingCancel_t& cancel) {
    constexpr double kMaxClippedShare = 0.02;
    std::vector<Brightness> b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (cancel.isRequested()) return -1;
        b[i] = brightnessOf(frames[i]);
    }
    double best = -1.0;
    for (int i = 0; i < n; ++i) {
        if (b[i].clipped <= kMaxClippedShare) best = std::max(best, b[i].mean);
    }
    if (best < 0.0) {
        int darkest = 0;
        for (int i = 1; i < n; ++i) {
            if (b[i].mean < b[darkest].mean) darkest = i;
        }
        return darkest;
    }
    for (int i = 0; i < n; ++i) {
        if (b[i].clipped <= kMaxClippedShare && b[i].mean >= 0.98 * best) return i;
    }
    return 0;
}

struct Shift {
    int dx = 0;
    int dy = 0;
};

// Gain that brings frame to the reference: sum(reference) / sum(frame) on
// the pixels unclipped in both (every fourth pixel of every fourth row); 0
// when none are.
double gainOf(const ASVLOFFSCREEN& ref, const ASVLOFFSCREEN& f, const Shift& s) {
    const int w = ref.i32Width;
    const int h = ref.i32Height;
    double sr = 0.0;
    double sf = 0.0;
    uint64_t n = 0;
    for (int y = 0; y < h; y += 4) {
        const int fy = y + s.dy;
        if (fy < 0 || fy >= h) continue;
        const uint8_t* rr = lumaRow(ref, y);
        const uint8_t* rf = lumaRow(f, fy);
        for (int x = 0; x < w; x += 4) {
            const int fx = x + s.dx;
            if (fx < 0 || fx >= w) continue;
            const int a = rr[x];
            const int b = rf[fx];
            if (a <= kDark || a >= kClip || b <= kDark || b >= kClip) continue;
            sr += a;
            sf += b;
            ++n;
        }
    }
    if (n < 16 || sf <= 0.0) return 0.0;
    return sr / sf;
}

// Adds one frame's row (shifted by dx; columns outside the frame skipped)
// to the sums: samples below kClip add their value and the frame's weight.
// step 1 for luma; for chroma step 2 and the clip test on the co-located
// luma row.
KYV_IMAGING_CLONES
void addLumaRow(const uint8_t* row, int dx, int width, float weight, uint16_t* num, float* den) {
    const int x0 = std::max(0, -dx);
    const int x1 = std::min(width, width - dx);
    const uint8_t* src = row + dx;
    for (int x = x0; x < x1; ++x) {
        const uint8_t v = src[x];
        const bool ok = v < kClip;
        num[x] = static_cast<uint16_t>(num[x] + (ok ? v : 0));
        den[x] += ok ? weight : 0.0f;
    }
}

KYV_IMAGING_CLONES
void addChromaRow(const uint8_t* chroma, const uint8_t* luma, int cdx, int dx, int chromaWidth, int lumaWidth,
                  float weight, int16_t* num, float* den) {
    // Sites whose chroma sample and co-located luma sample lie in the frame.
    int c0 = std::max(0, -cdx);
    while (c0 < chromaWidth && 2 * c0 + dx < 0) ++c0;
    int c1 = std::min(chromaWidth, chromaWidth - cdx);
    while (c1 > c0 && 2 * (c1 - 1) + dx >= lumaWidth) --c1;
    const uint8_t* c = chroma + 2 * cdx;
    const uint8_t* l = luma + dx;
    for (int cx = c0; cx < c1; ++cx) {
        const bool ok = l[2 * cx] < kClip;
        num[2 * cx] = static_cast<int16_t>(num[2 * cx] + (ok ? c[2 * cx] - 128 : 0));
        num[2 * cx + 1] = static_cast<int16_t>(num[2 * cx + 1] + (ok ? c[2 * cx + 1] - 128 : 0));
        den[2 * cx] += ok ? weight : 0.0f;
    }
}

// One merged luma row: num / den rounded, the reference's value where no
// frame gave an unclipped sample; then the curve unless it is the identity.
KYV_IMAGING_CLONES
void finishLumaRow(const uint16_t* num, const float* den, const uint8_t* ref, const uint8_t* curve, uint8_t* out,
                   int width) {
    for (int x = 0; x < width; ++x) {
        const float v = den[x] > 0.0f ? std::min(255.0f, num[x] / den[x] + 0.5f) : static_cast<float>(ref[x]);
        out[x] = static_cast<uint8_t>(v);
    }
    if (curve == nullptr) return;
    for (int x = 0; x < width; ++x) out[x] = curve[out[x]];
}

// The factor that brings the reference's exposure to the middle exposure of
// the burst (exposures relative to the reference: the weights; frames
// without one left out), at most 1.
float lumaScale(const float* weights, int n) {
    float exposures[kMaxFrames];
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (weights[i] > 0.0f) exposures[count++] = weights[i];
    }
    if (count == 0) return 1.0f;
    std::sort(exposures, exposures + count);
    return std::min(1.0f, exposures[count / 2]);
}

// Brightness and contrast curve: a gamma of 2^(-brightness / 100), then an
// S-curve of strength contrast / 100; identity for 0, 0.
std::array<uint8_t, 256> curveOf(const Tuning& t) {
    std::array<uint8_t, 256> lut{};
    const double gamma = std::pow(2.0, -std::clamp(t.brightness, -100, 100) / 100.0);
    const double k = std::clamp(t.contrast, -100, 100) / 100.0;
    for (int i = 0; i < 256; ++i) {
        double y = std::pow(i / 255.0, gamma);
        y = y - 2.0 * k * y * (1.0 - y) * (1.0 - 2.0 * y);
        lut[i] = static_cast<uint8_t>(std::clamp(std::lround(y * 255.0), 0L, 255L));
    }
    return lut;
}

}  // namespace

size_t workBytes(int32_t width, int32_t height) { return layoutFor(width, height).total; }

int32_t merge(const ASVLOFFSCREEN* frames, int32_t n, const ASVLOFFSCREEN& out, const Tuning& tuning,
              const imaging::Kyv_imagingCancel_t& cancel, uint8_t* memory) {
    constexpr int32_t kCancelled = -1;
    const int w = out.i32Width;
    const int h = out.i32Height;
    const Layout layout = layoutFor(w, h);
    auto* num = reinterpret_cast<uint16_t*>(memory + layout.num);
    auto* den = reinterpret_cast<float*>(memory + layout.den);
    uint8_t* merged = memory + layout.merged;

    const int refIndex = referenceOf(frames, n, cancel);
    if (refIndex < 0) return kCancelled;
    const ASVLOFFSCREEN& ref = frames[refIndex];

    // Shifts, gains and exposure weights (exposure relative to the
    // reference = 1 / gain). A frame without a measurable gain stays out.
    Shift shifts[kMaxFrames];
    float weights[kMaxFrames] = {};
    const int aw = std::min(w, kAlignWindow);
    const int ah = std::min(h, kAlignWindow);
    const int x0 = (w - aw) / 2;
    const int y0 = (h - ah) / 2;
    for (int i = 0; i < n; ++i) {
        if (cancel.isRequested()) return kCancelled;
        if (i != refIndex) {
            imaging::Kyv_translation_t t;
            if (!imaging::estimateTranslation(lumaRow(ref, y0) + x0, ref.pi32Pitch[0], lumaRow(frames[i], y0) + x0,
                                              frames[i].pi32Pitch[0], aw, ah, kMaxShift, memory + layout.align, cancel,
                                              t)) {
                return kCancelled;
            }
            shifts[i] = {t.dx, t.dy};
            if (cancel.isRequested()) return kCancelled;
        }
        const double gain = i == refIndex ? 1.0 : gainOf(ref, frames[i], shifts[i]);
        weights[i] = gain > 0.0 ? static_cast<float>(1.0 / gain) : 0.0f;
    }
    // The merged luma follows the scene's brightness as the frame of normal
    // exposure shows it: the burst's middle exposure (most of a burst is
    // taken at the normal one, the rest above and below it). A reference
    // brighter than that would clip what the normal frame keeps; a darker one
    // stays as it is. The luma weights carry the scale; chroma offsets keep
    // the reference's.
    const float scale = lumaScale(weights, n);
    float lumaWeights[kMaxFrames] = {};
    for (int i = 0; i < n; ++i) lumaWeights[i] = weights[i] / scale;

    // Luma: sum of the unclipped samples over the sum of their weights;
    // where every frame clips, the reference's value.
    const std::array<uint8_t, 256> curve = curveOf(tuning);
    const bool identity = tuning.brightness == 0 && tuning.contrast == 0;
    const bool sharpen = tuning.sharpness > 0;
    for (int y = 0; y < h; ++y) {
        if (cancel.dueAt(y)) return kCancelled;
        std::fill_n(num, w, 0);
        std::fill_n(den, w, 0.0f);
        for (int i = 0; i < n; ++i) {
            const int fy = y + shifts[i].dy;
            if (weights[i] == 0.0f || fy < 0 || fy >= h) continue;
            addLumaRow(lumaRow(frames[i], fy), shifts[i].dx, w, lumaWeights[i], num, den);
        }
        uint8_t* o = sharpen ? merged + static_cast<ptrdiff_t>(y) * w
                             : out.ppu8Plane[0] + static_cast<ptrdiff_t>(y) * out.pi32Pitch[0];
        finishLumaRow(num, den, lumaRow(ref, y), identity ? nullptr : curve.data(), o, w);
    }
    if (sharpen && !imaging::unsharpMask(merged, w, out.ppu8Plane[0], out.pi32Pitch[0], w, h,
                                         std::min(tuning.sharpness, 100), kSharpenThreshold,
                                         reinterpret_cast<uint16_t*>(memory + layout.unsharp), &cancel)) {
        return kCancelled;
    }

    // Chroma: the same mean of the offsets from grey, a sample leaving it
    // where its luma clips.
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    auto* cnum = reinterpret_cast<int16_t*>(num);
    for (int cy = 0; cy < ch; ++cy) {
        if (cancel.dueAt(cy)) return kCancelled;
        std::fill_n(cnum, 2 * cw, 0);
        std::fill_n(den, 2 * cw, 0.0f);
        for (int i = 0; i < n; ++i) {
            const int cdy = shifts[i].dy >> 1;
            const int sy = cy + cdy;
            const int ly = clampIndex(2 * cy + shifts[i].dy, h);
            if (weights[i] == 0.0f || sy < 0 || sy >= ch) continue;
            addChromaRow(chromaRow(frames[i], sy), lumaRow(frames[i], ly), shifts[i].dx >> 1, shifts[i].dx, cw, w,
                         weights[i], cnum, den);
        }
        const uint8_t* rc = chromaRow(ref, cy);
        uint8_t* o = out.ppu8Plane[1] + static_cast<ptrdiff_t>(cy) * out.pi32Pitch[1];
        for (int cx = 0; cx < cw; ++cx) {
            const float d = den[2 * cx];
            for (int c = 0; c < 2; ++c) {
                o[2 * cx + c] = d > 0.0f ? static_cast<uint8_t>(std::clamp(128.0f + cnum[2 * cx + c] / d + 0.5f, 0.0f, 255.0f))
                                         : rc[2 * cx + c];
            }
        }
    }
    return refIndex;
}

}  // namespace kyv::supernight
