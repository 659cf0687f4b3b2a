// ImageRefinerMerge: the two merges of the image-refiner engine (burst noise reduction with ghost rejection, exposure fusion).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyv::refiner {

// One YUV 4:2:0 semi-planar picture read in place.
struct Picture {
    const uint8_t* luma;
    int32_t lumaPitch;
    const uint8_t* chroma;  // interleaved pairs, (width + 1) / 2 of them a row
    int32_t chromaPitch;
};

struct Target {
    uint8_t* luma;
    int32_t lumaPitch;
    uint8_t* chroma;
    int32_t chromaPitch;
};

// Side of the square luma blocks the ghost test compares (chroma: half).
constexpr int32_t kBlock = 4;

constexpr int32_t blocksAcross(int32_t width) { return (width + kBlock - 1) / kBlock; }
constexpr int32_t blocksDown(int32_t height) { return (height + kBlock - 1) / kBlock; }

// Floats of working memory averageWithGhostRejection needs.
constexpr size_t averageScratchFloats(int32_t width, int32_t height, int32_t frames) {
    return static_cast<size_t>(blocksAcross(width)) * static_cast<size_t>(blocksDown(height)) *
           static_cast<size_t>(frames + 1);
}

struct GhostTuning {
    // Above 0; higher rejects more (the block threshold shrinks).
    double strength = 0.5;
    // Share of its blocks past which a frame is left out of the merge.
    double rateThreshold = 0.5;
};

// Noise reduction of frames[0 .. n) of one exposure (n <= 16) into out;
// frames[reference] is the one the others are compared with. A block of a
// frame whose mean absolute luma difference from the reference's exceeds
// the threshold is replaced there by the reference; the threshold grows
// with the noise seen (the median block difference of the frame) and with
// iso (the noise estimate capped, so that a frame of another scene stays
// rejected), and shrinks with the ghost strength. Returns the number of frames
// left out as a whole (their rejected share above rateThreshold).
// scratch: averageScratchFloats(width, height, n) floats.
int32_t averageWithGhostRejection(const Picture* frames, int32_t n, int32_t reference, int32_t iso,
                                  const GhostTuning& tuning, const Target& out, int32_t width, int32_t height,
                                  float* scratch);

// Exposure fusion of frames[0 .. n) (n <= 16) into out, blended over
// Laplacian pyramids: each frame's luma is split into detail levels, each
// level is the mean of the frames' levels weighted by the frames'
// well-exposedness (a Gaussian around mid-grey of the luma, clipped samples
// all but left out) reduced to that level, and the levels are added back.
// Weights that change smoothly at every scale leave neither block steps nor
// halos. Every pixel then stays within the range its frames give it, and
// where frames[normal] (the frame of normal exposure) does not clip, the
// result does not clip either. Chroma takes the weights of its 2x2 pixels
// smoothed by one level. scratch: fusionScratchFloats(width, height, n)
// floats.
size_t fusionScratchFloats(int32_t width, int32_t height, int32_t frames);
void fuseExposures(const Picture* frames, int32_t n, int32_t normal, const Target& out, int32_t width,
                   int32_t height, float* scratch);

}  // namespace kyv::refiner
