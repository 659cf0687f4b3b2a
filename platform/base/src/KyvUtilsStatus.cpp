// KyvUtils: status translation and number-list parsing.
#include "KyvUtils.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "KyvProperties.h"
#include "KyvStatus.h"

namespace kyv {

// Maps system results to KYV codes and splits number lists without shared state. Only 0, -ENOMEM
// and -EINVAL have their own code; every other value, positive ones included, becomes KYV_FAILED.
int KyvUtils::toKyvStatus(int result) {
    if (result == 0) return KYV_OK;
    if (result == -ENOMEM) return KYV_NO_MEMORY;
    if (result == -EINVAL) return KYV_INVALID_OPERATION;
    return KYV_FAILED;
}

int KyvUtils::parseNumStringToArray(const std::string& text, const char* separators,
                                    std::vector<int>& out) {
    const char* seps = separators != nullptr ? separators : "";
    int count = 0;
    size_t start = 0;
    // Moving start past the separator ends the loop once end reaches the text's end; empty tokens
    // add nothing.
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && std::strchr(seps, text[end]) == nullptr) ++end;
        if (end > start) {
            int64_t value = 0;
            // Tokens that don't parse or don't fit an int are skipped, and parsing goes on.
            if (KyvProperties::parseCInteger(text.substr(start, end - start), &value) &&
                value >= INT_MIN && value <= INT_MAX) {
                out.push_back(static_cast<int>(value));
                ++count;
            }
        }
        start = end + 1;
    }
    return count;
}

}  // namespace kyv
