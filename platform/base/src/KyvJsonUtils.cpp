// KyvJsonUtils: typed member readers with the imager-index rule and range checks.
#include "KyvJsonUtils.h"

#include <cfloat>
#include <cmath>
#include <type_traits>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

// Looks up a key in a rapidjson object and converts its value to a C++ type, telling an absent key
// from a value of the wrong shape. The parseValue overloads share parseMember, which finds the
// member and hands it to the readMember overload for the output type; that one resolves per-imager
// arrays and passes single values to readElement for the type check. Results are built in locals
// and moved out last, so a refused value leaves the caller's variable as it was. The bounded array
// readers copy from a parsed vector, and the key reader adds inclusive limits and a failure mark.
#define LOG_TAG "KyvJsonUtils"
#include "KyvLog.h"

namespace kyv {
namespace {

using rapidjson::SizeType;
using rapidjson::Value;

using FloatPair = std::pair<float, float>;
using MapEntry = std::pair<int64_t, double>;

// Element readers: true (and out set) when v holds a value that fits the type.
bool readElement(const Value& v, bool& out) {
    // The numbers 0 and 1 are refused; only true and false pass.
    if (!v.IsBool()) return false;
    out = v.GetBool();
    return true;
}

bool readElement(const Value& v, int32_t& out) {
    // IsInt looks at how the number is stored, so 3 passes, while 3.0 and 3000000000 are refused
    // rather than rounded or wrapped.
    if (!v.IsInt()) return false;
    out = v.GetInt();
    return true;
}

bool readElement(const Value& v, uint32_t& out) {
    if (!v.IsUint()) return false;
    out = v.GetUint();
    return true;
}

bool readElement(const Value& v, uint16_t& out) {
    // rapidjson has no 16-bit test, hence the second check: 65535 passes, 65536 would wrap to 0 in
    // the cast, and -1 already fails IsUint.
    if (!v.IsUint() || v.GetUint() > UINT16_MAX) return false;
    out = static_cast<uint16_t>(v.GetUint());
    return true;
}

bool readElement(const Value& v, int64_t& out) {
    if (!v.IsInt64()) return false;
    out = v.GetInt64();
    return true;
}

bool readElement(const Value& v, double& out) {
    // Integers are accepted too; those beyond 2^53 may lose their low digits in the conversion.
    if (!v.IsNumber()) return false;
    out = v.GetDouble();
    return true;
}

bool readElement(const Value& v, float& out) {
    if (!v.IsNumber()) return false;
    const double d = v.GetDouble();
    // A finite double beyond the float range, such as 1e39, must be stopped here because casting
    // it is undefined behaviour. Infinity and NaN have float counterparts and pass.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX)) return false;
    out = static_cast<float>(d);
    return true;
}

bool readElement(const Value& v, std::string& out) {
    if (!v.IsString()) return false;
    // The explicit length keeps text behind an embedded NUL character.
    out.assign(v.GetString(), v.GetStringLength());
    return true;
}

bool readElement(const Value& v, FloatPair& out) {
    if (!v.IsArray() || v.Size() != 2) return false;
    // Both halves go into a local first, so a bad second number does not leave out half changed.
    FloatPair pair;
    if (!readElement(v[0], pair.first) || !readElement(v[1], pair.second)) return false;
    out = pair;
    return true;
}

// A map is written as a list of [key, value] arrays, for example [[100, 1.5], [200, 2]]. The key
// has to be an integer; the value may be any number.
bool readElement(const Value& v, MapEntry& out) {
    if (!v.IsArray() || v.Size() != 2) return false;
    MapEntry entry;
    if (!readElement(v[0], entry.first) || !readElement(v[1], entry.second)) return false;
    out = entry;
    return true;
}

// Elements written as JSON arrays themselves (pairs) against plain values.
template <typename E>
constexpr bool kElementIsArray = std::is_same_v<E, FloatPair> || std::is_same_v<E, MapEntry>;

// True when entry has the shape of one element of a plain list.
template <typename E>
bool isElementShaped(const Value& entry) {
    if constexpr (kElementIsArray<E>) {
        // A pair is an array itself, so nesting depth decides: in [[1, 2], [3, 4]] the first entry
        // is a pair, in [[[1, 2]], [[3, 4]]] it is one imager's list. An empty first entry counts
        // as an imager's empty list, as in [[], [[1, 2]]].
        return entry.IsArray() && !entry.Empty() && !entry[0].IsArray();
    } else {
        return !entry.IsArray();
    }
}

const Value* entryAtImager(const Value& array, int imagerIndex) {
    // The negative test comes first, since the cast would turn -1 into a huge index. The returned
    // pointer refers into array and lives no longer than it does.
    if (imagerIndex < 0 || static_cast<SizeType>(imagerIndex) >= array.Size()) return nullptr;
    return &array[static_cast<SizeType>(imagerIndex)];
}

template <typename T>
bool readScalarMember(const Value& member, int imagerIndex, T& out) {
    const Value* v = &member;
    // A plain value serves every imager and the index is ignored; an array holds one value per
    // imager. With 5 any index reads 5; with [5, 7] index 1 reads 7 and index 2 fails, with no
    // fallback to the first entry.
    if (member.IsArray()) {
        v = entryAtImager(member, imagerIndex);
        if (v == nullptr) return false;
    }
    return readElement(*v, out);
}

template <typename E>
bool readListMember(const Value& member, int imagerIndex, std::vector<E>& out) {
    if (!member.IsArray()) return false;
    const Value* list = &member;
    // Only the first entry decides between one shared list and a list per imager; a later entry of
    // the other shape then fails below. For int32, [1, 2] is shared by all imagers, while [[1],
    // [2, 3]] gives imager 1 the values 2 and 3. An empty outer array is an empty list for any
    // index.
    if (!member.Empty() && !isElementShaped<E>(member[0])) {
        // One inner list per imager.
        if (!member[0].IsArray()) return false;
        list = entryAtImager(member, imagerIndex);
        if (list == nullptr || !list->IsArray()) return false;
    }
    std::vector<E> values;
    values.reserve(list->Size());
    for (const Value& entry : list->GetArray()) {
        E element{};
        // One bad entry refuses the whole list, so positions in the result match those in the
        // JSON.
        if (!readElement(entry, element)) return false;
        values.push_back(element);
    }
    out = std::move(values);
    return true;
}

// This overload is more specialised than the plain T one below, so vectors come here instead of
// being read as scalars.
template <typename E>
bool readMember(const Value& member, int imagerIndex, std::vector<E>& out) {
    return readListMember(member, imagerIndex, out);
}

bool readMember(const Value& member, int imagerIndex, std::map<int64_t, double>& out) {
    std::vector<MapEntry> entries;
    if (!readListMember(member, imagerIndex, entries)) return false;
    std::map<int64_t, double> map;
    for (const auto& entry : entries) {
        // emplace keeps the first entry and reports false on a repeat, so [[1, 2.0], [1, 3.0]] is
        // refused instead of one value winning silently.
        if (!map.emplace(entry.first, entry.second).second) return false;  // duplicate key
    }
    out = std::move(map);
    return true;
}

// Catches the types that neither overload above takes: numbers, bool and string.
template <typename T>
bool readMember(const Value& member, int imagerIndex, T& out) {
    return readScalarMember(member, imagerIndex, out);
}

// The value a refusal names: its JSON text, cut after kShownValueBytes.
constexpr size_t kShownValueBytes = 64;

std::string shownValue(const Value& v) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    v.Accept(writer);
    std::string text(buffer.GetString(), buffer.GetSize());
    // The cut counts bytes and may split a multi-byte character; a text of 100 bytes is shown as
    // 64 plus the dots.
    if (text.size() > kShownValueBytes) text = text.substr(0, kShownValueBytes) + "...";
    return text;
}

template <typename T>
int parseMember(const Value& node, const char* key, T& out, int imagerIndex, const char* typeName) {
    // Tested before FindMember, which rapidjson allows on objects only. The status is the same as
    // for an absent key, but this case is logged.
    if (key == nullptr || !node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found for \"%s\"", "parseValue",
                 key != nullptr ? key : "(null)");
        return KYV_JSON_MISSING;
    }
    const auto it = node.FindMember(key);
    // An absent key is not logged, so optional keys can be probed quietly. A key that is present
    // with null goes on and ends as KYV_JSON_BAD_VALUE.
    if (it == node.MemberEnd()) return KYV_JSON_MISSING;
    T value{};
    if (!readMember(it->value, imagerIndex, value)) {
        KYV_LOGE("%s: \"%s\" %s is not a valid %s for imager %d", "parseValue", key, shownValue(it->value).c_str(),
                 typeName, imagerIndex);
        return KYV_JSON_BAD_VALUE;
    }
    out = std::move(value);
    return KYV_JSON_OK;
}

template <typename T>
int parseBoundedArray(const Value& node, const char* key, T* out, size_t maxCount, size_t& count,
                      int imagerIndex, const char* function) {
    std::vector<T> values;
    const int status = KyvJsonUtils::parseValue(node, key, values, imagerIndex);
    if (status != KYV_JSON_OK) return status;
    // Too many values are refused rather than cut: five values with room for four copy nothing and
    // leave count alone. A null out is accepted for an empty list, which sets count to 0.
    if (values.size() > maxCount || (out == nullptr && !values.empty())) {
        KYV_LOGE("%s: \"%s\" has %zu values, room for %zu", function, key, values.size(),
                 out != nullptr ? maxCount : 0);
        return KYV_JSON_BAD_VALUE;
    }
    // Elements of out past count keep their former contents.
    for (size_t i = 0; i < values.size(); ++i) out[i] = values[i];
    count = values.size();
    return KYV_JSON_OK;
}

}  // namespace

bool KyvJsonUtils::checkExists(const Value& node, const char* key) {
    // Tells only that the key is there; a null or a value of the wrong type also counts. The
    // object test guards HasMember.
    return key != nullptr && node.IsObject() && node.HasMember(key);
}

int KyvJsonUtils::parseValue(const Value& node, const char* key, bool& out, int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "bool");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, int32_t& out, int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "int32");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, uint32_t& out, int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "uint32");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, uint16_t& out, int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "uint16");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, int64_t& out, int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "int64");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, float& out, int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "float");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, double& out, int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "double");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, std::string& out, int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "string");
}
// Elements are read into a plain bool and then pushed, as vector<bool> has no bool elements that a
// reference could bind to.
int KyvJsonUtils::parseValue(const Value& node, const char* key, std::vector<bool>& out, int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "bool list");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, std::vector<int32_t>& out,
                             int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "int32 list");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, std::vector<uint32_t>& out,
                             int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "uint32 list");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, std::vector<int64_t>& out,
                             int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "int64 list");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, std::vector<float>& out, int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "float list");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, std::vector<double>& out,
                             int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "double list");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, std::vector<std::string>& out,
                             int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "string list");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, std::vector<std::pair<float, float>>& out,
                             int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "float pair list");
}
int KyvJsonUtils::parseValue(const Value& node, const char* key, std::map<int64_t, double>& out,
                             int imagerIndex) {
    return parseMember(node, key, out, imagerIndex, "int64 to number map");
}

int KyvJsonUtils::parseIntArr(const Value& node, const char* key, int32_t* out, size_t maxCount,
                              size_t& count, int imagerIndex) {
    return parseBoundedArray(node, key, out, maxCount, count, imagerIndex, "parseIntArr");
}

int KyvJsonUtils::parseFloatArr(const Value& node, const char* key, float* out, size_t maxCount,
                                size_t& count, int imagerIndex) {
    return parseBoundedArray(node, key, out, maxCount, count, imagerIndex, "parseFloatArr");
}

// ---- Reading the keys of one record ---------------------------------------

namespace {

template <typename T>
bool readBounded(KyvJsonKeyReader& reader, const char* key, T& out, T min, T max) {
    T value{};
    // A failed read is passed on without a further log or fail() here.
    if (!reader.read(key, value)) return false;
    // Both limits are inclusive: with 0..10, 10 is accepted, while 11 is logged, marks the reader
    // as failed and leaves out unchanged.
    if (value < min || value > max) {
        KYV_LOGE("%s: \"%s\" is %lld, outside %lld..%lld for imager %d", "readInRange", key,
                 static_cast<long long>(value), static_cast<long long>(min), static_cast<long long>(max),
                 reader.imagerIndex());
        reader.fail();
        return false;
    }
    out = value;
    return true;
}

}  // namespace

void KyvJsonKeyReader::noteMissing(const char* key) const {
    // A null key or a node that is no object stays silent here, because parseMember logs those
    // cases itself.
    if (key == nullptr || !mNode.IsObject()) return;
    KYV_LOGE("%s: Error: missing JSON value: %s", mFunction, key);
}

bool KyvJsonKeyReader::readInRange(const char* key, int32_t& out, int32_t min, int32_t max) {
    return readBounded(*this, key, out, min, max);
}

// The limits are compared in 64 bits, so they may lie outside the int32 range.
bool KyvJsonKeyReader::readInRange(const char* key, int64_t& out, int64_t min, int64_t max) {
    return readBounded(*this, key, out, min, max);
}

}  // namespace kyv
