// KyvWatermarkInParams, KyvWatermarkOutParams: JSON form and debug lines.
#include "KyvWatermarkParams.h"

#include <rapidjson/document.h>

#include "KyvStatus.h"

// Carries the In parameters to and from JSON and prints a debug line for either parameter object.
// Writing and reading name the same eleven keys in two separate lists, so a field added to one
// list must be added to the other or it is lost on the way.
#define LOG_TAG "KyvAlgWatermarkConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

// Given an allocator, rapidjson copies the characters, so the document does not depend on the
// string's later life.
rapidjson::Value copyText(const std::string& text, KyvAlgorithmWrapperParamBase::Allocator& allocator) {
    return rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

}  // namespace

// value must already be a JSON object, as AddMember requires. AddMember does not look for an
// existing key, so a second call on the same value leaves duplicates.
int32_t KyvWatermarkInParams::serialize(Allocator& allocator, rapidjson::Value& value) const {
    using rapidjson::StringRef;
    // StringRef stores only a pointer to the key, which is enough for a literal that lives as long
    // as the program.
    value.AddMember(StringRef("enable"), enable, allocator);
    value.AddMember(StringRef("waterMarkEnabled"), waterMarkEnabled, allocator);
    value.AddMember(StringRef("frontMirrorEnabled"), frontMirrorEnabled, allocator);
    value.AddMember(StringRef("isRtl"), isRtl, allocator);
    value.AddMember(StringRef("watermarkWidth"), watermarkWidth, allocator);
    value.AddMember(StringRef("watermarkHeight"), watermarkHeight, allocator);
    value.AddMember(StringRef("watermarkFile"), copyText(watermarkFile, allocator), allocator);
    value.AddMember(StringRef("jpegWidth"), jpegWidth, allocator);
    value.AddMember(StringRef("jpegHeight"), jpegHeight, allocator);
    value.AddMember(StringRef("orientation"), orientation, allocator);
    value.AddMember(StringRef("cameraId"), copyText(cameraId, allocator), allocator);
    return KYV_OK;
}

int32_t KyvWatermarkInParams::deSerialize(const rapidjson::Value& value) {
    if (!expectObject(value, LOG_TAG)) return KYV_CONFIG_FAILURE;
    // A key that is absent or of another kind leaves its field alone, so reading {"jpegWidth":
    // 1920} into a filled object changes only that width.
    readKey(value, "enable", enable);
    readKey(value, "waterMarkEnabled", waterMarkEnabled);
    readKey(value, "frontMirrorEnabled", frontMirrorEnabled);
    readKey(value, "isRtl", isRtl);
    readKey(value, "watermarkWidth", watermarkWidth);
    readKey(value, "watermarkHeight", watermarkHeight);
    readKey(value, "watermarkFile", watermarkFile);
    readKey(value, "jpegWidth", jpegWidth);
    readKey(value, "jpegHeight", jpegHeight);
    readKey(value, "orientation", orientation);
    readKey(value, "cameraId", cameraId);
    return KYV_OK;
}

void KyvWatermarkInParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvWatermarkInParams: enable =%d cameraId:%s waterMarkEnabled=%d", "DEBUG_logInfo", enable ? 1 : 0,
             cameraId.c_str(), waterMarkEnabled ? 1 : 0);
}

void KyvWatermarkOutParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvWatermarkOutParams: valid=%d, status=%d, time=%d (ms)", "DEBUG_logInfo", valid ? 1 : 0, status,
             time);
}

}  // namespace kyv
