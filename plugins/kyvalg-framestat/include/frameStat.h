// frameStat: the frame-statistics engine (luma, frame difference, Sobel, grid cells, histogram) behind KyvFrameStatWrapper.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvAlgExport.h"
#include "Kyv_Analysis_t.h"
#include "RefBase.h"

namespace kyv {

// Grid of the region statistics: region count (carried, not read), cells
// along x and y, horizontal and vertical margin in pixels.
struct Kyv_frameStats_region {
    int32_t regionCount = 0;
    int32_t regionX = 0;
    int32_t regionY = 0;
    int32_t marginX = 0;
    int32_t marginY = 0;
};

// Measures one luma plane against the previous one and writes the
// frame-statistics part of an analysis record. Used on the owner's
// foreground-analysis thread only; it keeps the size of the current frame and
// its gradient work buffers between init and processFrameStats.
class KYV_ALG_EXPORT frameStat : public RefBase {
public:
    frameStat();

    frameStat(const frameStat&) = delete;
    frameStat& operator=(const frameStat&) = delete;

    // Stores the geometry (stride: bytes between rows, at least width) and
    // makes fresh work buffers of width x height 16-bit values. 0, or 2 for a
    // size below 1 or a stride below the width (nothing kept), or 4 when
    // memory is short.
    int init(int32_t width, int32_t height, int32_t stride, int32_t pixelCount,
             const Kyv_frameStats_region& region);

    // Measures current (the geometry of init) against previous (rows
    // previousStride bytes apart) and writes the record's statistics: the
    // frame statistics, the region Sobel list (the luma and difference lists
    // are emptied), the histogram of the record's bin count (1..256; more is
    // refused with an error and leaves the bins) with the top-bin share, and
    // statsValid = 1. The statistics-valid flag is cleared first, so a run
    // that fails leaves no stale statistics behind. With previousComparable
    // false (the previous frame has another size) the difference is skipped
    // and its statistics stay 0. Returns 0, 1 (missing plane or record:
    // nothing written) or 4 (no work buffers: nothing written).
    int processFrameStats(const uint8_t* current, const uint8_t* previous, int32_t previousStride,
                          Kyv_Analysis_t* output, bool previousComparable = true);

    // Logs the statistics of the record when gKyvLogDD bit 0x800 is set.
    static void printFrameStats(const Kyv_Analysis_t& output);

protected:
    ~frameStat() override;

private:
    // The plane as contiguous rows of mWidth bytes: itself when stride is the
    // width, else a copy in scratch.
    const uint8_t* packed(const uint8_t* plane, int32_t stride, std::vector<uint8_t>& scratch) const;

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mStride = 0;
    int32_t mPixelCount = 0;
    Kyv_frameStats_region mRegion;
    sp<KyvAdvBuffer> mGradX;
    sp<KyvAdvBuffer> mGradY;
    sp<KyvAdvBuffer> mMagnitude;
    std::vector<uint8_t> mPackedCurrent;
    std::vector<uint8_t> mPackedPrevious;
};

}  // namespace kyv
