// String8 / KyvString: an owned UTF-8 text.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace kyv {

// Wraps a std::string so that a null C pointer counts as empty text, which std::string itself does
// not allow. The constructors, setTo and append(const char*) share this rule, and both += forms go
// through append. Sizes count bytes, not characters.
class String8 {
public:
    String8() = default;
    String8(const char* text) : mText(text != nullptr ? text : "") {}
    // Copies exactly length bytes, so text needs no terminator and may hold zero bytes: ("ab\0c",
    // 4) has size 4, though a reader of c_str() stops after 2. With a null text, length is
    // ignored.
    String8(const char* text, size_t length) : mText(text != nullptr ? text : "", text != nullptr ? length : 0) {}
    String8(std::string text) : mText(std::move(text)) {}

    const char* c_str() const { return mText.c_str(); }
    const char* string() const { return mText.c_str(); }
    const std::string& str() const { return mText; }
    size_t size() const { return mText.size(); }
    size_t length() const { return mText.size(); }
    bool isEmpty() const { return mText.empty(); }

    void clear() { mText.clear(); }
    void setTo(const char* text) { mText = text != nullptr ? text : ""; }
    String8& append(const char* text) {
        if (text != nullptr) mText += text;
        return *this;
    }
    String8& append(const String8& other) {
        mText += other.mText;
        return *this;
    }
    // printf-style append; returns 0, or -1 when the format is invalid.
    int appendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int appendFormatV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    static String8 format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

    String8& operator+=(const String8& other) { return append(other); }
    String8& operator+=(const char* text) { return append(text); }
    bool operator==(const String8& o) const { return mText == o.mText; }
    bool operator!=(const String8& o) const { return mText != o.mText; }
    // Orders by byte value, not by locale: "Z" (90) sorts before "a" (97).
    bool operator<(const String8& o) const { return mText < o.mText; }
    // The pointer is into mText, so it must not be kept past a change to the text or the end of
    // this object, such as a temporary.
    operator const char*() const { return mText.c_str(); }

private:
    std::string mText;
};

using KyvString = String8;

}  // namespace kyv
