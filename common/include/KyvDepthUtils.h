// KyvDepthUtils: inversion of 8-bit depth planes (255 - v) for saved depth maps.
#pragma once

#include <cstdint>

namespace kyv {

// Both planes use the same stride; only width bytes of each row are written
// (dst may be src). Any thread.
class KyvDepthUtils {
public:
    KyvDepthUtils() = default;
    ~KyvDepthUtils() = default;

    // Inverts width bytes of height rows. Nothing happens for a width or
    // height below 1, missing planes or a stride below the width.
    static void invertPixelByte(const uint8_t* src, uint8_t* dst, int width, int height, int stride);

    // The same, 8 bytes at a time. False, touching nothing, when the width is
    // not a multiple of 8 (or the input is invalid as above); true otherwise,
    // also for an empty plane.
    static bool invertPixelByteNeon(const uint8_t* src, uint8_t* dst, int width, int height,
                                    int stride);
};

}  // namespace kyv
