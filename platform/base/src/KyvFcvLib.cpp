// KyvFcvLib: the down-scaling table over libyuv's box scalers.
#include "KyvFcvLib.h"

#include <libyuv/scale.h>
#include <libyuv/scale_uv.h>

#include <limits>

// Shrinks 8-bit images, either single planes or interleaved pairs, through libyuv's box filter.
// KyvFcvLibLoader puts the two scalers into a caller's function table, and calls then arrive
// through those pointers. Each scaler passes its arguments through one shared check before libyuv
// touches memory, and reports a KYV status.
#define LOG_TAG "KyvFcvLib"
#include "KyvLog.h"
#include "KyvStatus.h"

namespace kyv {
namespace KyvFcvLibPrivate {

namespace {

// Results of the loader alone; the scalers return KYV codes instead.
constexpr int32_t kLoadOk = 0;
constexpr int32_t kLoadFailed = 4;

// bytesPerSample: 1 for a plane, 2 for interleaved pairs.
bool validArguments(const char* caller, const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight,
                    uint32_t srcStride, const uint8_t* dst, uint32_t dstWidth, uint32_t dstHeight,
                    uint32_t dstStride, uint32_t bytesPerSample) {
    // Half of INT_MAX, so a side or stride fits libyuv's int parameters and a checked width still
    // fits when doubled for pairs.
    constexpr uint32_t kMaxSide = static_cast<uint32_t>(std::numeric_limits<int>::max() / 2);
    // Widths count samples and strides count bytes: 640 pairs need a stride of at least 1280.
    // Equal sizes pass, but enlarging either side is refused. A dstWidth so large that its product
    // wraps still fails against srcWidth, which is already bounded.
    const bool ok = src != nullptr && dst != nullptr && srcWidth >= 1 && srcHeight >= 1 && dstWidth >= 1 &&
                    dstHeight >= 1 && srcWidth <= kMaxSide && srcHeight <= kMaxSide && srcStride <= kMaxSide &&
                    dstStride <= kMaxSide && srcStride >= srcWidth * bytesPerSample &&
                    dstStride >= dstWidth * bytesPerSample && dstWidth <= srcWidth && dstHeight <= srcHeight;
    if (!ok) {
        KYV_LOGE("%s: invalid arguments (src=%p %ux%u stride %u, dst=%p %ux%u stride %u)", caller,
                 static_cast<const void*>(src), srcWidth, srcHeight, srcStride, static_cast<const void*>(dst),
                 dstWidth, dstHeight, dstStride);
    }
    return ok;
}

}  // namespace

int scaleDownPlane(const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight, uint32_t srcStride, uint8_t* dst,
                   uint32_t dstWidth, uint32_t dstHeight, uint32_t dstStride) {
    if (!validArguments(__func__, src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride, 1)) {
        return KYV_INVALID_OPERATION;
    }
    // The casts cannot go negative after the check; libyuv would take a negative source height as
    // a request to flip the image.
    libyuv::ScalePlane(src, static_cast<int>(srcStride), static_cast<int>(srcWidth), static_cast<int>(srcHeight),
                       dst, static_cast<int>(dstStride), static_cast<int>(dstWidth), static_cast<int>(dstHeight),
                       libyuv::kFilterBox);
    return KYV_OK;
}

int scaleDownInterleaved(const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight, uint32_t srcStride,
                         uint8_t* dst, uint32_t dstWidth, uint32_t dstHeight, uint32_t dstStride) {
    if (!validArguments(__func__, src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride, 2)) {
        return KYV_INVALID_OPERATION;
    }
    // Both widths are in pairs, as UVScale expects, so they are not doubled here.
    const int status = libyuv::UVScale(src, static_cast<int>(srcStride), static_cast<int>(srcWidth),
                                       static_cast<int>(srcHeight), dst, static_cast<int>(dstStride),
                                       static_cast<int>(dstWidth), static_cast<int>(dstHeight), libyuv::kFilterBox);
    // A libyuv failure gives the same code as rejected arguments, but only the latter are logged
    // here.
    return status == 0 ? KYV_OK : KYV_INVALID_OPERATION;
}

int32_t KyvFcvLibLoader(KyvFcvFuncTable_t* table) {
    if (table == nullptr) {
        KYV_LOGE("%s: no table", __func__);
        return kLoadFailed;
    }
    // Reached only with a real table; these two entries are the only ones written.
    table->fcvScaleDownu8 = &scaleDownPlane;
    table->fcvScaleDownInterleavedu8 = &scaleDownInterleaved;
    return kLoadOk;
}

}  // namespace KyvFcvLibPrivate
}  // namespace kyv
