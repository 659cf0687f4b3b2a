// KyvImageRefinerInParams, KyvImageRefinerOutParams: JSON form and debug lines.
#include "KyvImageRefinerParams.h"

#include <cstdint>

#include <rapidjson/document.h>

#include "KyvStatus.h"

#define LOG_TAG "KyvAlgImageRefiner"
#include "KyvLog.h"

namespace kyv {

// The key names are string literals that live as long as the program, so StringRef may point at
// them, while cameraId is copied into the allocator so that the JSON can outlive this object. The
// far edges are not written, as deSerialize works them out again. The value must already be an
// object, which AddMember requires.
int32_t KyvImageRefinerInParams::serialize(Allocator& allocator, rapidjson::Value& value) const {
    using rapidjson::StringRef;
    value.AddMember(StringRef("enable"), enable, allocator);
    value.AddMember(StringRef("quality"), quality, allocator);
    value.AddMember(StringRef("zoomRatio"), static_cast<double>(zoomRatio), allocator);
    value.AddMember(StringRef("crop-rect-left"), cropRect.left, allocator);
    value.AddMember(StringRef("crop-rect-top"), cropRect.top, allocator);
    value.AddMember(StringRef("crop-rect-width"), cropRect.width, allocator);
    value.AddMember(StringRef("crop-rect-height"), cropRect.height, allocator);
    value.AddMember(StringRef("cameraId"),
                    rapidjson::Value(cameraId.c_str(), static_cast<rapidjson::SizeType>(cameraId.size()), allocator),
                    allocator);
    return KYV_OK;
}

int32_t KyvImageRefinerInParams::deSerialize(const rapidjson::Value& value) {
    if (!expectObject(value, LOG_TAG)) return KYV_CONFIG_FAILURE;
    readKey(value, "enable", enable);
    readKey(value, "quality", quality);
    readKey(value, "zoomRatio", zoomRatio);
    // The keys are read into a copy, and the chain below stops at the first one that fails, so a
    // half-read rectangle never reaches cropRect.
    Kyv_Rect_t crop = cropRect;
    if (readKey(value, "crop-rect-left", crop.left) && readKey(value, "crop-rect-top", crop.top) &&
        readKey(value, "crop-rect-width", crop.width) && readKey(value, "crop-rect-height", crop.height)) {
        // Far edges that do not fit 32 bits leave the rectangle as it was.
        const int64_t right = static_cast<int64_t>(crop.left) + crop.width;
        // Summed in 64 bits so that the range test sees the true edge: left 2147483647 with width
        // 1 gives 2147483648 and the whole crop is dropped, while left 100 with width 50 gives
        // right 150. A dropped crop is no error; cameraId is still read and the result is KYV_OK.
        const int64_t bottom = static_cast<int64_t>(crop.top) + crop.height;
        if (right >= INT32_MIN && right <= INT32_MAX && bottom >= INT32_MIN && bottom <= INT32_MAX) {
            crop.right = static_cast<int32_t>(right);
            crop.bottom = static_cast<int32_t>(bottom);
            cropRect = crop;
        }
    }
    readKey(value, "cameraId", cameraId);
    return KYV_OK;
}

void KyvImageRefinerInParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvImageRefinerInParams: enable =%d cameraId:%s quality =%d", "DEBUG_logInfo", enable ? 1 : 0,
             cameraId.c_str(), quality);
}

void KyvImageRefinerOutParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvImageRefinerOutParams: valid=%d, status=%d, time=%d (ms)", "DEBUG_logInfo", valid ? 1 : 0,
             status, time);
}

}  // namespace kyv
