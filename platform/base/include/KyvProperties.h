// KyvProperties: typed reads of system properties.
#pragma once

#include <cstdint>
#include <string>

namespace kyv {

class KyvProperties {
public:
    // Any thread. The property's text; empty when missing.
    static std::string get(const char* name);
    // Any thread. The property as an integer in C notation (decimal, 0x
    // hexadecimal, leading-0 octal, optional sign). A missing or empty value
    // reads as 0; text that is not a number in range gives defaultValue.
    static int64_t getInt(const char* name, int64_t defaultValue = 0);
    // Parses C-notation integer text as getInt does; false when it is not one.
    static bool parseCInteger(const std::string& text, int64_t* out);
};

}  // namespace kyv
