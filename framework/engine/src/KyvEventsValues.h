// Readers of one member of an app event's JSON object, by the value kinds the events use.
#pragma once

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

#include "KyvEvents.h"
#include "Kyv_TEvent_t.h"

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

// The whole text of a JSON string value, NULs included: for names that are
// matched whole, where "HDR\u0000x" is no name of the table.
inline std::string wholeText(const rapidjson::Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

inline bool readString(const rapidjson::Value& object, const char* key, std::string& out) {
    const rapidjson::Value* v = member(object, key);
    if (v == nullptr || !v->IsString()) return false;
    out = KyvEvents::parseString(*v);
    return true;
}

// A mode member: a string "Off", "On" or "Auto" (KyvEvents::parseModeValue,
// which logs a value of another kind or text).
inline bool readMode(const rapidjson::Value& object, const char* key, Kyv_Mode_e& out) {
    const rapidjson::Value* v = member(object, key);
    return v != nullptr && KyvEvents::parseModeValue(*v, out) == 0;
}

// A touch time (ns) of the app: a 64-bit integer that kyvIsTouchTime accepts.
// Any other time counts as invalid, so that the windows the capture adds to
// it stay within the int64 range.
struct TouchTime {
    int64_t ns = 0;
};

inline bool readTouchTime(const rapidjson::Value& object, const char* key, TouchTime& out) {
    int64_t ns = 0;
    if (!readInt64(object, key, ns) || !kyvIsTouchTime(ns)) return false;
    out.ns = ns;
    return true;
}

// A string member taken whole (wholeText).
struct WholeText {
    std::string text;
};

inline bool readWholeText(const rapidjson::Value& object, const char* key, WholeText& out) {
    const rapidjson::Value* v = member(object, key);
    if (v == nullptr || !v->IsString()) return false;
    out.text = wholeText(*v);
    return true;
}

// The reader of out's kind.
inline bool readMember(const rapidjson::Value& object, const char* key, int32_t& out) {
    return readInt(object, key, out);
}
inline bool readMember(const rapidjson::Value& object, const char* key, int64_t& out) {
    return readInt64(object, key, out);
}
inline bool readMember(const rapidjson::Value& object, const char* key, bool& out) {
    return readBool(object, key, out);
}
inline bool readMember(const rapidjson::Value& object, const char* key, std::string& out) {
    return readString(object, key, out);
}
inline bool readMember(const rapidjson::Value& object, const char* key, Kyv_Mode_e& out) {
    return readMode(object, key, out);
}
inline bool readMember(const rapidjson::Value& object, const char* key, TouchTime& out) {
    return readTouchTime(object, key, out);
}
inline bool readMember(const rapidjson::Value& object, const char* key, WholeText& out) {
    return readWholeText(object, key, out);
}

// Logs (error) "<caller>: <name> missing or invalid".
void logMissingOrInvalid(const char* caller, const char* name);

// A required member: reads it as readMember does, and when it is missing or
// of another kind logs "<caller>: <name> missing or invalid" and answers
// false. name is the key unless the event calls the value otherwise.
template <typename T>
bool readOrLog(const rapidjson::Value& object, const char* key, T& out, const char* caller,
               const char* name = nullptr) {
    if (readMember(object, key, out)) return true;
    logMissingOrInvalid(caller, name != nullptr ? name : key);
    return false;
}

// What readFloat found.
enum class FloatMember {
    kTaken,    // a number within the float range, written to out
    kAbsent,   // missing or not a number; out unchanged
    kRefused,  // a number beyond the float range; out unchanged, logged
};

// A number member that a float field takes, narrowed. A number beyond
// +-FLT_MAX (which as a float would be an infinity) is refused with the error
// line "<caller>: <key>=<value> is beyond the float range".
FloatMember readFloat(const rapidjson::Value& object, const char* key, float& out, const char* caller);

}  // namespace events
}  // namespace kyv
