// KyvImagingTranslation: the whole-pixel shift between two exposures of one scene, by matching median threshold bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KyvImagingCancel.h"

namespace kyv::imaging {

// The shift that maps the reference onto the image: image(x + dx, y + dy)
// shows what reference(x, y) shows.
struct Kyv_translation_t {
    int32_t dx = 0;
    int32_t dy = 0;
    // Share of the compared pixels whose bitmaps disagree at that shift.
    float disagreement = 1.0f;
    // Share of the reference's pixels that took part (not near the median).
    float coverage = 0.0f;
    // False when the planes hold too little structure to compare, when
    // nothing matches well enough, or when the best shift lies beyond
    // maxShift; dx and dy are 0 then.
    bool valid = false;
};

// Both planes become threshold bitmaps: a pixel is above or below its
// plane's threshold, and pixels within the exclusion band of the threshold
// take no part. Comparing which side each pixel falls on, not its level,
// lets frames of different exposure be matched. The thresholds sit at one
// shared rank of the two planes (the median when neither clips): the middle
// of the ranks that are unclipped (above kDarkClip and below kBrightClip) in
// both, so that an exposure whose brighter half is saturated is still cut
// where it shows detail. Only the overlap of the two planes at a shift
// counts. A valid result needs shared unclipped ranks, coverage of at least
// kMinCoverage and a disagreement of at most kMaxDisagreement.
constexpr int kExclusionBand = 4;
constexpr int kDarkClip = 4;
constexpr int kBrightClip = 250;
constexpr float kMinCoverage = 0.02f;
constexpr float kMaxDisagreement = 0.35f;

// Exhaustive search of every shift within +-(maxShift + 1) at full
// resolution (a shift beyond half the plane is not searched).
Kyv_translation_t estimateTranslationRef(const uint8_t* ref, int refStride, const uint8_t* img,
                                         int imgStride, int width, int height, int maxShift);

// Bytes of working memory estimateTranslation needs for width x height.
size_t translationWorkBytes(int width, int height);
// Coarse to fine: the bitmaps of a pyramid of 2x2 box halvings, enough
// levels to reach maxShift but none below 64 pixels a side; the coarsest
// level searches around 0 as far as maxShift needs (at least +-2), every
// finer level +-1 around twice the coarser answer. work:
// translationWorkBytes(width, height) bytes, any alignment.
Kyv_translation_t estimateTranslation(const uint8_t* ref, int refStride, const uint8_t* img,
                                      int imgStride, int width, int height, int maxShift,
                                      uint8_t* work);
// The same, asking cancel before its histograms, before each halving and
// before each level's search: false when it answered true (out untouched),
// true with the estimate in out otherwise.
bool estimateTranslation(const uint8_t* ref, int refStride, const uint8_t* img, int imgStride,
                         int width, int height, int maxShift, uint8_t* work,
                         const Kyv_imagingCancel_t& cancel, Kyv_translation_t& out);

}  // namespace kyv::imaging
