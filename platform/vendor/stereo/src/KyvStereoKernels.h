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
// x - d < 0 (in a window about a pixel x >= d, the columns that fall left
// of the right view's edge).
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

// One windowed cost of that row, of left pixel (x, y) at disparity d
// (0 <= x < width, 0 <= y < height, d >= 0): the value the row holds at
// row[d * width + x]. A single form, for a few pixels.
uint32_t windowCostAt(const uint32_t* censusLeft, const uint32_t* censusRight, int width, int height, int radius,
                      int x, int y, int d);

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
    std::vector<uint16_t> mRuns;    // sums of runs of columns, one level at a time
    std::vector<uint16_t> mDoubled;
    std::vector<uint8_t> mBytes;    // the entering row's census words split into bytes, 3 planes a view
};

// Winner-take-all of one windowed cost row (levels x width, disparity-major).
// For each left pixel x, among the disparities d <= x (a larger one has no
// right pixel): the best disparity with a sub-pixel step (1/16 pixel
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

// Small groups of kept matches alone among holes, nearer than the holes
// around them, are taken for mismatches. A group is the kept matches
// connected through 4-neighbours whose disparities differ by at most range
// 1/16 units; it is alone when none of its matches has a kept 4-neighbour
// whose disparity differs by more than range (every neighbour outside it
// is a hole or beyond the plane's edge). A group alone of fewer than
// maxSize pixels whose smallest disparity lies more than range above the
// smallest (farthest) of the holes beside it (their filled values) is
// dropped: its valid bytes cleared and its disparities set to that
// farthest value. A group as far as the holes around it stays: background
// seen through a gap in a nearer surface is such a group, and the holes
// around it would otherwise lose their farther side. A group reaching left
// of firstColumn stays (the band where a match may lie outside the other
// view has a fill of its own).
void dropLoneSpecklesRef(uint16_t* disparityQ4, uint8_t* valid, int width, int height, int maxSize, int range,
                         int firstColumn);
void dropLoneSpeckles(uint16_t* disparityQ4, uint8_t* valid, int width, int height, int maxSize, int range,
                      int firstColumn);

// Fills the pixels whose valid byte is 0 from the nearest valid disparities
// in eight directions (along the row, the column and both diagonals, up to
// the plane's edge). A pixel that failed the checks is mostly an occlusion:
// background that the nearer surface beside it hides from the other view,
// so it takes a farther value; but a row alone may meet that surface on
// both sides where the background shows through a gap, so the other
// directions count too. With three or more values found, a hole takes the
// second smallest (farther), so that one stray direction does not decide;
// with one or two, the smallest; with none, 0. dst (width x height, no
// padding) may be disparityQ4 itself.
void fillHolesRef(const uint16_t* disparityQ4, const uint8_t* valid, int width, int height, uint16_t* dst);
void fillHoles(const uint16_t* disparityQ4, const uint8_t* valid, int width, int height, uint16_t* dst);

// Holes that no nearer surface hides, filled along the picture. The fill
// above gives every hole a farther value: right for background that a
// nearer surface to its right hides from the other view, wrong for a plain
// part of a surface that matched nowhere (a mirror's back, a stalk seen
// against a plain wall). A hole at x is hidden when a kept match at x + k
// (k >= 1, same row) has a disparity of at least its value + 16 k (1/16
// pixel units): at its farther value, the other view sees that match there
// instead. Every hole not hidden takes the disparity of the kept match
// nearest to it along the picture, when that one is nearer than its value
// and within maxDistance: each step of a path to a neighbour (of the eight)
// costs stepCost plus the guide's colour difference (|dY| + |dU| + |dV|)
// between the two pixels, so that a hole takes the depth of the surface of
// its own colour and not that across a colour edge. Paths are found by one
// sweep down (from the left, upper left, upper and upper right neighbours)
// and one sweep up (the opposite ones), from kept matches through holes
// not hidden only (a hidden hole carries no path). guideUV holds
// interleaved U/V at the map's size, one pair per pixel (null: luma alone).
// Kept matches and valid bytes never change; dst (width x height, no
// padding) may be disparityQ4 itself.
struct Kyv_pathFillParams_t {
    int stepCost = 2;       // 0 .. 255
    int maxDistance = 120;  // 0 .. 65535
};
void fillAlongPictureRef(const uint16_t* disparityQ4, const uint8_t* valid, const uint8_t* guideY,
                         int guideYStride, const uint8_t* guideUV, int guideUVStride, int width, int height,
                         const Kyv_pathFillParams_t& params, uint16_t* dst);
void fillAlongPicture(const uint16_t* disparityQ4, const uint8_t* valid, const uint8_t* guideY, int guideYStride,
                      const uint8_t* guideUV, int guideUVStride, int width, int height,
                      const Kyv_pathFillParams_t& params, uint16_t* dst);

// The band of the leftmost columns x < band (band: the largest candidate
// disparity), where the larger candidates have no right pixel to match and
// a pixel's true match may lie outside the right view: a pixel there whose
// check failed takes the nearest kept match to its right on its row (the
// band is filled from the inside, so that a surface touching the frame's
// left edge keeps its depth); rows without one, and every other pixel, keep
// their value. dst (width x height, no padding) may be disparityQ4 itself.
void fillLeftBandRef(const uint16_t* disparityQ4, const uint8_t* valid, int width, int height, int band,
                     uint16_t* dst);
void fillLeftBand(const uint16_t* disparityQ4, const uint8_t* valid, int width, int height, int band,
                  uint16_t* dst);

// Edge-aware refinement of a disparity map guided by the picture. A match
// on the nearer side of a disparity step is not to be trusted: the cost
// window saw both sides, and the nearer side's disparity spreads over the
// farther side. A pixel is uncertain when its check failed (valid 0) or when
// a disparity more than step 1/16 units farther (smaller) than its own lies
// in the (2 reach + 1) square around it, along its row within rowReach of it
// or along its column within columnReach (all clipped to the plane; a line
// reach up to reach adds nothing); every other pixel is trusted. Straight
// across a step the cost window spreads the nearer side further than into
// the corners, where a farther value two pixels away mostly lies beside the
// nearer surface's own outline and thin parts. A pixel that failed its
// check keeps its value (the hole fill's: mostly an occlusion, whose trusted
// neighbours belong to the nearer surface). Any other uncertain pixel weighs the trusted disparities sampled
// every sampleStep pixels over the (2 radius + 1) square around it (offsets
// -radius, -radius + sampleStep, ... radius; samples outside the plane left
// out), each by weights[|dY| + |dU| + |dV|], the guide's difference to the
// centre (dU and dV 0 without chroma). Disparities are binned by whole pixel
// (values of 1024 and more share the last bin); the pick is the weighted
// mean, rounded, of the bin where half of the weight is reached counting
// from the farther end. The pixel takes the pick when it is farther than its
// own value: the spread goes from the nearer side onto the farther one,
// never back, so nothing moves nearer. Uncertain pixels without samples keep
// their value. guideUV (interleaved U/V, one pair per pixel, at the map's
// size) may be null; dst (width x height, no padding) must not overlap the
// inputs.
constexpr int kRefineBins = 64;
constexpr int kRefineWeights = 3 * 255 + 1;
struct Kyv_refineParams_t {
    int radius = 4;         // sample square half side, a multiple of sampleStep, up to 32
    int sampleStep = 2;     // 1 .. 4
    int reach = 2;          // distance up to which a farther step makes pixels uncertain, 1 .. 16
    int step = 32;          // difference (1/16 pixel) that makes a step
    int rowReach = 0;       // the same along the pixel's row, 0 .. 16
    int columnReach = 0;    // the same along its column, 0 .. 16
    const uint16_t* weights = nullptr;  // kRefineWeights entries, each at most 256
};
void refineDisparityRef(const uint16_t* disparityQ4, const uint8_t* valid, const uint8_t* guideY,
                        int guideYStride, const uint8_t* guideUV, int guideUVStride, int width,
                        int height, const Kyv_refineParams_t& params, uint16_t* dst);
void refineDisparity(const uint16_t* disparityQ4, const uint8_t* valid, const uint8_t* guideY,
                     int guideYStride, const uint8_t* guideUV, int guideUVStride, int width,
                     int height, const Kyv_refineParams_t& params, uint16_t* dst);

// Matches kept by their checks that lie beside a farther step: dst gets 1
// where valid is set and a disparity more than step 1/16 units below the
// pixel's own lies in the (2 reach + 1) square around it, along its row
// within rowReach of it or along its column within columnReach (all clipped
// to the plane; a line reach up to reach adds nothing), 0 elsewhere. The
// cost window saw both sides there, and the nearer side's disparity may have
// spread over the farther one.
void markUncertainRef(const uint16_t* disparityQ4, const uint8_t* valid, int width, int height, int reach,
                      int rowReach, int columnReach, int step, uint8_t* dst);
void markUncertain(const uint16_t* disparityQ4, const uint8_t* valid, int width, int height, int reach,
                   int rowReach, int columnReach, int step, uint8_t* dst);

// Where the render composites the sharp picture over its blur, the nearer
// side of a disparity step is the least sure part of the map: the cost
// window saw both sides and spread the nearer disparity over the farther
// one, and a hole beside the step was filled from whatever surrounds it, so
// that background seen through a narrow gap may carry the nearer surface's
// depth and stay sharp. A pixel recedes: it takes the smallest (farthest)
// disparity of the (2 r + 1) square around it (clipped to the plane) when
// that lies at least step 1/16 units below its own, r being holeReach for a
// pixel that failed its check (valid 0) and keptReach for one kept. A kept
// pixel recedes only when the matcher marked it uncertain (uncertain may be
// null: none is) and its disparity lies within nearFocus 1/16 units of
// focusQ4: farther edges blur anyway. dst (width x height, no padding) must
// not overlap the inputs.
struct Kyv_recedeParams_t {
    int holeReach = 4;     // 0 .. 16
    int keptReach = 2;     // 0 .. 16
    int step = 8 * 16;     // 1/16 pixel
    int focusQ4 = 0;       // 1/16 pixel
    int nearFocus = 16 * 16;  // 1/16 pixel
};
void recedeStepEdgesRef(const uint16_t* disparityQ4, const uint8_t* valid, const uint8_t* uncertain, int width,
                        int height, const Kyv_recedeParams_t& params, uint16_t* dst);
void recedeStepEdges(const uint16_t* disparityQ4, const uint8_t* valid, const uint8_t* uncertain, int width,
                     int height, const Kyv_recedeParams_t& params, uint16_t* dst);

// The render's decision for the pixels in doubt beside a depth step near
// the focus, at the picture's own grid: a kept match the matcher marked
// uncertain, or a hole, whose disparity lies within nearFocus 1/16 units of
// focusQ4 and at least step above the smallest disparity of the
// (2 reach + 1) square around it (clipped to the plane), either keeps its
// (nearer) disparity or takes that smallest one. Every other pixel of the
// square votes: on the farther side when its disparity lies at least step
// below the pixel's own, on the nearer side otherwise, weighed by
// colourWeights[|dY| + |dU| + |dV|] (the guide's difference to the pixel)
// times its confidence's weight, so that sure matches carry the decision
// and doubtful ones little of it. A hole votes only on the farther side:
// its nearer value is the fill's guess, and a pocket of background filled
// from the nearer surface around it would otherwise keep itself near. The
// pixel takes the farther disparity
// when the farther side's weight times farShare exceeds the nearer side's:
// a pixel in doubt that looks like the background beside it recedes, a
// thin part of the subject unlike it keeps its depth. confidence holds one
// of the Kyv_confidence_e values per pixel. guideUV is NV12 chroma (one U/V
// pair for each 2x2 pixels). A single form: it visits only the few pixels
// in doubt. dst (width x height, no padding) may be disparityQ4 itself
// (every vote reads the values before).
enum Kyv_confidence_e : uint8_t {
    KYV_CONFIDENCE_HOLE = 0,   // failed its checks, filled
    KYV_CONFIDENCE_DOUBT = 1,  // kept, beside a farther step
    KYV_CONFIDENCE_SURE = 2,
};
struct Kyv_settleParams_t {
    int reach = 5;            // 1 .. 16
    int step = 8 * 16;        // 1/16 pixel
    int focusQ4 = 0;          // 1/16 pixel
    int nearFocus = 16 * 16;  // 1/16 pixel
    int farShare = 4;         // 1 .. 64
    int confidenceWeights[3] = {4, 2, 16};  // by Kyv_confidence_e, each at most 16
    const uint16_t* colourWeights = nullptr;  // kRefineWeights entries, each at most 256
};
void settleStepDoubts(const uint16_t* disparityQ4, const uint8_t* confidence, const uint8_t* guideY,
                      int guideYStride, const uint8_t* guideUV, int guideUVStride, int width, int height,
                      const Kyv_settleParams_t& params, uint16_t* dst);

// Where two parts of a layer at different depths meet (a fork tube before
// a wall far behind it), each blur level gathers only the pixels that blur
// by at least half its radius: the farther part leaves the nearer one's
// colour out, and the nearer part's lighter blur ends against it in a hard
// seam that reads as detail kept. Each pixel of the layer (layer byte not
// 0) whose radius is at least least takes the mean, rounded down, of the
// radii of such pixels in the 3x3 square around it (clipped to the plane)
// when that is larger than its own: the blur grows across the seam and
// never shrinks, and a pixel below least (the focus and its soft edge)
// neither changes nor counts. Every other pixel keeps its radius. Radii in
// any fixed unit up to 4096. dst (width x height, no padding) may be
// radius itself.
void easeBlurSeamsRef(const uint16_t* radius, const uint8_t* layer, int width, int height, int least,
                      uint16_t* dst);
void easeBlurSeams(const uint16_t* radius, const uint8_t* layer, int width, int height, int least, uint16_t* dst);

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

// Shaped blur that gathers only what a layer holds: each destination sample
// is the rounded mean of the source samples under the aperture whose pixel
// is in the layer (layer byte not 0; one byte per pixel, shared by both
// channels of a pair); where no pixel under the aperture is in it, the
// source sample itself. A layer of the picture (pixels at one depth and farther) blurs
// without taking colour from what lies outside it.
void maskedBlurRef(const uint8_t* src, int srcStride, const uint8_t* layer, int layerStride,
                   uint8_t* dst, int dstStride, int width, int height, int channels,
                   const Kyv_apertureMask_t& mask);
// The fast form keeps its work rows in scratch, so that a stack of blurs
// allocates them once.
struct Kyv_blurScratch_t {
    std::vector<int32_t> rows;     // prefix rows, 2 radius + 1 slots
    std::vector<int> slotRow;      // the row each slot holds (-1: none)
    std::vector<int32_t> count;
    std::vector<int32_t> sum;      // per channel
    std::vector<uint8_t> mean;     // per channel
};
void maskedBlur(const uint8_t* src, int srcStride, const uint8_t* layer, int layerStride,
                uint8_t* dst, int dstStride, int width, int height, int channels,
                const Kyv_apertureMask_t& mask, Kyv_blurScratch_t& scratch);

}  // namespace kyv::stereo_kernels
