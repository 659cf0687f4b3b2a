// KyvStereoKernels: census, windowed Hamming cost, winner-take-all, hole filling, guided refinement, the marks, receding and colour-guided settling of step edges, and shaped blurs.
#include "KyvStereoKernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "KyvStereoBuffer.h"

namespace kyv::stereo_kernels {

namespace {

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The smallest disparity of the (2 reach + 1) square around (x, y), clipped
// to the plane.
int lowestAround(const uint16_t* disparityQ4, int width, int height, int x, int y, int reach) {
    int lowest = std::numeric_limits<int>::max();
    for (int yy = std::max(0, y - reach); yy <= std::min(height - 1, y + reach); ++yy) {
        for (int xx = std::max(0, x - reach); xx <= std::min(width - 1, x + reach); ++xx) {
            lowest = std::min(lowest, static_cast<int>(disparityQ4[static_cast<size_t>(yy) * width + xx]));
        }
    }
    return lowest;
}

// The smallest disparity of the (2 reach + 1) square around (x, y), of its
// row within rowReach of it and of its column within columnReach, clipped
// to the plane.
int lowestAroundCross(const uint16_t* disparityQ4, int width, int height, int x, int y, int reach, int rowReach,
                      int columnReach) {
    int lowest = lowestAround(disparityQ4, width, height, x, y, reach);
    for (int xx = std::max(0, x - rowReach); xx <= std::min(width - 1, x + rowReach); ++xx) {
        lowest = std::min<int>(lowest, disparityQ4[static_cast<size_t>(y) * width + xx]);
    }
    for (int yy = std::max(0, y - columnReach); yy <= std::min(height - 1, y + columnReach); ++yy) {
        lowest = std::min<int>(lowest, disparityQ4[static_cast<size_t>(yy) * width + x]);
    }
    return lowest;
}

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
    WorkBuffer<uint8_t> pad(static_cast<size_t>(pw) * (height + 2 * r));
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

KYV_STEREO_WIDE uint32_t windowCostAt(const uint32_t* censusLeft, const uint32_t* censusRight, int width,
                                      int height, int radius, int x, int y, int d) {
    uint32_t sum = 0;
    if (x - radius - d >= 0 && x + radius < width && y - radius >= 0 && y + radius < height) {
        // Inside the plane: no edge to repeat.
        const int side = 2 * radius + 1;
        for (int dy = -radius; dy <= radius; ++dy) {
            const size_t at = static_cast<size_t>(y + dy) * width + x - radius;
            const uint32_t* l = censusLeft + at;
            const uint32_t* r = censusRight + at - d;
            for (int k = 0; k < side; ++k) sum += static_cast<uint32_t>(__builtin_popcount(l[k] ^ r[k]));
        }
        return sum;
    }
    for (int dy = -radius; dy <= radius; ++dy) {
        const size_t at = static_cast<size_t>(clampi(y + dy, 0, height - 1)) * width;
        for (int dx = -radius; dx <= radius; ++dx) {
            const int xx = clampi(x + dx, 0, width - 1);
            sum += xx - d < 0 ? kCensusBits : hamming(censusLeft[at + xx], censusRight[at + xx - d]);
        }
    }
    return sum;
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
      mRow(static_cast<size_t>(levels) * width),
      mRuns(static_cast<size_t>(width + 2 * radius)),
      mDoubled(static_cast<size_t>(width + 2 * radius)),
      mBytes(static_cast<size_t>(width) * 6) {}

namespace {

// Set bits of each nibble of a byte, in that nibble.
inline uint8_t nibbleBitsOf(uint8_t v) {
    v = static_cast<uint8_t>(v - ((v >> 1) & 0x55));
    return static_cast<uint8_t>((v & 0x33) + ((v >> 2) & 0x33));
}

// The matching costs of count left pixels against count right pixels, the
// census words given as three byte planes each (byte lanes: a vector takes
// four times the pixels of 32-bit words), replace the costs kept in slot
// in the vertical sums (none there when first) and are kept in their place.
KYV_STEREO_WIDE void slideCosts(const uint8_t* __restrict l0, const uint8_t* __restrict l1,
                                const uint8_t* __restrict l2, const uint8_t* __restrict r0,
                                const uint8_t* __restrict r1, const uint8_t* __restrict r2, int count, bool first,
                                uint8_t* __restrict slot, uint16_t* __restrict column) {
    // The three bytes' counts per nibble (at most 4 each) add up within a
    // nibble (at most 12): the nibbles are summed once for all three.
    auto costAt = [&](int i) {
        const uint8_t nibbles = static_cast<uint8_t>(nibbleBitsOf(static_cast<uint8_t>(l0[i] ^ r0[i])) +
                                                     nibbleBitsOf(static_cast<uint8_t>(l1[i] ^ r1[i])) +
                                                     nibbleBitsOf(static_cast<uint8_t>(l2[i] ^ r2[i])));
        return static_cast<uint8_t>((nibbles & 0x0F) + (nibbles >> 4));
    };
    if (first) {
        for (int i = 0; i < count; ++i) {
            const uint8_t cost = costAt(i);
            column[i] = static_cast<uint16_t>(column[i] + cost);
            slot[i] = cost;
        }
    } else {
        for (int i = 0; i < count; ++i) {
            const uint8_t cost = costAt(i);
            column[i] = static_cast<uint16_t>(column[i] + cost - slot[i]);
            slot[i] = cost;
        }
    }
}

// One cost row of row y enters the window: its costs replace those of the
// row that leaves (kept in slot; none when first) in the vertical sums.
// bytes holds 6 x width bytes of scratch.
void slideRow(const uint32_t* left, const uint32_t* right, int width, int levels, bool first, uint8_t* slot,
              uint16_t* column, int columnStride, uint8_t* bytes) {
    const size_t w = static_cast<size_t>(width);
    uint8_t* plane[6] = {bytes, bytes + w, bytes + 2 * w, bytes + 3 * w, bytes + 4 * w, bytes + 5 * w};
    for (int x = 0; x < width; ++x) {
        for (int b = 0; b < 3; ++b) {
            plane[b][x] = static_cast<uint8_t>(left[x] >> (8 * b));
            plane[3 + b][x] = static_cast<uint8_t>(right[x] >> (8 * b));
        }
    }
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
        slideCosts(plane[0] + edge, plane[1] + edge, plane[2] + edge, plane[3], plane[4], plane[5], width - edge,
                   first, costs + edge, col + edge);
    }
}

// The windowed row from the vertical sums: each run of 2 radius + 1 columns,
// summed from runs of 1, 2, 4, 8 columns (each twice the one before) as the
// window's binary digits ask, fewer passes than one per column.
KYV_STEREO_WIDE void sumColumns(uint16_t* column, int columnStride, int width, int levels,
                                int radius, uint16_t* out, uint16_t* runs, uint16_t* doubled) {
    const int window = 2 * radius + 1;
    for (int d = 0; d < levels; ++d) {
        uint16_t* col = column + static_cast<size_t>(d) * columnStride;
        std::fill(col, col + radius, col[radius]);
        std::fill(col + radius + width, col + columnStride, col[radius + width - 1]);
        uint16_t* o = out + static_cast<size_t>(d) * width;
        // runs[x]: the sum of span columns from x, valid for x < available.
        // The window is odd and at least 3 wide: column 0 is its first term,
        // added with the first run instead of being copied on its own.
        const uint16_t* part = col;
        int span = 1;
        int available = columnStride;
        int offset = 1;
        bool started = false;
        for (int rest = window >> 1; rest != 0; rest >>= 1) {
            const int next = available - span;
            for (int x = 0; x < next; ++x) doubled[x] = static_cast<uint16_t>(part[x] + part[x + span]);
            std::swap(runs, doubled);
            part = runs;
            available = next;
            span *= 2;
            if ((rest & 1) == 0) continue;
            const uint16_t* from = part + offset;
            if (started) {
                for (int x = 0; x < width; ++x) o[x] = static_cast<uint16_t>(o[x] + from[x]);
            } else {
                for (int x = 0; x < width; ++x) o[x] = static_cast<uint16_t>(col[x] + from[x]);
                started = true;
            }
            offset += span;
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
            slideRow(mLeft + y, mRight + y, mWidth, mLevels, true, mRing.data() + k * rowValues, column, pw,
                     mBytes.data());
        }
    } else {
        // Slide by one row: the oldest row leaves, row next + radius enters.
        const int slotIndex = (mNext - 1) % window;
        const size_t y = static_cast<size_t>(clampi(mNext + mRadius, 0, mHeight - 1)) * mWidth;
        slideRow(mLeft + y, mRight + y, mWidth, mLevels, false, mRing.data() + slotIndex * rowValues,
                 column, pw, mBytes.data());
    }
    sumColumns(mColumn.data(), pw, mWidth, mLevels, mRadius, mRow.data(), mRuns.data(), mDoubled.data());
    ++mNext;
    return mRow.data();
}

// Four levels from d offered to left pixels x from `from` on and right
// pixels x - d - 3 together: all four levels of both lie in the row, their
// costs close together. Each running best takes the levels in their order.
template <int kBlock>
inline __attribute__((always_inline)) void offerBlock(const uint16_t* __restrict c, int width, int d, int from,
                                                     uint16_t* __restrict best, uint16_t* __restrict bestLevel,
                                                     uint16_t* __restrict rightBest,
                                                     uint16_t* __restrict rightLevel) {
    for (int x = from; x < width; ++x) {
        uint16_t b = best[x], at = bestLevel[x];
        const int xr = x - d - (kBlock - 1);
        uint16_t rb = rightBest[xr], rat = rightLevel[xr];
        for (int k = 0; k < kBlock; ++k) {
            const uint16_t* ck = c + static_cast<size_t>(k) * width;
            const uint16_t cost = ck[x];
            const bool better = cost < b;
            b = better ? cost : b;
            at = better ? static_cast<uint16_t>(d + k) : at;
            const uint16_t rightCost = ck[xr + d + k];
            const bool rightBetter = rightCost < rb;
            rb = rightBetter ? rightCost : rb;
            rat = rightBetter ? static_cast<uint16_t>(d + k) : rat;
        }
        best[x] = b;
        bestLevel[x] = at;
        rightBest[xr] = rb;
        rightLevel[xr] = rat;
    }
}

KYV_STEREO_WIDE void winnerTakeAll(const uint16_t* row, int width, int levels, int uniquenessPercent,
                   int lrTolerance, Kyv_wtaScratch_t& s, uint16_t* disparityQ4, uint8_t* valid) {
    const size_t w = static_cast<size_t>(width);
    s.best.resize(w);
    s.bestLevel.resize(w);
    s.second.assign(w, kNone);
    s.rightBest.resize(w);
    s.rightLevel.resize(w);
    uint16_t* best = s.best.data();
    uint16_t* bestLevel = s.bestLevel.data();
    uint16_t* second = s.second.data();
    uint16_t* rightBest = s.rightBest.data();
    uint16_t* rightLevel = s.rightLevel.data();

    // Level 0 is every pixel's first candidate, in both views: it starts
    // the best costs (as kNone would and then the first comparison; a cost
    // of kNone itself leaves the same values).
    if (levels > 0) {
        std::copy(row, row + w, best);
        std::copy(row, row + w, rightBest);
        std::fill(bestLevel, bestLevel + w, uint16_t{0});
        std::fill(rightLevel, rightLevel + w, uint16_t{0});
    } else {
        std::fill(best, best + w, kNone);
        std::fill(rightBest, rightBest + w, kNone);
        std::fill(bestLevel, bestLevel + w, uint16_t{0});
        std::fill(rightLevel, rightLevel + w, uint16_t{0});
    }
    // Four levels at a time: a pixel's running best (and second best) is
    // read and written once for them, offered the levels in their order as
    // one level at a time would. Left pixels x < d have no right pixel at
    // x - d: d is no candidate there. Right pixel xr meets level d in left
    // pixel xr + d.
    constexpr int kBlock = 4;
    auto offerLeft = [&](int x, int d) {
        const uint16_t cost = row[static_cast<size_t>(d) * width + x];
        const bool better = cost < best[x];
        best[x] = better ? cost : best[x];
        bestLevel[x] = better ? static_cast<uint16_t>(d) : bestLevel[x];
    };
    auto offerRight = [&](int xr, int d) {
        const uint16_t cost = row[static_cast<size_t>(d) * width + xr + d];
        const bool better = cost < rightBest[xr];
        rightBest[xr] = better ? cost : rightBest[xr];
        rightLevel[xr] = better ? static_cast<uint16_t>(d) : rightLevel[xr];
    };
    int d = 1;
    for (; d + kBlock <= levels; d += kBlock) {
        const uint16_t* c = row + static_cast<size_t>(d) * width;
        const int leftFull = std::min(d + kBlock - 1, width);
        for (int x = std::min(d, width); x < leftFull; ++x) {
            for (int k = 0; k < kBlock && d + k <= x; ++k) offerLeft(x, d + k);
        }
        offerBlock<kBlock>(c, width, d, leftFull, best, bestLevel, rightBest, rightLevel);
        const int rightFull = std::max(width - d - kBlock + 1, 0);
        for (int xr = rightFull; xr < width - d; ++xr) {
            for (int k = 0; k < kBlock && xr + d + k < width; ++k) offerRight(xr, d + k);
        }
    }
    for (; d < levels; ++d) {
        for (int x = std::min(d, width); x < width; ++x) offerLeft(x, d);
        for (int xr = 0; xr < width - d; ++xr) offerRight(xr, d);
    }
    // The second best, more than one level away from the best:
    // |d - best| > 1.
    auto offerSecond = [&](int x, int d) {
        const uint16_t cost = row[static_cast<size_t>(d) * width + x];
        const uint16_t apart = static_cast<uint16_t>(d - bestLevel[x] + 1);
        const bool take = (apart > 2) & (cost < second[x]);
        second[x] = take ? cost : second[x];
    };
    d = 0;
    for (; d + kBlock <= levels; d += kBlock) {
        const uint16_t* c = row + static_cast<size_t>(d) * width;
        const int full = std::min(d + kBlock - 1, width);
        for (int x = std::min(d, width); x < full; ++x) {
            for (int k = 0; k < kBlock && d + k <= x; ++k) offerSecond(x, d + k);
        }
        for (int x = full; x < width; ++x) {
            uint16_t sec = second[x];
            const uint16_t at = bestLevel[x];
            for (int k = 0; k < kBlock; ++k) {
                const uint16_t cost = c[static_cast<size_t>(k) * width + x];
                const uint16_t apart = static_cast<uint16_t>(d + k - at + 1);
                const bool take = (apart > 2) & (cost < sec);
                sec = take ? cost : sec;
            }
            second[x] = sec;
        }
    }
    for (; d < levels; ++d) {
        for (int x = std::min(d, width); x < width; ++x) offerSecond(x, d);
    }
    // The costs beside the best level and the check against the right view
    // are gathered first (their places differ from pixel to pixel): the
    // costs before and after into rightBest and disparityQ4, the check into
    // valid. Where the best level has no neighbour on both sides both are
    // the best cost itself: no curvature, no step.
    for (int x = 0; x < width; ++x) {
        const int d1 = bestLevel[x];
        const int xr = x - d1;
        valid[x] = xr >= 0 && std::abs(rightLevel[xr] - d1) <= lrTolerance ? 1 : 0;
        const bool between = d1 > 0 && d1 < levels - 1 && d1 < x;
        rightBest[x] = between ? row[static_cast<size_t>(d1 - 1) * width + x] : best[x];
        disparityQ4[x] = between ? row[static_cast<size_t>(d1 + 1) * width + x] : best[x];
    }
    // Then every pixel alike, a vector of them at a time.
    const auto uniqueFactor = static_cast<uint32_t>(100 + uniquenessPercent);
    for (int x = 0; x < width; ++x) {
        const uint32_t c1 = best[x];
        const uint32_t rival = second[x];
        const bool unique = (rival == kNone) | (c1 * uniqueFactor < rival * 100u);
        const int c0 = rightBest[x];
        const int c2 = disparityQ4[x];
        const int curvature = c0 + c2 - 2 * static_cast<int>(c1);
        const bool bent = curvature > 0;
        // Minimum of the parabola through the three costs, within half a level.
        const int num = 16 * (c0 - c2);
        // 1 where not bent (a plain maximum, no branch the vectoriser stops at).
        const int den = std::max(2 * curvature, 1);
        // Truncated as an integer division would (exact in float: both terms
        // are far below 2^24 and the quotient within 16).
        const int rounded = num + ((num >> 31) | 1) * (den >> 1);
        const int step = static_cast<int>(static_cast<float>(rounded) / static_cast<float>(den));
        const int q4 = bestLevel[x] * 16 + std::min(std::max(step, -8), 8) * static_cast<int>(bent);
        disparityQ4[x] = static_cast<uint16_t>(std::max(q4, 0));
        valid[x] = static_cast<uint8_t>(static_cast<uint8_t>(unique) & valid[x]);
    }
}

namespace {

constexpr uint32_t kNoPath = std::numeric_limits<uint32_t>::max() / 2;

// The guide's colour difference (|dY| + |dU| + |dV|) between pixels i and j
// (offsets into a plane of the map's size; UV at twice them).
struct PathGuide {
    const uint8_t* y;
    int yStride;
    const uint8_t* uv;
    int uvStride;
    int difference(int x0, int y0, int x1, int y1) const {
        int d = std::abs(y[static_cast<size_t>(y0) * yStride + x0] - y[static_cast<size_t>(y1) * yStride + x1]);
        if (uv != nullptr) {
            const uint8_t* a = uv + static_cast<size_t>(y0) * uvStride + 2 * x0;
            const uint8_t* b = uv + static_cast<size_t>(y1) * uvStride + 2 * x1;
            d += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]);
        }
        return d;
    }
};

// The neighbours a sweep down reads; a sweep up reads the opposite ones.
constexpr int kPathBefore[4][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// One sweep of the path search (down when sign is 1, up when -1): each
// open hole keeps the shorter of its path and those through the neighbours
// the sweep has passed (kept matches at distance 0, other open holes).
void pathSweep(const uint8_t* open, const PathGuide& guide, int width, int height, uint32_t stepCost, int sign,
               uint32_t* distance, uint16_t* value) {
    for (int k = 0; k < height; ++k) {
        const int y = sign > 0 ? k : height - 1 - k;
        const uint8_t* openRow = open + static_cast<size_t>(y) * width;
        for (int m = 0; m < width; ++m) {
            const int x = sign > 0 ? m : width - 1 - m;
            if (openRow[x] == 0) continue;
            const size_t i = static_cast<size_t>(y) * width + x;
            for (const auto& o : kPathBefore) {
                const int xx = x + sign * o[0], yy = y + sign * o[1];
                if (xx < 0 || xx >= width || yy < 0 || yy >= height) continue;
                const size_t j = static_cast<size_t>(yy) * width + xx;
                if (distance[j] >= distance[i]) continue;
                const uint32_t d = distance[j] + stepCost + static_cast<uint32_t>(guide.difference(x, y, xx, yy));
                if (d < distance[i]) {
                    distance[i] = d;
                    value[i] = value[j];
                }
            }
        }
    }
}

}  // namespace

void fillAlongPictureRef(const uint16_t* disparityQ4, const uint8_t* valid, const uint8_t* guideY,
                         int guideYStride, const uint8_t* guideUV, int guideUVStride, int width, int height,
                         const Kyv_pathFillParams_t& params, uint16_t* dst) {
    const size_t n = static_cast<size_t>(width) * height;
    // The holes not hidden are open to paths; hidden ones carry none.
    std::vector<uint8_t> open(n, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            if (valid[i] != 0) continue;
            bool hidden = false;
            for (int k = 1; x + k < width && !hidden; ++k) {
                hidden = valid[i + k] != 0 && disparityQ4[i + k] >= disparityQ4[i] + 16 * k;
            }
            open[i] = hidden ? 0 : 1;
        }
    }
    std::vector<uint32_t> distance(n);
    std::vector<uint16_t> value(disparityQ4, disparityQ4 + n);
    for (size_t i = 0; i < n; ++i) distance[i] = valid[i] != 0 ? 0u : kNoPath;
    const PathGuide guide{guideY, guideYStride, guideUV, guideUVStride};
    const auto step = static_cast<uint32_t>(params.stepCost);
    pathSweep(open.data(), guide, width, height, step, 1, distance.data(), value.data());
    pathSweep(open.data(), guide, width, height, step, -1, distance.data(), value.data());
    std::vector<uint16_t> out(disparityQ4, disparityQ4 + n);
    for (size_t i = 0; i < n; ++i) {
        if (open[i] != 0 && distance[i] <= static_cast<uint32_t>(params.maxDistance) && value[i] > disparityQ4[i]) {
            out[i] = value[i];
        }
    }
    std::copy(out.begin(), out.end(), dst);
}

namespace {

// Which holes of a row are open (not hidden by a kept match to their
// right). The largest disparity - 16 k of the kept matches k pixels to the
// right of x is the largest disparity - 16 j of those at j > x, plus 16 x:
// one running maximum from the right.
void openHoles(const uint16_t* disparityQ4, const uint8_t* valid, int width, uint8_t* open) {
    constexpr int kNothing = std::numeric_limits<int>::min() / 2;
    int beyond = kNothing;
    for (int x = width - 1; x >= 0; --x) {
        const int own = disparityQ4[x] - 16 * x;
        const bool kept = valid[x] != 0;
        open[x] = static_cast<uint8_t>(!kept & (beyond < own));
        beyond = std::max(beyond, kept ? own : kNothing);
    }
}

// A row's path distances and values before its sweep: 0 and the disparity
// for a kept match, kNoPath for a hole (an open one keeps its value).
void startRow(const uint16_t* disparityQ4, const uint8_t* valid, int width, uint32_t* distance, uint16_t* value) {
    for (int x = 0; x < width; ++x) {
        distance[x] = valid[x] != 0 ? 0u : kNoPath;
        value[x] = disparityQ4[x];
    }
}

// One row of a sweep (down when sign is 1, up when -1): each open hole, in
// the sweep's order, keeps the shortest of its path and those through the
// neighbour before it on the row (in cur) and the three on the row before
// (in prev, null on the first row). Paths longer than limit are left out:
// they decide nothing, nor does any path through them.
void sweepRow(const uint8_t* open, const PathGuide& guide, int y, int width, uint32_t stepCost, uint32_t limit,
              int sign, const uint32_t* prevDistance, const uint16_t* prevValue, uint32_t* distance,
              uint16_t* value) {
    const int yBefore = y - sign;
    for (int m = 0; m < width; ++m) {
        const int x = sign > 0 ? m : width - 1 - m;
        // Eight pixels at a time where none is open.
        const int from8 = sign > 0 ? x : x - 7;
        if (from8 >= 0 && from8 + 8 <= width && (from8 & 7) == 0) {
            uint64_t eight;
            std::memcpy(&eight, open + from8, sizeof(eight));
            if (eight == 0) {
                m += 7;
                continue;
            }
        }
        if (open[x] == 0) continue;
        uint32_t best = distance[x];
        uint16_t take = value[x];
        for (const auto& o : kPathBefore) {
            const int xx = x + sign * o[0];
            if (xx < 0 || xx >= width) continue;
            const bool sameRow = o[1] == 0;
            if (!sameRow && prevDistance == nullptr) continue;
            const uint32_t from = sameRow ? distance[xx] : prevDistance[xx];
            if (from >= best || from + stepCost > limit) continue;
            const uint32_t d =
                from + stepCost + static_cast<uint32_t>(guide.difference(x, y, xx, sameRow ? y : yBefore));
            if (d < best && d <= limit) {
                best = d;
                take = sameRow ? value[xx] : prevValue[xx];
            }
        }
        distance[x] = best;
        value[x] = take;
    }
}

}  // namespace

void fillAlongPicture(const uint16_t* disparityQ4, const uint8_t* valid, const uint8_t* guideY, int guideYStride,
                      const uint8_t* guideUV, int guideUVStride, int width, int height,
                      const Kyv_pathFillParams_t& params, uint16_t* dst) {
    // As the reference, row by row: the sweep down keeps two rows of
    // distances and values and sets aside the open holes' columns,
    // distances and values, in raster order; the sweep up takes them back a
    // row at a time and decides each row's holes once its sweep is done.
    // Paths longer than maxDistance are left out. Nothing of the plane's
    // size is held.
    const size_t w = static_cast<size_t>(width);
    if (dst != disparityQ4) std::memcpy(dst, disparityQ4, w * static_cast<size_t>(height) * sizeof(uint16_t));
    std::vector<uint8_t> open(w);
    std::vector<uint32_t> distance(2 * w);
    std::vector<uint16_t> value(2 * w);
    std::vector<uint32_t> heldColumn;
    std::vector<uint32_t> heldDistance;
    std::vector<uint16_t> heldValue;
    std::vector<size_t> rowStart(static_cast<size_t>(height) + 1, 0);
    const PathGuide guide{guideY, guideYStride, guideUV, guideUVStride};
    const auto step = static_cast<uint32_t>(params.stepCost);
    const auto limit = static_cast<uint32_t>(params.maxDistance);
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        uint32_t* curD = distance.data() + (y % 2) * w;
        uint16_t* curV = value.data() + (y % 2) * w;
        const bool first = y == 0;
        const uint32_t* prevD = first ? nullptr : distance.data() + ((y + 1) % 2) * w;
        const uint16_t* prevV = first ? nullptr : value.data() + ((y + 1) % 2) * w;
        openHoles(disparityQ4 + row, valid + row, width, open.data());
        startRow(disparityQ4 + row, valid + row, width, curD, curV);
        sweepRow(open.data(), guide, y, width, step, limit, 1, prevD, prevV, curD, curV);
        rowStart[static_cast<size_t>(y)] = heldColumn.size();
        for (int x = 0; x < width; ++x) {
            if (open[static_cast<size_t>(x)] == 0) continue;
            heldColumn.push_back(static_cast<uint32_t>(x));
            heldDistance.push_back(curD[x]);
            heldValue.push_back(curV[x]);
        }
    }
    rowStart[static_cast<size_t>(height)] = heldColumn.size();
    if (heldColumn.empty()) return;
    for (int y = height - 1; y >= 0; --y) {
        const size_t row = static_cast<size_t>(y) * w;
        uint32_t* curD = distance.data() + (y % 2) * w;
        uint16_t* curV = value.data() + (y % 2) * w;
        const bool first = y == height - 1;
        const uint32_t* prevD = first ? nullptr : distance.data() + ((y + 1) % 2) * w;
        const uint16_t* prevV = first ? nullptr : value.data() + ((y + 1) % 2) * w;
        startRow(disparityQ4 + row, valid + row, width, curD, curV);
        const size_t begin = rowStart[static_cast<size_t>(y)], end = rowStart[static_cast<size_t>(y) + 1];
        if (begin == end) continue;
        std::fill(open.begin(), open.end(), uint8_t{0});
        for (size_t k = begin; k < end; ++k) {
            const uint32_t x = heldColumn[k];
            open[x] = 1;
            curD[x] = heldDistance[k];
            curV[x] = heldValue[k];
        }
        sweepRow(open.data(), guide, y, width, step, limit, -1, prevD, prevV, curD, curV);
        for (size_t k = begin; k < end; ++k) {
            const uint32_t x = heldColumn[k];
            if (curD[x] <= limit && curV[x] > disparityQ4[row + x]) dst[row + x] = curV[x];
        }
    }
}

void fillLeftBandRef(const uint16_t* disparityQ4, const uint8_t* valid, int width, int height, int band,
                     uint16_t* dst) {
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            uint16_t v = disparityQ4[row + x];
            if (x < band && valid[row + x] == 0) {
                for (int k = x + 1; k < width; ++k) {
                    if (valid[row + k] != 0) {
                        v = disparityQ4[row + k];
                        break;
                    }
                }
            }
            dst[row + x] = v;
        }
    }
}

void fillLeftBand(const uint16_t* disparityQ4, const uint8_t* valid, int width, int height, int band,
                  uint16_t* dst) {
    const int end = std::min(std::max(band, 0), width);
    for (int y = 0; y < height; ++y) {
        const uint16_t* d = disparityQ4 + static_cast<size_t>(y) * width;
        const uint8_t* v = valid + static_cast<size_t>(y) * width;
        uint16_t* o = dst + static_cast<size_t>(y) * width;
        if (o != d) std::memcpy(o, d, static_cast<size_t>(width) * sizeof(uint16_t));
        // The nearest kept match at or right of the band's end, then carried leftwards.
        int k = end;
        while (k < width && v[k] == 0) ++k;
        bool found = k < width;
        uint16_t carried = found ? d[k] : 0;
        for (int x = end - 1; x >= 0; --x) {
            if (v[x] != 0) {
                carried = d[x];
                found = true;
            } else if (found) {
                o[x] = carried;
            }
        }
    }
}

void dropLoneSpecklesRef(uint16_t* disparityQ4, uint8_t* valid, int width, int height, int maxSize, int range,
                         int firstColumn) {
    const size_t w = static_cast<size_t>(width);
    const size_t n = w * static_cast<size_t>(height);
    const std::vector<uint8_t> kept(valid, valid + n);
    const std::vector<uint16_t> before(disparityQ4, disparityQ4 + n);
    std::vector<uint8_t> seen(n, 0);
    for (size_t start = 0; start < n; ++start) {
        if (kept[start] == 0 || seen[start] != 0) continue;
        std::vector<size_t> members{start}, todo{start};
        seen[start] = 1;
        bool alone = true;
        int lowest = before[start], border = std::numeric_limits<int>::max();
        int leftmost = width;
        while (!todo.empty()) {
            const size_t i = todo.back();
            todo.pop_back();
            lowest = std::min(lowest, static_cast<int>(before[i]));
            const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
            leftmost = std::min(leftmost, x);
            const int xs[4] = {x - 1, x + 1, x, x}, ys[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (xs[k] < 0 || xs[k] >= width || ys[k] < 0 || ys[k] >= height) continue;
                const size_t j = static_cast<size_t>(ys[k]) * w + xs[k];
                if (kept[j] == 0) {
                    border = std::min(border, static_cast<int>(before[j]));
                    continue;
                }
                if (std::abs(static_cast<int>(before[j]) - static_cast<int>(before[i])) > range) {
                    alone = false;
                    continue;
                }
                if (seen[j] != 0) continue;
                seen[j] = 1;
                members.push_back(j);
                todo.push_back(j);
            }
        }
        if (alone && members.size() < static_cast<size_t>(maxSize) && lowest - border > range &&
            leftmost >= firstColumn) {
            for (const size_t i : members) {
                valid[i] = 0;
                disparityQ4[i] = static_cast<uint16_t>(border);
            }
        }
    }
}

namespace {

// A run of a row's kept matches joined along the row, one node of the
// union of runs into groups.
struct SpeckleRun {
    uint32_t parent;
    uint32_t size;    // of the group, at its root
    int32_t y;
    int32_t x0;
    int32_t x1;       // inclusive
    int32_t lowest;   // smallest disparity (of the group, at its root once gathered)
    int32_t border;   // smallest disparity of the holes beside it (likewise)
    bool alone;       // no step beside the run itself (of the group, at its root once gathered)
};

uint32_t rootOf(std::vector<SpeckleRun>& runs, uint32_t r) {
    while (runs[r].parent != r) {
        runs[r].parent = runs[runs[r].parent].parent;
        r = runs[r].parent;
    }
    return r;
}

}  // namespace

void dropLoneSpeckles(uint16_t* disparityQ4, uint8_t* valid, int width, int height, int maxSize, int range,
                      int firstColumn) {
    // The rows' runs are joined into groups through the kept matches above
    // one another (union by size, paths halved; once for each pair of runs
    // met in turn). Each run notes a step beyond range beside it, its
    // smallest disparity and the smallest of the holes beside it; the
    // groups gather them at their roots.
    const size_t w = static_cast<size_t>(width);
    constexpr uint32_t kNoRun = std::numeric_limits<uint32_t>::max();
    constexpr int32_t kNoHole = std::numeric_limits<int32_t>::max();
    std::vector<SpeckleRun> runs;
    std::vector<uint32_t> runAbove(w, kNoRun), runHere(w, kNoRun);
    for (int y = 0; y < height; ++y) {
        const uint16_t* d = disparityQ4 + static_cast<size_t>(y) * w;
        const uint8_t* v = valid + static_cast<size_t>(y) * w;
        // A run at a time: its values are gathered in registers and
        // written once.
        for (int x = 0; x < width;) {
            if (v[x] == 0) {
                runHere[static_cast<size_t>(x)] = kNoRun;
                if (x > 0 && v[x - 1] != 0) {
                    SpeckleRun& left = runs[runHere[static_cast<size_t>(x) - 1]];
                    left.border = std::min<int32_t>(left.border, d[x]);
                }
                ++x;
                continue;
            }
            const bool besideKept = x > 0 && v[x - 1] != 0;
            const auto r = static_cast<uint32_t>(runs.size());
            if (besideKept) runs[runHere[static_cast<size_t>(x) - 1]].alone = false;  // a step along the row
            int32_t lowest = d[x];
            int end = x + 1;
            while (end < width && v[end] != 0 && std::abs(d[end] - d[end - 1]) <= range) {
                lowest = std::min<int32_t>(lowest, d[end]);
                ++end;
            }
            runs.push_back({r, static_cast<uint32_t>(end - x), y, x, end - 1, lowest,
                            x > 0 && !besideKept ? static_cast<int32_t>(d[x - 1]) : kNoHole, !besideKept});
            std::fill(runHere.begin() + x, runHere.begin() + end, r);
            x = end;
        }
        if (y > 0) {
            const uint16_t* up = d - w;
            const uint8_t* vUp = v - w;
            uint32_t lastHere = kNoRun, lastAbove = kNoRun;
            for (int x = 0; x < width; ++x) {
                const uint32_t here = runHere[static_cast<size_t>(x)], above = runAbove[static_cast<size_t>(x)];
                if (here == kNoRun || above == kNoRun) {
                    // A hole above a kept match or below one.
                    if (here != kNoRun && vUp[x] == 0) runs[here].border = std::min<int32_t>(runs[here].border, up[x]);
                    if (above != kNoRun && v[x] == 0) runs[above].border = std::min<int32_t>(runs[above].border, d[x]);
                    continue;
                }
                if (std::abs(d[x] - up[x]) > range) {
                    runs[here].alone = false;
                    runs[above].alone = false;
                    continue;
                }
                if (here == lastHere && above == lastAbove) continue;
                lastHere = here;
                lastAbove = above;
                uint32_t a = rootOf(runs, here), b = rootOf(runs, above);
                if (a == b) continue;
                if (runs[a].size < runs[b].size) std::swap(a, b);
                runs[b].parent = a;
                runs[a].size += runs[b].size;
            }
        }
        runAbove.swap(runHere);
    }
    // The last row's runs have no row below; the first row's none above.
    // Gather each group's flags and smallest values at its root.
    std::vector<int32_t> lowest(runs.size(), kNoHole), border(runs.size(), kNoHole), leftmost(runs.size(), kNoHole);
    std::vector<uint8_t> alone(runs.size(), 1);
    for (uint32_t r = 0; r < runs.size(); ++r) {
        const uint32_t root = rootOf(runs, r);
        lowest[root] = std::min(lowest[root], runs[r].lowest);
        border[root] = std::min(border[root], runs[r].border);
        leftmost[root] = std::min(leftmost[root], runs[r].x0);
        alone[root] = static_cast<uint8_t>(alone[root] & static_cast<uint8_t>(runs[r].alone));
    }
    for (uint32_t r = 0; r < runs.size(); ++r) {
        const uint32_t root = rootOf(runs, r);
        if (alone[root] == 0 || runs[root].size >= static_cast<uint32_t>(maxSize) || border[root] == kNoHole ||
            lowest[root] - border[root] <= range || leftmost[root] < firstColumn) {
            continue;
        }
        const size_t row = static_cast<size_t>(runs[r].y) * w;
        for (int x = runs[r].x0; x <= runs[r].x1; ++x) {
            valid[row + x] = 0;
            disparityQ4[row + x] = static_cast<uint16_t>(border[root]);
        }
    }
}

namespace {

constexpr int kDirections[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

// A hole's value from the two smallest of the values found around it and
// how many were found.
inline uint16_t holeValue(uint16_t first, uint16_t second, int found) {
    return found >= 3 ? second : (found >= 1 ? first : 0);
}

// One row of a scan across rows: the value carried to each pixel is that of
// its source pixel when valid, else what was carried to the source.
KYV_STEREO_WIDE void carryRow(const uint16_t* disparity, const uint8_t* valid, const uint16_t* carriedBefore,
                              uint16_t* carried, int count) {
    for (int i = 0; i < count; ++i) {
        const uint16_t own = disparity[i];
        const uint16_t before = carriedBefore[i];
        carried[i] = valid[i] != 0 ? own : before;
    }
}

}  // namespace

void fillHolesRef(const uint16_t* disparityQ4, const uint8_t* valid, int width, int height, uint16_t* dst) {
    const size_t n = static_cast<size_t>(width) * height;
    std::vector<uint16_t> out(disparityQ4, disparityQ4 + n);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            if (valid[i] != 0) continue;
            std::vector<uint16_t> found;
            for (const auto& dir : kDirections) {
                for (int xx = x + dir[0], yy = y + dir[1]; xx >= 0 && xx < width && yy >= 0 && yy < height;
                     xx += dir[0], yy += dir[1]) {
                    const size_t j = static_cast<size_t>(yy) * width + xx;
                    if (valid[j] != 0) {
                        found.push_back(disparityQ4[j]);
                        break;
                    }
                }
            }
            std::sort(found.begin(), found.end());
            const int count = static_cast<int>(found.size());
            out[i] = holeValue(count > 0 ? found[0] : kNone, count > 1 ? found[1] : kNone, count);
        }
    }
    std::copy(out.begin(), out.end(), dst);
}

namespace {

// Offers every pixel of a row the value carried to it (kNone: none): each
// keeps the two smallest it is shown (second is never below first) and how
// many it was shown.
KYV_STEREO_WIDE void offerRow(const uint16_t* carried, uint16_t* first, uint16_t* second, uint8_t* count, int width) {
    for (int x = 0; x < width; ++x) {
        const uint16_t v = carried[x];
        const uint16_t f = first[x];
        second[x] = std::min(second[x], std::max(f, v));
        first[x] = std::min(f, v);
        count[x] = static_cast<uint8_t>(count[x] + (v != kNone ? 1 : 0));
    }
}

// The carry of one diagonal or vertical direction into a row: the value at
// x comes from x + dx of the row scanned before (valid there, else what
// was carried to it); none from beyond the row's ends.
void carryAcross(const uint16_t* disparity, const uint8_t* valid, const uint16_t* previous, int dx, int width,
                 uint16_t* carried) {
    const int lo = std::max(0, -dx), hi = std::min(width, width - dx);
    for (int x = 0; x < lo; ++x) carried[x] = kNone;
    for (int x = hi; x < width; ++x) carried[x] = kNone;
    carryRow(disparity + lo + dx, valid + lo + dx, previous + lo + dx, carried + lo, hi - lo);
}

}  // namespace

void fillHoles(const uint16_t* disparityQ4, const uint8_t* valid, int width, int height, uint16_t* dst) {
    // Two sweeps. Top to bottom: the directions that look up (their values
    // come from the row above) and those along the row; bottom to top: the
    // directions that look down, then each row's holes take their value.
    // A row's pixels are offered each direction's value with whole-row
    // vector steps; between the sweeps only the holes' two smallest and
    // counts are kept. Valid pixels never change, so dst may be disparityQ4
    // itself (a row read after dst's rows below it were written reads only
    // its valid pixels).
    const size_t w = static_cast<size_t>(width);
    const size_t n = w * static_cast<size_t>(height);
    std::vector<uint16_t> work(w * 9);
    uint16_t* carried[3] = {work.data(), work.data() + w, work.data() + 2 * w};
    uint16_t* previous[3] = {work.data() + 3 * w, work.data() + 4 * w, work.data() + 5 * w};
    uint16_t* along = work.data() + 6 * w;
    uint16_t* f = work.data() + 7 * w;
    uint16_t* s = work.data() + 8 * w;
    std::vector<uint8_t> c(w);
    // The holes' state between the sweeps, in row order.
    std::vector<uint16_t> holeFirst, holeSecond;
    std::vector<uint8_t> holeCount;
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        const uint16_t* d = disparityQ4 + row;
        const uint8_t* v = valid + row;
        std::fill(f, f + w, kNone);
        std::fill(s, s + w, kNone);
        std::fill(c.begin(), c.end(), 0);
        // Along the row, from the left, then from the right.
        uint16_t from = kNone;
        for (int x = 0; x < width; ++x) {
            along[x] = from;
            from = v[x] != 0 ? d[x] : from;
        }
        offerRow(along, f, s, c.data(), width);
        from = kNone;
        for (int x = width - 1; x >= 0; --x) {
            along[x] = from;
            from = v[x] != 0 ? d[x] : from;
        }
        offerRow(along, f, s, c.data(), width);
        for (int k = 0; k < 3; ++k) {
            if (y == 0) {
                std::fill(carried[k], carried[k] + w, kNone);
            } else {
                carryAcross(d - w, v - w, previous[k], k - 1, width, carried[k]);
            }
            offerRow(carried[k], f, s, c.data(), width);
            std::swap(carried[k], previous[k]);
        }
        for (int x = 0; x < width; ++x) {
            if (v[x] != 0) continue;
            holeFirst.push_back(f[x]);
            holeSecond.push_back(s[x]);
            holeCount.push_back(c[x]);
        }
    }
    if (dst != disparityQ4) std::memcpy(dst, disparityQ4, n * sizeof(uint16_t));
    size_t hole = holeFirst.size();
    for (int y = height - 1; y >= 0; --y) {
        const size_t row = static_cast<size_t>(y) * w;
        const uint8_t* v = valid + row;
        for (int k = 0; k < 3; ++k) {
            if (y == height - 1) {
                std::fill(carried[k], carried[k] + w, kNone);
            } else {
                carryAcross(dst + row + w, valid + row + w, previous[k], k - 1, width, carried[k]);
            }
        }
        // The row's holes, from the last: back to their state of the first
        // sweep, offered the three values from below, and filled.
        size_t rowHoles = 0;
        for (int x = 0; x < width; ++x) rowHoles += v[x] == 0 ? 1 : 0;
        if (rowHoles != 0) {
            hole -= rowHoles;
            size_t h = hole;
            for (int x = 0; x < width; ++x) {
                if (v[x] != 0) continue;
                f[x] = holeFirst[h];
                s[x] = holeSecond[h];
                c[x] = holeCount[h];
                ++h;
            }
            for (int k = 0; k < 3; ++k) offerRow(carried[k], f, s, c.data(), width);
            uint16_t* out = dst + row;
            for (int x = 0; x < width; ++x) {
                if (v[x] == 0) out[x] = holeValue(f[x], s[x], c[x]);
            }
        }
        for (int k = 0; k < 3; ++k) std::swap(carried[k], previous[k]);
    }
}

namespace {

// Weights and weighted sums of the samples of one uncertain pixel, by bin.
struct RefineBins {
    uint32_t weight[kRefineBins] = {};
    uint64_t sum[kRefineBins] = {};
    uint32_t total = 0;
    int lo = kRefineBins;  // the bins in use: lo .. hi
    int hi = -1;

    // Empties the bins in use (all others are empty already).
    void clear() {
        for (int b = lo; b <= hi; ++b) {
            weight[b] = 0;
            sum[b] = 0;
        }
        total = 0;
        lo = kRefineBins;
        hi = -1;
    }
    void add(uint16_t value, uint32_t w) {
        const int bin = std::min(value >> 4, kRefineBins - 1);
        weight[bin] += w;
        sum[bin] += static_cast<uint64_t>(value) * w;
        total += w;
        lo = std::min(lo, bin);
        hi = std::max(hi, bin);
    }
    // The rounded mean of the bin where percent of the weight, counted from
    // bin 0 (the farthest), is reached.
    uint16_t pick(int percent) const {
        const uint64_t target = static_cast<uint64_t>(total) * static_cast<uint64_t>(percent);
        uint64_t seen = 0;
        for (int b = lo; b <= hi; ++b) {
            seen += weight[b];
            if (weight[b] != 0 && seen * 100u >= target) {
                return static_cast<uint16_t>((sum[b] + weight[b] / 2) / weight[b]);
            }
        }
        return 0;
    }
};

inline int guideDistance(const uint8_t* guideY, int guideYStride, const uint8_t* guideUV, int guideUVStride,
                         int x0, int y0, int x1, int y1) {
    int d = std::abs(guideY[static_cast<size_t>(y0) * guideYStride + x0] -
                     guideY[static_cast<size_t>(y1) * guideYStride + x1]);
    if (guideUV != nullptr) {
        const uint8_t* a = guideUV + static_cast<size_t>(y0) * guideUVStride + 2 * x0;
        const uint8_t* b = guideUV + static_cast<size_t>(y1) * guideUVStride + 2 * x1;
        d += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]);
    }
    return d;
}

// The weighted pick of one uncertain pixel from the trusted samples around
// it; both forms call it with their own trusted map.
uint16_t refinePixel(const uint16_t* disparityQ4, const uint8_t* valid, const uint8_t* trusted, const uint8_t* guideY,
                     int guideYStride, const uint8_t* guideUV, int guideUVStride, int width, int height, int x, int y,
                     const Kyv_refineParams_t& p, RefineBins& bins) {
    const size_t i = static_cast<size_t>(y) * width + x;
    if (valid[i] == 0) return disparityQ4[i];
    bins.clear();
    const int r = p.radius;
    for (int dy = -r; dy <= r; dy += p.sampleStep) {
        const int yy = y + dy;
        if (yy < 0 || yy >= height) continue;
        const size_t row = static_cast<size_t>(yy) * width;
        for (int dx = -r; dx <= r; dx += p.sampleStep) {
            const int xx = x + dx;
            if (xx < 0 || xx >= width || trusted[row + xx] == 0) continue;
            const int g = guideDistance(guideY, guideYStride, guideUV, guideUVStride, x, y, xx, yy);
            const uint32_t w = p.weights[g];
            if (w != 0) bins.add(disparityQ4[row + xx], w);
        }
    }
    if (bins.total == 0) return disparityQ4[i];
    return std::min(disparityQ4[i], bins.pick(50));
}

}  // namespace

void refineDisparityRef(const uint16_t* disparityQ4, const uint8_t* valid, const uint8_t* guideY,
                        int guideYStride, const uint8_t* guideUV, int guideUVStride, int width,
                        int height, const Kyv_refineParams_t& params, uint16_t* dst) {
    const size_t n = static_cast<size_t>(width) * height;
    std::vector<uint8_t> trusted(n, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int lowest = lowestAroundCross(disparityQ4, width, height, x, y, params.reach, params.rowReach,
                                                 params.columnReach);
            const size_t i = static_cast<size_t>(y) * width + x;
            trusted[i] = valid[i] != 0 && disparityQ4[i] - lowest <= params.step ? 1 : 0;
        }
    }
    RefineBins bins;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            dst[i] = trusted[i] != 0 ? disparityQ4[i]
                                     : refinePixel(disparityQ4, valid, trusted.data(), guideY, guideYStride, guideUV,
                                                   guideUVStride, width, height, x, y, params, bins);
        }
    }
}

namespace {

// Per pixel, the smallest value of the (2 radius + 1) run of its row
// around it (clipped to the plane), leaving out the pixels whose keep byte
// is 0 (kNone where none is left); keep may be null (every pixel counts).
KYV_STEREO_WIDE void rowRunMin(const uint16_t* values, const uint8_t* keep, int width, int height, int radius,
                               uint16_t* dst) {
    const size_t w = static_cast<size_t>(width);
    std::vector<uint16_t> line(w + 2 * static_cast<size_t>(radius), kNone);
    uint16_t* mid = line.data() + radius;
    for (int y = 0; y < height; ++y) {
        const uint16_t* v = values + y * w;
        uint16_t* out = dst + y * w;
        if (keep == nullptr) {
            std::memcpy(mid, v, w * sizeof(uint16_t));
        } else {
            const uint8_t* k = keep + y * w;
            for (int x = 0; x < width; ++x) mid[x] = k[x] != 0 ? v[x] : kNone;
        }
        std::memcpy(out, mid, w * sizeof(uint16_t));
        for (int k = 0; k <= 2 * radius; ++k) {
            const uint16_t* from = line.data() + k;
            for (int x = 0; x < width; ++x) out[x] = std::min(out[x], from[x]);
        }
    }
}

// The smallest of the rows' values at each column: count rows of width
// values, stride apart.
KYV_STEREO_WIDE void columnMin(const uint16_t* rows, size_t stride, int count, int width, uint16_t* dst) {
    std::memcpy(dst, rows, static_cast<size_t>(width) * sizeof(uint16_t));
    for (int k = 1; k < count; ++k) {
        const uint16_t* other = rows + k * stride;
        for (int x = 0; x < width; ++x) dst[x] = std::min(dst[x], other[x]);
    }
}

// Trusted pixels of a row: valid, and no more than step above the lowest
// disparity around them.
KYV_STEREO_WIDE void markTrusted(const uint16_t* disparityQ4, const uint8_t* valid, const uint16_t* low, int step,
                                 int width, uint8_t* trusted) {
    for (int x = 0; x < width; ++x) {
        trusted[x] = static_cast<uint8_t>(valid[x] != 0 ? disparityQ4[x] - low[x] <= step : 0);
    }
}

// Each value of low lowered to that of other at its column when smaller.
KYV_STEREO_WIDE void lowerTo(uint16_t* low, const uint16_t* other, int width) {
    for (int x = 0; x < width; ++x) low[x] = std::min(low[x], other[x]);
}

// lowestAroundCross of every pixel, a row at a time: the square over each
// row's reach run (made once into runs, width x height), then over the
// reach run of those down each column; the row's run and the column's run
// where they reach beyond it.
class CrossLows {
public:
    CrossLows(const uint16_t* disparityQ4, int width, int height, int reach, int rowReach, int columnReach,
              WorkBuffer<uint16_t>& runs)
        : mDisparity(disparityQ4),
          mWidth(width),
          mHeight(height),
          mReach(reach),
          mRowReach(rowReach),
          mColumnReach(columnReach),
          mRuns(runs),
          mLow(static_cast<size_t>(width)),
          mLine(static_cast<size_t>(width)) {
        mRuns.resize(static_cast<size_t>(width) * height);
        rowRunMin(disparityQ4, nullptr, width, height, reach, mRuns.data());
    }

    // The lows of row y (width values, until the next call).
    const uint16_t* row(int y) {
        const size_t w = static_cast<size_t>(mWidth);
        const int top = std::max(0, y - mReach);
        columnMin(mRuns.data() + static_cast<size_t>(top) * w, w, std::min(mHeight - 1, y + mReach) - top + 1, mWidth,
                  mLow.data());
        if (mRowReach > mReach) {
            rowRunMin(mDisparity + static_cast<size_t>(y) * w, nullptr, mWidth, 1, mRowReach, mLine.data());
            lowerTo(mLow.data(), mLine.data(), mWidth);
        }
        if (mColumnReach > mReach) {
            const int lineTop = std::max(0, y - mColumnReach);
            columnMin(mDisparity + static_cast<size_t>(lineTop) * w, w,
                      std::min(mHeight - 1, y + mColumnReach) - lineTop + 1, mWidth, mLine.data());
            lowerTo(mLow.data(), mLine.data(), mWidth);
        }
        return mLow.data();
    }

private:
    const uint16_t* mDisparity;
    int mWidth;
    int mHeight;
    int mReach;
    int mRowReach;
    int mColumnReach;
    WorkBuffer<uint16_t>& mRuns;
    WorkBuffer<uint16_t> mLow;
    WorkBuffer<uint16_t> mLine;
};

// Kept pixels of a row more than step above the lowest disparity around
// them.
KYV_STEREO_WIDE void markAboveStep(const uint16_t* disparityQ4, const uint8_t* valid, const uint16_t* low, int step,
                                   int width, uint8_t* above) {
    for (int x = 0; x < width; ++x) {
        above[x] = static_cast<uint8_t>((valid[x] != 0) & (disparityQ4[x] - low[x] > step));
    }
}

}  // namespace

void refineDisparity(const uint16_t* disparityQ4, const uint8_t* valid, const uint8_t* guideY,
                     int guideYStride, const uint8_t* guideUV, int guideUVStride, int width,
                     int height, const Kyv_refineParams_t& params, uint16_t* dst) {
    const size_t n = static_cast<size_t>(width) * height;
    const size_t w = static_cast<size_t>(width);
    WorkBuffer<uint16_t> rowLow, low(w);
    WorkBuffer<uint8_t> trusted(n);
    {
        CrossLows lows(disparityQ4, width, height, params.reach, params.rowReach, params.columnReach, rowLow);
        for (int y = 0; y < height; ++y) {
            const size_t row = static_cast<size_t>(y) * w;
            markTrusted(disparityQ4 + row, valid + row, lows.row(y), params.step, width, trusted.data() + row);
        }
    }
    // The smallest trusted disparity of each sample square: where it is not
    // below the pixel's own value, no bin can pick a farther one (each bin's
    // mean is of values at least the pixel's), so the pixel keeps its value
    // without being sampled.
    rowRunMin(disparityQ4, trusted.data(), width, height, params.radius, rowLow.data());
    RefineBins bins;
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        const int top = std::max(0, y - params.radius);
        columnMin(rowLow.data() + static_cast<size_t>(top) * w, w, std::min(height - 1, y + params.radius) - top + 1,
                  width, low.data());
        std::memcpy(dst + row, disparityQ4 + row, w * sizeof(uint16_t));
        for (int x = 0; x < width; ++x) {
            if (trusted[row + x] != 0 || low[x] >= disparityQ4[row + x]) continue;
            dst[row + x] = refinePixel(disparityQ4, valid, trusted.data(), guideY, guideYStride, guideUV,
                                       guideUVStride, width, height, x, y, params, bins);
        }
    }
}

void markUncertainRef(const uint16_t* disparityQ4, const uint8_t* valid, int width, int height, int reach,
                      int rowReach, int columnReach, int step, uint8_t* dst) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int lowest = lowestAroundCross(disparityQ4, width, height, x, y, reach, rowReach, columnReach);
            const size_t i = static_cast<size_t>(y) * width + x;
            dst[i] = valid[i] != 0 && disparityQ4[i] - lowest > step ? 1 : 0;
        }
    }
}

void markUncertain(const uint16_t* disparityQ4, const uint8_t* valid, int width, int height, int reach,
                   int rowReach, int columnReach, int step, uint8_t* dst) {
    const size_t w = static_cast<size_t>(width);
    WorkBuffer<uint16_t> runs;
    CrossLows lows(disparityQ4, width, height, reach, rowReach, columnReach, runs);
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        markAboveStep(disparityQ4 + row, valid + row, lows.row(y), step, width, dst + row);
    }
}

namespace {

// How far around it a pixel of the given disparity and check result looks
// for a farther step (-1: it stays).
inline int recedeReach(uint16_t disparityQ4, uint8_t valid, uint8_t uncertain, const Kyv_recedeParams_t& params) {
    if (valid == 0) return params.holeReach;
    if (uncertain == 0) return -1;
    return std::abs(static_cast<int>(disparityQ4) - params.focusQ4) <= params.nearFocus ? params.keptReach : -1;
}

}  // namespace

void recedeStepEdgesRef(const uint16_t* disparityQ4, const uint8_t* valid, const uint8_t* uncertain, int width,
                        int height, const Kyv_recedeParams_t& params, uint16_t* dst) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            const uint16_t own = disparityQ4[i];
            dst[i] = own;
            const int r = recedeReach(own, valid[i], uncertain != nullptr ? uncertain[i] : 0, params);
            if (r < 0) continue;
            const int low = lowestAround(disparityQ4, width, height, x, y, r);
            if (own - low >= params.step) dst[i] = static_cast<uint16_t>(low);
        }
    }
}

void recedeStepEdges(const uint16_t* disparityQ4, const uint8_t* valid, const uint8_t* uncertain, int width,
                     int height, const Kyv_recedeParams_t& params, uint16_t* dst) {
    // The lowest disparity of each pixel's square for both reaches: over
    // each row's run, then over the run of those down each column.
    const size_t n = static_cast<size_t>(width) * height;
    const size_t w = static_cast<size_t>(width);
    const int reaches[2] = {params.holeReach, params.keptReach};
    WorkBuffer<uint16_t> rowLow[2] = {WorkBuffer<uint16_t>(n), WorkBuffer<uint16_t>(n)};
    WorkBuffer<uint16_t> low[2] = {WorkBuffer<uint16_t>(w), WorkBuffer<uint16_t>(w)};
    for (int k = 0; k < 2; ++k) rowRunMin(disparityQ4, nullptr, width, height, reaches[k], rowLow[k].data());
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        for (int k = 0; k < 2; ++k) {
            const int top = std::max(0, y - reaches[k]);
            columnMin(rowLow[k].data() + static_cast<size_t>(top) * w, w,
                      std::min(height - 1, y + reaches[k]) - top + 1, width, low[k].data());
        }
        for (int x = 0; x < width; ++x) {
            const uint16_t own = disparityQ4[row + x];
            const uint8_t kept = valid[row + x] != 0 ? 1 : 0;
            const uint8_t doubt = uncertain != nullptr ? uncertain[row + x] : 0;
            const uint16_t around = recedeReach(own, kept, doubt, params) < 0 ? own : low[kept][x];
            dst[row + x] = own - around >= params.step ? around : own;
        }
    }
}

KYV_STEREO_WIDE void settleStepDoubts(const uint16_t* disparityQ4, const uint8_t* confidence, const uint8_t* guideY,
                                      int guideYStride, const uint8_t* guideUV, int guideUVStride, int width,
                                      int height, const Kyv_settleParams_t& params, uint16_t* dst) {
    const size_t w = static_cast<size_t>(width);
    const int r = params.reach;
    // A voter's weight by its confidence on the nearer side (a hole's
    // nearer value is no vote) and on the farther side.
    const uint32_t nearVote[3] = {0, static_cast<uint32_t>(params.confidenceWeights[1]),
                                  static_cast<uint32_t>(params.confidenceWeights[2])};
    const uint32_t farVote[3] = {static_cast<uint32_t>(params.confidenceWeights[0]),
                                 static_cast<uint32_t>(params.confidenceWeights[1]),
                                 static_cast<uint32_t>(params.confidenceWeights[2])};
    const uint16_t* colourWeights = params.colourWeights;
    // The pixels that take the farther disparity, written once every vote
    // is cast (dst may be the map itself).
    std::vector<std::pair<size_t, uint16_t>> receding;
    // Per column, the lowest disparity of the rows within reach of the row
    // at hand, made when a pixel in doubt first needs it (kNone: not yet).
    std::vector<uint16_t> columnLow(w);
    for (int y = 0; y < height; ++y) {
        const int top = std::max(0, y - r), bottom = std::min(height - 1, y + r);
        std::fill(columnLow.begin(), columnLow.end(), kNone);
        auto lowAt = [&](int xx) {
            uint16_t& m = columnLow[static_cast<size_t>(xx)];
            if (m == kNone) {
                uint16_t v = kNone - 1;
                for (int yy = top; yy <= bottom; ++yy) v = std::min(v, disparityQ4[static_cast<size_t>(yy) * w + xx]);
                m = v;
            }
            return m;
        };
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const int own = disparityQ4[i];
            if (confidence[i] == KYV_CONFIDENCE_SURE || std::abs(own - params.focusQ4) > params.nearFocus) continue;
            int low = own;
            for (int xx = std::max(0, x - r); xx <= std::min(width - 1, x + r); ++xx) low = std::min<int>(low, lowAt(xx));
            if (own - low < params.step) continue;
            const int left = std::max(0, x - r), right = std::min(width - 1, x + r);
            const uint8_t* puv = guideUV + static_cast<size_t>(y / 2) * guideUVStride + 2 * (x / 2);
            const int py = guideY[static_cast<size_t>(y) * guideYStride + x], pu = puv[0], pv = puv[1];
            // Farther voters lie at least step below own.
            const int farthest = own - params.step;
            uint32_t nearWeight = 0, farWeight = 0;
            for (int yy = top; yy <= bottom; ++yy) {
                const uint16_t* d = disparityQ4 + static_cast<size_t>(yy) * w;
                const uint8_t* c = confidence + static_cast<size_t>(yy) * w;
                const uint8_t* gy = guideY + static_cast<size_t>(yy) * guideYStride;
                const uint8_t* guv = guideUV + static_cast<size_t>(yy / 2) * guideUVStride;
                for (int xx = left; xx <= right; ++xx) {
                    const uint8_t* q = guv + 2 * (xx >> 1);
                    const uint32_t weight =
                        colourWeights[std::abs(py - gy[xx]) + std::abs(pu - q[0]) + std::abs(pv - q[1])];
                    const bool far = d[xx] <= farthest;
                    farWeight += far ? weight * farVote[c[xx]] : 0u;
                    nearWeight += far ? 0u : weight * nearVote[c[xx]];
                }
            }
            // The pixel itself was counted on the nearer side.
            nearWeight -= static_cast<uint32_t>(colourWeights[0]) * nearVote[confidence[i]];
            if (static_cast<uint64_t>(farWeight) * static_cast<uint64_t>(params.farShare) > nearWeight) {
                receding.emplace_back(i, static_cast<uint16_t>(low));
            }
        }
    }
    if (dst != disparityQ4) std::memcpy(dst, disparityQ4, w * static_cast<size_t>(height) * sizeof(uint16_t));
    for (const auto& [i, value] : receding) dst[i] = value;
}

namespace {

// Rounded mean of count layer samples summing to sum; both forms share it
// so that both round alike.
inline uint8_t layerMean(int32_t sum, int32_t count) {
    return static_cast<uint8_t>(static_cast<float>(sum) / static_cast<float>(count) + 0.5f);
}

}  // namespace

void maskedBlurRef(const uint8_t* src, int srcStride, const uint8_t* layer, int layerStride, uint8_t* dst,
                   int dstStride, int width, int height, int channels, const Kyv_apertureMask_t& mask) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                int32_t sum = 0, count = 0;
                for (const Kyv_run_t& run : mask.runs) {
                    const int yy = clampi(y + run.dy, 0, height - 1);
                    for (int dx = run.x0; dx <= run.x1; ++dx) {
                        const int xx = clampi(x + dx, 0, width - 1);
                        if (layer[static_cast<size_t>(yy) * layerStride + xx] == 0) continue;
                        sum += src[static_cast<size_t>(yy) * srcStride + xx * channels + c];
                        ++count;
                    }
                }
                const uint8_t self = src[static_cast<size_t>(y) * srcStride + x * channels + c];
                dst[static_cast<size_t>(y) * dstStride + x * channels + c] = count == 0 ? self : layerMean(sum, count);
            }
        }
    }
}

namespace {

// Running sums of a row of width values v with radius copies of each end
// value on its sides: p[0] = 0, p[i + 1] = p[i] + v[clamp(i - radius)],
// width + 2 radius + 1 sums. For the masked blur, one row's of the layer's
// flags (pc) and of its samples per channel (pc + pw (1 + c); 0 outside
// the layer).
// The channels' sums are independent chains, run side by side.
template <int Channels>
inline __attribute__((always_inline)) void layerPrefixRow(const uint8_t* l, const uint8_t* src, int width, int radius, int pw, int32_t* pc) {
    int32_t* ps[Channels + 1];
    for (int c = 0; c <= Channels; ++c) {
        ps[c] = pc + static_cast<size_t>(pw) * c;
        ps[c][0] = 0;
    }
    int32_t acc[Channels + 1] = {};
    auto add = [&](int at, int x) {
        const int32_t in = l[x] != 0 ? 1 : 0;
        acc[0] += in;
        ps[0][at] = acc[0];
        for (int c = 0; c < Channels; ++c) {
            acc[c + 1] += in != 0 ? src[static_cast<size_t>(x) * Channels + c] : 0;
            ps[c + 1][at] = acc[c + 1];
        }
    };
    for (int i = 0; i < radius; ++i) add(i + 1, 0);
    for (int x = 0; x < width; ++x) add(radius + 1 + x, x);
    for (int i = 0; i < radius; ++i) add(radius + 1 + width + i, width - 1);
}

// Each pixel's rounded layer mean of every channel (sums[c] of count
// samples), or its own sample where count is 0. The means are made in a
// row of their own first, which the vectoriser takes in whole registers.
template <int Channels>
inline __attribute__((always_inline)) void layerMeanRow(const int32_t* __restrict count, const int32_t* const* sums, const uint8_t* __restrict src,
                         int width, uint8_t* __restrict means, uint8_t* __restrict dst) {
    for (int c = 0; c < Channels; ++c) {
        const int32_t* __restrict a = sums[c];
        uint8_t* __restrict m = means + static_cast<size_t>(width) * c;
        // layerMean's value (at least 0.5 and below 256.5: the integer
        // conversion cuts as the byte's does), in a form that vectorises.
        // (Counts are never negative: max(count, 1) is count + (count == 0).)
        for (int x = 0; x < width; ++x) {
            const int32_t n = count[x];
            const float mean = static_cast<float>(a[x]) / static_cast<float>(n + (n == 0 ? 1 : 0)) + 0.5f;
            m[x] = static_cast<uint8_t>(static_cast<int32_t>(mean));
        }
    }
    // Both bytes read before the pick, so that it needs no branch.
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < Channels; ++c) {
            const size_t at = static_cast<size_t>(x) * Channels + c;
            const uint8_t own = src[at], mean = means[static_cast<size_t>(width) * c + x];
            dst[at] = count[x] == 0 ? own : mean;
        }
    }
}

}  // namespace

KYV_STEREO_WIDE void maskedBlur(const uint8_t* src, int srcStride, const uint8_t* layer, int layerStride,
                                uint8_t* dst, int dstStride, int width, int height, int channels,
                                const Kyv_apertureMask_t& mask, Kyv_blurScratch_t& scratch) {
    // Row prefix sums over edge-repeated rows of the layer's count and of its
    // samples per channel, kept for the 2 radius + 1 rows an output row
    // reads (a row in slot row % (2 radius + 1)); each run is then two
    // lookups of each.
    const int r = mask.radius;
    const int pw = width + 2 * r + 1;
    const int window = 2 * r + 1;
    const size_t slotValues = static_cast<size_t>(pw) * (1 + channels);
    if (scratch.rows.size() < slotValues * window) scratch.rows.resize(slotValues * window);
    scratch.slotRow.assign(static_cast<size_t>(window), -1);
    scratch.count.resize(static_cast<size_t>(width));
    scratch.sum.resize(static_cast<size_t>(width) * channels);
    scratch.mean.resize(static_cast<size_t>(width) * channels);
    // (By value: no address of a size escapes to the loops below.)
    int32_t* const rows = scratch.rows.data();
    int* const slotRow = scratch.slotRow.data();
    auto prefixRow = [=](int yy) __attribute__((always_inline)) -> int32_t* {
        const size_t slot = static_cast<size_t>(yy % window);
        int32_t* pc = rows + slot * slotValues;
        if (slotRow[slot] == yy) return pc;
        slotRow[slot] = yy;
        const uint8_t* l = layer + static_cast<size_t>(yy) * layerStride;
        const uint8_t* sr = src + static_cast<size_t>(yy) * srcStride;
        if (channels == 1) {
            layerPrefixRow<1>(l, sr, width, r, pw, pc);
        } else {
            layerPrefixRow<2>(l, sr, width, r, pw, pc);
        }
        return pc;
    };
    std::vector<int32_t>& count = scratch.count;
    for (int y = 0; y < height; ++y) {
        for (int dy = -r; dy <= r; ++dy) prefixRow(clampi(y + dy, 0, height - 1));
        std::fill(count.begin(), count.end(), 0);
        int32_t* n = count.data();
        for (const Kyv_run_t& run : mask.runs) {
            const int32_t* p = prefixRow(clampi(y + run.dy, 0, height - 1));
            const int32_t* hi = p + run.x1 + r + 1;
            const int32_t* lo = p + run.x0 + r;
            for (int x = 0; x < width; ++x) n[x] += hi[x] - lo[x];
        }
        const int32_t* sums[2] = {scratch.sum.data(), scratch.sum.data() + width};
        for (int c = 0; c < channels; ++c) {
            int32_t* a = scratch.sum.data() + static_cast<size_t>(width) * c;
            std::fill(a, a + width, 0);
            for (const Kyv_run_t& run : mask.runs) {
                const int32_t* p = prefixRow(clampi(y + run.dy, 0, height - 1)) + static_cast<size_t>(pw) * (1 + c);
                const int32_t* hi = p + run.x1 + r + 1;
                const int32_t* lo = p + run.x0 + r;
                for (int x = 0; x < width; ++x) a[x] += hi[x] - lo[x];
            }
        }
        const uint8_t* s = src + static_cast<size_t>(y) * srcStride;
        uint8_t* d = dst + static_cast<size_t>(y) * dstStride;
        if (channels == 1) {
            layerMeanRow<1>(n, sums, s, width, scratch.mean.data(), d);
        } else {
            layerMeanRow<2>(n, sums, s, width, scratch.mean.data(), d);
        }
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

namespace {

// A source row's running sums per channel (channel c's at p[c]), as
// layerPrefixRow makes them, the channels' chains side by side.
template <int Channels>
inline __attribute__((always_inline)) void channelPrefixRow(const uint8_t* src, int width, int radius, int32_t* const* p) {
    int32_t acc[Channels] = {};
    for (int c = 0; c < Channels; ++c) p[c][0] = 0;
    auto add = [&](int at, int x) {
        for (int c = 0; c < Channels; ++c) p[c][at] = acc[c] += src[static_cast<size_t>(x) * Channels + c];
    };
    for (int i = 0; i < radius; ++i) add(i + 1, 0);
    for (int x = 0; x < width; ++x) add(radius + 1 + x, x);
    for (int i = 0; i < radius; ++i) add(radius + 1 + width + i, width - 1);
}

template <int Channels>
inline __attribute__((always_inline)) void shapedBlurChannels(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                        const Kyv_apertureMask_t& mask) {
    // Row prefix sums over edge-repeated rows, a plane per channel; each run
    // is then two lookups.
    const int r = mask.radius;
    const int pw = width + 2 * r + 1;
    const float inverse = 1.0f / static_cast<float>(mask.area);
    const size_t plane = static_cast<size_t>(pw) * height;
    WorkBuffer<int32_t> prefix(plane * Channels);
    for (int y = 0; y < height; ++y) {
        int32_t* rows[Channels];
        for (int c = 0; c < Channels; ++c) rows[c] = prefix.data() + plane * c + static_cast<size_t>(y) * pw;
        channelPrefixRow<Channels>(src + static_cast<size_t>(y) * srcStride, width, r, rows);
    }
    std::vector<int32_t> acc(static_cast<size_t>(width));
    std::vector<uint8_t> means(static_cast<size_t>(width) * Channels);
    for (int y = 0; y < height; ++y) {
        for (int c = 0; c < Channels; ++c) {
            std::fill(acc.begin(), acc.end(), 0);
            int32_t* a = acc.data();
            for (const Kyv_run_t& run : mask.runs) {
                const int32_t* p =
                    prefix.data() + plane * c + static_cast<size_t>(clampi(y + run.dy, 0, height - 1)) * pw;
                const int32_t* hi = p + run.x1 + r + 1;
                const int32_t* lo = p + run.x0 + r;
                for (int x = 0; x < width; ++x) a[x] += hi[x] - lo[x];
            }
            uint8_t* m = means.data() + static_cast<size_t>(width) * c;
            // meanOf's value, in a form that vectorises (as in the masked blur).
            for (int x = 0; x < width; ++x) {
                m[x] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(a[x]) * inverse + 0.5f));
            }
        }
        uint8_t* d = dst + static_cast<size_t>(y) * dstStride;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < Channels; ++c) {
                d[static_cast<size_t>(x) * Channels + c] = means[static_cast<size_t>(width) * c + x];
            }
        }
    }
}

}  // namespace

KYV_STEREO_WIDE void shapedBlur(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                int height, int channels, const Kyv_apertureMask_t& mask) {
    if (channels == 1) {
        shapedBlurChannels<1>(src, srcStride, dst, dstStride, width, height, mask);
    } else {
        shapedBlurChannels<2>(src, srcStride, dst, dstStride, width, height, mask);
    }
}

void easeBlurSeamsRef(const uint16_t* radiusIn, const uint8_t* layer, int width, int height, int least,
                      uint16_t* dst) {
    const std::vector<uint16_t> copy(radiusIn, radiusIn + static_cast<size_t>(width) * height);
    const uint16_t* radius = copy.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            dst[i] = radius[i];
            if (layer[i] == 0 || radius[i] < least) continue;
            uint32_t sum = 0, count = 0;
            for (int yy = std::max(0, y - 1); yy <= std::min(height - 1, y + 1); ++yy) {
                for (int xx = std::max(0, x - 1); xx <= std::min(width - 1, x + 1); ++xx) {
                    const size_t j = static_cast<size_t>(yy) * width + xx;
                    if (layer[j] == 0 || radius[j] < least) continue;
                    sum += radius[j];
                    ++count;
                }
            }
            dst[i] = static_cast<uint16_t>(std::max<uint32_t>(radius[i], sum / count));
        }
    }
}

KYV_STEREO_WIDE void easeBlurSeams(const uint16_t* radius, const uint8_t* layer, int width, int height, int least,
                                   uint16_t* dst) {
    // Each row's sums of three along the row (of the radii that count and of
    // their number) once, in three slots that roll down the plane, as 16-bit
    // values (nine radii of up to 4096 fit); a pixel adds the slots of its
    // row and the rows beside it (a row beyond the plane's edge is a row of
    // zeros). The row's own values sit between two zeros, so that the sums
    // need no test at the ends. The division runs only at a seam. Row y is
    // written after the sums of rows y and y + 1 were taken, and only its
    // own values are read then: dst may be radius.
    const size_t w = static_cast<size_t>(width);
    std::vector<uint16_t> sums(4 * w, 0), counts(4 * w, 0), own(w + 2, 0), ownCount(w + 2, 0);
    std::vector<uint8_t> grows(w);
    const auto lowest = static_cast<uint16_t>(std::clamp(least, 0, 65535));
    auto slot = [&](std::vector<uint16_t>& v, int y) { return v.data() + static_cast<size_t>(y % 3) * w; };
    const uint16_t* zeros = sums.data() + 3 * w;
    auto rowSums = [&](int y) {
        const uint16_t* r = radius + y * w;
        const uint8_t* l = layer + y * w;
        for (size_t x = 0; x < w; ++x) {
            const auto in = static_cast<uint16_t>((l[x] != 0) & (r[x] >= lowest));
            own[x + 1] = static_cast<uint16_t>(in * r[x]);
            ownCount[x + 1] = in;
        }
        uint16_t* s = slot(sums, y);
        uint16_t* c = slot(counts, y);
        for (size_t x = 0; x < w; ++x) {
            s[x] = static_cast<uint16_t>(own[x] + own[x + 1] + own[x + 2]);
            c[x] = static_cast<uint16_t>(ownCount[x] + ownCount[x + 1] + ownCount[x + 2]);
        }
    };
    rowSums(0);
    for (int y = 0; y < height; ++y) {
        if (y + 1 < height) rowSums(y + 1);
        const uint16_t* mid = slot(sums, y);
        const uint16_t* midCount = slot(counts, y);
        const uint16_t* up = y > 0 ? slot(sums, y + 2) : zeros;
        const uint16_t* upCount = y > 0 ? slot(counts, y + 2) : zeros;
        const uint16_t* down = y + 1 < height ? slot(sums, y + 1) : zeros;
        const uint16_t* downCount = y + 1 < height ? slot(counts, y + 1) : zeros;
        const uint16_t* r = radius + y * w;
        const uint8_t* l = layer + y * w;
        uint16_t* d = dst + y * w;
        uint8_t any = 0;
        for (size_t x = 0; x < w; ++x) {
            d[x] = r[x];
            // The mean rounded down exceeds the radius only where the sum
            // reaches (radius + 1) x count: at most 9 x 4097, in 16 bits.
            const auto sum = static_cast<uint16_t>(mid[x] + up[x] + down[x]);
            const auto count = static_cast<uint16_t>(midCount[x] + upCount[x] + downCount[x]);
            const auto need = static_cast<uint16_t>((r[x] + 1) * count);
            const auto grow = static_cast<uint8_t>((l[x] != 0) & (r[x] >= lowest) & (sum >= need));
            grows[x] = grow;
            any |= grow;
        }
        if (any == 0) continue;
        for (size_t x = 0; x < w; ++x) {
            if (grows[x] == 0) continue;
            const uint32_t sum = static_cast<uint32_t>(mid[x]) + up[x] + down[x];
            const uint32_t count = static_cast<uint32_t>(midCount[x]) + upCount[x] + downCount[x];
            d[x] = static_cast<uint16_t>(sum / count);
        }
    }
}

}  // namespace kyv::stereo_kernels
