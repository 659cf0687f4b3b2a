// String8: printf-style formatting.
#include "String8.h"

#include <cstdio>

namespace kyv {

// Formats in two passes, one that measures and one that writes into the grown string. A null
// format or a failed measurement returns -1 with the text unchanged, so format() then yields an
// empty string.
int String8::appendFormatV(const char* fmt, va_list args) {
    if (fmt == nullptr) return -1;
    va_list copy;
    // Measuring uses up its list, so it gets a copy and args stays fresh for writing.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) return -1;
    const size_t old = mText.size();
    // The extra byte takes vsnprintf's terminator and is trimmed off below.
    mText.resize(old + static_cast<size_t>(n) + 1);
    std::vsnprintf(&mText[old], static_cast<size_t>(n) + 1, fmt, args);
    mText.resize(old + static_cast<size_t>(n));
    return 0;
}

int String8::appendFormat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int r = appendFormatV(fmt, args);
    va_end(args);
    return r;
}

String8 String8::format(const char* fmt, ...) {
    String8 s;
    va_list args;
    va_start(args, fmt);
    s.appendFormatV(fmt, args);
    va_end(args);
    return s;
}

}  // namespace kyv
