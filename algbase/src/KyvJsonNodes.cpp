// KyvJsonNodes: object and list members chosen by the imager index.
#include "KyvJsonNodes.h"

#include <rapidjson/document.h>

namespace kyv {
namespace {

// Finds an object or array under a key, where the JSON may hold one value for all imagers or a
// list indexed by imager. Both public lookups start with member and use entryAt for a list. They
// return pointers into the caller's document, valid only while it is unchanged, or null when
// nothing fits.
const rapidjson::Value* member(const rapidjson::Value& node, const char* key) {
    if (!node.IsObject() || key == nullptr) return nullptr;
    const auto it = node.FindMember(key);
    return it != node.MemberEnd() ? &it->value : nullptr;
}

const rapidjson::Value* entryAt(const rapidjson::Value& array, int imagerIndex) {
    // The negative test comes first because the cast to unsigned would turn -1 into a huge index.
    if (imagerIndex < 0 || static_cast<rapidjson::SizeType>(imagerIndex) >= array.Size()) return nullptr;
    return &array[static_cast<rapidjson::SizeType>(imagerIndex)];
}

}  // namespace

const rapidjson::Value* KyvJsonNodes::objectAtImager(const rapidjson::Value& node, const char* key,
                                                     int imagerIndex) {
    const rapidjson::Value* value = member(node, key);
    if (value == nullptr) return nullptr;
    if (value->IsArray()) value = entryAt(*value, imagerIndex);
    return value != nullptr && value->IsObject() ? value : nullptr;
}

const rapidjson::Value* KyvJsonNodes::arrayAtImager(const rapidjson::Value& node, const char* key,
                                                    int imagerIndex) {
    const rapidjson::Value* value = member(node, key);
    if (value == nullptr || !value->IsArray()) return nullptr;
    // A nested first element marks a per-imager list: for [[1,2],[3,4]] imager 1 gets [3,4], while
    // [1,2] goes whole to every imager.
    if (!value->Empty() && (*value)[0].IsArray()) {
        value = entryAt(*value, imagerIndex);
        if (value == nullptr || !value->IsArray()) return nullptr;
    }
    return value;
}

}  // namespace kyv
