// KyvCameraMetadata: construction from its JSON form (see KyvCameraMetadata.h).
#include "KyvCameraMetadata.h"

#include <set>

#include <rapidjson/document.h>

// Builds a KyvCameraMetadata from a JSON object, or gives null after logging the first problem
// found. createFromJsonText parses text and hands the document to createFromJson, which reads the
// scalar settings, then the vendor table, then the entries. The table has to be in place before
// the entries, because an entry that names a vendor tag is resolved through the object being
// built. The helpers answer false on failure, and those that know the reason leave it in a string
// for createFromJson to log.
#define LOG_TAG "KYV_CameraMetadata"
#include "KyvCameraTags.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "KyvProperties.h"

namespace kyv {
namespace {

using rapidjson::Value;

// Stops at the first member that is not in the list and hands its name back for the log, so a
// misspelt key fails the load instead of being ignored. The caller must already know that the
// value is an object, because GetObject requires it.
bool onlyKeys(const Value& object, std::initializer_list<const char*> allowed, std::string& unknown) {
    for (const auto& member : object.GetObject()) {
        bool known = false;
        for (const char* key : allowed) known = known || member.name == key;
        if (!known) {
            unknown = member.name.GetString();
            return false;
        }
    }
    return true;
}

// A number or C-notation text in [min, max].
bool readInteger(const Value& v, int64_t min, int64_t max, int64_t& out) {
    int64_t value = 0;
    // A number with a fraction, or one too large for int64_t, fails IsInt64 and, not being a
    // string, is refused.
    if (v.IsInt64()) {
        value = v.GetInt64();
    } else if (!v.IsString() || !KyvProperties::parseCInteger(v.GetString(), &value)) {
        return false;
    }
    if (value < min || value > max) return false;
    // Written only on success, so a refused value leaves the caller's variable as it was.
    out = value;
    return true;
}

// Text that is no known tag name falls through to the numeric reading, so "42" gives tag 42. The
// range refuses -1 and 4294967296, which keeps the cast below from truncating.
bool readTag(const Value& v, uint32_t& tag) {
    if (v.IsString() && kyvCameraTagFromName(v.GetString(), tag)) return true;
    int64_t value = 0;
    if (!readInteger(v, 0, UINT32_MAX, value)) return false;
    tag = static_cast<uint32_t>(value);
    return true;
}

bool readVendorTable(const Value& node, KyvVendorTagTable& table, std::string& error) {
    if (!node.IsObject()) {
        error = "\"vendor-tags\" is not an object";
        return false;
    }
    for (const auto& member : node.GetObject()) {
        const std::string name = member.name.GetString();
        KyvVendorTagId_e id{};
        int64_t number = 0;
        if (!kyvVendorTagIdFromName(name, id)) {
            // JSON member names are always strings, so a numeric id arrives as text. The upper
            // limit keeps it within the int32_t used as the table key.
            if (!readInteger(member.name, 0, INT32_MAX, number)) {
                error = "unknown vendor tag \"" + name + "\"";
                return false;
            }
            id = static_cast<KyvVendorTagId_e>(number);
        }
        // -1 is the one negative value accepted and marks the tag as not available. number can be
        // reused here because id has already taken its value.
        if (!readInteger(member.value, -1, UINT32_MAX, number)) {
            error = "bad platform tag for vendor tag \"" + name + "\"";
            return false;
        }
        // When a name and a number in the same object mean the same id, the later member replaces
        // the earlier one.
        table[static_cast<int32_t>(id)] =
            number < 0 ? KYV_PLATFORM_TAG_NOT_AVAILABLE : static_cast<uint32_t>(number);
    }
    return true;
}

template <typename T>
bool storeList(KyvCameraMetadata& meta, uint32_t tag, const Value& entry) {
    std::vector<T> values;
    return KyvJsonUtils::parseValue(entry, "values", values) == KYV_JSON_OK &&
           meta.update(tag, values) == KYV_METADATA_OK;
}

// Text is stored with a terminating zero byte, so "ab" becomes the three bytes 97, 98, 0. Numbers
// from "values" get no such ending.
bool storeBytes(KyvCameraMetadata& meta, uint32_t tag, const Value& entry) {
    std::vector<uint8_t> bytes;
    const auto text = entry.FindMember("text");
    if (text != entry.MemberEnd()) {
        if (!text->value.IsString() || entry.HasMember("values")) return false;
        // The explicit length keeps a zero character inside the text instead of ending the data
        // there.
        bytes.assign(text->value.GetString(), text->value.GetString() + text->value.GetStringLength());
        bytes.push_back(0);
    } else {
        // Read as 32-bit values so that 256 can be seen and refused rather than wrapped to 0.
        std::vector<uint32_t> values;
        if (KyvJsonUtils::parseValue(entry, "values", values) != KYV_JSON_OK) return false;
        for (uint32_t v : values) {
            if (v > UINT8_MAX) return false;
            bytes.push_back(static_cast<uint8_t>(v));
        }
    }
    return meta.update(tag, bytes) == KYV_METADATA_OK;
}

bool storeRationals(KyvCameraMetadata& meta, uint32_t tag, const Value& entry) {
    const auto it = entry.FindMember("values");
    if (it == entry.MemberEnd() || !it->value.IsArray()) return false;
    std::vector<Kyv_Rational_t> values;
    for (const Value& pair : it->value.GetArray()) {
        // The array and size tests must come first, since indexing pair is valid only after them.
        if (!pair.IsArray() || pair.Size() != 2 || !pair[0].IsInt() || !pair[1].IsInt()) return false;
        values.push_back({pair[0].GetInt(), pair[1].GetInt()});
    }
    return meta.update(tag, values) == KYV_METADATA_OK;
}

// Stores into meta as it goes, so earlier entries are already in place when a later one fails;
// createFromJson then drops the whole object. Each refusal sets error.
bool readEntry(KyvCameraMetadata& meta, const Value& entry, std::set<uint32_t>& seen, std::string& error) {
    std::string unknown;
    if (!entry.IsObject()) {
        error = "not an object";
        return false;
    }
    if (!onlyKeys(entry, {"tag", "vendor", "type", "values", "text"}, unknown)) {
        error = "unknown key \"" + unknown + "\"";
        return false;
    }
    const auto tagMember = entry.FindMember("tag");
    const auto vendorMember = entry.FindMember("vendor");
    const bool hasTag = tagMember != entry.MemberEnd();
    const bool hasVendor = vendorMember != entry.MemberEnd();
    // Equal flags mean that both keys are present or both are missing.
    if (hasTag == hasVendor) {
        error = "needs exactly one of \"tag\" and \"vendor\"";
        return false;
    }
    uint32_t tag = 0;
    if (hasTag && !readTag(tagMember->value, tag)) {
        error = "bad \"tag\"";
        return false;
    }
    if (hasVendor) {
        KyvVendorTagId_e id{};
        if (!vendorMember->value.IsString() || !kyvVendorTagIdFromName(vendorMember->value.GetString(), id) ||
            !meta.getPlatformTag(id, tag)) {
            error = "\"vendor\" names no mapped vendor tag";
            return false;
        }
    }
    // The check uses the resolved platform tag, so a "vendor" entry and a "tag" entry that lead to
    // the same number count as duplicates.
    if (!seen.insert(tag).second) {
        error = "duplicate tag";
        return false;
    }
    std::string type;
    if (KyvJsonUtils::parseValue(entry, "type", type) != KYV_JSON_OK) {
        error = "missing \"type\"";
        return false;
    }
    // onlyKeys lets "text" through for each type, so without this test it would be silently
    // ignored on an i32 entry.
    if (type != "u8" && entry.HasMember("text")) {
        error = "\"text\" is only for u8 entries";
        return false;
    }
    bool stored = false;
    if (type == "u8") {
        stored = storeBytes(meta, tag, entry);
    } else if (type == "i32") {
        stored = storeList<int32_t>(meta, tag, entry);
    } else if (type == "i64") {
        stored = storeList<int64_t>(meta, tag, entry);
    } else if (type == "float") {
        stored = storeList<float>(meta, tag, entry);
    } else if (type == "double") {
        stored = storeList<double>(meta, tag, entry);
    } else if (type == "rational") {
        stored = storeRationals(meta, tag, entry);
    } else {
        error = "unknown type \"" + type + "\"";
        return false;
    }
    if (!stored) error = "values missing or out of range for type " + type;
    return stored;
}

}  // namespace

std::shared_ptr<KyvCameraMetadata> KyvCameraMetadata::createFromJson(const Value& root) {
    if (!root.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", "createFromJson");
        return nullptr;
    }
    std::string unknown;
    if (!onlyKeys(root, {"request-tag", "reprocess", "orientation", "vendor-tags", "entries"}, unknown)) {
        KYV_LOGE("%s: unknown key \"%s\"", "createFromJson", unknown.c_str());
        return nullptr;
    }
    auto meta = std::make_shared<KyvCameraMetadata>();
    int32_t requestTag = -1;
    bool reprocess = false;
    int32_t orientation = 0;
    // Only KYV_JSON_BAD_VALUE stops the load. With any other status it goes on with what the
    // variables hold, which start from the defaults above.
    if (KyvJsonUtils::parseValue(root, "request-tag", requestTag) == KYV_JSON_BAD_VALUE ||
        KyvJsonUtils::parseValue(root, "reprocess", reprocess) == KYV_JSON_BAD_VALUE ||
        KyvJsonUtils::parseValue(root, "orientation", orientation) == KYV_JSON_BAD_VALUE) {
        KYV_LOGE("%s: bad request tag, reprocess flag or orientation", "createFromJson");
        return nullptr;
    }
    meta->setRequestTag(requestTag);
    meta->setReprocess(reprocess);
    meta->setOrientation(orientation);

    const auto vendorTags = root.FindMember("vendor-tags");
    if (vendorTags != root.MemberEnd()) {
        auto table = std::make_shared<KyvVendorTagTable>();
        std::string error;
        if (!readVendorTable(vendorTags->value, *table, error)) {
            KYV_LOGE("%s: %s", "createFromJson", error.c_str());
            return nullptr;
        }
        // Handed over only after the whole table has been read, so meta never holds a partly
        // filled one.
        meta->setVendorTagTable(std::move(table));
    }

    const auto entries = root.FindMember("entries");
    if (entries != root.MemberEnd()) {
        if (!entries->value.IsArray()) {
            KYV_LOGE("%s: \"entries\" is not an array", "createFromJson");
            return nullptr;
        }
        std::set<uint32_t> seen;
        size_t index = 0;
        for (const Value& entry : entries->value.GetArray()) {
            std::string error;
            if (!readEntry(*meta, entry, seen, error)) {
                KYV_LOGE("%s: entry %zu: %s", "createFromJson", index, error.c_str());
                return nullptr;
            }
            ++index;
        }
    }
    return meta;
}

std::shared_ptr<KyvCameraMetadata> KyvCameraMetadata::createFromJsonText(const std::string& text) {
    rapidjson::Document document;
    Kyv_jsonParseError_t error;
    if (!KyvJsonUtils::parseDocument(text, document, Kyv_jsonParseOptions_t{}, error)) {
        // Excessive nesting gets a line of its own; the general line with code and offset follows
        // in both cases.
        if (error.tooDeep) KYV_LOGE("%s: JSON nested deeper than %d", "createFromJsonText", KYV_JSON_MAX_DEPTH);
        KYV_LOGE("%s: JSON parse failed, err=%d at location=%zu", "createFromJsonText", error.code, error.offset);
        return nullptr;
    }
    return createFromJson(document);
}

}  // namespace kyv
