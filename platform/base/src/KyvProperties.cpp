// KyvProperties: property text and C-notation integers.
#include "KyvProperties.h"

#include <charconv>

#include "sys/system_properties.h"

namespace kyv {

std::string KyvProperties::get(const char* name) {
    char value[PROP_VALUE_MAX];
    const int n = __system_property_get(name, value);
    // A zero or negative length from the property call becomes an empty string; casting a negative
    // one to size_t would ask for a huge copy.
    return std::string(value, n > 0 ? static_cast<size_t>(n) : 0);
}

bool KyvProperties::parseCInteger(const std::string& text, int64_t* out) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    // from_chars doesn't recognise a base prefix, so it is stripped here: "0x1F" parses as 31 and
    // "010" as 8. A lone "0" has no following character and stays decimal.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i + 1 < text.size() && text[i] == '0') {
        base = 8;
        i += 1;
    }
    if (i >= text.size()) {
        if (base != 8) return false;  // "0x" or a bare sign
        *out = 0;
        return true;
    }
    uint64_t magnitude = 0;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    auto res = std::from_chars(begin, end, magnitude, base);
    // The digits must run to the end of the text, so "12 " and "08" are rejected.
    if (res.ec != std::errc() || res.ptr != end) return false;
    if (!negative && magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    // Negative values reach one further: a magnitude of 2^63 is accepted and the unsigned
    // subtraction below turns it into INT64_MIN.
    if (negative && magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

int64_t KyvProperties::getInt(const char* name, int64_t defaultValue) {
    const std::string text = get(name);
    if (text.empty()) return 0;
    int64_t value = 0;
    // Malformed or out-of-range text gives defaultValue, never a partly parsed number.
    return parseCInteger(text, &value) ? value : defaultValue;
}

}  // namespace kyv
