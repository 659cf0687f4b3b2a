// KyvUtils: status translation, text parsing and the image utilities.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kyv {

class KyvUtils {
public:
    // Turns a negative errno result of the base library (for example a post
    // result) into a status: 0 -> 0, -ENOMEM -> 1, -EINVAL -> 2, any other
    // failure -> 7.
    static int toKyvStatus(int result);

    // Splits text at any of the separator characters and appends every token
    // that is a whole integer (C notation) in the int range to out; other
    // tokens are skipped. Returns the number of values appended.
    static int parseNumStringToArray(const std::string& text, const char* separators,
                                     std::vector<int>& out);
};

}  // namespace kyv
