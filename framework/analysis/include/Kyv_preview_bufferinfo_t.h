// Kyv_preview_bufferinfo_t: one preview buffer of the application as the preview entry points receive it, and the preview channel types.
#pragma once

#include <cstdint>

#include "KyvRect.h"
#include "RefBase.h"

namespace kyv {

// The preview channels; the same values are the bits of a channel mask
// (3: both channels).
enum Kyv_previewChannelType_e : int32_t {
    KYV_PREVIEW_CHANNEL_NONE = 0,
    KYV_PREVIEW_CHANNEL_1 = 1,  // the preview of the key (colour) stream
    KYV_PREVIEW_CHANNEL_2 = 2,  // the preview of the alternate stream
};

// One image plane of the application: memory it owns and its geometry in
// bytes per row, rows and stride. The luma plane's width and height are the
// picture's; a 4:2:0 chroma plane has (height + 1) / 2 rows of interleaved
// pairs, its width the bytes of those pairs.
struct Kyv_previewPlane_t {
    uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

// The application fills a buffer and hands it to PreviewFrameAvailable. The
// pipeline reads the values and both planes and writes pixels into the
// planes and, when it shows a processed frame in place of this one, that
// frame's timestamp into displayedTimestamp (the caller's thread, inside the
// call).
//
// Lifetime: frames made over the planes keep a strong reference to this
// record (the ring and the frame history may hold them after the call), so
// the application takes a buffer back into use only once it holds the last
// reference (getStrongCount() == 1 for a pool that keeps one).
class Kyv_preview_bufferinfo_t : public RefBase {
public:
    Kyv_preview_bufferinfo_t() = default;
    Kyv_preview_bufferinfo_t(const Kyv_preview_bufferinfo_t&) = delete;
    Kyv_preview_bufferinfo_t& operator=(const Kyv_preview_bufferinfo_t&) = delete;

    int64_t timestamp = 0;        // sensor timestamp, ns
    int32_t frameType = 0;        // passed through to the frame
    int32_t colorSpace = 0;       // KyvColorSpace_e
    uint64_t size = 0;            // the application's size value, passed through
    Kyv_Rect_t crop;              // left, top, width, height, then the two values after them
    Kyv_previewPlane_t luma;
    Kyv_previewPlane_t chroma;
    int64_t displayedTimestamp = 0;  // written: the timestamp of the frame shown in this buffer

protected:
    ~Kyv_preview_bufferinfo_t() override = default;
};

}  // namespace kyv
