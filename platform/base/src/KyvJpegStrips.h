// KyvJpegStrips: baseline JPEG of 4:2:0 or grey planes through libjpeg, encoded in horizontal strips and joined into one file (internal to libkyv-base).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "KyvUtilsPlanes.h"

namespace kyv {
class KyvWorkerPool;
}

namespace kyv::jpeg {

// Images of fewer pixels are encoded in one pass on the calling thread.
constexpr int64_t kStripMinPixels = 2000000;

// How an image is cut: count strips of rows rows each (the last one may be
// shorter), rows a whole number of MCU rows. restartInterval is one strip's
// MCUs, or 0 for a single strip (no restart markers).
struct Kyv_jpegStrips_t {
    int32_t count = 1;
    int32_t rows = 0;
    uint32_t restartInterval = 0;
};

// Strips per thread of the pool. The threads take the next strip as they
// finish one, so a thread that runs slower (a busier core, a late start)
// holds up the file by a part of a strip rather than by its whole share. Each
// strip costs a restart marker (about 4 bytes: 31 of them in the 2.8 MB file
// of a 12 MP picture) and a few microseconds of encoder set-up.
constexpr int32_t kStripsPerThread = 8;

// The strips for `threads` threads (the caller included) on an image of that
// size: one for a single thread; else about kStripsPerThread per thread,
// fewer when the image has fewer MCU rows, more when a strip would pass the
// 65535 MCUs a restart interval can hold.
Kyv_jpegStrips_t planStrips(int32_t width, int32_t height, bool grey, int32_t threads);

// Any thread. Rows [firstRow, firstRow + rows) of image (grey when it has no
// chroma) as a JPEG file of their own at quality 1..100, with a restart marker
// every restartInterval MCUs (0: none), into dst[0, capacity). KYV_OK
// with size set; KYV_FAILED when the encoder fails or the file does not
// fit, with nothing written past capacity. overflow tells the second case.
int encodeRows(const planes::Kyv_planeSet_t& image, int32_t quality, int32_t firstRow,
               int32_t rows, uint32_t restartInterval, uint8_t* dst, size_t capacity,
               size_t& size, bool& overflow);

// Any thread. The whole image cut as strips says, the strips encoded on pool
// (null for a single strip, which runs on the calling thread) and joined into dst[0, capacity):
// SOI, a comment segment holding comment when it is not empty, the first strip's segments with the
// full height, the strips' entropy-coded data with RST0..RST7 markers between them, EOI. That is
// byte for byte the file of a one-pass encode with the same restart interval. KYV_OK with written
// set; KYV_NO_MEMORY, or KYV_FAILED when a strip fails or the file does not fit
// (nothing written past capacity, written untouched).
int encode(const planes::Kyv_planeSet_t& image, int32_t quality, const std::string& comment,
           const Kyv_jpegStrips_t& strips, KyvWorkerPool* pool, uint8_t* dst, size_t capacity,
           size_t& written);

}  // namespace kyv::jpeg
