// KyvStereoKernels: the pixel kernels of the stereo core, each as a plain reference loop and the fast form the core uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Internal to the stereo core (and its tests). Every kernel takes checked
// arguments: non-null planes, width and height of at least 1, strides of at
// least the row length. Reference and fast forms give identical results; the
// tests compare them.
namespace kyv::stereo_kernels {

// Census transform over a 5x5 window: bit set where the neighbour is darker
// than the centre, 24 bits, neighbours in row order. Pixels outside the plane
// repeat the nearest edge pixel. dst holds width x height words, no padding.
constexpr int kCensusRadius = 2;
constexpr uint32_t kCensusBits = 24;
void censusRef(const uint8_t* src, int stride, int width, int height, uint32_t* dst);
void census(const uint8_t* src, int stride, int width, int height, uint32_t* dst);

// Matching cost of left pixel (x, y) at disparity d: the Hamming distance of
// its census word and that of right pixel (x - d, y); kCensusBits where
// x - d < 0.
inline uint32_t hamming(uint32_t a, uint32_t b) {
    uint32_t v = a ^ b;
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    v = v + (v >> 8);
    v = v + (v >> 16);
    return v & 0x3Fu;
}

// Windowed cost: the matching costs summed over a (2 radius + 1) square around
// each pixel, coordinates outside the plane repeating the nearest edge.
// One row of it is levels x width values, disparity-major
// (row[d * width + x]).
void windowCostRowRef(const uint32_t* censusLeft, const uint32_t* censusRight, int width,
                      int height, int levels, int radius, int y, uint16_t* row);

// The fast form streams the rows top to bottom: next() returns the windowed
// cost row of row 0, 1, 2, ... in turn (null after the last row). The
// largest window sum must fit 16 bits: (2 radius + 1)^2 x kCensusBits.
class WindowCostStream {
public:
    WindowCostStream(const uint32_t* censusLeft, const uint32_t* censusRight, int width,
                     int height, int levels, int radius);
    const uint16_t* next();

private:
    const uint32_t* mLeft;
    const uint32_t* mRight;
    int mWidth;
    int mHeight;
    int mLevels;
    int mRadius;
    int mNext = 0;
    std::vector<uint8_t> mRing;     // (2 radius + 1) cost rows, levels x width each
    std::vector<uint16_t> mColumn;  // vertical sums, levels x (width + 2 radius), edges repeated
    std::vector<uint16_t> mRow;     // the current windowed row
};

// Winner-take-all of one windowed cost row (levels x width, disparity-major).
// For each left pixel: the best disparity with a sub-pixel step (1/16 pixel
// units) and whether it is unique (the best cost times (100 + uniqueness) / 100
// below every cost more than one level away) and survives the left-right check
// (the best disparity of the right pixel it points at is within tolerance).
struct Kyv_wtaScratch_t {
    std::vector<uint16_t> best;
    std::vector<uint16_t> bestLevel;
    std::vector<uint16_t> second;
    std::vector<uint16_t> rightBest;
    std::vector<uint16_t> rightLevel;
};
void winnerTakeAll(const uint16_t* row, int width, int levels, int uniquenessPercent,
                   int lrTolerance, Kyv_wtaScratch_t& scratch, uint16_t* disparityQ4,
                   uint8_t* valid);

// Fills the pixels of a row whose valid byte is 0 from the farther (smaller)
// of the nearest valid disparities on their left and right; a row without any
// valid pixel becomes 0.
void fillHolesRow(uint16_t* disparityQ4, const uint8_t* valid, int width);

// Blur with a shaped aperture: each destination pixel is the mean of the
// source pixels under the aperture mask centred on it (coordinates outside
// the plane repeating the nearest edge). A mask is (2 radius + 1) rows of
// horizontal runs; pixelStep is 1 for a plane and 2 for one channel of
// interleaved chroma (both channels are blurred when channels is 2).
struct Kyv_run_t {
    int dy;
    int x0;  // first column offset
    int x1;  // last column offset (inclusive)
};
struct Kyv_apertureMask_t {
    int radius = 0;
    int area = 0;
    std::vector<Kyv_run_t> runs;
};
void shapedBlurRef(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                   int height, int channels, const Kyv_apertureMask_t& mask);
void shapedBlur(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                int height, int channels, const Kyv_apertureMask_t& mask);

}  // namespace kyv::stereo_kernels
