// ImageRefinerMerge: block ghost test and average of one exposure; well-exposedness pyramid fusion of several.
#include "ImageRefinerMerge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "KyvImagingPyramid.h"

namespace kyv::refiner {
namespace {

// Largest block threshold the noise estimate may give (a mean absolute difference).
constexpr float kMaxNoiseThreshold = 24.0f;

// Rounds up, so the last column of an odd width still has a chroma pair: a width of 5 gives 3
// pairs.
int32_t chromaWidth(int32_t width) { return (width + 1) / 2; }
int32_t chromaHeight(int32_t height) { return (height + 1) / 2; }

// Mean absolute luma difference of one block of a and b.
float blockDifference(const Picture& a, const Picture& b, int32_t bx, int32_t by, int32_t width, int32_t height) {
    const int32_t x0 = bx * kBlock;
    const int32_t y0 = by * kBlock;
    // Blocks at the right and bottom edges may be cut short. With a width of 10, the block at bx 2
    // covers only columns 8 and 9.
    const int32_t x1 = std::min(x0 + kBlock, width);
    const int32_t y1 = std::min(y0 + kBlock, height);
    int32_t sum = 0;
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* pa = a.luma + static_cast<ptrdiff_t>(y) * a.lumaPitch;
        const uint8_t* pb = b.luma + static_cast<ptrdiff_t>(y) * b.lumaPitch;
        for (int32_t x = x0; x < x1; ++x) sum += std::abs(static_cast<int32_t>(pa[x]) - static_cast<int32_t>(pb[x]));
    }
    // Divides by the pixels actually summed, not by 16, so a cut edge block is held to the same
    // threshold as a full one.
    return static_cast<float>(sum) / static_cast<float>((x1 - x0) * (y1 - y0));
}

// Writes the rounded mean of the chosen frames over one block (luma and its chroma pairs).
void averageBlock(const Picture* frames, const int32_t* chosen, int32_t count, const Target& out, int32_t bx,
                  int32_t by, int32_t width, int32_t height) {
    const int32_t x0 = bx * kBlock;
    const int32_t y0 = by * kBlock;
    const int32_t x1 = std::min(x0 + kBlock, width);
    const int32_t y1 = std::min(y0 + kBlock, height);
    // Half the divisor is added before the integer division so that it rounds to nearest: 10, 11
    // and 11 give (1 + 32) / 3 = 11. With one frame half is 0 and the block is copied unchanged.
    // count must be at least 1; the caller ensures this by always choosing the reference.
    const int32_t half = count / 2;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            int32_t sum = half;
            for (int32_t i = 0; i < count; ++i) {
                const Picture& f = frames[chosen[i]];
                sum += f.luma[static_cast<ptrdiff_t>(y) * f.lumaPitch + x];
            }
            out.luma[static_cast<ptrdiff_t>(y) * out.lumaPitch + x] = static_cast<uint8_t>(sum / count);
        }
    }
    // A 4x4 luma block covers 2x2 chroma pairs. The limits cx0 and cx1 count pairs, the loop below
    // counts bytes, and since both bytes of a pair keep their own offset the two chroma components
    // are averaged apart without the code knowing their order.
    const int32_t cx0 = x0 / 2;
    const int32_t cy0 = y0 / 2;
    const int32_t cx1 = std::min(cx0 + kBlock / 2, chromaWidth(width));
    const int32_t cy1 = std::min(cy0 + kBlock / 2, chromaHeight(height));
    for (int32_t y = cy0; y < cy1; ++y) {
        for (int32_t x = 2 * cx0; x < 2 * cx1; ++x) {
            int32_t sum = half;
            for (int32_t i = 0; i < count; ++i) {
                const Picture& f = frames[chosen[i]];
                sum += f.chroma[static_cast<ptrdiff_t>(y) * f.chromaPitch + x];
            }
            out.chroma[static_cast<ptrdiff_t>(y) * out.chromaPitch + x] = static_cast<uint8_t>(sum / count);
        }
    }
}

// Exposure fusion: pyramid geometry, the carving of its scratch and the
// well-exposedness of a luma level.
constexpr int32_t kMaxLevels = 10;
// Bounds the array of weight-plane pointers in fuseExposures, so n may not exceed it.
constexpr int32_t kMaxFusionFrames = 16;
constexpr float kWeightFloor = 1e-6f;
// Luma from which a sample counts as clipped: it keeps a thousandth of its weight.
constexpr int32_t kFusionClip = 250;

// Where each working plane of one fusion lies in the caller's scratch. Sizes and offsets count
// floats, not bytes. fusionScratchFloats and fuseExposures both take them from fusionLayout, so
// the size asked for and the size used cannot drift apart; a new plane has to be added there.
struct FusionLayout {
    int32_t levels = 0;  // reduce steps; planes 0 .. levels
    int32_t width[kMaxLevels + 1]{};
    int32_t height[kMaxLevels + 1]{};
    size_t size[kMaxLevels + 1]{};
    size_t offset[kMaxLevels + 1]{};  // of each plane within one pyramid
    size_t frame = 0;         // one frame's pyramid (Gaussian, then Laplacian)
    size_t out = 0;           // the blended pyramid
    size_t weight = 0;        // one frame's weight levels 2 .. top (level 1 is its raw plane)
    size_t raw = 0;           // every frame's weights at chroma resolution
    size_t chromaWeight = 0;  // one frame's weights for chroma
    size_t chromaOut = 0;     // the two chroma planes' sums
    size_t rows = 0;          // row scratch of the pyramid kernels
    size_t total = 0;
};

// Halves the picture until the shorter side would fall below 4 samples or kMaxLevels is reached,
// then lays the planes out one after another. Only the raw weights grow with the number of frames,
// because they must all exist before they can be normalised; the frame pyramid and the smaller
// weight levels are reused from frame to frame.
FusionLayout fusionLayout(int32_t width, int32_t height, int32_t frames) {
    FusionLayout l;
    int32_t w = width;
    int32_t h = height;
    while (l.levels < kMaxLevels && std::min(imaging::pyramidHalf(w), imaging::pyramidHalf(h)) >= 4) {
        w = imaging::pyramidHalf(w);
        h = imaging::pyramidHalf(h);
        ++l.levels;
    }
    // Level 1 must exist even for a tiny picture: its size is that of the chroma planes and of the
    // raw weights.
    l.levels = std::max(l.levels, 1);
    size_t pyramid = 0;
    w = width;
    h = height;
    for (int32_t k = 0; k <= l.levels; ++k) {
        l.width[k] = w;
        l.height[k] = h;
        l.size[k] = static_cast<size_t>(w) * static_cast<size_t>(h);
        l.offset[k] = pyramid;
        pyramid += l.size[k];
        w = imaging::pyramidHalf(w);
        h = imaging::pyramidHalf(h);
    }
    const size_t chroma = l.size[1];
    size_t at = 0;
    l.frame = at;
    at += pyramid;
    l.out = at;
    at += pyramid;
    l.weight = at;
    // Levels 0 and 1 need no room here, since level 1 is the frame's raw plane and level 0 reads
    // that same plane. The min keeps the index on a level that was filled in when there is only
    // one reduce step.
    at += pyramid - l.offset[std::min<int32_t>(2, l.levels)];
    l.raw = at;
    at += chroma * static_cast<size_t>(std::max(frames, 1));
    l.chromaWeight = at;
    at += chroma;
    l.chromaOut = at;
    at += 2 * chroma;
    l.rows = at;
    // The first reduce and the last expand work on the full width, so rows sized for it also serve
    // the smaller levels; the two kernels never run at once and share them.
    at += std::max(imaging::pyrUpScratchFloats(width), imaging::pyrDownScratchFloats(width));
    l.total = at;
    return l;
}

// Weight of a luma sample by its 8-bit value, looked up instead of calling exp for each pixel.
struct WeightTable {
    float weight[256];
};

// Built on the first call and shared afterwards; C++ guarantees that a local static is initialised
// once even when threads race for it. Sigma is 51 luma steps, so 127 and 128 weigh almost 1 and 0
// about 0.044. The cut at kFusionClip is a sharp drop: 249 weighs about 0.059, 250 only about
// 0.000056. Dark samples get no such cut.
const WeightTable& weightTable() {
    static const WeightTable table = [] {
        WeightTable t{};
        constexpr double kSigma = 0.2 * 255.0;
        for (int32_t v = 0; v < 256; ++v) {
            const double d = v - 127.5;
            const double w = std::exp(-d * d / (2.0 * kSigma * kSigma));
            t.weight[v] = static_cast<float>(v >= kFusionClip ? 1e-3 * w : w);
        }
        return t;
    }();
    return table;
}

}  // namespace

// Works in two passes. The first measures each frame against the reference, derives that frame's
// threshold and decides whether to drop it whole; the second picks the usable frames block by
// block and averages them. The block differences stay in scratch between the passes, one plane per
// frame with the reference's left unwritten, followed by one plane for the median. Only frames
// dropped whole are counted in the result, not those that lost single blocks.
int32_t averageWithGhostRejection(const Picture* frames, int32_t n, int32_t reference, int32_t iso,
                                  const GhostTuning& tuning, const Target& out, int32_t width, int32_t height,
                                  float* scratch) {
    const int32_t across = blocksAcross(width);
    const int32_t down = blocksDown(height);
    const size_t blocks = static_cast<size_t>(across) * static_cast<size_t>(down);
    float* median = scratch + blocks * static_cast<size_t>(n);
    float thresholds[16] = {};
    bool excluded[16] = {};
    int32_t excludedCount = 0;
    // Noise that ISO alone promises, in luma steps of mean absolute difference.
    const float isoFloor = 1.0f + static_cast<float>(std::max(iso, 0)) / 200.0f;
    // Strength 0.5 gives a scale of 1, strength 1.5 gives 0.5, and strength 0 is raised to 0.01
    // and gives about 1.96. A smaller scale means a lower threshold and more rejected blocks.
    const float scale = static_cast<float>(1.0 / (0.5 + std::max(tuning.strength, 0.01)));
    for (int32_t k = 0; k < n; ++k) {
        float* diff = scratch + blocks * static_cast<size_t>(k);
        if (k == reference) continue;
        for (int32_t by = 0; by < down; ++by) {
            for (int32_t bx = 0; bx < across; ++bx) {
                diff[static_cast<size_t>(by) * across + bx] =
                        blockDifference(frames[reference], frames[k], bx, by, width, height);
            }
        }
        // nth_element reorders what it works on, while the differences are needed in block order
        // below and in the second pass, so the median is taken from a copy.
        std::copy(diff, diff + blocks, median);
        std::nth_element(median, median + blocks / 2, median + blocks);
        // Two noisy copies differ by about their noise everywhere; what moved stands well above it. A
        // frame that differs nearly everywhere says nothing about noise: the estimate is capped.
        thresholds[k] = scale * (std::min(2.5f * median[blocks / 2], kMaxNoiseThreshold) + isoFloor);
        // As an example, a median of 2 at ISO 100 and strength 0.5 gives a threshold of 5 + 1.5 =
        // 6.5. A median of 40 would give 100 but is capped at 24, so the threshold is 25.5 and a
        // block that differs by 40 is still rejected.
        size_t rejected = 0;
        for (size_t b = 0; b < blocks; ++b) rejected += diff[b] > thresholds[k] ? 1 : 0;
        // The comparison is strict: at a rate of 0.5 and 100 blocks, 50 rejected blocks keep the
        // frame and 51 drop it. At a rate of 1 no frame is dropped whole, though its blocks are
        // still tested one by one.
        if (static_cast<double>(rejected) > tuning.rateThreshold * static_cast<double>(blocks)) {
            excluded[k] = true;
            ++excludedCount;
        }
    }
    int32_t chosen[16];
    for (int32_t by = 0; by < down; ++by) {
        for (int32_t bx = 0; bx < across; ++bx) {
            const size_t b = static_cast<size_t>(by) * across + bx;
            int32_t count = 0;
            // The reference goes in untested, so the count is never 0, and where no other frame
            // passes the block is a plain copy of the reference.
            chosen[count++] = reference;
            for (int32_t k = 0; k < n; ++k) {
                if (k == reference || excluded[k]) continue;
                // Has to stay the exact opposite of the test that counted rejected blocks, or the
                // drop decision and the blending would disagree about a block.
                if (scratch[blocks * static_cast<size_t>(k) + b] <= thresholds[k]) chosen[count++] = k;
            }
            averageBlock(frames, chosen, count, out, bx, by, width, height);
        }
    }
    return excludedCount;
}

size_t fusionScratchFloats(int32_t width, int32_t height, int32_t frames) {
    const FusionLayout l = fusionLayout(width, height, frames);
    return l.total;
}

// Computes normalised weights for all frames first, then takes the frames one at a time: splits
// the luma into detail levels, scales each level by the weights reduced to its size and adds it to
// a shared output pyramid. Chroma is summed in the same loop. Last, the output pyramid is
// collapsed and clamped. The scratch needs no clearing by the caller.
void fuseExposures(const Picture* frames, int32_t n, int32_t normal, const Target& out, int32_t width,
                   int32_t height, float* scratch) {
    const FusionLayout l = fusionLayout(width, height, n);
    const int32_t cw = imaging::pyramidHalf(width);
    const int32_t ch = imaging::pyramidHalf(height);
    const size_t chromaCount = static_cast<size_t>(cw) * ch;
    float* raw[kMaxFusionFrames];
    for (int32_t k = 0; k < n; ++k) raw[k] = scratch + l.raw + chromaCount * static_cast<size_t>(k);
    float* framePlanes[kMaxLevels + 1];
    float* outPlanes[kMaxLevels + 1];
    float* weightPlanes[kMaxLevels + 1];
    for (int32_t k = 0; k <= l.levels; ++k) {
        framePlanes[k] = scratch + l.frame + l.offset[k];
        outPlanes[k] = scratch + l.out + l.offset[k];
        // The weight area starts at level 2, hence the shift by offset[2]. Level 1 is pointed at
        // the current frame's raw plane inside the frame loop, and level 0 stays null because the
        // finest level reads the raw plane directly.
        weightPlanes[k] = k >= 2 ? scratch + l.weight + l.offset[k] - l.offset[2] : nullptr;
    }
    float* chromaWeight = scratch + l.chromaWeight;
    float* chromaOut = scratch + l.chromaOut;
    float* rows = scratch + l.rows;

    // Well-exposedness of each frame on the 2x2 pixels of each chroma
    // sample, normalised over the frames.
    const WeightTable& table = weightTable();
    for (int32_t k = 0; k < n; ++k) {
        const Picture& f = frames[k];
        for (int32_t cy = 0; cy < ch; ++cy) {
            const uint8_t* r0 = f.luma + static_cast<ptrdiff_t>(2 * cy) * f.lumaPitch;
            // With an odd height the last chroma row has only one luma row beneath it, which is
            // then used twice; x1 below does the same for an odd width.
            const uint8_t* r1 = f.luma + static_cast<ptrdiff_t>(std::min(2 * cy + 1, height - 1)) * f.lumaPitch;
            float* o = raw[k] + static_cast<size_t>(cy) * cw;
            for (int32_t cx = 0; cx < cw; ++cx) {
                const int32_t x0 = 2 * cx;
                const int32_t x1 = std::min(2 * cx + 1, width - 1);
                o[cx] = 0.25f * (table.weight[r0[x0]] + table.weight[r0[x1]] + table.weight[r1[x0]] +
                                 table.weight[r1[x1]]) +
                        kWeightFloor;
            }
        }
    }
    // Makes the weights of all frames add up to 1 at each position, so the blend is a mean and
    // keeps the brightness. The floor added above keeps the sum off zero.
    for (size_t i = 0; i < chromaCount; ++i) {
        float sum = 0.0f;
        for (int32_t k = 0; k < n; ++k) sum += raw[k][i];
        const float inv = 1.0f / sum;
        for (int32_t k = 0; k < n; ++k) raw[k][i] *= inv;
    }

    // Pyramid blend of the luma, chroma by the weights smoothed one level.
    for (int32_t k = 0; k <= l.levels; ++k) std::fill_n(outPlanes[k], l.size[k], 0.0f);
    std::fill_n(chromaOut, 2 * chromaCount, 0.0f);
    for (int32_t i = 0; i < n; ++i) {
        const Picture& f = frames[i];
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* r = f.luma + static_cast<ptrdiff_t>(y) * f.lumaPitch;
            float* o = framePlanes[0] + static_cast<size_t>(y) * width;
            for (int32_t x = 0; x < width; ++x) o[x] = r[x];
        }
        // Builds the Gaussian levels, each from the one before it.
        for (int32_t k = 0; k < l.levels; ++k) {
            imaging::pyrDown(framePlanes[k], l.width[k], framePlanes[k + 1], l.width[k + 1], l.width[k],
                             l.height[k], rows);
        }
        // Turns the Gaussian levels into detail levels in place by subtracting the expanded next
        // level. It must run from fine to coarse, since level k needs level k + 1 while that is
        // still Gaussian. The coarsest level is left as it is and carries the overall brightness.
        for (int32_t k = 0; k < l.levels; ++k) {
            imaging::pyrUp(framePlanes[k + 1], l.width[k + 1], framePlanes[k], l.width[k], l.width[k], l.height[k],
                           -1.0f, rows);
        }
        weightPlanes[1] = raw[i];
        for (int32_t k = 1; k < l.levels; ++k) {
            imaging::pyrDown(weightPlanes[k], l.width[k], weightPlanes[k + 1], l.width[k + 1], l.width[k],
                             l.height[k], rows);
        }
        // The finest level has no weight plane of its own: the 2x2 pixels over a chroma sample
        // share its raw weight, so x 6 and 7 both read wr[3].
        for (int32_t y = 0; y < height; ++y) {
            const float* wr = raw[i] + static_cast<size_t>(y / 2) * cw;
            const float* d = framePlanes[0] + static_cast<size_t>(y) * width;
            float* o = outPlanes[0] + static_cast<size_t>(y) * width;
            for (int32_t x = 0; x < width; ++x) o[x] += wr[x >> 1] * d[x];
        }
        for (int32_t k = 1; k <= l.levels; ++k) {
            const float* wk = weightPlanes[k];
            const float* d = framePlanes[k];
            float* o = outPlanes[k];
            for (size_t j = 0; j < l.size[k]; ++j) o[j] += wk[j] * d[j];
        }
        const float* cwPlane = raw[i];
        // Expanding level 2 back to chroma size gives weights smoothed by one level. pyrUp adds to
        // its target, so the plane is zeroed first. Without a level 2 the raw weights are used as
        // they are.
        if (l.levels >= 2) {
            std::fill_n(chromaWeight, chromaCount, 0.0f);
            imaging::pyrUp(weightPlanes[2], l.width[2], chromaWeight, cw, cw, ch, 1.0f, rows);
            cwPlane = chromaWeight;
        }
        for (int32_t cy = 0; cy < ch; ++cy) {
            const uint8_t* c = f.chroma + static_cast<ptrdiff_t>(cy) * f.chromaPitch;
            const float* wr = cwPlane + static_cast<size_t>(cy) * cw;
            float* o = chromaOut + static_cast<size_t>(cy) * 2 * cw;
            for (int32_t cx = 0; cx < cw; ++cx) {
                // Chroma is summed as a signed distance from neutral 128, so grey adds nothing
                // whatever its weight; the 128 is put back when the result is written.
                o[2 * cx] += wr[cx] * (static_cast<float>(c[2 * cx]) - 128.0f);
                o[2 * cx + 1] += wr[cx] * (static_cast<float>(c[2 * cx + 1]) - 128.0f);
            }
        }
    }
    // Collapses the pyramid from coarse to fine. Each step adds the level above, which must
    // already be complete, so the order cannot be reversed.
    for (int32_t k = l.levels - 1; k >= 0; --k) {
        imaging::pyrUp(outPlanes[k + 1], l.width[k + 1], outPlanes[k], l.width[k], l.width[k], l.height[k], 1.0f,
                       rows);
    }

    // Within the frames' range at each pixel; below clipping where the frame
    // of normal exposure is.
    for (int32_t y = 0; y < height; ++y) {
        const float* o = outPlanes[0] + static_cast<size_t>(y) * width;
        uint8_t* d = out.luma + static_cast<ptrdiff_t>(y) * out.lumaPitch;
        const uint8_t* nr = frames[normal].luma + static_cast<ptrdiff_t>(y) * frames[normal].lumaPitch;
        for (int32_t x = 0; x < width; ++x) {
            int32_t lo = 255;
            int32_t hi = 0;
            for (int32_t k = 0; k < n; ++k) {
                const int32_t v = frames[k].luma[static_cast<ptrdiff_t>(y) * frames[k].lumaPitch + x];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            // With frames at 100, 180 and 255 and the normal one at 180, the upper limit becomes
            // 254, so a blend of 255 is written as 254. If the normal frame is itself at 255 the
            // limit stays where the frames put it.
            if (nr[x] < 255) hi = std::min(hi, 254);
            const int32_t v = static_cast<int32_t>(std::lround(o[x]));
            // Blending detail levels can overshoot what any frame holds, so the result is clamped
            // to the frames' range. std::clamp requires its lower bound not to exceed the upper
            // one, which the min guarantees.
            d[x] = static_cast<uint8_t>(std::clamp(v, std::min(lo, hi), hi));
        }
    }
    for (int32_t cy = 0; cy < ch; ++cy) {
        const float* o = chromaOut + static_cast<size_t>(cy) * 2 * cw;
        uint8_t* d = out.chroma + static_cast<ptrdiff_t>(cy) * out.chromaPitch;
        for (int32_t x = 0; x < 2 * cw; ++x) {
            d[x] = static_cast<uint8_t>(std::clamp(std::lround(o[x] + 128.0f), 0L, 255L));
        }
    }
}

}  // namespace kyv::refiner
