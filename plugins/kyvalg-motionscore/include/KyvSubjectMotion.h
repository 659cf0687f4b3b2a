// KyvSubjectMotion: the subject-motion engine: block motion search between consecutive luma frames, vector filtering and the motion score.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvProfiler.h"

namespace kyv {

// Splits each luma frame into 16 x 16 blocks, finds for each block the
// displacement into the previous frame with the smallest sum of absolute
// differences (a hexagon then square search from the neighbours' median,
// biased towards no motion), filters the vector field and scores the share
// of central blocks that move clearly against the frame's dominant motion.
// Owned and called by one thread (the owner's foreground-analysis thread).
class KYV_ALG_EXPORT KyvSubjectMotion {
public:
    // One motion vector: the displacement from a block of the current frame
    // to its match in the previous frame.
    struct mv_t {
        int16_t x = 0;
        int16_t y = 0;
    };
    // Length and angle (degrees, [0, 360)) of a vector.
    struct mvG {
        float length = 0.0f;
        float angle = 0.0f;
    };
    struct mvStats_t {
        float meanLength = 0.0f;
        float stddevLength = 0.0f;
        float medianLength = 0.0f;
        float meanAngle = 0.0f;
        float stddevAngle = 0.0f;
    };
    struct smStats_t {
        int32_t width = 0;
        int32_t height = 0;
        int32_t numMbs = 0;
        int32_t numMbProcessed = 0;
        int32_t frameCost = 0;  // stays 0
        float sMotionScore = 0.0f;
        float sMotionError = 0.0f;
        mvStats_t stats;  // stays 0
    };
    // Tuning; a negative value in setParams keeps the current one.
    struct rtParameters_t {
        int32_t meRange = 24;             // most hexagon steps
        int32_t meZeroBias = 150;         // SAD bonus of the zero vector on flat blocks
        int32_t lowVarThreshold = 85;     // blocks flatter than this are not searched
        int32_t meLowVarThreshold = 100;  // blocks flatter than this get the zero bias
        float filterMVThresholds = 1.0f;  // shortest vector that may count
        float filterMVScaler = 1.0f;      // width of the dominant angle band, in deviations
    };
    // Answers of processMEPerFrame.
    enum Status : int32_t {
        KYV_SM_OK = 0,
        KYV_SM_NO_REFERENCE = 1,
        KYV_SM_NOT_INITIALIZED = 3,
        KYV_SM_NO_FRAME = 4,
    };
    // A 16 x 16 SAD kernel: blocks a and b with their own row strides.
    using SadFunction = uint32_t (*)(const uint8_t* a, const uint8_t* b, int32_t strideA, int32_t strideB);

    static constexpr int32_t kBlockSize = 16;
    static constexpr int32_t kBorder = 32;
    // Blocks whose chosen cost exceeds this never count as moving.
    static constexpr int32_t kMaxKeptCost = 4999;

    // Calls init(width, height, stride); (0, 0, 0) leaves it uninitialised.
    KyvSubjectMotion(int32_t width, int32_t height, int32_t stride);
    virtual ~KyvSubjectMotion();

    KyvSubjectMotion(const KyvSubjectMotion&) = delete;
    KyvSubjectMotion& operator=(const KyvSubjectMotion&) = delete;

    // Nothing happens when any value is 0 (or the stride is below the width).
    // A new size or stride re-allocates every buffer and starts again with a
    // reference-only frame. Configured tuning values stay in force.
    void init(int32_t width, int32_t height, int32_t stride);
    void setParams(const rtParameters_t& params);
    const rtParameters_t& getParams() const { return mParams; }

    // Estimates the motion of current (the luma plane of init's geometry)
    // against the previous frame and fills stats; the first frame after init
    // only becomes the reference (stats untouched).
    int32_t processMEPerFrame(const uint8_t* current, smStats_t& stats);

    // ---- Steps, public for the tests and the measurements.
    void copyNewRefFrame(const uint8_t* frame, int32_t width, int32_t height, int32_t stride);
    int32_t performME(const uint8_t* current, const uint8_t* referenceOrigin, mv_t* vectors, int32_t* costs);
    int32_t hexSearch(const uint8_t* current, const uint8_t* referenceOrigin, int32_t blockX, int32_t blockY,
                      mv_t predictor, mv_t& best, int32_t& zeroSad, float variance);
    float filterMotionVectors(const mv_t* raw, mv_t* filtered, int32_t count, mvStats_t& rawStats,
                              mvStats_t& filteredStats);
    void applyMedianVectorsToFrame(const mv_t* in, mv_t* out, int32_t columns, int32_t rows) const;
    // Dominant (length, angle) of n pairs by consensus of tries draws of k;
    // (0, 0) when n < k or no draw found more than minInliers inliers.
    mvG sampleMotionVectors(const mvG* pairs, int32_t n, int32_t k, int32_t tries, float distance,
                            int32_t minInliers);
    void genDiaMask(int32_t columns, int32_t rows, int32_t& count);
    // Draws each block's raw vector as a line of value into a luma plane.
    void drawVectors(uint8_t* luma, int32_t width, int32_t height, int32_t stride, uint8_t value) const;

    static void calcStats(const mvG* pairs, int32_t n, mvStats_t& out);
    // The element of index (n - 1) / 2 in sorted order; values is reordered.
    static float quick_select(float* values, int32_t n);
    static float vectorAngle(int32_t x, int32_t y);

    // The SAD kernels: the vectorised form the engine uses and the plain loop.
    static uint32_t sad16x16_neon(const uint8_t* a, const uint8_t* b, int32_t strideA, int32_t strideB);
    static uint32_t sad16x16Ref(const uint8_t* a, const uint8_t* b, int32_t strideA, int32_t strideB);
    // The kernel of the search (sad16x16_neon unless replaced, for measurements).
    void setSadFunction(SadFunction sad) { mSad = sad != nullptr ? sad : &sad16x16_neon; }

    // ---- Results of the last estimation.
    int32_t getColumns() const { return mColumns; }
    int32_t getRows() const { return mRows; }
    int32_t getNumMbs() const { return mNumMbs; }
    int32_t getMaskCount() const { return mMaskCount; }
    const std::vector<mv_t>& getRawVectors() const { return mRawVectors; }
    const std::vector<mv_t>& getFilteredVectors() const { return mFilteredVectors; }
    const std::vector<int32_t>& getCosts() const { return mCosts; }
    const std::vector<uint8_t>& getMask() const { return mMask; }
    const uint8_t* getReferenceOrigin() const;

private:
    // Geometry and every work buffer for a new frame size.
    void allocate(int32_t width, int32_t height, int32_t stride);
    bool insideReference(int32_t blockX, int32_t blockY, int32_t x, int32_t y) const;

    bool mInitialised = false;
    uint64_t mFrameCount = 0;
    KyvProfiler mProfiler;
    size_t mScratchBytes = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mStride = 0;
    int32_t mRefStride = 0;
    int32_t mRefHeight = 0;
    size_t mRefOrigin = 0;
    int32_t mNumMbs = 0;
    int32_t mColumns = 0;
    int32_t mRows = 0;
    rtParameters_t mParams;
    SadFunction mSad = &sad16x16_neon;

    std::vector<mv_t> mPredictors;
    std::vector<mvG> mLengthAngle;
    std::vector<mv_t> mRawVectors;
    std::vector<mv_t> mFilteredVectors;
    std::vector<int32_t> mCosts;
    std::vector<int32_t> mZeroSads;
    std::vector<float> mVariances;
    std::vector<uint8_t> mMask;
    int32_t mMaskCount = 0;
    std::vector<mv_t> mMedianVectors;
    std::vector<mvG> mMedianPairs;
    std::vector<mvG> mKeptPairs;
    std::vector<uint8_t> mSmoothed;
    std::vector<uint8_t> mReference;
};

}  // namespace kyv
