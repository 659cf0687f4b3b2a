// KyvAlgorithmWrapperParamBase: the base forms and the key readers of the background parameter objects.
#include "KyvAlgorithmWrapperParamBase.h"

#include <cfloat>
#include <cmath>

#include <rapidjson/document.h>

#include "KyvStatus.h"
#include "android/log.h"

namespace kyv {

// Supplies refusing defaults and typed JSON readers for parameter objects. The base serialize and
// deSerialize return KYV_INVALID_OPERATION and touch neither argument. Each readKey overload looks
// up a key, checks its JSON type and writes out only on success, so a missing or mistyped key
// leaves the caller's value as it was. FindMember needs an object, so expectObject has to pass
// before the first readKey.
KyvAlgorithmWrapperParamBase::~KyvAlgorithmWrapperParamBase() = default;

int32_t KyvAlgorithmWrapperParamBase::serialize(Allocator& /*allocator*/, rapidjson::Value& /*value*/) const {
    return KYV_INVALID_OPERATION;
}

int32_t KyvAlgorithmWrapperParamBase::deSerialize(const rapidjson::Value& /*value*/) {
    return KYV_INVALID_OPERATION;
}

bool KyvAlgorithmWrapperParamBase::readKey(const rapidjson::Value& value, const char* key, bool& out) {
    const auto it = value.FindMember(key);
    if (it == value.MemberEnd() || !it->value.IsBool()) return false;
    out = it->value.GetBool();
    return true;
}

bool KyvAlgorithmWrapperParamBase::readKey(const rapidjson::Value& value, const char* key, int32_t& out) {
    const auto it = value.FindMember(key);
    // IsInt holds only for whole numbers that fit a signed 32-bit value, so 3000000000 and 2.0
    // both return false.
    if (it == value.MemberEnd() || !it->value.IsInt()) return false;
    out = it->value.GetInt();
    return true;
}

bool KyvAlgorithmWrapperParamBase::readKey(const rapidjson::Value& value, const char* key, float& out) {
    const auto it = value.FindMember(key);
    // IsDouble: a number written with a fraction or an exponent.
    if (it == value.MemberEnd() || !it->value.IsDouble()) return false;
    const double number = it->value.GetDouble();
    // The negated test also rejects NaN, which fails every comparison; 1e39 is refused as too
    // large for a float.
    if (!(std::fabs(number) <= static_cast<double>(FLT_MAX))) return false;
    out = static_cast<float>(number);
    return true;
}

bool KyvAlgorithmWrapperParamBase::readKey(const rapidjson::Value& value, const char* key, std::string& out) {
    const auto it = value.FindMember(key);
    if (it == value.MemberEnd() || !it->value.IsString()) return false;
    // Passing the length keeps embedded NUL characters, where a plain C string copy would stop at
    // the first.
    out.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

bool KyvAlgorithmWrapperParamBase::expectObject(const rapidjson::Value& value, const char* tag) {
    if (value.IsObject()) return true;
    __android_log_print(ANDROID_LOG_ERROR, tag, "%s: \"parameters\" object expected but not found", "deSerialize");
    return false;
}

}  // namespace kyv
