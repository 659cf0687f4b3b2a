// KyvUtils watermark: stamps a JPEG image into a frame, placed and turned for the picture's orientation.
#include "KyvUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include <libyuv/scale.h>
#include <turbojpeg.h>

// Blends the brightness of a JPEG into a frame in place, as white with neutral chroma. Both public
// functions go through stamp, which maps the frame's planes, decodes the file to a grey plane,
// scales that to a mask and then walks the mask pixel by pixel. Placement is worked out in the
// upright picture, and each position is turned into frame coordinates just before writing. All
// checks and loading precede the first write, so a failing call leaves the pixels unstamped.
#define LOG_TAG "KyvUtils"
#include "KyvLog.h"
#include "KyvRegularFile.h"
#include "KyvSaturatedMath.h"
#include "KyvUtilsPlanes.h"

namespace kyv {
namespace {

// Largest watermark file read.
constexpr int64_t kMaxWatermarkFileBytes = 16 << 20;

// The brightness of the JPEG in path as a grey plane; false when it cannot
// be read or decoded. Only a regular file is read (opened without waiting:
// a FIFO put in its place must not hold the caller).
bool loadCoverage(const std::string& path, std::vector<uint8_t>& grey, int& width, int& height) {
    KyvRegularFile file;
    if (KyvRegularFile::open(path, file) != KyvRegularFile::KYV_FILE_OK) return false;
    const int64_t size = file.size();
    // The size limit is tested before the buffer is allocated, so an oversized file costs no
    // memory.
    if (size <= 0 || size > kMaxWatermarkFileBytes) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!file.readAt(0, bytes.data(), bytes.size())) return false;
    tjhandle handle = tjInitDecompress();
    if (handle == nullptr) return false;
    int subsamp = 0;
    int colorspace = 0;
    // The header is read first to learn the dimensions; the 8192 limit keeps the grey plane at 64
    // MiB or less before it is allocated.
    bool ok = tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsamp,
                                  &colorspace) == 0 &&
              width > 0 && height > 0 && width <= 8192 && height <= 8192;
    if (ok) {
        grey.resize(static_cast<size_t>(width) * height);
        // The pitch equals the width, so rows are packed without gaps, which stamp relies on when
        // it passes gw as the stride.
        ok = tjDecompress2(handle, bytes.data(), bytes.size(), grey.data(), width, width, height,
                           TJPF_GRAY, 0) == 0;
    }
    // Reached on success and on failure alike, so the handle is released either way.
    tjDestroy(handle);
    return ok;
}

// Frame position of the upright-picture position (u, v) for a frame of
// width x height that shows upright after a clockwise turn by orientation.
void uprightToFrame(int32_t orientation, int32_t width, int32_t height, int32_t u, int32_t v,
                    int32_t& x, int32_t& y) {
    // For 90 and 270 the upright picture is height wide and width high. With a 640x480 frame at
    // 90, upright (0, 0) is frame (0, 479) and upright (479, 0) is frame (0, 0).
    switch (orientation) {
        case 90: x = v; y = height - 1 - u; break;
        case 180: x = width - 1 - u; y = height - 1 - v; break;
        case 270: x = width - 1 - v; y = u; break;
        default: x = u; y = v; break;
    }
}

int stamp(const char* caller, const std::string& cameraId, const sp<KyvPixelFrameData>& frame,
          int32_t index, int32_t orientation, const Kyv_Rect_t& pictureRect, bool mirror,
          int32_t watermarkWidth, int32_t watermarkHeight, int32_t offsetX, int32_t offsetY,
          const std::string& watermarkFile, bool rightToLeft) {
    planes::Kyv_planeSet_t p;
    if (!planes::fromFrame(caller, frame, p)) return KYV_INVALID_OPERATION;
    if (watermarkWidth < 1 || watermarkHeight < 1 || offsetX < 0 || offsetY < 0 ||
        (orientation != 0 && orientation != 90 && orientation != 180 && orientation != 270)) {
        KYV_LOGE("%s: camera %s frame %d: invalid stamp %dx%d offset %d,%d orientation %d", caller,
                 cameraId.c_str(), index, watermarkWidth, watermarkHeight, offsetX, offsetY,
                 orientation);
        return KYV_INVALID_OPERATION;
    }
    std::vector<uint8_t> grey;
    int gw = 0;
    int gh = 0;
    if (!loadCoverage(watermarkFile, grey, gw, gh)) {
        KYV_LOGE("%s: camera %s frame %d: cannot read watermark %s", caller, cameraId.c_str(),
                 index, watermarkFile.c_str());
        return KYV_FAILED;
    }
    // Picture pixels to frame pixels.
    const double scale = pictureRect.width > 0 ? static_cast<double>(p.width) / pictureRect.width : 1.0;
    // A quarter turn swaps the sides, so the size check and the placement below use the upright
    // dimensions rather than the frame's.
    const bool turned = orientation == 90 || orientation == 270;
    const int32_t uprightWidth = turned ? p.height : p.width;
    const int32_t uprightHeight = turned ? p.width : p.height;
    // Sizes are given in pixels of pictureRect. With a 1920 wide frame and a 960 wide rectangle
    // the scale is 2, and a 100x40 watermark becomes 200x80. The minimum of 1 keeps a strongly
    // reduced stamp from vanishing to an empty mask.
    const int32_t tw = std::max(1, kyvInt32FromDouble(std::round(watermarkWidth * scale)));
    const int32_t th = std::max(1, kyvInt32FromDouble(std::round(watermarkHeight * scale)));
    if (tw > uprightWidth || th > uprightHeight) {
        KYV_LOGE("%s: camera %s frame %d: stamp %dx%d larger than the picture", caller,
                 cameraId.c_str(), index, tw, th);
        return KYV_INVALID_OPERATION;
    }
    // The mask has the stamp's upright size; each byte is the weight of the blend, from 0 (frame
    // unchanged) to 255 (fully white).
    std::vector<uint8_t> mask(static_cast<size_t>(tw) * th);
    libyuv::ScalePlane(grey.data(), gw, gw, gh, mask.data(), tw, tw, th, libyuv::kFilterBox);

    // Bottom corner of the upright picture, half the stamp's height in.
    const int32_t margin = th / 2;
    // The margin comes from the scaled height in both directions. For the 200x80 stamp it is 40,
    // and an offset of 10 at scale 2 makes 60.
    const int32_t marginX = kyvInt32FromDouble(margin + std::round(offsetX * scale));
    const int32_t marginY = kyvInt32FromDouble(margin + std::round(offsetY * scale));

    // Right to left measures the margin from the right edge. In an upright picture 1920 wide,
    // marginX 60 and tw 200 put the left column at 1660 instead of 60.
    const int32_t originU = rightToLeft ? uprightWidth - marginX - tw : marginX;
    const int32_t originV = uprightHeight - marginY - th;
    for (int32_t j = 0; j < th; ++j) {
        for (int32_t i = 0; i < tw; ++i) {
            const int32_t u = originU + i;
            const int32_t v = originV + j;
            // Large offsets can push part or all of the stamp out of the picture; those pixels are
            // skipped, and the call still returns KYV_OK.
            if (u < 0 || v < 0 || u >= uprightWidth || v >= uprightHeight) continue;
            // Mirroring reverses the columns inside the stamp but doesn't move it: with tw 200,
            // column 0 takes mask column 199.
            const uint32_t m = mask[static_cast<size_t>(j) * tw + (mirror ? tw - 1 - i : i)];
            if (m == 0) continue;
            int32_t x = 0;
            int32_t y = 0;
            uprightToFrame(orientation, p.width, p.height, u, v, x, y);
            uint8_t& luma = p.y[static_cast<size_t>(y) * p.strideY + x];
            // Moves luma towards 255 by m / 255, rounded, so it can't pass 255. Luma 100 with m
            // 128 gains 78 and becomes 178.
            luma = static_cast<uint8_t>(luma + ((255u - luma) * m + 127u) / 255u);
            // A chroma sample is shared by a 2x2 block of luma pixels, so it is blended once, with
            // the mask value at the block's even column and row. Without this test it would be
            // pulled towards grey up to four times. The test uses frame coordinates, since chroma
            // is laid out in those.
            if ((x % 2) != 0 || (y % 2) != 0 || p.layout == planes::KYV_CHROMA_NONE) continue;
            auto towardsGrey = [m](uint8_t& c) {
                // Weighted mean of the old value and 128; at m 255 the result is exactly 128,
                // whatever c was.
                c = static_cast<uint8_t>((c * (255u - m) + 128u * m + 127u) / 255u);
            };
            const size_t cx = static_cast<size_t>(x / 2);
            const size_t cy = static_cast<size_t>(y / 2);
            if (p.layout == planes::KYV_CHROMA_PLANAR) {
                towardsGrey(p.c0[cy * p.strideC0 + cx]);
                towardsGrey(p.c1[cy * p.strideC1 + cx]);
            } else {
                // Both bytes of the pair get the same blend, so the U, V order makes no
                // difference.
                towardsGrey(p.c0[cy * p.strideC0 + 2 * cx]);
                towardsGrey(p.c0[cy * p.strideC0 + 2 * cx + 1]);
            }
        }
    }
    return KYV_OK;
}

}  // namespace

// Places the stamp at the bottom left of the upright picture. Passing __func__ makes the log lines
// name this function rather than stamp.
int KyvUtils::addWaterMark(const std::string& cameraId, const sp<KyvPixelFrameData>& frame,
                           int32_t index, int32_t orientation, const Kyv_Rect_t& pictureRect,
                           bool mirror, int32_t watermarkWidth, int32_t watermarkHeight,
                           int32_t offsetX, int32_t offsetY, const std::string& watermarkFile) {
    return stamp(__func__, cameraId, frame, index, orientation, pictureRect, mirror,
                 watermarkWidth, watermarkHeight, offsetX, offsetY, watermarkFile, false);
}

// Same as addWaterMark, but placed at the bottom right; the stamp itself isn't reversed by this,
// only by mirror.
int KyvUtils::addWaterMarkRtl(const std::string& cameraId, const sp<KyvPixelFrameData>& frame,
                              int32_t index, int32_t orientation, const Kyv_Rect_t& pictureRect,
                              bool mirror, int32_t watermarkWidth, int32_t watermarkHeight,
                              int32_t offsetX, int32_t offsetY, const std::string& watermarkFile) {
    return stamp(__func__, cameraId, frame, index, orientation, pictureRect, mirror,
                 watermarkWidth, watermarkHeight, offsetX, offsetY, watermarkFile, true);
}

}  // namespace kyv
