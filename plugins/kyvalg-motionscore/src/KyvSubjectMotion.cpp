// KyvSubjectMotion: block motion search, vector filtering, consensus of the dominant motion and the subject-motion score.
#include "KyvSubjectMotion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#if defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

// Scores how much of a frame moves differently from its dominant motion. processMEPerFrame smooths
// the luma, has performME search each block in the previous smoothed frame, and then stores the
// new frame, padded at its borders, as the next reference. filterMotionVectors removes stray
// vectors, finds the dominant motion by random draws and counts the blocks inside a diamond mask
// that stand out from it. init must succeed first, and all steps share buffers sized by allocate,
// so one object can handle only one frame at a time.
#define LOG_TAG "KyvSubjectMotion"
#include "KyvCvUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kClock = "performME";
// Consensus of the dominant motion: draws of 6 blocks, 16 tries, inliers
// closer than 60 in the (length, angle) plane.
constexpr int32_t kSampleSize = 6;
constexpr int32_t kSampleTries = 16;
constexpr float kInlierDistance = 60.0f;
// Vectors are whole pixels: a dominant length under half a pixel is no motion.
constexpr float kStillLength = 0.5f;
// Seed of the consensus draws, fixed so that a frame always scores alike.
constexpr uint32_t kSampleSeed = 0x5EEDu;

// For (5, -2, 3) the inner values are -2 and 3, and the larger, 3, is the median.
int16_t median3(int16_t a, int16_t b, int16_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

float lengthOf(const KyvSubjectMotion::mv_t& v) {
    return std::sqrt(static_cast<float>(v.x * v.x + v.y * v.y));
}


}  // namespace

KyvSubjectMotion::KyvSubjectMotion(int32_t width, int32_t height, int32_t stride) {
    init(width, height, stride);
}

KyvSubjectMotion::~KyvSubjectMotion() = default;

// Impossible sizes are ignored and leave the object as it was. Repeating the current size keeps
// the buffers and the reference, so the sequence of frames goes on.
void KyvSubjectMotion::init(int32_t width, int32_t height, int32_t stride) {
    if (width <= 0 || height <= 0 || stride <= 0 || stride < width) return;
    if (!mInitialised || width != mWidth || height != mHeight || stride != mStride) allocate(width, height, stride);
    KYV_LOGD("%s: w=%d h=%d, s=%d, numMbs=%d bW=%d, bH=%d, bklSize=%d, meRange=%d, scratch=%zu", __func__, mWidth,
             mHeight, mStride, mNumMbs, mColumns, mRows, kBlockSize, mParams.meRange, mScratchBytes);
}

void KyvSubjectMotion::allocate(int32_t width, int32_t height, int32_t stride) {
    mWidth = width;
    mHeight = height;
    mStride = stride;
    mRefStride = width + 2 * kBorder;
    mRefHeight = height + 2 * kBorder;
    // Pixel (0, 0) lies kBorder rows down and kBorder columns in, which lets the search use
    // negative coordinates down to -kBorder.
    mRefOrigin = static_cast<size_t>(mRefStride) * kBorder + kBorder;
    // Whole blocks only: with 16-pixel blocks, 1920x1080 gives 120 x 67 = 8040 blocks, and the
    // last 8 pixel rows are never searched.
    mColumns = width / kBlockSize;
    mRows = height / kBlockSize;
    mNumMbs = mColumns * mRows;
    // Makes the next frame serve as reference only, since the old reference is gone.
    mFrameCount = 0;
    const size_t blocks = static_cast<size_t>(mNumMbs);
    mPredictors.assign(blocks, mv_t{});
    mLengthAngle.assign(blocks, mvG{});
    mRawVectors.assign(blocks, mv_t{});
    mFilteredVectors.assign(blocks, mv_t{});
    mCosts.assign(blocks, 0);
    mZeroSads.assign(blocks, 0);
    mVariances.assign(blocks, 0.0f);
    mMedianVectors.assign(blocks, mv_t{});
    mMedianPairs.assign(blocks, mvG{});
    mKeptPairs.clear();
    // At most one pair is kept per block, so later insertions never reallocate.
    mKeptPairs.reserve(blocks);
    mSmoothed.assign(static_cast<size_t>(stride) * height, 0);
    mReference.assign(static_cast<size_t>(mRefStride) * mRefHeight, 0);
    genDiaMask(mColumns, mRows, mMaskCount);
    mScratchBytes = blocks * (3 * sizeof(mv_t) + 2 * sizeof(mvG) + 2 * sizeof(int32_t) + sizeof(float) + 1 +
                              2 * sizeof(mvG)) +
                    mSmoothed.size() + mReference.size();
    mInitialised = true;
}

// A negative value keeps the present setting; zero is a real value and is taken over.
void KyvSubjectMotion::setParams(const rtParameters_t& params) {
    if (params.meRange >= 0) mParams.meRange = params.meRange;
    if (params.meZeroBias >= 0) mParams.meZeroBias = params.meZeroBias;
    if (params.lowVarThreshold >= 0) mParams.lowVarThreshold = params.lowVarThreshold;
    if (params.meLowVarThreshold >= 0) mParams.meLowVarThreshold = params.meLowVarThreshold;
    if (params.filterMVThresholds >= 0.0f) mParams.filterMVThresholds = params.filterMVThresholds;
    if (params.filterMVScaler >= 0.0f) mParams.filterMVScaler = params.filterMVScaler;
}

const uint8_t* KyvSubjectMotion::getReferenceOrigin() const {
    return mReference.empty() ? nullptr : mReference.data() + mRefOrigin;
}

// The error returns come before any frame is counted and leave stats unwritten.
int32_t KyvSubjectMotion::processMEPerFrame(const uint8_t* current, smStats_t& stats) {
    mProfiler.startClock(kClock);
    if (!mInitialised) {
        KYV_LOGE("%s: not initialized", __func__);
        return KYV_SM_NOT_INITIALIZED;
    }
    if (current == nullptr) {
        KYV_LOGE("%s: current frame is null", __func__);
        return KYV_SM_NO_FRAME;
    }
    if (mReference.empty()) {
        KYV_LOGE("%s: reference frame not found", __func__);
        return KYV_SM_NO_REFERENCE;
    }
    KyvCvUtils::filterGaussian3x3u8(current, static_cast<uint32_t>(mStride), static_cast<uint32_t>(mHeight),
                                    mSmoothed.data(), 0);
    // The first frame after allocate has nothing to be compared with. It only fills the reference
    // and returns KYV_SM_OK with stats untouched, so a caller must not expect a score from it.
    if (mFrameCount++ == 0) {
        copyNewRefFrame(mSmoothed.data(), mWidth, mHeight, mStride);
        mProfiler.stopClock(kClock);
        return KYV_SM_OK;
    }
    const int32_t frameCost = performME(mSmoothed.data(), mReference.data() + mRefOrigin, mRawVectors.data(),
                                        mCosts.data());
    // Must follow the search, which still reads the old reference; from here on only vectors and
    // costs are needed.
    copyNewRefFrame(mSmoothed.data(), mWidth, mHeight, mStride);
    // filterMotionVectors writes only the blocks it keeps, so vectors of the previous frame would
    // otherwise remain.
    std::fill(mFilteredVectors.begin(), mFilteredVectors.end(), mv_t{});
    mvStats_t rawStats, filteredStats;
    const float score = filterMotionVectors(mRawVectors.data(), mFilteredVectors.data(), mNumMbs, rawStats,
                                            filteredStats);
    stats.width = mWidth;
    stats.height = mHeight;
    stats.numMbs = mNumMbs;
    stats.numMbProcessed = mNumMbs;
    stats.sMotionScore = score;
    // Average remaining difference per pixel: a total cost of 4116480 over 8040 blocks of 256
    // pixels gives 2.0. A frame smaller than one block has no blocks and gets 0.
    stats.sMotionError = mNumMbs > 0 ? static_cast<float>(frameCost) /
                                               static_cast<float>(mNumMbs * kBlockSize * kBlockSize)
                                     : 0.0f;
    mProfiler.stopClock(kClock);
    return KYV_SM_OK;
}

// Repeats the edge pixels outwards into the border, so that blocks may be matched partly outside
// the picture.
void KyvSubjectMotion::copyNewRefFrame(const uint8_t* frame, int32_t width, int32_t height, int32_t stride) {
    if (frame == nullptr || width != mWidth || height != mHeight || mReference.empty()) return;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = mReference.data() + mRefOrigin + static_cast<size_t>(y) * mRefStride;
        std::memcpy(row, frame + static_cast<size_t>(y) * stride, static_cast<size_t>(width));
        std::memset(row - kBorder, row[0], kBorder);
        std::memset(row + width, row[width - 1], kBorder);
    }
    // The top and bottom borders copy whole padded rows, so the left and right borders must be
    // filled first; that is also how the corners get their values.
    const uint8_t* first = mReference.data() + static_cast<size_t>(kBorder) * mRefStride;
    const uint8_t* last = mReference.data() + static_cast<size_t>(kBorder + height - 1) * mRefStride;
    for (int32_t y = 0; y < kBorder; ++y) {
        std::memcpy(mReference.data() + static_cast<size_t>(y) * mRefStride, first, static_cast<size_t>(mRefStride));
        std::memcpy(mReference.data() + static_cast<size_t>(kBorder + height + y) * mRefStride, last,
                    static_cast<size_t>(mRefStride));
    }
}

// Tests the whole displaced block, not just its corner: it may reach kBorder pixels past each edge
// but no further.
bool KyvSubjectMotion::insideReference(int32_t blockX, int32_t blockY, int32_t x, int32_t y) const {
    const int32_t px = blockX + x;
    const int32_t py = blockY + y;
    return px >= -kBorder && py >= -kBorder && px + kBlockSize <= mWidth + kBorder &&
           py + kBlockSize <= mHeight + kBorder;
}

// Visits the blocks row by row, since each prediction uses the vectors already found to the left
// and above. Returns the sum of the block costs.
int32_t KyvSubjectMotion::performME(const uint8_t* current, const uint8_t* referenceOrigin, mv_t* vectors,
                                    int32_t* costs) {
    std::fill(mPredictors.begin(), mPredictors.end(), mv_t{});
    std::fill(mLengthAngle.begin(), mLengthAngle.end(), mvG{});
    std::fill(mZeroSads.begin(), mZeroSads.end(), 0);
    std::fill(mVariances.begin(), mVariances.end(), 0.0f);
    int32_t frameCost = 0;
    for (int32_t i = 0; i < mRows; ++i) {
        for (int32_t j = 0; j < mColumns; ++j) {
            const int32_t bx = j * kBlockSize;
            const int32_t by = i * kBlockSize;
            const uint8_t* block = current + static_cast<size_t>(by) * mStride + bx;
            // 64 bits are needed for the square: a white block sums to 65280, whose square is
            // about 4.26 billion.
            int64_t sum = 0;
            int64_t squares = 0;
            for (int32_t r = 0; r < kBlockSize; ++r) {
                const uint8_t* p = block + static_cast<size_t>(r) * mStride;
                for (int32_t c = 0; c < kBlockSize; ++c) {
                    sum += p[c];
                    squares += p[c] * p[c];
                }
            }
            // Sample variance over 256 pixels in integer arithmetic. Half the pixels at 10 and
            // half at 20 give sum 3840 and squares 64000, so (64000 - 57600) / 255 = 25.
            const float variance = static_cast<float>((squares - sum * sum / 256) / 255);

            // Neighbours outside the frame count as zero vectors. In the top row two of the three
            // are therefore zero, and so is the median.
            const auto at = [&](int32_t row, int32_t col) {
                if (row < 0 || col < 0 || col >= mColumns) return mv_t{};
                return mPredictors[static_cast<size_t>(row) * mColumns + col];
            };
            const mv_t left = at(i, j - 1);
            const mv_t top = at(i - 1, j);
            // The last column has no neighbour above right and takes the one above left.
            const mv_t third = j == mColumns - 1 ? at(i - 1, j - 1) : at(i - 1, j + 1);
            int32_t px = median3(left.x, top.x, third.x);
            int32_t py = median3(left.y, top.y, third.y);
            // Keeps the start of the predicted block between the frame's origin and its far edges;
            // hexSearch still checks that the block fits the padded reference.
            if (bx + px < 1) px = -bx;
            if (by + py < 1) py = -by;
            if (bx + px >= mWidth) px = mWidth - bx;
            if (by + py >= mHeight) py = mHeight - by;
            const mv_t predictor{static_cast<int16_t>(px), static_cast<int16_t>(py)};

            mv_t best;
            int32_t zeroSad = 0;
            int32_t cost = 0;
            const uint8_t* refBlock = referenceOrigin + static_cast<size_t>(by) * mRefStride + bx;
            // A nearly flat block matches almost anywhere, so no search is made: it keeps the zero
            // vector, with the unmoved difference as its cost.
            if (variance < static_cast<float>(mParams.lowVarThreshold)) {
                zeroSad = static_cast<int32_t>(mSad(block, refBlock, mStride, mRefStride));
                cost = zeroSad;
            } else {
                cost = hexSearch(block, referenceOrigin, bx, by, predictor, best, zeroSad, variance);
            }
            const size_t index = static_cast<size_t>(i) * mColumns + j;
            // Stored at once, because the blocks to the right and below predict from it.
            mPredictors[index] = best;
            vectors[index] = best;
            costs[index] = cost;
            mZeroSads[index] = zeroSad;
            mVariances[index] = variance;
            mLengthAngle[index] = mvG{lengthOf(best), vectorAngle(best.x, best.y)};
            frameCost += cost;
        }
    }
    return frameCost;
}

// Starts at the predictor, walks a hexagon pattern downhill, refines by one pixel and finally
// weighs the result against not moving at all. Returns the cost of the vector placed in best.
int32_t KyvSubjectMotion::hexSearch(const uint8_t* current, const uint8_t* referenceOrigin, int32_t blockX,
                                    int32_t blockY, mv_t predictor, mv_t& best, int32_t& zeroSad, float variance) {
    const auto sadAt = [&](int32_t x, int32_t y) {
        // The signed cast matters: rows above the picture have negative offsets.
        const uint8_t* ref = referenceOrigin + static_cast<ptrdiff_t>(blockY + y) * mRefStride + (blockX + x);
        return static_cast<int32_t>(mSad(current, ref, mStride, mRefStride));
    };
    zeroSad = sadAt(0, 0);
    int32_t cx = predictor.x;
    int32_t cy = predictor.y;
    // A predictor that leaves the padded reference is dropped and the search starts at zero.
    int32_t bestSad = insideReference(blockX, blockY, cx, cy) ? sadAt(cx, cy) : zeroSad;
    if (!insideReference(blockX, blockY, cx, cy)) cx = cy = 0;

    static constexpr int32_t kHexagon[6][2] = {{-1, 2}, {1, 2}, {2, 0}, {1, -2}, {-1, -2}, {-2, 0}};
    static constexpr int32_t kSquare[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    // meRange limits the steps, not the distance. A step moves up to 2 pixels per axis, so 16
    // steps reach at most 32 pixels from the start; 0 leaves only the refinement below.
    for (int32_t step = 0; step < mParams.meRange; ++step) {
        int32_t nx = cx, ny = cy;
        for (const auto& d : kHexagon) {
            // Candidates whose block would leave the padded reference are skipped.
            if (!insideReference(blockX, blockY, cx + d[0], cy + d[1])) continue;
            const int32_t sad = sadAt(cx + d[0], cy + d[1]);
            // Only a strictly better match moves the centre, so equal costs cannot make the walk
            // circle.
            if (sad < bestSad) {
                bestSad = sad;
                nx = cx + d[0];
                ny = cy + d[1];
            }
        }
        if (nx == cx && ny == cy) break;
        cx = nx;
        cy = ny;
    }
    // The hexagon skips the direct neighbours, so these are tried once. The result goes to
    // separate variables because cx and cy must stay the centre for all eight.
    int32_t bx = cx, by = cy;
    for (const auto& d : kSquare) {
        if (!insideReference(blockX, blockY, cx + d[0], cy + d[1])) continue;
        const int32_t sad = sadAt(cx + d[0], cy + d[1]);
        if (sad < bestSad) {
            bestSad = sad;
            bx = cx + d[0];
            by = cy + d[1];
        }
    }
    // Blocks with little texture get a discount in favour of the zero vector. With zeroSad 900,
    // bias 200 and bestSad 750, the biased 700 wins and is also returned as the cost. On a tie the
    // searched vector is kept.
    const int32_t bias = static_cast<int32_t>(variance) < mParams.meLowVarThreshold ? mParams.meZeroBias : 0;
    const int32_t biasedZero = std::max(0, zeroSad - bias);
    if (biasedZero < bestSad) {
        best = mv_t{};
        return biasedZero;
    }
    best = mv_t{static_cast<int16_t>(bx), static_cast<int16_t>(by)};
    return bestSad;
}

// Replaces each inner vector by the one of its 3x3 neighbourhood with the median length, so the
// result is always a vector that occurs there, not an average. A lone (20, 0) among eight zero
// vectors becomes zero. Edge blocks keep their own vector. in and out must not overlap, since
// neighbours are read unfiltered.
void KyvSubjectMotion::applyMedianVectorsToFrame(const mv_t* in, mv_t* out, int32_t columns, int32_t rows) const {
    std::copy(in, in + static_cast<size_t>(columns) * rows, out);
    for (int32_t i = 1; i + 1 < rows; ++i) {
        for (int32_t j = 1; j + 1 < columns; ++j) {
            mv_t neighbours[9];
            float lengths[9];
            int n = 0;
            for (int32_t di = -1; di <= 1; ++di) {
                for (int32_t dj = -1; dj <= 1; ++dj) {
                    neighbours[n] = in[static_cast<size_t>(i + di) * columns + (j + dj)];
                    lengths[n] = lengthOf(neighbours[n]);
                    ++n;
                }
            }
            float sorted[9];
            // quick_select reorders its input, while lengths must stay aligned with neighbours.
            std::copy(lengths, lengths + 9, sorted);
            const float median = quick_select(sorted, 9);
            for (int k = 0; k < 9; ++k) {
                // Exact comparison works because the median is one of these nine values; the first
                // match wins.
                if (lengths[k] == median) {
                    out[static_cast<size_t>(i) * columns + j] = neighbours[k];
                    break;
                }
            }
        }
    }
}

// Returns the share of mask blocks that move unlike the rest. The caller must have zeroed
// filtered. rawStats describes the vectors after the median filter; filteredStats is written only
// if some block is kept.
float KyvSubjectMotion::filterMotionVectors(const mv_t* raw, mv_t* filtered, int32_t /*count*/,
                                            mvStats_t& rawStats, mvStats_t& filteredStats) {
    if (mColumns <= 0 || mRows <= 0) return 0.0f;
    if (mMedianVectors.size() < static_cast<size_t>(mNumMbs) || mMedianPairs.size() < static_cast<size_t>(mNumMbs)) {
        KYV_LOGE("%s: Cannot allocate scratch buffers", __func__);
        return 0.0f;
    }
    std::fill(mMedianVectors.begin(), mMedianVectors.end(), mv_t{});
    std::fill(mMedianPairs.begin(), mMedianPairs.end(), mvG{});
    mKeptPairs.clear();
    applyMedianVectorsToFrame(raw, mMedianVectors.data(), mColumns, mRows);
    for (int32_t b = 0; b < mNumMbs; ++b) {
        const mv_t& v = mMedianVectors[static_cast<size_t>(b)];
        mMedianPairs[static_cast<size_t>(b)] = mvG{lengthOf(v), vectorAngle(v.x, v.y)};
    }
    // Must precede the comparison below, which takes its angle band from this spread.
    calcStats(mMedianPairs.data(), mNumMbs, rawStats);
    if (mNumMbs < kSampleSize) return 0.0f;  // too few blocks for a consensus
    // Requires more than half of all blocks as inliers; if no try reaches that, the dominant
    // motion is the default pair.
    const mvG dominant =
            sampleMotionVectors(mMedianPairs.data(), mNumMbs, kSampleSize, kSampleTries, kInlierDistance, mNumMbs / 2);
    // With a spread of 20 degrees and a scaler of 1.5 the band is 30, so around a dominant angle
    // of 90 only angles below 60 or above 120 stand out.
    const float band = rawStats.stddevAngle * mParams.filterMVScaler;
    // Without dominant motion every direction stands out.
    const bool dominantMoves = dominant.length >= kStillLength;
    for (int32_t b = 0; b < mNumMbs; ++b) {
        const mvG& g = mMedianPairs[static_cast<size_t>(b)];
        const bool outsideBand =
                !dominantMoves || g.angle > dominant.angle + band || g.angle < dominant.angle - band;
        // Direction alone is not enough: the vector must also be longer than the dominant one and
        // the threshold, its match must be good enough, and the block must lie inside the mask.
        if (outsideBand && g.length > dominant.length && g.length > mParams.filterMVThresholds &&
            mCosts[static_cast<size_t>(b)] <= kMaxKeptCost && mMask[static_cast<size_t>(b)] != 0) {
            filtered[b] = mMedianVectors[static_cast<size_t>(b)];
            mKeptPairs.push_back(g);
        }
    }
    if (mKeptPairs.empty() || mMaskCount <= 0) return 0.0f;
    calcStats(mKeptPairs.data(), static_cast<int32_t>(mKeptPairs.size()), filteredStats);
    // Lies between 0 and 1, as kept blocks are always mask blocks: 45 kept out of 900 give 0.05.
    return static_cast<float>(mKeptPairs.size()) / static_cast<float>(mMaskCount);
}

// Each try averages k distinct random pairs into a centre and counts the other pairs near it.
// Among centres with more than minInliers such pairs, the one with the smallest mean distance
// wins.
KyvSubjectMotion::mvG KyvSubjectMotion::sampleMotionVectors(const mvG* pairs, int32_t n, int32_t k, int32_t tries,
                                                            float distance, int32_t minInliers) {
    mvG result;
    // Fewer than k pairs would keep the drawing loop below from ever ending, since no index is
    // drawn twice in a try.
    if (pairs == nullptr || k <= 0 || n < k) return result;
    std::minstd_rand random(kSampleSeed);
    std::uniform_int_distribution<int32_t> pick(0, n - 1);
    std::vector<int32_t> drawn;
    std::vector<uint8_t> isDrawn(static_cast<size_t>(n), 0);
    float bestMean = 1.0e9f;
    for (int32_t t = 0; t < tries; ++t) {
        drawn.clear();
        while (static_cast<int32_t>(drawn.size()) < k) {
            const int32_t index = pick(random);
            if (isDrawn[static_cast<size_t>(index)] != 0) continue;
            isDrawn[static_cast<size_t>(index)] = 1;
            drawn.push_back(index);
        }
        // In double, so that equal draws give back exactly their own value.
        double sumLength = 0.0, sumAngle = 0.0;
        for (const int32_t index : drawn) {
            sumLength += pairs[index].length;
            sumAngle += pairs[index].angle;
        }
        const mvG centre{static_cast<float>(sumLength / k), static_cast<float>(sumAngle / k)};
        int32_t inliers = 0;
        double sum = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            // The drawn pairs made the centre and would favour it, so they do not count.
            if (isDrawn[static_cast<size_t>(i)] != 0) continue;
            const float dl = pairs[i].length - centre.length;
            const float da = pairs[i].angle - centre.angle;
            // Pixels and degrees weigh the same: 5 pixels and 40 degrees apart give a distance of
            // about 40.3.
            const float d = std::sqrt(dl * dl + da * da);
            if (d < distance) {
                ++inliers;
                sum += d;
            }
        }
        // Clears only the marks of this try, so the next can draw from all pairs again.
        for (const int32_t index : drawn) isDrawn[static_cast<size_t>(index)] = 0;
        // With 100 pairs and a minimum of 50, at least 51 of the 94 undrawn pairs must be near.
        // For a minimum of 0 or more this also rules out a division by zero.
        if (inliers > minInliers) {
            const float mean = static_cast<float>(sum / inliers);
            if (mean < bestMean) {
                bestMean = mean;
                result = centre;
            }
        }
    }
    return result;
}

// Marks a diamond around the centre, leaving the corners out. For 5 x 5 blocks the rows hold 1, 3,
// 5, 3 and 1 marked blocks, so count is 13.
void KyvSubjectMotion::genDiaMask(int32_t columns, int32_t rows, int32_t& count) {
    count = 0;
    mMask.assign(static_cast<size_t>(std::max(0, columns * rows)), 0);
    if (columns <= 0 || rows <= 0) return;
    const int32_t a = rows / 2;
    const int32_t b = columns / 2;
    for (int32_t r = 0; r < rows; ++r) {
        // A single row has a = 0; it is marked in full instead of dividing by zero.
        const int32_t c = a == 0 ? 0 : b * std::abs(r - a) / a;
        for (int32_t s = 0; s < columns; ++s) {
            if (b >= c + std::abs(s - b)) {
                mMask[static_cast<size_t>(r) * columns + s] = 1;
                ++count;
            }
        }
    }
}

// Draws the unfiltered vectors of the latest search into luma, each starting at its block's
// centre. Points outside the given size are skipped.
void KyvSubjectMotion::drawVectors(uint8_t* luma, int32_t width, int32_t height, int32_t stride,
                                   uint8_t value) const {
    if (luma == nullptr || stride < width) return;
    for (int32_t i = 0; i < mRows; ++i) {
        for (int32_t j = 0; j < mColumns; ++j) {
            const mv_t& v = mRawVectors[static_cast<size_t>(i) * mColumns + j];
            const int32_t x0 = j * kBlockSize + kBlockSize / 2;
            const int32_t y0 = i * kBlockSize + kBlockSize / 2;
            // One step per pixel along the longer axis leaves no gaps: for (6, 3), step 4 of 6
            // lies at offset (4, 2). A zero vector draws one dot.
            const int32_t steps = std::max(std::abs(v.x), std::abs(v.y));
            for (int32_t s = 0; s <= steps; ++s) {
                const int32_t x = x0 + (steps == 0 ? 0 : v.x * s / steps);
                const int32_t y = y0 + (steps == 0 ? 0 : v.y * s / steps);
                if (x >= 0 && y >= 0 && x < width && y < height) luma[static_cast<size_t>(y) * stride + x] = value;
            }
        }
    }
}

// Resets out first, so null or empty input yields the default statistics. The spread divides by n
// - 1.
void KyvSubjectMotion::calcStats(const mvG* pairs, int32_t n, mvStats_t& out) {
    out = mvStats_t{};
    if (pairs == nullptr || n <= 0) return;
    double sumLength = 0.0, sumAngle = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        sumLength += pairs[i].length;
        sumAngle += pairs[i].angle;
    }
    const double meanLength = sumLength / n;
    const double meanAngle = sumAngle / n;
    double devLength = 0.0, devAngle = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        devLength += (pairs[i].length - meanLength) * (pairs[i].length - meanLength);
        devAngle += (pairs[i].angle - meanAngle) * (pairs[i].angle - meanAngle);
    }
    out.meanLength = static_cast<float>(meanLength);
    out.meanAngle = static_cast<float>(meanAngle);
    // A single value has no spread.
    out.stddevLength = n < 2 ? 0.0f : static_cast<float>(std::sqrt(devLength / (n - 1)));
    out.stddevAngle = n < 2 ? 0.0f : static_cast<float>(std::sqrt(devAngle / (n - 1)));
    // Works on a copy, because quick_select would reorder the caller's pairs.
    std::vector<float> lengths(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) lengths[static_cast<size_t>(i)] = pairs[i].length;
    out.medianLength = quick_select(lengths.data(), n);
}

// Returns the lower median and reorders values: index 4 of 9, but index 1 of 4, the second
// smallest.
float KyvSubjectMotion::quick_select(float* values, int32_t n) {
    if (values == nullptr || n <= 0) return 0.0f;
    float* middle = values + (n - 1) / 2;
    std::nth_element(values, middle, values + n);
    return *middle;
}

// Returns degrees from 0 up to 360. The axes are handled apart to give exact values, and the zero
// vector gets 0. For (1, -1) atan2 gives -45, which becomes 315.
float KyvSubjectMotion::vectorAngle(int32_t x, int32_t y) {
    if (y == 0) return x < 0 ? 180.0f : 0.0f;
    if (x == 0) return y > 0 ? 90.0f : 270.0f;
    double degrees = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 180.0 / kPi;
    if (degrees < 0.0) degrees += 360.0;
    return static_cast<float>(degrees);
}

// The reference stays a plain scalar loop (compilers vectorise such a loop at
// -O2 on their own), so that it checks the vector form independently and
// shows what the vector form buys.
#if defined(__clang__)
#define KYV_SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#define KYV_SCALAR_FUNCTION
#elif defined(__GNUC__)
#define KYV_SCALAR_LOOP
// GCC is told through the function, clang through the loop, so one of the two macros is empty in
// each case.
#define KYV_SCALAR_FUNCTION __attribute__((optimize("no-tree-vectorize")))
#else
#define KYV_SCALAR_LOOP
#define KYV_SCALAR_FUNCTION
#endif

// Sum of absolute differences over one 16x16 block, at most 256 * 255 = 65280. The vector form
// must return the same number for the same input.
KYV_SCALAR_FUNCTION
uint32_t KyvSubjectMotion::sad16x16Ref(const uint8_t* a, const uint8_t* b, int32_t strideA, int32_t strideB) {
    uint32_t sum = 0;
    for (int32_t r = 0; r < kBlockSize; ++r) {
        const uint8_t* pa = a + static_cast<ptrdiff_t>(r) * strideA;
        const uint8_t* pb = b + static_cast<ptrdiff_t>(r) * strideB;
        KYV_SCALAR_LOOP
        for (int32_t c = 0; c < kBlockSize; ++c) sum += static_cast<uint32_t>(std::abs(pa[c] - pb[c]));
    }
    return sum;
}

// Despite its name it also has an SSE2 form and otherwise falls back to the scalar loop. The loads
// need no alignment, which matters because displaced blocks start at any pixel.
uint32_t KyvSubjectMotion::sad16x16_neon(const uint8_t* a, const uint8_t* b, int32_t strideA, int32_t strideB) {
#if defined(__ARM_NEON)
    // Each of the eight 16-bit lanes gains two differences per row, at most 510, so 16 rows reach
    // 8160 and cannot overflow.
    uint16x8_t acc = vdupq_n_u16(0);
    for (int32_t r = 0; r < kBlockSize; ++r) {
        const uint8x16_t va = vld1q_u8(a + static_cast<ptrdiff_t>(r) * strideA);
        const uint8x16_t vb = vld1q_u8(b + static_cast<ptrdiff_t>(r) * strideB);
        acc = vpadalq_u8(acc, vabdq_u8(va, vb));
    }
    return vaddlvq_u16(acc);
#elif defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (int32_t r = 0; r < kBlockSize; ++r) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + static_cast<ptrdiff_t>(r) * strideA));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + static_cast<ptrdiff_t>(r) * strideB));
        // _mm_sad_epu8 leaves one sum per 8 bytes in each 64-bit half, so the halves are added up
        // separately.
        acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    }
    // Joins the two halves; each is at most 16 * 8 * 255 = 32640, so the low 32 bits hold it
    // completely.
    return static_cast<uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
#else
    return sad16x16Ref(a, b, strideA, strideB);
#endif
}

}  // namespace kyv
