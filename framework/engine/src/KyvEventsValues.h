// Readers of one member of an app event's JSON object, by the value kinds the events use.
#pragma once

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

#include "KyvEvents.h"

namespace kyv {
namespace events {

// The member named key of an object; null when value is not an object or has none.
inline const rapidjson::Value* member(const rapidjson::Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// Each reader writes out and answers true only when the member exists and is
// of its kind: an integer without fraction that fits 32 (or 64) bits, a
// boolean, a string (taken up to its first NUL).
inline bool readInt(const rapidjson::Value& object, const char* key, int32_t& out) {
    const rapidjson::Value* v = member(object, key);
    if (v == nullptr || !v->IsInt()) return false;
    out = v->GetInt();
    return true;
}

inline bool readInt64(const rapidjson::Value& object, const char* key, int64_t& out) {
    const rapidjson::Value* v = member(object, key);
    if (v == nullptr || !v->IsInt64()) return false;
    out = v->GetInt64();
    return true;
}

inline bool readBool(const rapidjson::Value& object, const char* key, bool& out) {
    const rapidjson::Value* v = member(object, key);
    if (v == nullptr || !v->IsBool()) return false;
    out = v->GetBool();
    return true;
}

inline bool readString(const rapidjson::Value& object, const char* key, std::string& out) {
    const rapidjson::Value* v = member(object, key);
    if (v == nullptr || !v->IsString()) return false;
    out = KyvEvents::parseString(*v);
    return true;
}

}  // namespace events
}  // namespace kyv
