// KyvStereoUpsample: the render's blend weight scaled from its grid to the picture along the picture's own edges, as a plain reference loop and the fast form the render uses.
#pragma once

#include <cstdint>
#include <vector>

// Internal to the stereo core (and its tests). Arguments are checked by the
// caller: non-null planes, sizes of at least 1, the fine plane at least as
// large as the coarse one, strides of at least the row length (NV12 chroma:
// one U/V pair for each 2x2 pixels, its stride in bytes). Reference and fast
// forms give identical results; the tests compare them.
namespace kyv::stereo_kernels {

// The blend weight (0 sharp .. 255 blurred) is made on a coarse grid of the
// picture and scaled up; across a depth step the scaled weight shows the
// grid's (and the depth map's) pixels, not the picture's edge. Each fine
// pixel whose coarse cell has a step around it (largest minus smallest
// weight of the 3x3 cells around it at least stepFloor) takes instead the
// mean of the weights of a few cells near it on either side of the step
// and of its own value. Its candidates are the cells within 2 of its own
// without a step around them (sure of their side), nearest first (ties in
// row order), the first kCandidatesPerSide with a weight below 128 (sharp)
// and the first kCandidatesPerSide with 128 or more (blurred); each weighs
// exp(-d^2 / 2) by its distance d in cells times how alike its colour is to
// the pixel's, (kColourReach - g)^2 for a summed difference g of the coarse
// picture's Y, U and V against the fine one's below kColourReach (0
// beyond), its own value ownWeight. A pixel that looks like the subject beside it takes
// the subject's weight, one that looks like the background the
// background's, wherever the grid's step lies; one that looks like neither
// (texture finer than a cell) keeps about its own value. Every other pixel
// of fineAlpha is left as it came. Fine pixel x lies in cell
// min(coarseWidth - 1, x coarseWidth / fineWidth) (the same in y).
constexpr float kColourReach = 24.0f;
constexpr int kCandidatesPerSide = 3;
struct Kyv_upsampleParams_t {
    int stepFloor = 128;     // 1 .. 255
    float ownWeight = 100.0f;  // 0 or more
};
void guidedBlendUpsampleRef(const uint8_t* coarseAlpha, int coarseAlphaStride, const uint8_t* coarseY,
                            int coarseYStride, const uint8_t* coarseUV, int coarseUVStride, int coarseWidth,
                            int coarseHeight, const uint8_t* fineY, int fineYStride, const uint8_t* fineUV,
                            int fineUVStride, uint8_t* fineAlpha, int fineAlphaStride, int fineWidth, int fineHeight,
                            const Kyv_upsampleParams_t& params);
// The fast form a fine row at a time, for a pass that makes the scaled
// weight row by row: made once a picture (the cells with a step around
// them marked), then applyRow(y, ...) for fine rows y in increasing order,
// each given that row of fineY, the chroma row of fineUV it lies in and the
// scaled weight's row, adjusted in place. The coarse planes are borrowed
// for its lifetime.
struct UpsampleCandidates;
class GuidedBlendWeight {
public:
    GuidedBlendWeight(const uint8_t* coarseAlpha, int coarseAlphaStride, const uint8_t* coarseY, int coarseYStride,
                      const uint8_t* coarseUV, int coarseUVStride, int coarseWidth, int coarseHeight, int fineWidth,
                      int fineHeight, const Kyv_upsampleParams_t& params);
    ~GuidedBlendWeight();
    GuidedBlendWeight(const GuidedBlendWeight&) = delete;
    GuidedBlendWeight& operator=(const GuidedBlendWeight&) = delete;

    void applyRow(int y, const uint8_t* fineYRow, const uint8_t* fineUVRow, uint8_t* alphaRow);

private:
    const uint8_t* mAlpha;
    int mAlphaStride;
    const uint8_t* mY;
    int mYStride;
    const uint8_t* mUV;
    int mUVStride;
    int mWidth;
    int mHeight;
    float mOwnWeight;
    std::vector<int> mColStart;   // first fine column of each cell, and the fine width
    std::vector<int> mCellOfRow;  // the cell row of each fine row
    std::vector<uint8_t> mSteps;  // 1 where a cell has a step around it
    std::vector<uint8_t> mAnyStep;  // per cell row
    int mMarkedRow = -1;            // the cell row whose marked cells are gathered
    std::vector<int> mMarked;
    std::vector<UpsampleCandidates> mCandidates;  // of the marked cells, by column
};
void guidedBlendUpsample(const uint8_t* coarseAlpha, int coarseAlphaStride, const uint8_t* coarseY,
                         int coarseYStride, const uint8_t* coarseUV, int coarseUVStride, int coarseWidth,
                         int coarseHeight, const uint8_t* fineY, int fineYStride, const uint8_t* fineUV,
                         int fineUVStride, uint8_t* fineAlpha, int fineAlphaStride, int fineWidth, int fineHeight,
                         const Kyv_upsampleParams_t& params);

}  // namespace kyv::stereo_kernels
