// KyvUtilsKernels: the pixel kernels that no library provides, each as a plain reference loop and the fast form the public functions use.
#pragma once

#include <cstddef>
#include <cstdint>

// Internal to libkyv-base (and its tests). Every kernel takes checked
// arguments: non-null planes, width and height of at least 1, strides of at
// least the row length. Reference and fast forms give the same results
// (bilinear rotation: within one level); the tests compare them.
namespace kyv::kernels {

// Sums over a plane of bytes, or over the absolute differences of two planes.
struct Kyv_byteSums_t {
    uint64_t count = 0;
    uint64_t sum = 0;
    uint64_t sumSquares = 0;
    uint32_t min = 255;
    uint32_t max = 0;
};

// Sums over a plane of signed 16-bit values.
struct Kyv_wordSums_t {
    uint64_t count = 0;
    int64_t sum = 0;
    uint64_t sumSquares = 0;
    int32_t min = 32767;
    int32_t max = -32768;
};

void planeSumsRef(const uint8_t* src, int stride, int width, int height, Kyv_byteSums_t& out);
void planeSums(const uint8_t* src, int stride, int width, int height, Kyv_byteSums_t& out);

void diffSumsRef(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int width,
                 int height, Kyv_byteSums_t& out);
void diffSums(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int width, int height,
              Kyv_byteSums_t& out);

// stride in elements.
void wordSumsRef(const int16_t* src, int stride, int width, int height, Kyv_wordSums_t& out);
void wordSums(const int16_t* src, int stride, int width, int height, Kyv_wordSums_t& out);

// 3x3 Sobel of a plane: horizontal and vertical gradients and their
// magnitude (mode 0: |gx| + |gy|; mode 1: sqrt(gx^2 + gy^2) rounded). The
// outermost rows and columns get 0 in all three outputs (stride in elements).
// The fast form also returns the sums of the inner magnitudes in innerSums
// (the reference leaves that to wordSums).
void sobelRef(const uint8_t* src, int srcStride, int16_t* gx, int16_t* gy, int16_t* mag,
              int dstStride, int width, int height, int mode);
void sobel(const uint8_t* src, int srcStride, int16_t* gx, int16_t* gy, int16_t* mag,
           int dstStride, int width, int height, int mode, Kyv_wordSums_t& innerSums);

// Adds the count of every byte value of a plane to bins (not cleared).
void histogram256Ref(const uint8_t* src, int stride, int width, int height, uint32_t bins[256]);
void histogram256(const uint8_t* src, int stride, int width, int height, uint32_t bins[256]);

// 3x3 Gaussian (1 2 1 / 2 4 2 / 1 2 1, sum 16, rounded). Border pixels are
// copied from the source, or, with blurBorder, blurred as if the plane were
// surrounded by zeros. src and dst must not overlap.
void gaussian3x3Ref(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                    int height, bool blurBorder);
void gaussian3x3(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                 int height, bool blurBorder);

// Rotation of a plane about a centre, bilinear. A destination pixel (x, y)
// (centre x + 0.5, y + 0.5) samples the source at
//   sx = cosA * (x + 0.5 - dstCx) + sinA * (y + 0.5 - dstCy) + srcCx
//   sy = -sinA * (x + 0.5 - dstCx) + cosA * (y + 0.5 - dstCy) + srcCy
// so content turns clockwise on screen for positive angles. A sample outside
// [0, srcWidth] x [0, srcHeight] takes fill. channels is 1 (a plane) or 2
// (interleaved chroma pairs, both bytes sampled alike).
struct Kyv_rotation_t {
    double cosA = 1.0;
    double sinA = 0.0;
    double srcCx = 0.0;
    double srcCy = 0.0;
    double dstCx = 0.0;
    double dstCy = 0.0;
};
void rotatePlaneRef(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst,
                    int dstStride, int dstWidth, int dstHeight, int channels,
                    const Kyv_rotation_t& rotation, const uint8_t fill[2]);
void rotatePlane(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst,
                 int dstStride, int dstWidth, int dstHeight, int channels,
                 const Kyv_rotation_t& rotation, const uint8_t fill[2]);

// Box halving of a chroma plane of width x height samples (channels 1: a
// planar U or V plane; 2: interleaved pairs, each byte on its own) into
// (width + 1) / 2 x (height + 1) / 2 samples: (a + b + c + d + 2) >> 2 of
// each 2x2 block; an odd last column or row takes (a + b + 1) >> 1 of the two
// samples it has, and an odd corner keeps its one sample. src and dst must
// not overlap.
void halveChromaRef(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                    int height, int channels);
void halveChroma(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                 int height, int channels);

// Bilinear doubling of a chroma plane of (width + 1) / 2 x (height + 1) / 2
// samples into width x height samples (channels as above). Output sample x
// of row y lies a quarter sample from input sample (x / 2, y / 2) towards
// its neighbour (the next one for odd x or y, the previous one for even,
// clamped at the edges): (9 a + 3 b + 3 c + d + 8) >> 4. The fast form takes
// rowSums, scratch of (width + 1) / 2 * channels values. src and dst must
// not overlap.
void doubleChromaRef(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                     int height, int channels);
void doubleChroma(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                  int height, int channels, uint16_t* rowSums);

// The byte stream behind KyvUtils::encrypt: dst[i] = src[i] ^ stream byte i,
// where stream bytes 8k .. 8k + 7 are the little-endian bytes of
// mix64(param0 ^ mix64(param1 + 0x9E3779B97F4A7C15 * (k + 1))) (64-bit
// wrap-around arithmetic) and mix64 is the SplitMix64 finaliser.
// src and dst may be the same buffer.
uint64_t mix64(uint64_t z);
void scrambleRef(uint64_t param0, uint64_t param1, const uint8_t* src, uint8_t* dst, size_t n);
void scramble(uint64_t param0, uint64_t param1, const uint8_t* src, uint8_t* dst, size_t n);

}  // namespace kyv::kernels
