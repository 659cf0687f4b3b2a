// KyvStereoKernels: census, windowed Hamming cost, winner-take-all, hole filling and shaped blur.
#include "KyvStereoKernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kyv::stereo_kernels {

namespace {

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Rounded mean of a sum of pixels; the reference and fast blurs share it so
// that both round alike.
inline uint8_t meanOf(int32_t sum, float inverseArea) {
    return static_cast<uint8_t>(static_cast<float>(sum) * inverseArea + 0.5f);
}

constexpr uint16_t kNone = std::numeric_limits<uint16_t>::max();

}  // namespace

// The hot loops get a wider-vector version on x86-64, picked at load time
// (the Arm targets have their vectors in the baseline). Not under
// ThreadSanitizer: the load-time pick runs before the sanitiser is ready and
// the library would not load.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KYV_STEREO_WIDE __attribute__((target_clones("avx2", "default")))
#else
#define KYV_STEREO_WIDE
#endif

namespace {

}  // namespace

void censusRef(const uint8_t* src, int stride, int width, int height, uint32_t* dst) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t centre = src[static_cast<size_t>(y) * stride + x];
            uint32_t word = 0;
            for (int dy = -kCensusRadius; dy <= kCensusRadius; ++dy) {
                for (int dx = -kCensusRadius; dx <= kCensusRadius; ++dx) {
                    if (dy == 0 && dx == 0) continue;
                    const int yy = clampi(y + dy, 0, height - 1);
                    const int xx = clampi(x + dx, 0, width - 1);
                    word = (word << 1) | (src[static_cast<size_t>(yy) * stride + xx] < centre ? 1u : 0u);
                }
            }
            dst[static_cast<size_t>(y) * width + x] = word;
        }
    }
}

KYV_STEREO_WIDE void census(const uint8_t* src, int stride, int width, int height, uint32_t* dst) {
    // Edge-repeated copy with a border of kCensusRadius, then one pass per
    // neighbour over whole rows (the loops over x vectorise).
    const int r = kCensusRadius;
    const int pw = width + 2 * r;
    std::vector<uint8_t> pad(static_cast<size_t>(pw) * (height + 2 * r));
    for (int py = 0; py < height + 2 * r; ++py) {
        const uint8_t* s = src + static_cast<size_t>(clampi(py - r, 0, height - 1)) * stride;
        uint8_t* p = pad.data() + static_cast<size_t>(py) * pw;
        std::memset(p, s[0], r);
        std::memcpy(p + r, s, width);
        std::memset(p + r + width, s[width - 1], r);
    }
    for (int y = 0; y < height; ++y) {
        uint32_t* out = dst + static_cast<size_t>(y) * width;
        const uint8_t* centre = pad.data() + static_cast<size_t>(y + r) * pw + r;
        std::fill(out, out + width, 0u);
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                if (dy == 0 && dx == 0) continue;
                const uint8_t* n = centre + static_cast<ptrdiff_t>(dy) * pw + dx;
                for (int x = 0; x < width; ++x) {
                    out[x] = (out[x] << 1) | static_cast<uint32_t>(n[x] < centre[x]);
                }
            }
        }
    }
}

void windowCostRowRef(const uint32_t* censusLeft, const uint32_t* censusRight, int width,
                      int height, int levels, int radius, int y, uint16_t* row) {
    for (int d = 0; d < levels; ++d) {
        for (int x = 0; x < width; ++x) {
            uint32_t sum = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                const int yy = clampi(y + dy, 0, height - 1);
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int xx = clampi(x + dx, 0, width - 1);
                    const size_t at = static_cast<size_t>(yy) * width;
                    sum += xx - d < 0 ? kCensusBits
                                      : hamming(censusLeft[at + xx], censusRight[at + xx - d]);
                }
            }
            row[static_cast<size_t>(d) * width + x] = static_cast<uint16_t>(sum);
        }
    }
}

WindowCostStream::WindowCostStream(const uint32_t* censusLeft, const uint32_t* censusRight,
                                   int width, int height, int levels, int radius)
    : mLeft(censusLeft),
      mRight(censusRight),
      mWidth(width),
      mHeight(height),
      mLevels(levels),
      mRadius(radius),
      mRing(static_cast<size_t>(2 * radius + 1) * levels * width),
      mColumn(static_cast<size_t>(levels) * (width + 2 * radius)),
      mRow(static_cast<size_t>(levels) * width) {}

namespace {

// One cost row of row y enters the window: its costs replace those of the
// row that leaves (kept in slot; none when first) in the vertical sums.
KYV_STEREO_WIDE void slideRow(const uint32_t* left, const uint32_t* right, int width, int levels,
                              bool first, uint8_t* slot, uint16_t* column, int columnStride) {
    for (int d = 0; d < levels; ++d) {
        uint8_t* costs = slot + static_cast<size_t>(d) * width;
        uint16_t* col = column + static_cast<size_t>(d) * columnStride;
        const int edge = std::min(d, width);
        // Left pixels before d meet no right pixel.
        for (int x = 0; x < edge; ++x) {
            const uint8_t leaving = first ? 0 : costs[x];
            col[x] = static_cast<uint16_t>(col[x] + kCensusBits - leaving);
            costs[x] = kCensusBits;
        }
        // Left pixel edge + i meets right pixel i.
        const int count = width - edge;
        const uint32_t* l = left + edge;
        uint8_t* c = costs + edge;
        uint16_t* v = col + edge;
        if (first) {
            for (int i = 0; i < count; ++i) {
                const uint8_t cost = static_cast<uint8_t>(hamming(l[i], right[i]));
                v[i] = static_cast<uint16_t>(v[i] + cost);
                c[i] = cost;
            }
        } else {
            for (int i = 0; i < count; ++i) {
                const uint8_t cost = static_cast<uint8_t>(hamming(l[i], right[i]));
                v[i] = static_cast<uint16_t>(v[i] + cost - c[i]);
                c[i] = cost;
            }
        }
    }
}

// The windowed row from the vertical sums: each run of 2 radius + 1 columns.
KYV_STEREO_WIDE void sumColumns(uint16_t* column, int columnStride, int width, int levels,
                                int radius, uint16_t* out) {
    const int window = 2 * radius + 1;
    for (int d = 0; d < levels; ++d) {
        uint16_t* col = column + static_cast<size_t>(d) * columnStride;
        std::fill(col, col + radius, col[radius]);
        std::fill(col + radius + width, col + columnStride, col[radius + width - 1]);
        uint16_t* o = out + static_cast<size_t>(d) * width;
        std::memcpy(o, col, sizeof(uint16_t) * width);
        for (int k = 1; k < window; ++k) {
            const uint16_t* shifted = col + k;
            for (int x = 0; x < width; ++x) o[x] = static_cast<uint16_t>(o[x] + shifted[x]);
        }
    }
}

}  // namespace

const uint16_t* WindowCostStream::next() {
    if (mNext >= mHeight) return nullptr;
    const int window = 2 * mRadius + 1;
    const size_t rowValues = static_cast<size_t>(mLevels) * mWidth;
    const int pw = mWidth + 2 * mRadius;
    uint16_t* column = mColumn.data() + mRadius;
    if (mNext == 0) {
        // The window of row 0: rows -radius .. radius, edges repeated.
        std::fill(mColumn.begin(), mColumn.end(), 0);
        for (int k = 0; k < window; ++k) {
            const size_t y = static_cast<size_t>(clampi(k - mRadius, 0, mHeight - 1)) * mWidth;
            slideRow(mLeft + y, mRight + y, mWidth, mLevels, true, mRing.data() + k * rowValues, column, pw);
        }
    } else {
        // Slide by one row: the oldest row leaves, row next + radius enters.
        const int slotIndex = (mNext - 1) % window;
        const size_t y = static_cast<size_t>(clampi(mNext + mRadius, 0, mHeight - 1)) * mWidth;
        slideRow(mLeft + y, mRight + y, mWidth, mLevels, false, mRing.data() + slotIndex * rowValues,
                 column, pw);
    }
    sumColumns(mColumn.data(), pw, mWidth, mLevels, mRadius, mRow.data());
    ++mNext;
    return mRow.data();
}

KYV_STEREO_WIDE void winnerTakeAll(const uint16_t* row, int width, int levels, int uniquenessPercent,
                   int lrTolerance, Kyv_wtaScratch_t& s, uint16_t* disparityQ4, uint8_t* valid) {
    const size_t w = static_cast<size_t>(width);
    s.best.assign(w, kNone);
    s.bestLevel.assign(w, 0);
    s.second.assign(w, kNone);
    s.rightBest.assign(w, kNone);
    s.rightLevel.assign(w, 0);
    uint16_t* best = s.best.data();
    uint16_t* bestLevel = s.bestLevel.data();
    uint16_t* second = s.second.data();
    uint16_t* rightBest = s.rightBest.data();
    uint16_t* rightLevel = s.rightLevel.data();

    for (int d = 0; d < levels; ++d) {
        const uint16_t* c = row + static_cast<size_t>(d) * width;
        const uint16_t level = static_cast<uint16_t>(d);
        for (int x = 0; x < width; ++x) {
            const bool better = c[x] < best[x];
            best[x] = better ? c[x] : best[x];
            bestLevel[x] = better ? level : bestLevel[x];
        }
        // The right view's pixel xr meets left pixel xr + d at this level.
        const uint16_t* diagonal = c + d;
        for (int xr = 0; xr < width - d; ++xr) {
            const bool better = diagonal[xr] < rightBest[xr];
            rightBest[xr] = better ? diagonal[xr] : rightBest[xr];
            rightLevel[xr] = better ? level : rightLevel[xr];
        }
    }
    for (int d = 0; d < levels; ++d) {
        const uint16_t* c = row + static_cast<size_t>(d) * width;
        const uint16_t level = static_cast<uint16_t>(d);
        for (int x = 0; x < width; ++x) {
            // More than one level away from the best: |d - best| > 1.
            const uint16_t apart = static_cast<uint16_t>(level - bestLevel[x] + 1);
            const bool take = (apart > 2) & (c[x] < second[x]);
            second[x] = take ? c[x] : second[x];
        }
    }
    for (int x = 0; x < width; ++x) {
        const int d1 = bestLevel[x];
        const uint32_t c1 = best[x];
        const bool unique = second[x] == kNone ||
                            c1 * static_cast<uint32_t>(100 + uniquenessPercent) <
                                static_cast<uint32_t>(second[x]) * 100u;
        const int xr = x - d1;
        const bool consistent = xr >= 0 && std::abs(rightLevel[xr] - d1) <= lrTolerance;
        int q4 = d1 * 16;
        if (d1 > 0 && d1 < levels - 1) {
            const int c0 = row[static_cast<size_t>(d1 - 1) * width + x];
            const int c2 = row[static_cast<size_t>(d1 + 1) * width + x];
            const int curvature = c0 + c2 - 2 * static_cast<int>(c1);
            if (curvature > 0) {
                // Minimum of the parabola through the three costs, within half a level.
                const int num = 16 * (c0 - c2);
                const int den = 2 * curvature;
                int step = (num >= 0 ? num + den / 2 : num - den / 2) / den;
                step = clampi(step, -8, 8);
                q4 += step;
            }
        }
        disparityQ4[x] = static_cast<uint16_t>(std::max(q4, 0));
        valid[x] = unique && consistent ? 1 : 0;
    }
}

void fillHolesRow(uint16_t* disparityQ4, const uint8_t* valid, int width) {
    std::vector<int32_t> fromLeft(static_cast<size_t>(width), -1);
    int32_t last = -1;
    for (int x = 0; x < width; ++x) {
        if (valid[x] != 0) last = disparityQ4[x];
        fromLeft[x] = last;
    }
    last = -1;
    for (int x = width - 1; x >= 0; --x) {
        if (valid[x] != 0) {
            last = disparityQ4[x];
            continue;
        }
        const int32_t l = fromLeft[x];
        int32_t v = 0;
        if (l >= 0 && last >= 0) {
            v = std::min(l, last);
        } else if (l >= 0) {
            v = l;
        } else if (last >= 0) {
            v = last;
        }
        disparityQ4[x] = static_cast<uint16_t>(v);
    }
}

void shapedBlurRef(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                   int height, int channels, const Kyv_apertureMask_t& mask) {
    const float inverse = 1.0f / static_cast<float>(mask.area);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                int32_t sum = 0;
                for (const Kyv_run_t& run : mask.runs) {
                    const int yy = clampi(y + run.dy, 0, height - 1);
                    for (int dx = run.x0; dx <= run.x1; ++dx) {
                        const int xx = clampi(x + dx, 0, width - 1);
                        sum += src[static_cast<size_t>(yy) * srcStride + xx * channels + c];
                    }
                }
                dst[static_cast<size_t>(y) * dstStride + x * channels + c] = meanOf(sum, inverse);
            }
        }
    }
}

KYV_STEREO_WIDE void shapedBlur(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                int height, int channels, const Kyv_apertureMask_t& mask) {
    // Row prefix sums over edge-repeated rows; each run is then two lookups.
    const int r = mask.radius;
    const int pw = width + 2 * r + 1;
    const float inverse = 1.0f / static_cast<float>(mask.area);
    std::vector<int32_t> prefix(static_cast<size_t>(pw) * height);
    std::vector<int32_t> acc(static_cast<size_t>(width));
    for (int c = 0; c < channels; ++c) {
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = src + static_cast<size_t>(y) * srcStride + c;
            int32_t* p = prefix.data() + static_cast<size_t>(y) * pw;
            int32_t sum = 0;
            p[0] = 0;
            for (int i = 0; i < pw - 1; ++i) {
                sum += s[clampi(i - r, 0, width - 1) * channels];
                p[i + 1] = sum;
            }
        }
        for (int y = 0; y < height; ++y) {
            std::fill(acc.begin(), acc.end(), 0);
            int32_t* a = acc.data();
            for (const Kyv_run_t& run : mask.runs) {
                const int32_t* p = prefix.data() + static_cast<size_t>(clampi(y + run.dy, 0, height - 1)) * pw;
                const int32_t* hi = p + run.x1 + r + 1;
                const int32_t* lo = p + run.x0 + r;
                for (int x = 0; x < width; ++x) a[x] += hi[x] - lo[x];
            }
            uint8_t* d = dst + static_cast<size_t>(y) * dstStride + c;
            if (channels == 1) {
                for (int x = 0; x < width; ++x) d[x] = meanOf(a[x], inverse);
            } else {
                for (int x = 0; x < width; ++x) d[static_cast<size_t>(x) * channels] = meanOf(a[x], inverse);
            }
        }
    }
}

}  // namespace kyv::stereo_kernels
