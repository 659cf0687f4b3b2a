// SuperResolutionMerge: the merge steps of the super-resolution engine (quarter-pixel alignment, accumulation, crop and enlarge, sharpness score).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kyv::superres {

// A shift in quarters of a luma pixel: the frame at (x + qx / 4, y + qy / 4)
// shows what the reference shows at (x, y).
struct QuarterShift {
    int32_t qx = 0;
    int32_t qy = 0;
};

// Largest whole-pixel shift the alignment looks for.
constexpr int kMaxShift = 16;

// Bytes of working memory alignQuarter needs for width x height.
size_t alignWorkBytes(int width, int height);

// The frame's shift against the reference: whole pixels by threshold
// bitmaps, then the quarter-pixel offset within +-3 quarters of it that
// gives the smallest squared difference over the central window (at most
// 160 x 160) after bilinear resampling. work: alignWorkBytes bytes. A set
// cancel flag stops the search between rows of candidates (false returned).
bool alignQuarter(const uint8_t* ref, int refStride, const uint8_t* img, int imgStride, int width, int height,
                  uint8_t* work, const std::atomic<int32_t>& cancel, QuarterShift& shift);

// The crop of a width x height frame that a scale in (0, 1] keeps around a
// centre: even size of at least 2, inside the frame. Chroma takes the
// chroma samples from (left / 2, top / 2).
struct Crop {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
Crop centredCrop(int width, int height, double scale, int centreX, int centreY);

// The even-aligned region of a frame that a crop's enlargement reads, the
// crop grown by margin pixels on each side and kept inside the frame.
Crop neededRegion(Crop crop, int width, int height, int margin);

// Adds the frame resampled at the shift onto the reference grid to the sums,
// over the region only: sumY gains 16 x the bilinear luma value, sumUV 64 x
// the bilinear chroma value at the shift halved (eighths of a chroma
// sample); indexes clamped to the frame. Rows are split in bands; between
// bands a set cancel flag stops the call, which returns false (the sums are
// then incomplete). Sums hold width x height and width x height / 2 values,
// rows packed; width, height and the region's bounds even. work:
// accumulateWorkBytes(width) bytes.
size_t accumulateWorkBytes(int width);
bool accumulate(const uint8_t* y, int yStride, const uint8_t* uv, int uvStride, uint32_t* sumY, uint32_t* sumUV,
                int width, int height, Crop region, QuarterShift shift, const std::atomic<int32_t>& cancel,
                uint8_t* work);

// The average of count frames from the sums over the region, rounded: luma
// sum / (16 count), chroma sum / (64 count); planes of stride width. Between
// bands of rows a set cancel flag stops the call, which returns false.
bool average(const uint32_t* sumY, const uint32_t* sumUV, uint8_t* y, uint8_t* uv, int width, Crop region,
             int count, const std::atomic<int32_t>& cancel);

// Deposits the frame's luma samples that fall on the crop (at their place
// on the reference grid, the shift taken off) onto the outWidth x outHeight
// grid the crop is enlarged to: each sample adds its value and weight to
// the four output pixels around it with bilinear weights (sum and weight
// hold outWidth x outHeight floats). Frames seen at different sub-pixel
// shifts thus fill the finer grid with samples of their own. Between bands
// of rows a set cancel flag stops the call, which returns false.
// work: splatWorkBytes(width, outWidth) bytes, 4-byte aligned.
size_t splatWorkBytes(int width, int outWidth);
// The reference loop: every sample scattered to its four neighbours.
bool splatRef(const uint8_t* y, int stride, int width, int height, QuarterShift shift, Crop crop, int outWidth,
              int outHeight, float* sum, float* weight, const std::atomic<int32_t>& cancel, uint8_t* work);
// The same deposit split by the bilinear weights' separability: each frame
// row is first spread along the output row (its column weights are the same
// for every row), then added to the two output rows around the frame row
// with their row weights, in contiguous runs. The weights the frame deposits
// are not summed into a grid: they are columnWeight[x] x rowWeight[y]
// (outWidth and outHeight floats, overwritten), which blendSplat takes per
// frame. Equal to splatRef up to float rounding.
bool splat(const uint8_t* y, int stride, int width, int height, QuarterShift shift, Crop crop, int outWidth,
           int outHeight, float* sum, float* columnWeight, float* rowWeight, const std::atomic<int32_t>& cancel,
           uint8_t* work);

// Weight of the enlarged average where the splatted samples are few.
constexpr float kPriorWeight = 0.1f;

// dst = (sum + kPriorWeight x prior) / (weight + kPriorWeight), rounded,
// where weight(x, y) is the sum over the frames f of columnWeights[f x width
// + x] x rowWeights[f x height + y] (as splat leaves them). work: width floats.
// Between bands of rows a set cancel flag stops the call, which returns false.
bool blendSplat(const float* sum, const float* columnWeights, const float* rowWeights, int frames,
                const uint8_t* prior, int priorStride, uint8_t* dst, int dstStride, int width, int height,
                const std::atomic<int32_t>& cancel, float* work);
// The reference: the same with the weights summed in a grid (splatRef's).
void blendSplatGrid(const float* sum, const float* weight, const uint8_t* prior, int priorStride, uint8_t* dst,
                    int dstStride, int width, int height);


// Mean gradient energy of the crop of a luma plane: the mean over its pixels
// but the last column and row of (I(x+1, y) - I(x, y))^2 + (I(x, y+1) - I(x, y))^2.
double gradientEnergy(const uint8_t* y, int stride, Crop crop);

}  // namespace kyv::superres
