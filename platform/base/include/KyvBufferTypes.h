// Small records shared by buffers and pixel frames: buffer types, colour spaces, 2D geometry.
#pragma once

#include <cstdint>
#include <string>

namespace kyv {

// Kind of memory behind a buffer. Every kind is ordinary process memory here;
// the kind travels with the buffer so that consumers can tell them apart.
enum KyvBufferType_e : int32_t {
    KYV_BUFFER_TYPE_NONE = 0,
    KYV_BUFFER_TYPE_HEAP = 1,      // pixel and data memory, recycled by the pool
    KYV_BUFFER_TYPE_SCRATCH = 2,   // working memory of algorithms
    KYV_BUFFER_TYPE_EXTERNAL = 3,  // memory shared with a library or the application
    KYV_BUFFER_TYPE_OUTPUT = 4,    // output frames and frames read from files
};

// Layout of a frame's planes.
enum Kyv_colorSpace_e : int32_t {
    KYV_COLOR_SPACE_NONE = 0,
    KYV_COLOR_SPACE_NV21 = 1,  // luma, then interleaved V/U at half resolution
    KYV_COLOR_SPACE_NV12 = 2,  // luma, then interleaved U/V at half resolution
    KYV_COLOR_SPACE_I420 = 3,  // luma, then a U plane and a V plane at half stride
    KYV_COLOR_SPACE_Y8 = 4,    // luma only
};

// Geometry of a frame; signed 32-bit fields in this order. The chroma plane of
// a 4:2:0 frame has (height + 1) / 2 rows of the same stride as the luma.
struct Kyv_buffer2DParams_t {
    int32_t frameType = 0;
    int32_t colorSpace = 0;  // Kyv_colorSpace_e
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

// Where the planes of a frame lie in a file: the luma plane starts at offset
// and has height rows of lumaStride bytes; the chroma rows follow at the same
// stride. A lumaStride of 0 means the frame's own stride.
struct Kyv_frameFileInfo_t {
    std::string path;
    int32_t lumaStride = 0;
    int64_t offset = 0;
};

// Where a frame's pixels are (KyvPixelFrameData::getCacheState).
enum Kyv_cacheState_e : int32_t {
    KYV_CACHE_STATE_NONE = 0,      // never written to a file; pixels in memory
    KYV_CACHE_STATE_CACHED = 1,    // pixels in a file, no buffers held
    KYV_CACHE_STATE_RESTORED = 2,  // pixels read back from the file
    KYV_CACHE_STATE_CACHING = 3,   // a caching pass is about to write it; pixels still in memory
};

}  // namespace kyv
