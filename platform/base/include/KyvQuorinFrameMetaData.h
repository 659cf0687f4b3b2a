// KyvQuorinFrameMetaData: per-frame luma statistics (mean and deviation, Sobel, frame difference, grid cells, histograms) and the 2x luma downscale.
#pragma once

#include <cstdint>
#include <vector>

namespace kyv {

// Statistics of a set of values: five 32-bit floats, mean and standard
// deviation (population) first, then the variance, the smallest and the
// largest value. All 0 for an empty set.
struct Kyv_dataStats_t {
    float mean = 0.0f;
    float stddev = 0.0f;
    float variance = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
};

// All functions: any thread; planes are borrowed for the call. Each returns 0,
// or 2 (one log line, outputs untouched) for a null pointer or a size below 1.
// Planes given with a pixel count are read as that many contiguous bytes;
// planes given with a row step have rows that many elements apart.
class KyvQuorinFrameMetaData {
public:
    // Luma statistics of pixelCount bytes.
    static int calcMeanStddev(const uint8_t* plane, Kyv_dataStats_t& stats, int32_t pixelCount);

    // Statistics of the absolute difference of two planes of pixelCount bytes.
    static int calcMFrameDiff(const uint8_t* current, const uint8_t* previous,
                              Kyv_dataStats_t& stats, int32_t pixelCount);

    // 3x3 Sobel of a width x height plane (rows width bytes apart) into three
    // buffers of width x height values: horizontal gradient, vertical gradient
    // and magnitude. mode 0: |gx| + |gy|; mode 1: sqrt(gx^2 + gy^2), rounded;
    // other modes are refused. The outermost rows and columns get 0 and are
    // left out of stats, which describe the magnitude of the inner pixels
    // (all 0 for a plane of fewer than 3 rows or columns).
    static int calcSobelFrame(const uint8_t* plane, Kyv_dataStats_t& stats, int32_t width,
                              int32_t height, int32_t mode, int16_t* gradX, int16_t* gradY,
                              int16_t* magnitude);

    // Statistics of the cells of a grid laid over the region that starts
    // marginX values right and marginY rows below the start of data and is
    // regionWidth x regionHeight values large; rows are rowStep values apart.
    // The region is cut into cellsX x cellsY cells (cell i spans
    // [i * regionWidth / cellsX, (i + 1) * regionWidth / cellsX), likewise
    // down); one entry per cell is appended to cells, row by row. Refused when
    // a cell would be empty.
    static int calcMeanGrid2DRegion(const int16_t* data, std::vector<Kyv_dataStats_t>& cells,
                                    int32_t marginX, int32_t marginY, int32_t regionWidth,
                                    int32_t regionHeight, int32_t rowStep, int32_t cellsX,
                                    int32_t cellsY);
    static int calcMeanGrid2DRegion(const uint8_t* data, std::vector<Kyv_dataStats_t>& cells,
                                    int32_t marginX, int32_t marginY, int32_t regionWidth,
                                    int32_t regionHeight, int32_t rowStep, int32_t cellsX,
                                    int32_t cellsY);

    // 256-bin luma histogram: bins[v] = number of pixels of value v. The bins
    // are overwritten.
    static int genHistogram256(const uint8_t* plane, int32_t* bins, int32_t width,
                               int32_t height, int32_t rowStep);

    // Histogram of binCount (1 to 256) equal bins: value v counts in bin
    // v * binCount / 256, so a power-of-two count gives bins of 256 / binCount
    // values each. The binCount bins are overwritten.
    static int genHistogramPow2(const uint8_t* plane, int32_t* bins, int32_t width,
                                int32_t height, int32_t rowStep, int32_t binCount);

    // Halves a luma plane: dst (width x height, rows width bytes apart) gets
    // the rounded mean of each 2 x 2 block of src, whose rows are srcWidth
    // bytes apart (srcWidth >= 2 x width; src holds 2 x height rows).
    static int downScaleLuma2x(uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t width,
                               int32_t height);

    // Statistics of count queued values (one metric of each frame of a list).
    static int CalcMeanStddevMinMeanQueue(const float* values, int32_t count,
                                          Kyv_dataStats_t& stats);
};

}  // namespace kyv
