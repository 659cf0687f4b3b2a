// dualcameraddm: depth-map size and depth map through the stereo core, with the library's own input checks.
#include "dualcameraddm.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "KyvStereoCalibration.h"
#include "KyvStereoMatcher.h"

#define LOG_TAG "dualcameraddm"
#include "KyvLog.h"

namespace {

// Used by both the size query and the matcher. The two must agree, because the caller allocates
// the depth map from the query's answer.
constexpr int kMaxWorkingSide = 1024;

// Always returns false so that a check can report and leave in one statement. Only the pointer is
// stored, so text must outlive the call, as a string literal does.
bool fail(int code, const char* text, int& errorCode, const char*& errorText) {
    errorCode = code;
    errorText = text;
    return false;
}

// The chroma stride may be one below an odd width: a picture 101 wide needs 100 bytes of pairs per
// row.
bool planeOk(const uint8_t* y, const uint8_t* vu, int width, int height, int strideY, int strideVU) {
    return y != nullptr && vu != nullptr && width >= 2 && height >= 2 && strideY >= width &&
           strideVU >= (width & ~1);
}

}  // namespace

// The destination of dualcameraddm_k5DFT9dbFc must have exactly this size, so callers ask here
// first. On false the outputs are not written.
bool dualcameraddm_qSv3fcF7Tp(int width, int height, int& depthWidth, int& depthHeight) {
    int32_t w = 0, h = 0, factor = 0;
    if (!kyv::KyvStereoMatcher::workingSize(width, height, kMaxWorkingSide, w, h, factor)) return false;
    // The depth map is a 4:2:0 frame: even sizes.
    depthWidth = w & ~1;
    depthHeight = h & ~1;
    return true;
}

// All failures return before the copy loop, so dst and the good region are written only when the
// result is true.
bool dualcameraddm_k5DFT9dbFc(const uint8_t* primaryY, const uint8_t* primaryVU, int primaryWidth,
                              int primaryHeight, int primaryStrideY, int primaryStrideVU,
                              const uint8_t* auxY, const uint8_t* auxVU, int auxWidth, int auxHeight,
                              int auxStrideY, int auxStrideVU, uint8_t* dst, int dstWidth,
                              int dstHeight, int dstStride, int& goodRoiX, int& goodRoiY,
                              int& goodRoiWidth, int& goodRoiHeight,
                              const char* scaleCropRotationDataPrimaryCamera,
                              const char* scaleCropRotationDataAuxiliaryCamera,
                              const char* otpCalibration, float focalLengthPrimaryCamera,
                              int sensorConfiguration, int depthMode, int& errorCode,
                              const char*& errorText, bool (*cancelRequested)(void* context),
                              void* cancelContext) {
    errorCode = 0;
    errorText = "";
    if (!planeOk(primaryY, primaryVU, primaryWidth, primaryHeight, primaryStrideY, primaryStrideVU)) {
        return fail(1, "Invalid primary image", errorCode, errorText);
    }
    if (!planeOk(auxY, auxVU, auxWidth, auxHeight, auxStrideY, auxStrideVU)) {
        return fail(1, "Invalid auxiliary image", errorCode, errorText);
    }
    int dw = 0, dh = 0;
    if (!dualcameraddm_qSv3fcF7Tp(primaryWidth, primaryHeight, dw, dh)) {
        return fail(1, "Primary image size not supported", errorCode, errorText);
    }
    if (dst == nullptr || dstWidth != dw || dstHeight != dh || dstStride < dstWidth) {
        return fail(1, "Invalid destination image", errorCode, errorText);
    }
    // Written as a negated comparison so that a focal length that is not a number is refused along
    // with zero and negative ones.
    if (scaleCropRotationDataPrimaryCamera == nullptr || scaleCropRotationDataAuxiliaryCamera == nullptr ||
        otpCalibration == nullptr || otpCalibration[0] == '\0' || !(focalLengthPrimaryCamera > 0.0f)) {
        return fail(1, "Invalid calibration or lens data", errorCode, errorText);
    }
    KYV_LOGD("%s: sensor configuration %d, depth mode %d", __func__, sensorConfiguration, depthMode);

    kyv::Kyv_stereoCalibration_t calibration;
    calibration.parse(otpCalibration);
    const kyv::Kyv_stereoAlignment_t alignment = calibration.alignmentFor(primaryWidth, primaryHeight);
    // The matcher is given luma alone for both cameras.
    kyv::Kyv_stereoImage_t primary;
    primary.luma = primaryY;
    primary.lumaStride = primaryStrideY;
    primary.width = primaryWidth;
    primary.height = primaryHeight;
    kyv::Kyv_stereoImage_t aux;
    aux.luma = auxY;
    aux.lumaStride = auxStrideY;
    aux.width = auxWidth;
    aux.height = auxHeight;
    kyv::Kyv_disparityMap_t map;
    kyv::Kyv_stereoParams_t params;
    params.maxWorkingSide = kMaxWorkingSide;
    params.cancel.requested = cancelRequested;
    params.cancel.context = cancelContext;
    const int32_t status = kyv::KyvStereoMatcher::compute(primary, aux, alignment, params, map);
    if (status == kyv::KYV_STEREO_CANCELLED) {
        return fail(DUALCAMERADDM_CANCELLED, "Depth computation cancelled", errorCode, errorText);
    }
    // The map may be one column or row larger than the even size reported to the caller, but never
    // smaller, as the copy below reads dw bytes from each of dh rows.
    if (status != kyv::KYV_STEREO_OK || map.width < dw || map.height < dh) {
        return fail(3, "Depth computation failed", errorCode, errorText);
    }
    // The bounds start inverted, so the first valid pixel sets all four, and x1 still at -1
    // afterwards means there was none.
    int x0 = map.width, y0 = map.height, x1 = -1, y1 = -1;
    for (int y = 0; y < map.height; ++y) {
        // An odd last row has no place in the destination but still takes part in the search for
        // valid pixels.
        if (y < dh) {
            std::memcpy(dst + static_cast<size_t>(y) * dstStride,
                        map.depth.data() + static_cast<size_t>(y) * map.width, dw);
        }
        for (int x = 0; x < map.width; ++x) {
            if (map.valid[static_cast<size_t>(y) * map.width + x] == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) {
        // Nothing was matched reliably: the depth covers the picture, unsure.
        x0 = y0 = 0;
        x1 = map.width - 1;
        y1 = map.height - 1;
    }
    // The region in primary pixels, even, inside the picture.
    goodRoiX = std::min(primaryWidth - 2, x0 * map.factor) & ~1;
    goodRoiY = std::min(primaryHeight - 2, y0 * map.factor) & ~1;
    // x1 is the last valid column, so the region ends at (x1 + 1) * factor. With x1 = 99, a factor
    // of 3 and a start of 14, the end is 300 and the width 286, provided the picture is that wide.
    goodRoiWidth = std::max(2, (std::min(primaryWidth, (x1 + 1) * map.factor) - goodRoiX) & ~1);
    goodRoiHeight = std::max(2, (std::min(primaryHeight, (y1 + 1) * map.factor) - goodRoiY) & ~1);
    return true;
}
