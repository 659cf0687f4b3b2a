// EasyHdrFusion: exposure fusion of bracketed NV12/NV21 frames with Laplacian pyramids.
#include "EasyHdrFusion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "KyvImagingPyramid.h"
#include "KyvImagingTranslation.h"
#include "morpho_easy_hdr.h"

namespace kyv::easyhdr {
namespace {

using imaging::Kyv_imagingCancel_t;
using imaging::pyramidHalf;

constexpr int kMaxFrames = 4;
constexpr int kMaxLevels = 10;
// Levels below which a pixel counts as crushed, and from which as clipped,
// for the exposure ratios and the ghost test.
constexpr int kDark = 8;
constexpr int kBright = 245;
// The shift estimate looks at a central window of at most this size.
constexpr int kAlignWindow = 1024;
constexpr int kMaxShift = 16;
constexpr float kWeightFloor = 1e-6f;

inline int clampIndex(int i, int size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }

// Number of reduce steps for width x height: the coarsest level keeps at
// least 4 samples along its shorter side.
int levelCount(int width, int height) {
    int levels = 0;
    int w = width;
    int h = height;
    while (levels < kMaxLevels && std::min(pyramidHalf(w), pyramidHalf(h)) >= 4) {
        w = pyramidHalf(w);
        h = pyramidHalf(h);
        ++levels;
    }
    return std::max(levels, 1);
}

struct Pyramid {
    int levels = 0;  // reduce steps; planes 0 .. levels
    int width[kMaxLevels + 1]{};
    int height[kMaxLevels + 1]{};
    float* plane[kMaxLevels + 1]{};
};

// A pyramid of planes from level `first` to the top, from the arena.
void takePyramid(Arena& arena, int width, int height, int levels, int first, Pyramid& p) {
    p.levels = levels;
    int w = width;
    int h = height;
    for (int k = 0; k <= levels; ++k) {
        p.width[k] = w;
        p.height[k] = h;
        p.plane[k] = k >= first ? arena.take<float>(static_cast<size_t>(w) * h) : nullptr;
        w = pyramidHalf(w);
        h = pyramidHalf(h);
    }
}

struct Work {
    Pyramid frame;    // Gaussian, then Laplacian levels of one frame's luma
    Pyramid out;      // blended Laplacian levels
    Pyramid weight;   // weight levels 2 .. top of one frame (level 1 is in raw)
    float* raw[kMaxFrames]{};  // weights at chroma resolution, normalised in place
    float* lumaHalf = nullptr;     // 2x2 mean luma of the frame being weighed
    float* lumaHalfMid = nullptr;  // the same of the middle frame
    float* chromaWeight = nullptr;
    float* chromaOut = nullptr;    // two planes of signed chroma sums
    float* rows = nullptr;         // row scratch of the pyramid kernels
    uint8_t* alignWork = nullptr;
};

void carve(Arena& arena, int width, int height, int frames, Work& w) {
    const int levels = levelCount(width, height);
    const int cw = pyramidHalf(width);
    const int ch = pyramidHalf(height);
    const size_t chroma = static_cast<size_t>(cw) * ch;
    takePyramid(arena, width, height, levels, 0, w.frame);
    takePyramid(arena, width, height, levels, 0, w.out);
    takePyramid(arena, width, height, levels, 2, w.weight);
    for (int i = 0; i < frames; ++i) w.raw[i] = arena.take<float>(chroma);
    w.lumaHalf = arena.take<float>(chroma);
    w.lumaHalfMid = arena.take<float>(chroma);
    w.chromaWeight = arena.take<float>(chroma);
    w.chromaOut = arena.take<float>(2 * chroma);
    w.rows = arena.take<float>(std::max(imaging::pyrUpScratchFloats(width), imaging::pyrDownScratchFloats(width)));
    const int aw = std::min(width, kAlignWindow);
    const int ah = std::min(height, kAlignWindow);
    w.alignWork = arena.take<uint8_t>(imaging::translationWorkBytes(aw, ah));
}

struct Shift {
    int dx = 0;
    int dy = 0;
};

// The shift of frame against the middle frame on the central window;
// false when the estimate fails or leaves too little of the frame.
bool align(const Frame& mid, const Frame& frame, int width, int height, const Tuning& tuning, uint8_t* work,
           Shift& shift) {
    const int aw = std::min(width, kAlignWindow);
    const int ah = std::min(height, kAlignWindow);
    const int x0 = (width - aw) / 2;
    const int y0 = (height - ah) / 2;
    const uint8_t* a = mid.luma.data + static_cast<ptrdiff_t>(y0) * mid.luma.pitch + x0;
    const uint8_t* b = frame.luma.data + static_cast<ptrdiff_t>(y0) * frame.luma.pitch + x0;
    const imaging::Kyv_translation_t t =
            imaging::estimateTranslation(a, mid.luma.pitch, b, frame.luma.pitch, aw, ah, kMaxShift, work);
    if (!t.valid) return false;
    const double kept = static_cast<double>(width - std::abs(t.dx)) * (height - std::abs(t.dy)) /
                        (static_cast<double>(width) * height);
    if (kept * 100.0 < tuning.reliableRect) return false;
    shift.dx = t.dx;
    shift.dy = t.dy;
    return true;
}

// Exposure of frame against the middle frame, from the pixels unclipped in
// both on a grid of every fourth pixel; false when too few pixels qualify.
bool exposureRatio(const Frame& mid, const Frame& frame, const Shift& s, int width, int height, double& ratio) {
    double sumMid = 0.0;
    double sumFrame = 0.0;
    uint64_t count = 0;
    uint64_t samples = 0;
    for (int y = 0; y < height; y += 4) {
        const int fy = y + s.dy;
        if (fy < 0 || fy >= height) continue;
        const uint8_t* rm = mid.luma.data + static_cast<ptrdiff_t>(y) * mid.luma.pitch;
        const uint8_t* rf = frame.luma.data + static_cast<ptrdiff_t>(fy) * frame.luma.pitch;
        for (int x = 0; x < width; x += 4) {
            const int fx = x + s.dx;
            if (fx < 0 || fx >= width) continue;
            ++samples;
            const int vm = rm[x];
            const int vf = rf[fx];
            if (vm <= kDark || vm >= kBright || vf <= kDark || vf >= kBright) continue;
            sumMid += vm;
            sumFrame += vf;
            ++count;
        }
    }
    if (count < std::max<uint64_t>(16, samples / 1000) || sumMid <= 0.0) return false;
    ratio = sumFrame / sumMid;
    return true;
}

// 2x2 mean luma of a frame at its aligned position, at chroma resolution;
// false when cancelled.
bool halfLuma(const Frame& f, const Shift& s, int width, int height, const Kyv_imagingCancel_t& cancel, float* out) {
    const int cw = pyramidHalf(width);
    const int ch = pyramidHalf(height);
    for (int cy = 0; cy < ch; ++cy) {
        if (cancel.dueAt(cy)) return false;
        const uint8_t* r0 = f.luma.data + static_cast<ptrdiff_t>(clampIndex(2 * cy + s.dy, height)) * f.luma.pitch;
        const uint8_t* r1 = f.luma.data + static_cast<ptrdiff_t>(clampIndex(2 * cy + 1 + s.dy, height)) * f.luma.pitch;
        float* o = out + static_cast<ptrdiff_t>(cy) * cw;
        for (int cx = 0; cx < cw; ++cx) {
            const int x0 = clampIndex(2 * cx + s.dx, width);
            const int x1 = clampIndex(2 * cx + 1 + s.dx, width);
            o[cx] = 0.25f * static_cast<float>(r0[x0] + r0[x1] + r1[x0] + r1[x1]);
        }
    }
    return true;
}

// Lookup tables of the three weight terms.
struct WeightTables {
    float contrast[1021];
    float saturation[256];
    float exposure[256];
};

void buildTables(const Tuning& t, WeightTables& tables) {
    const double a = std::clamp(t.contrastLevel, 0, 20) / 10.0;
    const double b = std::clamp(t.saturationLevel, 0, 20) / 10.0;
    const double sigma = std::clamp(t.sigma, 1, 1000) / 1000.0;
    for (int i = 0; i < 1021; ++i) tables.contrast[i] = static_cast<float>(std::pow(1.0 + i, a));
    for (int i = 0; i < 256; ++i) tables.saturation[i] = static_cast<float>(std::pow(1.0 + i, b));
    for (int i = 0; i < 256; ++i) {
        const double d = i / 255.0 - 0.5;
        tables.exposure[i] = static_cast<float>(std::exp(-d * d / (2.0 * sigma * sigma)));
    }
}

// Weights of one frame at chroma resolution: contrast (Laplacian of the
// half-resolution luma), saturation (distance of the chroma pair from
// grey) and well-exposedness. false when cancelled.
bool weigh(const Frame& f, const Shift& s, const float* lh, int width, int height, const WeightTables& tables,
           const Kyv_imagingCancel_t& cancel, float* out) {
    const int cw = pyramidHalf(width);
    const int ch = pyramidHalf(height);
    const int cdx = s.dx >> 1;
    const int cdy = s.dy >> 1;
    for (int cy = 0; cy < ch; ++cy) {
        if (cancel.dueAt(cy)) return false;
        const float* row = lh + static_cast<ptrdiff_t>(cy) * cw;
        const float* up = lh + static_cast<ptrdiff_t>(clampIndex(cy - 1, ch)) * cw;
        const float* down = lh + static_cast<ptrdiff_t>(clampIndex(cy + 1, ch)) * cw;
        const uint8_t* c = f.chroma.data + static_cast<ptrdiff_t>(clampIndex(cy + cdy, ch)) * f.chroma.pitch;
        float* o = out + static_cast<ptrdiff_t>(cy) * cw;
        for (int cx = 0; cx < cw; ++cx) {
            const float centre = row[cx];
            const float lap = 4.0f * centre - row[clampIndex(cx - 1, cw)] - row[clampIndex(cx + 1, cw)] - up[cx] -
                              down[cx];
            const int ci = std::min(1020, static_cast<int>(std::fabs(lap) + 0.5f));
            const int sx = clampIndex(cx + cdx, cw);
            const float du = static_cast<float>(c[2 * sx]) - 128.0f;
            const float dv = static_cast<float>(c[2 * sx + 1]) - 128.0f;
            const int si = std::min(255, static_cast<int>(std::sqrt(du * du + dv * dv)));
            const int ei = std::min(255, static_cast<int>(centre + 0.5f));
            o[cx] = tables.contrast[ci] * tables.saturation[si] * tables.exposure[ei] + kWeightFloor;
        }
    }
    return true;
}

// Ghost test of one frame on blocks of shrink x shrink chroma samples: a
// block whose mean differs from the middle frame's mean times the exposure
// ratio by more than the tolerance takes weight 0 from this frame. Counts
// the blocks compared and the ghost blocks; false when cancelled (asked
// before each row of blocks whose first row starts a band).
bool markGhosts(const float* lh, const float* lhMid, double ratio, int width, int height, const Tuning& t,
                const Kyv_imagingCancel_t& cancel, float* weights, uint64_t& compared, uint64_t& ghosts) {
    const int cw = pyramidHalf(width);
    const int ch = pyramidHalf(height);
    const int b = std::clamp(t.shrink, 1, 16);
    const double share = std::max(0.05, 0.5 - 0.04 * std::clamp(t.ghostLevel, 0, 10));
    for (int by = 0; by < ch; by += b) {
        if (by % Kyv_imagingCancel_t::kRowsBetweenChecks < b && cancel.isRequested()) return false;
        const int ey = std::min(ch, by + b);
        for (int bx = 0; bx < cw; bx += b) {
            const int ex = std::min(cw, bx + b);
            double sf = 0.0;
            double sm = 0.0;
            for (int y = by; y < ey; ++y) {
                for (int x = bx; x < ex; ++x) {
                    sf += lh[static_cast<ptrdiff_t>(y) * cw + x];
                    sm += lhMid[static_cast<ptrdiff_t>(y) * cw + x];
                }
            }
            const double n = static_cast<double>(ey - by) * (ex - bx);
            const double mf = sf / n;
            const double mm = sm / n;
            const double predicted = mm * ratio;
            if (mf <= kDark || mf >= kBright || mm <= kDark || mm >= kBright || predicted >= kBright) continue;
            ++compared;
            if (std::fabs(mf - predicted) <= 6.0 + share * predicted) continue;
            ++ghosts;
            for (int y = by; y < ey; ++y) {
                for (int x = bx; x < ex; ++x) weights[static_cast<ptrdiff_t>(y) * cw + x] = 0.0f;
            }
        }
    }
    return true;
}

void copyFrame(const Frame& f, const Output& out, int width, int height) {
    for (int y = 0; y < height; ++y) {
        std::memcpy(out.luma + static_cast<ptrdiff_t>(y) * out.lumaPitch,
                    f.luma.data + static_cast<ptrdiff_t>(y) * f.luma.pitch, static_cast<size_t>(width));
    }
    const int rowBytes = 2 * pyramidHalf(width);
    for (int y = 0; y < pyramidHalf(height); ++y) {
        std::memcpy(out.chroma + static_cast<ptrdiff_t>(y) * out.chromaPitch,
                    f.chroma.data + static_cast<ptrdiff_t>(y) * f.chroma.pitch, static_cast<size_t>(rowBytes));
    }
}

// The frame's luma at its aligned position into level 0 of its pyramid;
// false when cancelled.
bool loadLuma(const Frame& f, const Shift& s, int width, int height, const Kyv_imagingCancel_t& cancel, float* dst) {
    for (int y = 0; y < height; ++y) {
        if (cancel.dueAt(y)) return false;
        const uint8_t* r = f.luma.data + static_cast<ptrdiff_t>(clampIndex(y + s.dy, height)) * f.luma.pitch;
        float* o = dst + static_cast<ptrdiff_t>(y) * width;
        const int x0 = std::clamp(-s.dx, 0, width);
        const int x1 = std::clamp(width - s.dx, x0, width);
        for (int x = 0; x < x0; ++x) o[x] = r[clampIndex(x + s.dx, width)];
        const uint8_t* shifted = r + s.dx;
        for (int x = x0; x < x1; ++x) o[x] = shifted[x];
        for (int x = x1; x < width; ++x) o[x] = r[clampIndex(x + s.dx, width)];
    }
    return true;
}

// out += weight * detail on planes of width x height (stride width); false
// when cancelled.
bool accumulate(const float* weight, const float* detail, float* out, int width, int height,
                const Kyv_imagingCancel_t& cancel) {
    for (int y = 0; y < height; ++y) {
        if (cancel.dueAt(y)) return false;
        const size_t at = static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) out[at + x] += weight[at + x] * detail[at + x];
    }
    return true;
}

// Zeroes a plane of width x height (stride width); false when cancelled.
bool clearPlane(float* plane, int width, int height, const Kyv_imagingCancel_t& cancel) {
    for (int y = 0; y < height; ++y) {
        if (cancel.dueAt(y)) return false;
        std::fill_n(plane + static_cast<size_t>(y) * width, width, 0.0f);
    }
    return true;
}

}  // namespace

size_t workBytes(int32_t width, int32_t height, int32_t frames) {
    Arena measure(nullptr, 0);
    Work w;
    carve(measure, width, height, frames, w);
    return measure.used();
}

FuseResult fuse(const Frame* frames, int32_t n, const Output& out, int32_t width, int32_t height,
                const Tuning& tuning, uint8_t* memory, size_t memoryBytes, const Kyv_imagingCancel_t& cancel,
                int32_t& status) {
    status = 0;
    Arena arena(memory, memoryBytes);
    Work w;
    carve(arena, width, height, n, w);
    if (arena.failed()) return FUSE_NO_MEMORY;
    const int mid = n / 2;
    const Frame& ref = frames[mid];

    // Alignment and exposure ratios against the middle frame.
    Shift shifts[kMaxFrames];
    double ratios[kMaxFrames] = {1.0, 1.0, 1.0, 1.0};
    for (int i = 0; i < n; ++i) {
        if (i == mid) continue;
        if (cancel.isRequested()) return FUSE_SUSPENDED;
        if (!align(ref, frames[i], width, height, tuning, w.alignWork, shifts[i])) {
            status |= MORPHO_EASYHDR_STATUS_ALIGNMENT_FAILURE;
        }
    }
    if (status == 0) {
        for (int i = 0; i < n; ++i) {
            if (i == mid) continue;
            if (cancel.isRequested()) return FUSE_SUSPENDED;
            if (!exposureRatio(ref, frames[i], shifts[i], width, height, ratios[i])) {
                status |= MORPHO_EASYHDR_STATUS_EXP_ESTIMATION_FAILURE;
            }
        }
    }
    if (status != 0) {
        // Nothing to merge with confidence: the middle frame stands.
        copyFrame(ref, out, width, height);
        return FUSE_OK;
    }

    // Weights, ghost blocks, normalisation.
    WeightTables tables;
    buildTables(tuning, tables);
    const int cw = pyramidHalf(width);
    const int ch = pyramidHalf(height);
    if (!halfLuma(ref, shifts[mid], width, height, cancel, w.lumaHalfMid)) return FUSE_SUSPENDED;
    uint64_t compared = 0;
    uint64_t ghosts = 0;
    for (int i = 0; i < n; ++i) {
        float* lh = i == mid ? w.lumaHalfMid : w.lumaHalf;
        if (i != mid && !halfLuma(frames[i], shifts[i], width, height, cancel, lh)) return FUSE_SUSPENDED;
        if (!weigh(frames[i], shifts[i], lh, width, height, tables, cancel, w.raw[i])) return FUSE_SUSPENDED;
        if (i != mid && !markGhosts(lh, w.lumaHalfMid, ratios[i], width, height, tuning, cancel, w.raw[i], compared,
                                    ghosts)) {
            return FUSE_SUSPENDED;
        }
    }
    if (compared > 0 && ghosts * 100 > static_cast<uint64_t>(std::clamp(tuning.ghostRate, 0, 100)) * compared) {
        status |= MORPHO_EASYHDR_STATUS_MOSTLY_GHOST;
    }
    for (int cy = 0; cy < ch; ++cy) {
        if (cancel.dueAt(cy)) return FUSE_SUSPENDED;
        for (size_t i = static_cast<size_t>(cy) * cw; i < static_cast<size_t>(cy + 1) * cw; ++i) {
            float sum = 0.0f;
            for (int k = 0; k < n; ++k) sum += w.raw[k][i];
            const float inv = 1.0f / sum;
            for (int k = 0; k < n; ++k) w.raw[k][i] *= inv;
        }
    }

    // Pyramid blend of the luma; chroma by the smoothed weights.
    const int levels = w.frame.levels;
    for (int k = 0; k <= levels; ++k) {
        if (!clearPlane(w.out.plane[k], w.out.width[k], w.out.height[k], cancel)) return FUSE_SUSPENDED;
    }
    if (!clearPlane(w.chromaOut, 2 * cw, ch, cancel)) return FUSE_SUSPENDED;
    for (int i = 0; i < n; ++i) {
        Pyramid& g = w.frame;
        if (!loadLuma(frames[i], shifts[i], width, height, cancel, g.plane[0])) return FUSE_SUSPENDED;
        for (int k = 0; k < levels; ++k) {
            if (!imaging::pyrDown(g.plane[k], g.width[k], g.plane[k + 1], g.width[k + 1], g.width[k], g.height[k],
                                  w.rows, &cancel)) {
                return FUSE_SUSPENDED;
            }
        }
        for (int k = 0; k < levels; ++k) {
            if (!imaging::pyrUp(g.plane[k + 1], g.width[k + 1], g.plane[k], g.width[k], g.width[k], g.height[k], -1.0f,
                                w.rows, &cancel)) {
                return FUSE_SUSPENDED;
            }
        }
        // Weight levels: 1 is the frame's weight plane, 2 .. top reduced from it.
        Pyramid& wp = w.weight;
        wp.plane[1] = w.raw[i];
        for (int k = 1; k < levels; ++k) {
            if (!imaging::pyrDown(wp.plane[k], wp.width[k], wp.plane[k + 1], wp.width[k + 1], wp.width[k],
                                  wp.height[k], w.rows, &cancel)) {
                return FUSE_SUSPENDED;
            }
        }
        // Level 0 takes the weight of its chroma sample.
        for (int y = 0; y < height; ++y) {
            if (cancel.dueAt(y)) return FUSE_SUSPENDED;
            const float* wr = w.raw[i] + static_cast<ptrdiff_t>(y / 2) * cw;
            const float* d = g.plane[0] + static_cast<ptrdiff_t>(y) * width;
            float* o = w.out.plane[0] + static_cast<ptrdiff_t>(y) * width;
            for (int x = 0; x < width; ++x) o[x] += wr[x >> 1] * d[x];
        }
        for (int k = 1; k <= levels; ++k) {
            if (!accumulate(wp.plane[k], g.plane[k], w.out.plane[k], g.width[k], g.height[k], cancel)) {
                return FUSE_SUSPENDED;
            }
        }
        // Chroma weight: level 2 expanded back to chroma resolution.
        const float* cwPlane = w.raw[i];
        if (levels >= 2) {
            if (!clearPlane(w.chromaWeight, cw, ch, cancel) ||
                !imaging::pyrUp(wp.plane[2], wp.width[2], w.chromaWeight, cw, cw, ch, 1.0f, w.rows, &cancel)) {
                return FUSE_SUSPENDED;
            }
            cwPlane = w.chromaWeight;
        }
        const int cdx = shifts[i].dx >> 1;
        const int cdy = shifts[i].dy >> 1;
        for (int cy = 0; cy < ch; ++cy) {
            if (cancel.dueAt(cy)) return FUSE_SUSPENDED;
            const uint8_t* c = frames[i].chroma.data +
                               static_cast<ptrdiff_t>(clampIndex(cy + cdy, ch)) * frames[i].chroma.pitch;
            const float* wr = cwPlane + static_cast<ptrdiff_t>(cy) * cw;
            float* o = w.chromaOut + static_cast<ptrdiff_t>(cy) * 2 * cw;
            for (int cx = 0; cx < cw; ++cx) {
                const int sx = clampIndex(cx + cdx, cw);
                o[2 * cx] += wr[cx] * (static_cast<float>(c[2 * sx]) - 128.0f);
                o[2 * cx + 1] += wr[cx] * (static_cast<float>(c[2 * sx + 1]) - 128.0f);
            }
        }
    }
    for (int k = levels - 1; k >= 0; --k) {
        if (!imaging::pyrUp(w.out.plane[k + 1], w.out.width[k + 1], w.out.plane[k], w.out.width[k], w.out.width[k],
                            w.out.height[k], 1.0f, w.rows, &cancel)) {
            return FUSE_SUSPENDED;
        }
    }
    for (int y = 0; y < height; ++y) {
        if (cancel.dueAt(y)) return FUSE_SUSPENDED;
        const float* o = w.out.plane[0] + static_cast<ptrdiff_t>(y) * width;
        uint8_t* d = out.luma + static_cast<ptrdiff_t>(y) * out.lumaPitch;
        for (int x = 0; x < width; ++x) d[x] = static_cast<uint8_t>(std::clamp(o[x] + 0.5f, 0.0f, 255.0f));
    }
    for (int cy = 0; cy < ch; ++cy) {
        if (cancel.dueAt(cy)) return FUSE_SUSPENDED;
        const float* o = w.chromaOut + static_cast<ptrdiff_t>(cy) * 2 * cw;
        uint8_t* d = out.chroma + static_cast<ptrdiff_t>(cy) * out.chromaPitch;
        for (int x = 0; x < 2 * cw; ++x) d[x] = static_cast<uint8_t>(std::clamp(o[x] + 128.5f, 0.0f, 255.0f));
    }
    return FUSE_OK;
}

}  // namespace kyv::easyhdr
