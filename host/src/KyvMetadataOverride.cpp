// KyvMetadataOverride: reading "NAME[:TYPE][[INDEX]]=VALUE" and writing the value into a camera metadata.
#include "KyvMetadataOverride.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"

namespace kyv {

namespace {

// Turns option texts into edits of a camera's metadata, and KEY=VALUE texts into edits of a
// calibration text. parse settles what needs no camera: the name, the type asked for, the index,
// and whether the value reads as that type. apply then works on one metadata object, looks up the
// type the entry has there and reads the value's text again as that type, since kEntry leaves the
// type open until then. Both applyAll methods take their list in order, so a later override wins
// over an earlier one of the same value, and one that cannot be applied does not stop the rest.
constexpr char kOrientationName[] = "ORIENTATION";
constexpr char kVendorPrefix[] = "KYV_VENDOR_TAG_";

// All of text read as one T by std::from_chars.
template <typename T>
bool readAll(const std::string& text, T& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, out);
    // from_chars skips no blanks, takes no plus sign and stops at the first character it cannot
    // use, so the test on end is what refuses "12x", or "1.5" for an integer. A number outside the
    // range of T is an error and does not wrap: "256" fails for uint8_t. Empty text fails as well.
    return error == std::errc() && end == last && end != first;
}

// Only an exact match counts. kEntry has no text in the table, so it cannot be asked for by name
// and stands for a TYPE left out.
bool typeOfName(const std::string& name, KyvMetadataOverride::Type& type) {
    using Type = KyvMetadataOverride::Type;
    static const std::pair<const char*, Type> kTypes[] = {{"u8", Type::kU8},       {"i32", Type::kI32},
                                                          {"i64", Type::kI64},     {"float", Type::kFloat},
                                                          {"double", Type::kDouble}, {"text", Type::kText}};
    for (const auto& [text, value] : kTypes) {
        if (name == text) {
            type = value;
            return true;
        }
    }
    return false;
}

const char* nameOfType(KyvMetadataOverride::Type type) {
    switch (type) {
        case KyvMetadataOverride::Type::kU8: return "u8";
        case KyvMetadataOverride::Type::kI32: return "i32";
        case KyvMetadataOverride::Type::kI64: return "i64";
        case KyvMetadataOverride::Type::kFloat: return "float";
        case KyvMetadataOverride::Type::kDouble: return "double";
        case KyvMetadataOverride::Type::kText: return "text";
        case KyvMetadataOverride::Type::kEntry: break;
    }
    return "the entry's";
}

// "a u8", "an i32": the type's name after its article.
std::string aType(KyvMetadataOverride::Type type) {
    const bool vowel = type == KyvMetadataOverride::Type::kI32 || type == KyvMetadataOverride::Type::kI64;
    return std::string(vowel ? "an " : "a ") + nameOfType(type);
}

// The type of a stored entry; false for a rational one.
bool typeOfEntry(int storage, KyvMetadataOverride::Type& type) {
    switch (storage) {
        // A byte entry comes out as kU8 and never as kText, and apply relies on that to recognise
        // an entry that may be a blob.
        case KYV_METADATA_TYPE_BYTE: type = KyvMetadataOverride::Type::kU8; return true;
        case KYV_METADATA_TYPE_INT32: type = KyvMetadataOverride::Type::kI32; return true;
        case KYV_METADATA_TYPE_INT64: type = KyvMetadataOverride::Type::kI64; return true;
        case KYV_METADATA_TYPE_FLOAT: type = KyvMetadataOverride::Type::kFloat; return true;
        case KYV_METADATA_TYPE_DOUBLE: type = KyvMetadataOverride::Type::kDouble; return true;
        default: return false;
    }
}

// Text is stored as bytes, so kText shares the byte storage of kU8. apply compares the result with
// the entry's real storage to tell a plain write from one into a blob.
int storageOf(KyvMetadataOverride::Type type) {
    switch (type) {
        case KyvMetadataOverride::Type::kI32: return KYV_METADATA_TYPE_INT32;
        case KyvMetadataOverride::Type::kI64: return KYV_METADATA_TYPE_INT64;
        case KyvMetadataOverride::Type::kFloat: return KYV_METADATA_TYPE_FLOAT;
        case KyvMetadataOverride::Type::kDouble: return KYV_METADATA_TYPE_DOUBLE;
        default: return KYV_METADATA_TYPE_BYTE;
    }
}

// The value's text fits the type.
bool fits(const std::string& value, KyvMetadataOverride::Type type) {
    // The number read is dropped and only the yes or no counts, because the override keeps the
    // value as text and writeNumber reads it again.
    switch (type) {
        case KyvMetadataOverride::Type::kU8: {
            uint8_t v = 0;
            return readAll(value, v);
        }
        case KyvMetadataOverride::Type::kI32: {
            int32_t v = 0;
            return readAll(value, v);
        }
        case KyvMetadataOverride::Type::kI64: {
            int64_t v = 0;
            return readAll(value, v);
        }
        case KyvMetadataOverride::Type::kFloat: {
            float v = 0.0f;
            return readAll(value, v);
        }
        case KyvMetadataOverride::Type::kDouble:
        // Without a TYPE the entry's type is not known yet, so reading a double serves as the test
        // for any number. "1.5" passes here and is still refused by writeNumber if the entry turns
        // out to be an i32.
        case KyvMetadataOverride::Type::kEntry: {
            double v = 0.0;
            return readAll(value, v);
        }
        case KyvMetadataOverride::Type::kText: return true;
    }
    return false;
}

// values[index] = value, the entry grown with zeros to hold it.
template <typename T>
void writeAt(KyvCameraMetadata& meta, uint32_t tag, size_t index, T value) {
    std::vector<T> values;
    meta.getVector(tag, values);
    // The entry only ever grows here. Index 3 in an entry of 2 values gives 4 values, the one at 2
    // being zero; index 0 in the same entry leaves its length at 2.
    if (values.size() <= index) values.resize(index + 1, T{});
    values[index] = value;
    meta.update(tag, values);
}

// The value's bytes, little-endian, at index values of T in a u8 entry.
template <typename T>
void writeIntoBlob(KyvCameraMetadata& meta, uint32_t tag, size_t index, T value) {
    std::vector<uint8_t> bytes;
    meta.getVector(tag, bytes);
    // The index counts values of T from the start of the blob, not bytes: an i32 at index 2 takes
    // bytes 8 to 11, and a shorter blob grows to 12 bytes.
    const size_t at = index * sizeof(T);
    if (bytes.size() < at + sizeof(T)) bytes.resize(at + sizeof(T), 0);
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));  // the platforms we build for are little-endian
    std::memcpy(bytes.data() + at, raw, sizeof(T));
    meta.update(tag, bytes);
}

// The entry cut or grown (zeros) to count values.
template <typename T>
void resizeEntry(KyvCameraMetadata& meta, uint32_t tag, size_t count) {
    std::vector<T> values;
    meta.getVector(tag, values);
    values.resize(count, T{});
    meta.update(tag, values);
}

// The entry cut or grown to count values of T; a u8 entry that holds
// another type (a blob) to the bytes of count values of T.
template <typename T>
void resizeAs(KyvCameraMetadata& meta, uint32_t tag, size_t count, bool blob) {
    if (blob) {
        // The blob stays a byte entry, so the count is turned into bytes: 3 values of i64 make 24.
        resizeEntry<uint8_t>(meta, tag, count * sizeof(T));
    } else {
        resizeEntry<T>(meta, tag, count);
    }
}

template <typename T>
bool writeNumber(KyvCameraMetadata& meta, uint32_t tag, size_t index, const std::string& text, bool blob) {
    T value{};
    // The text is read before the entry is fetched, so a value that does not fit leaves the
    // metadata as it was.
    if (!readAll(text, value)) return false;
    if (blob) {
        writeIntoBlob(meta, tag, index, value);
    } else {
        writeAt(meta, tag, index, value);
    }
    return true;
}

}  // namespace

// Cuts the key from its end inwards: "NAME:i32[2]=5" loses "=5", then "[2]", then ":i32", and the
// rest is the name. All is gathered in a local result, so out keeps its old content when false is
// returned, and why then holds the reason.
bool KyvMetadataOverride::parse(const std::string& text, KyvMetadataOverride& out, std::string& why) {
    if (text.size() > kMaxTextBytes) {
        why = "longer than " + std::to_string(kMaxTextBytes) + " bytes";
        return false;
    }
    // The first '=' separates, so a text value may hold further ones.
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        why = "no =VALUE";
        return false;
    }
    KyvMetadataOverride result;
    result.text = text;
    std::string key = text.substr(0, equals);
    result.value = text.substr(equals + 1);
    // The index stands after the type, so it has to be taken off first; otherwise "i32[2]" would
    // be looked up as a type name.
    if (!key.empty() && key.back() == ']') {
        const size_t open = key.rfind('[');
        size_t index = 0;
        // The length leaves out both brackets: in "A[12]" open is 1 and the size 5, so 2
        // characters are read from position 2. readAll refuses an empty or negative index, and the
        // upper bound limits how far a single override can grow an entry.
        if (open == std::string::npos || !readAll(key.substr(open + 1, key.size() - open - 2), index) ||
            index > kMaxIndex) {
            why = "INDEX is not a number from 0 to " + std::to_string(kMaxIndex);
            return false;
        }
        result.index = index;
        key.resize(open);
    }
    const size_t colon = key.find(':');
    if (colon != std::string::npos) {
        if (!typeOfName(key.substr(colon + 1), result.type)) {
            why = "TYPE is not one of u8, i32, i64, float, double, text";
            return false;
        }
        key.resize(colon);
    }
    result.name = key;
    if (key == kOrientationName) {
        result.orientation = true;
        // ORIENTATION goes to setOrientation with an int32_t instead of to a tag, so a TYPE may be
        // left out or be i32, and nothing else.
        if (result.type != Type::kEntry && result.type != Type::kI32) {
            why = "ORIENTATION is an i32";
            return false;
        }
        result.type = Type::kI32;
    } else if (key.rfind(kVendorPrefix, 0) == 0) {
        result.vendor = true;
        // The lookup takes the name without its prefix and yields an id, not a tag. The tag comes
        // from the camera's own table, so apply has to ask for it.
        if (!kyvVendorTagIdFromName(key.substr(std::strlen(kVendorPrefix)), result.vendorId)) {
            why = "no vendor tag " + key;
            return false;
        }
    } else if (!kyvCameraTagFromName(key, result.tag)) {
        why = "no tag " + key + " (a name of KyvCameraTags.h, KYV_VENDOR_TAG_..., or ORIENTATION)";
        return false;
    }
    if (result.type == Type::kText && result.index != 0) {
        why = "a text is the whole entry: no INDEX";
        return false;
    }
    // An empty value turns the override into a change of length: "NAME[4]=" cuts or grows the
    // entry to 4 values, and index then holds the new length instead of a position. An empty text
    // is a value of its own and so is left out.
    result.count = result.value.empty() && result.type != Type::kText;
    if (result.count && result.orientation) {
        why = "ORIENTATION is one value: no count";
        return false;
    }
    if (!result.count && !fits(result.value, result.type)) {
        const std::string expected = result.type == Type::kEntry ? std::string("a number") : aType(result.type);
        why = "\"" + result.value + "\" is not " + expected;
        return false;
    }
    out = std::move(result);
    return true;
}

// Each return of false comes before the metadata is changed, so a refused override has no partial
// effect.
bool KyvMetadataOverride::apply(KyvCameraMetadata& meta, std::string& why) const {
    if (orientation) {
        int32_t value = 0;
        if (!readAll(this->value, value)) {
            why = "\"" + this->value + "\" is not an i32";
            return false;
        }
        meta.setOrientation(value);
        return true;
    }
    uint32_t platformTag = tag;
    // platformTag starts as the tag found by parse and is replaced only for a vendor tag, whose
    // number is looked up in the metadata at hand.
    if (vendor && !meta.getPlatformTag(vendorId, platformTag)) {
        why = "the camera's vendor-tag table does not map it";
        return false;
    }
    if (type == Type::kText) {
        std::vector<uint8_t> bytes(value.begin(), value.end());
        // A text replaces the whole entry and ends in a zero byte: "abc" is stored as 4 bytes, an
        // empty text as 1. The type of an entry already there is not looked at.
        bytes.push_back(0);
        meta.update(platformTag, bytes);
        return true;
    }
    const int storage = meta.getEntryType(platformTag);
    Type written = type;
    bool blob = false;
    if (storage == KYV_METADATA_NOT_FOUND) {
        // With no entry to take the type from, it has to come from the option. A TYPE that was
        // given lets the override create the entry.
        if (written == Type::kEntry) {
            why = "the camera writes no such entry: give its type (" + name + ":TYPE)";
            return false;
        }
    } else {
        Type stored = Type::kEntry;
        if (!typeOfEntry(storage, stored)) {
            why = "the entry is of a type the option does not write";
            return false;
        }
        if (written == Type::kEntry) {
            written = stored;
        } else if (storageOf(written) != storage) {
            // A type other than the stored one is accepted only over bytes, which are then taken
            // as packed values of the type asked for. Writing a float into an i32 entry is
            // refused, because it would change the entry's type.
            if (stored != Type::kU8) {
                why = std::string("the entry is ") + nameOfType(stored) + ", not " + nameOfType(written);
                return false;
            }
            blob = true;
        }
    }
    // index is the wanted number of values here, as set up by parse. written is by now a number
    // type, since kText has returned above and kEntry has been replaced by the stored type.
    if (count) {
        switch (written) {
            case Type::kU8: resizeAs<uint8_t>(meta, platformTag, index, blob); break;
            case Type::kI32: resizeAs<int32_t>(meta, platformTag, index, blob); break;
            case Type::kI64: resizeAs<int64_t>(meta, platformTag, index, blob); break;
            case Type::kFloat: resizeAs<float>(meta, platformTag, index, blob); break;
            case Type::kDouble: resizeAs<double>(meta, platformTag, index, blob); break;
            case Type::kEntry:
            case Type::kText: break;
        }
        return true;
    }
    bool ok = false;
    switch (written) {
        case Type::kU8: ok = writeNumber<uint8_t>(meta, platformTag, index, value, blob); break;
        case Type::kI32: ok = writeNumber<int32_t>(meta, platformTag, index, value, blob); break;
        case Type::kI64: ok = writeNumber<int64_t>(meta, platformTag, index, value, blob); break;
        case Type::kFloat: ok = writeNumber<float>(meta, platformTag, index, value, blob); break;
        case Type::kDouble: ok = writeNumber<double>(meta, platformTag, index, value, blob); break;
        case Type::kEntry:
        case Type::kText: break;
    }
    // This is mostly reached when TYPE was left out: parse then only knew that the value is a
    // number, as with "300" for an entry of u8.
    if (!ok) why = "\"" + value + "\" is not " + aType(written) + ", the entry's type";
    return ok;
}

std::vector<std::string> KyvMetadataOverride::applyAll(const std::vector<KyvMetadataOverride>& overrides,
                                                       KyvCameraMetadata& meta) {
    std::vector<std::string> errors;
    for (const KyvMetadataOverride& entry : overrides) {
        std::string why;
        // The option's own text leads each message, so the caller can tell which override it
        // belongs to.
        if (!entry.apply(meta, why)) errors.push_back(entry.text + ": " + why);
    }
    return errors;
}

bool KyvCalibrationOverride::parse(const std::string& text, KyvCalibrationOverride& out, std::string& why) {
    if (text.size() > KyvMetadataOverride::kMaxTextBytes) {
        why = "longer than " + std::to_string(KyvMetadataOverride::kMaxTextBytes) + " bytes";
        return false;
    }
    const size_t equals = text.find('=');
    // A key is required but an empty value is allowed. Blanks around the '=' are not trimmed and
    // become part of the key or value.
    if (equals == std::string::npos || equals == 0) {
        why = "not KEY=VALUE";
        return false;
    }
    // The value is put into a single line of the calibration text, so a line break would add a
    // line there.
    if (text.find('\n') != std::string::npos) {
        why = "a line break in it";
        return false;
    }
    out.key = text.substr(0, equals);
    out.value = text.substr(equals + 1);
    return true;
}

// Rebuilds the text line by line, replacing the value wherever a line's key equals an override's
// key. Lines without " = " are copied as they are, and keys found nowhere are appended to missing
// rather than added to the text.
std::string KyvCalibrationOverride::applyAll(const std::vector<KyvCalibrationOverride>& overrides,
                                             const std::string& text, std::vector<std::string>& missing) {
    std::vector<bool> used(overrides.size(), false);
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool newline = end != std::string::npos;
        if (!newline) end = text.size();
        std::string line = text.substr(start, end - start);
        // After a last line without a line break, start ends up past the size and the loop stops.
        start = end + 1;
        const size_t separator = line.find(" = ");
        if (separator != std::string::npos) {
            const std::string key = line.substr(0, separator);
            // There is no break after a match, so with k=1 and k=2 the line ends as "k = 2" and
            // both count as used.
            for (size_t i = 0; i < overrides.size(); ++i) {
                if (overrides[i].key != key) continue;
                line = key + " = " + overrides[i].value;
                used[i] = true;
            }
        }
        out += line;
        // The line break is put back only where there was one, so the end of the text keeps its
        // form.
        if (newline) out += '\n';
    }
    for (size_t i = 0; i < overrides.size(); ++i) {
        if (!used[i]) missing.push_back(overrides[i].key);
    }
    return out;
}

}  // namespace kyv
