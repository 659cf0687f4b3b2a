// KyvDepthUtils: 8-bit plane inversion, byte by byte and 8 bytes at a time.
#include "KyvDepthUtils.h"

#include <cstring>

// Writes the complement of the visible width of each row and leaves the stride padding as it was.
// Both public forms share the plane check below and walk src and dst row by row with one common
// stride. The lane form takes whole groups of 8 bytes only, so its caller needs the byte form for
// other widths.
#define LOG_TAG "KyvDepthUtils"
#include "KyvLog.h"

namespace kyv {

namespace {

bool validPlanes(const char* caller, const uint8_t* src, uint8_t* dst, int width, int height,
                 int stride) {
    // An empty plane ends quietly; a null pointer or short stride is logged under the caller's
    // name.
    if (width < 1 || height < 1) return false;
    if (src == nullptr || dst == nullptr || stride < width) {
        KYV_LOGE("%s: invalid plane (src %p dst %p width %d stride %d)", caller,
                 static_cast<const void*>(src), static_cast<void*>(dst), width, stride);
        return false;
    }
    return true;
}

}  // namespace

void KyvDepthUtils::invertPixelByte(const uint8_t* src, uint8_t* dst, int width, int height,
                                    int stride) {
    if (!validPlanes(__func__, src, dst, width, height, stride)) return;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = src + static_cast<size_t>(y) * stride;
        uint8_t* out = dst + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(~in[x]);
    }
}

bool KyvDepthUtils::invertPixelByteNeon(const uint8_t* src, uint8_t* dst, int width, int height,
                                        int stride) {
    // Tested before the empty check, so width -4 fails while 0 and -8 count as empty.
    if (width % 8 != 0) return false;
    if (width < 1 || height < 1) return true;  // nothing to invert
    if (!validPlanes(__func__, src, dst, width, height, stride)) return false;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = src + static_cast<size_t>(y) * stride;
        uint8_t* out = dst + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; x += 8) {
            uint64_t lanes;
            // memcpy puts no alignment demand on the row address.
            std::memcpy(&lanes, in + x, sizeof(lanes));
            lanes = ~lanes;
            std::memcpy(out + x, &lanes, sizeof(lanes));
        }
    }
    return true;
}

}  // namespace kyv
