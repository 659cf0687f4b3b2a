// KyvBlurFilterParams, KyvBlurFilterOutParams: JSON form and debug lines.
#include "KyvBlurFilterParams.h"

#include <rapidjson/document.h>

#include "KyvStatus.h"

// Moves the blur parameters to and from a JSON object and prints them to the debug log. Both
// directions use the same five key strings, so renaming a key means changing serialize and
// deSerialize together.
#define LOG_TAG "KyvAlgBlurFilterConfig"
#include "KyvLog.h"

namespace kyv {

int32_t KyvBlurFilterParams::serialize(Allocator& allocator, rapidjson::Value& value) const {
    using rapidjson::StringRef;
    // StringRef keeps a pointer to the key instead of copying it, which works because a literal
    // outlives the document.
    value.AddMember(StringRef("radius"), radius, allocator);
    value.AddMember(StringRef("inputType"), inputType, allocator);
    value.AddMember(StringRef("effectType"), effectType, allocator);
    value.AddMember(StringRef("debugDraw"), debugDraw, allocator);
    value.AddMember(StringRef("debugDemo"), debugDemo, allocator);
    return KYV_OK;
}

int32_t KyvBlurFilterParams::deSerialize(const rapidjson::Value& value) {
    // A failure here leaves the fields as they were; past this check the answer is KYV_OK whatever
    // readKey finds.
    if (!expectObject(value, LOG_TAG)) return KYV_CONFIG_FAILURE;
    readKey(value, "radius", radius);
    readKey(value, "inputType", inputType);
    readKey(value, "effectType", effectType);
    readKey(value, "debugDraw", debugDraw);
    readKey(value, "debugDemo", debugDemo);
    return KYV_OK;
}

void KyvBlurFilterParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvBlurFilterParams: radius=%d, inputType=%d, effectType=%d", "DEBUG_logInfo", radius,
             inputType, effectType);
}

void KyvBlurFilterOutParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvBlurFilterOutParams: status=%d", "DEBUG_logInfo", status);
}

}  // namespace kyv
