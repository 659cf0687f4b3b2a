// KyvStereoUpsample: the render's blend weight scaled from its grid to the picture along the picture's own edges.
#include "KyvStereoUpsample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KyvStereoBuffer.h"

namespace kyv::stereo_kernels {

namespace {

constexpr int kUpsampleReach = 2;  // cells
constexpr int kUpsampleOffsets = (2 * kUpsampleReach + 1) * (2 * kUpsampleReach + 1);

// The cells within kUpsampleReach of a cell, nearest first (ties in row
// order), each with its weight by distance: exp(-d^2 / 2) (d in cells).
struct UpsampleOffset {
    int dx;
    int dy;
    float weight;
};
const std::array<UpsampleOffset, kUpsampleOffsets>& upsampleOffsets() {
    static const std::array<UpsampleOffset, kUpsampleOffsets> table = [] {
        std::array<UpsampleOffset, kUpsampleOffsets> t{};
        size_t k = 0;
        for (int dy = -kUpsampleReach; dy <= kUpsampleReach; ++dy) {
            for (int dx = -kUpsampleReach; dx <= kUpsampleReach; ++dx) {
                t[k++] = {dx, dy, static_cast<float>(std::exp(-(dx * dx + dy * dy) / 2.0))};
            }
        }
        std::stable_sort(t.begin(), t.end(), [](const UpsampleOffset& a, const UpsampleOffset& b) {
            return a.dx * a.dx + a.dy * a.dy < b.dx * b.dx + b.dy * b.dy;
        });
        return t;
    }();
    return table;
}

// Fine index to cell: min(coarse - 1, i coarse / fine).
std::vector<int> upsampleCells(int coarse, int fine) {
    std::vector<int> cell(static_cast<size_t>(fine));
    for (int i = 0; i < fine; ++i) {
        cell[static_cast<size_t>(i)] = std::min(coarse - 1, static_cast<int>(static_cast<int64_t>(i) * coarse / fine));
    }
    return cell;
}

// Whether the 3x3 cells around (cx, cy) (clipped to the plane) hold a step.
bool upsampleStepAt(const uint8_t* alpha, int alphaStride, int width, int height, int cx, int cy, int stepFloor) {
    int lo = 255, hi = 0;
    for (int qy = std::max(0, cy - 1); qy <= std::min(height - 1, cy + 1); ++qy) {
        for (int qx = std::max(0, cx - 1); qx <= std::min(width - 1, cx + 1); ++qx) {
            const int a = alpha[static_cast<size_t>(qy) * alphaStride + qx];
            lo = std::min(lo, a);
            hi = std::max(hi, a);
        }
    }
    return hi - lo >= stepFloor;
}

// The cells a fine pixel of a cell with a step around it is compared with,
// in kUpsampleLanes lanes (unused ones weigh 0).
constexpr int kUpsampleLanes = 8;  // the sums below are written for 8
static_assert(2 * kCandidatesPerSide <= kUpsampleLanes, "candidates fit the lanes");

}  // namespace

struct alignas(16) UpsampleCandidates {
    float y[kUpsampleLanes];
    float u[kUpsampleLanes];
    float v[kUpsampleLanes];
    float alpha[kUpsampleLanes];
    float weight[kUpsampleLanes];
};

namespace {

// The candidates of cell (cx, cy): of the cells within kUpsampleReach
// without a step around them (isStep tells), nearest first, the first
// kCandidatesPerSide of each side (weight below 128, sharp; 128 or more,
// blurred).
template <typename IsStep>
void upsampleCandidatesOf(const uint8_t* alpha, int alphaStride, const uint8_t* coarseY, int coarseYStride,
                          const uint8_t* coarseUV, int coarseUVStride, int width, int height, int cx, int cy,
                          IsStep isStep, UpsampleCandidates& c) {
    for (int k = 0; k < kUpsampleLanes; ++k) {
        c.y[k] = c.u[k] = c.v[k] = c.alpha[k] = c.weight[k] = 0.0f;
    }
    int count = 0;
    int taken[2] = {0, 0};
    for (const UpsampleOffset& o : upsampleOffsets()) {
        const int qx = cx + o.dx, qy = cy + o.dy;
        if (qx < 0 || qy < 0 || qx >= width || qy >= height || isStep(qx, qy)) continue;
        const uint8_t a = alpha[static_cast<size_t>(qy) * alphaStride + qx];
        const int side = a >= 128 ? 1 : 0;
        if (taken[side] == kCandidatesPerSide) continue;
        ++taken[side];
        const uint8_t* uv = coarseUV + static_cast<size_t>(qy / 2) * coarseUVStride + 2 * (qx / 2);
        c.y[count] = coarseY[static_cast<size_t>(qy) * coarseYStride + qx];
        c.u[count] = uv[0];
        c.v[count] = uv[1];
        c.alpha[count] = a;
        c.weight[count] = o.weight;
        ++count;
        if (count == 2 * kCandidatesPerSide) break;
    }
}

// The weight of a fine pixel of colour (py, pu, pv) from its candidates and
// its own value (own, weighing ownWeight); its own value when they all
// weigh 0. Every lane computed, then summed in a fixed order (lanes k and
// k + 4 first): the fast form below does the same operations four lanes at
// a time and gives the same bits.
inline uint8_t upsampleResult(float sum, float sumAlpha, uint8_t own) {
    return sum <= 0.0f ? own : static_cast<uint8_t>(sumAlpha / sum + 0.5f);
}

uint8_t upsamplePixelRef(const UpsampleCandidates& c, float py, float pu, float pv, uint8_t own, float ownWeight) {
    float w[kUpsampleLanes], wa[kUpsampleLanes];
    for (int k = 0; k < kUpsampleLanes; ++k) {
        const float g = std::fabs(py - c.y[k]) + std::fabs(pu - c.u[k]) + std::fabs(pv - c.v[k]);
        const float r = kColourReach - g;
        const float t = r > 0.0f ? r : 0.0f;
        w[k] = c.weight[k] * t * t;
        wa[k] = w[k] * c.alpha[k];
    }
    const float sum = ((w[0] + w[4]) + (w[2] + w[6])) + ((w[1] + w[5]) + (w[3] + w[7])) + ownWeight;
    const float sumAlpha = ((wa[0] + wa[4]) + (wa[2] + wa[6])) + ((wa[1] + wa[5]) + (wa[3] + wa[7])) + ownWeight * own;
    return upsampleResult(sum, sumAlpha, own);
}

// Four float lanes (GCC and Clang vector extensions: SSE2 on x86-64, NEON on
// ARM).
typedef float UpsampleF4 __attribute__((vector_size(16)));
typedef int32_t UpsampleI4 __attribute__((vector_size(16)));

inline UpsampleF4 upsampleLoad(const float* p) {
    UpsampleF4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline UpsampleF4 upsampleAbs(UpsampleF4 v) {
    const UpsampleI4 magnitude = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    return reinterpret_cast<UpsampleF4>(reinterpret_cast<UpsampleI4>(v) & magnitude);
}

inline uint8_t upsamplePixel(const UpsampleCandidates& c, float py, float pu, float pv, uint8_t own,
                             float ownWeight) {
    const UpsampleF4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const UpsampleF4 y = zero + py, u = zero + pu, v = zero + pv, reach = zero + kColourReach;
    UpsampleF4 w[2], wa[2];
    for (int h = 0; h < 2; ++h) {
        const UpsampleF4 g = upsampleAbs(y - upsampleLoad(c.y + 4 * h)) + upsampleAbs(u - upsampleLoad(c.u + 4 * h)) +
                             upsampleAbs(v - upsampleLoad(c.v + 4 * h));
        const UpsampleF4 r = reach - g;
        const UpsampleF4 t = reinterpret_cast<UpsampleF4>(reinterpret_cast<UpsampleI4>(r) & (r > zero));
        w[h] = upsampleLoad(c.weight + 4 * h) * t * t;
        wa[h] = w[h] * upsampleLoad(c.alpha + 4 * h);
    }
    const UpsampleF4 s = w[0] + w[1], sa = wa[0] + wa[1];
    const float sum = (s[0] + s[2]) + (s[1] + s[3]) + ownWeight;
    const float sumAlpha = (sa[0] + sa[2]) + (sa[1] + sa[3]) + ownWeight * own;
    return upsampleResult(sum, sumAlpha, own);
}

}  // namespace

void guidedBlendUpsampleRef(const uint8_t* coarseAlpha, int coarseAlphaStride, const uint8_t* coarseY,
                            int coarseYStride, const uint8_t* coarseUV, int coarseUVStride, int coarseWidth,
                            int coarseHeight, const uint8_t* fineY, int fineYStride, const uint8_t* fineUV,
                            int fineUVStride, uint8_t* fineAlpha, int fineAlphaStride, int fineWidth, int fineHeight,
                            const Kyv_upsampleParams_t& params) {
    const std::vector<int> cellX = upsampleCells(coarseWidth, fineWidth);
    const std::vector<int> cellY = upsampleCells(coarseHeight, fineHeight);
    auto isStep = [&](int qx, int qy) {
        return upsampleStepAt(coarseAlpha, coarseAlphaStride, coarseWidth, coarseHeight, qx, qy, params.stepFloor);
    };
    UpsampleCandidates candidates;
    for (int y = 0; y < fineHeight; ++y) {
        const int cy = cellY[static_cast<size_t>(y)];
        for (int x = 0; x < fineWidth; ++x) {
            const int cx = cellX[static_cast<size_t>(x)];
            if (!isStep(cx, cy)) continue;
            upsampleCandidatesOf(coarseAlpha, coarseAlphaStride, coarseY, coarseYStride, coarseUV, coarseUVStride,
                                 coarseWidth, coarseHeight, cx, cy, isStep, candidates);
            uint8_t& out = fineAlpha[static_cast<size_t>(y) * fineAlphaStride + x];
            const uint8_t* uv = fineUV + static_cast<size_t>(y / 2) * fineUVStride + 2 * (x / 2);
            out = upsamplePixelRef(candidates, fineY[static_cast<size_t>(y) * fineYStride + x], uv[0], uv[1], out,
                                   params.ownWeight);
        }
    }
}

// Marks the cells with a step around them once (the largest and smallest of
// each three cells across, then of three rows), gathers each marked cell's
// candidates once, and visits the fine pixels of those cells only: at a
// 12 MP render they are a few percent of the picture.
GuidedBlendWeight::GuidedBlendWeight(const uint8_t* coarseAlpha, int coarseAlphaStride, const uint8_t* coarseY,
                                     int coarseYStride, const uint8_t* coarseUV, int coarseUVStride, int coarseWidth,
                                     int coarseHeight, int fineWidth, int fineHeight,
                                     const Kyv_upsampleParams_t& params)
    : mAlpha(coarseAlpha),
      mAlphaStride(coarseAlphaStride),
      mY(coarseY),
      mYStride(coarseYStride),
      mUV(coarseUV),
      mUVStride(coarseUVStride),
      mWidth(coarseWidth),
      mHeight(coarseHeight),
      mOwnWeight(params.ownWeight) {
    // First fine index of each cell (cells are runs of fine indices).
    auto starts = [](int coarse, int fine) {
        const std::vector<int> cell = upsampleCells(coarse, fine);
        std::vector<int> s(static_cast<size_t>(coarse) + 1, fine);
        for (int i = fine - 1; i >= 0; --i) s[static_cast<size_t>(cell[static_cast<size_t>(i)])] = i;
        return s;
    };
    mColStart = starts(coarseWidth, fineWidth);
    mCellOfRow = upsampleCells(coarseHeight, fineHeight);
    const size_t w = static_cast<size_t>(coarseWidth);
    const size_t h = static_cast<size_t>(coarseHeight);
    // Largest and smallest of three across, per coarse row.
    WorkBuffer<uint8_t> rowHi(w * h), rowLo(w * h);
    for (size_t cy = 0; cy < h; ++cy) {
        const uint8_t* a = coarseAlpha + cy * static_cast<size_t>(coarseAlphaStride);
        uint8_t* hi = rowHi.data() + cy * w;
        uint8_t* lo = rowLo.data() + cy * w;
        // The ends clipped, the inside in whole registers.
        auto three = [&](size_t x, size_t left, size_t right) {
            const uint8_t l = a[left], m = a[x], r = a[right];
            const uint8_t lm = l > m ? l : m, sm = l < m ? l : m;
            hi[x] = lm > r ? lm : r;
            lo[x] = sm < r ? sm : r;
        };
        three(0, 0, std::min<size_t>(w - 1, 1));
        for (size_t x = 1; x + 1 < w; ++x) three(x, x - 1, x + 1);
        if (w > 1) three(w - 1, w - 2, w - 1);
    }
    mSteps.resize(w * h);
    mAnyStep.resize(h);
    const int stepFloor = params.stepFloor;
    for (size_t cy = 0; cy < h; ++cy) {
        const size_t up = (cy == 0 ? 0 : cy - 1) * w, mid = cy * w, down = std::min(h - 1, cy + 1) * w;
        uint8_t* out = mSteps.data() + mid;
        uint8_t any = 0;
        const uint8_t* hiUp = rowHi.data() + up;
        const uint8_t* hiMid = rowHi.data() + mid;
        const uint8_t* hiDown = rowHi.data() + down;
        const uint8_t* loUp = rowLo.data() + up;
        const uint8_t* loMid = rowLo.data() + mid;
        const uint8_t* loDown = rowLo.data() + down;
        for (size_t x = 0; x < w; ++x) {
            const uint8_t hiUM = hiUp[x] > hiMid[x] ? hiUp[x] : hiMid[x];
            const uint8_t loUM = loUp[x] < loMid[x] ? loUp[x] : loMid[x];
            const int hi = hiUM > hiDown[x] ? hiUM : hiDown[x];
            const int lo = loUM < loDown[x] ? loUM : loDown[x];
            out[x] = static_cast<uint8_t>(hi - lo >= stepFloor);
            any |= out[x];
        }
        mAnyStep[cy] = any;
    }
    mCandidates.resize(w);
}

GuidedBlendWeight::~GuidedBlendWeight() = default;

void GuidedBlendWeight::applyRow(int y, const uint8_t* fineYRow, const uint8_t* fineUVRow, uint8_t* alphaRow) {
    const int cy = mCellOfRow[static_cast<size_t>(y)];
    if (mAnyStep[static_cast<size_t>(cy)] == 0) return;
    if (cy != mMarkedRow) {
        // The row of cells' marked cells and their candidates, once.
        mMarkedRow = cy;
        mMarked.clear();
        const size_t w = static_cast<size_t>(mWidth);
        auto isStep = [&](int qx, int qy) { return mSteps[static_cast<size_t>(qy) * w + static_cast<size_t>(qx)] != 0; };
        const uint8_t* step = mSteps.data() + static_cast<size_t>(cy) * w;
        for (int cx = 0; cx < mWidth; ++cx) {
            // Eight unmarked cells at a time (most of a row).
            uint64_t eight = 1;
            if (cx + 8 <= mWidth) std::memcpy(&eight, step + cx, sizeof eight);
            if (eight == 0) {
                cx += 7;
                continue;
            }
            if (step[cx] == 0) continue;
            mMarked.push_back(cx);
            upsampleCandidatesOf(mAlpha, mAlphaStride, mY, mYStride, mUV, mUVStride, mWidth, mHeight, cx, cy, isStep,
                                 mCandidates[static_cast<size_t>(cx)]);
        }
    }
    for (const int cx : mMarked) {
        const UpsampleCandidates& c = mCandidates[static_cast<size_t>(cx)];
        for (int x = mColStart[static_cast<size_t>(cx)]; x < mColStart[static_cast<size_t>(cx) + 1]; ++x) {
            alphaRow[x] = upsamplePixel(c, fineYRow[x], fineUVRow[2 * (x / 2)], fineUVRow[2 * (x / 2) + 1],
                                        alphaRow[x], mOwnWeight);
        }
    }
}

void guidedBlendUpsample(const uint8_t* coarseAlpha, int coarseAlphaStride, const uint8_t* coarseY,
                         int coarseYStride, const uint8_t* coarseUV, int coarseUVStride, int coarseWidth,
                         int coarseHeight, const uint8_t* fineY, int fineYStride, const uint8_t* fineUV,
                         int fineUVStride, uint8_t* fineAlpha, int fineAlphaStride, int fineWidth, int fineHeight,
                         const Kyv_upsampleParams_t& params) {
    GuidedBlendWeight guide(coarseAlpha, coarseAlphaStride, coarseY, coarseYStride, coarseUV, coarseUVStride,
                            coarseWidth, coarseHeight, fineWidth, fineHeight, params);
    for (int y = 0; y < fineHeight; ++y) {
        guide.applyRow(y, fineY + static_cast<size_t>(y) * fineYStride,
                       fineUV + static_cast<size_t>(y / 2) * fineUVStride,
                       fineAlpha + static_cast<size_t>(y) * fineAlphaStride);
    }
}

}  // namespace kyv::stereo_kernels
