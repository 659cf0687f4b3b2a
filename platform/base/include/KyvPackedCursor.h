// KyvPackedCursor: bounded reads of packed little-endian values, the counterpart of KyvUtils::writePacked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace kyv {

// Walks a byte range it borrows. Every read checks the bounds: a read past
// the end fails, leaves the value untouched and marks the cursor failed, and
// every later read fails too, so a walk may check ok() once at its end.
class KyvPackedCursor {
public:
    KyvPackedCursor(const uint8_t* data, size_t size) : mData(data), mSize(data != nullptr ? size : 0) {}

    template <typename T>
    bool read(T& value) {
        static_assert(std::is_arithmetic_v<T>, "packed values are numbers");
        if (!take(sizeof(T))) return false;
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, mData + mPos - sizeof(T), sizeof(T));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
#endif
        std::memcpy(&value, bytes, sizeof(T));
        return true;
    }
    template <typename T>
    T get() {
        T value{};
        read(value);
        return value;
    }
    // A NUL-terminated text (the NUL consumed, not kept).
    bool readString(std::string& text) {
        if (mFailed) return false;
        const void* end = mPos < mSize ? std::memchr(mData + mPos, 0, mSize - mPos) : nullptr;
        if (end == nullptr) return fail();
        const size_t length = static_cast<const uint8_t*>(end) - (mData + mPos);
        text.assign(reinterpret_cast<const char*>(mData + mPos), length);
        mPos += length + 1;
        return true;
    }
    std::string getString() {
        std::string text;
        readString(text);
        return text;
    }
    // Moves over n bytes; at points at their first byte (null on failure).
    bool skip(size_t n, const uint8_t** at = nullptr) {
        if (!take(n)) return false;
        if (at != nullptr) *at = mData + mPos - n;
        return true;
    }

    bool ok() const { return !mFailed; }
    size_t position() const { return mPos; }
    size_t remaining() const { return mFailed ? 0 : mSize - mPos; }
    bool atEnd() const { return !mFailed && mPos == mSize; }

private:
    bool take(size_t n) {
        if (mFailed || n > mSize - mPos) return fail();
        mPos += n;
        return true;
    }
    bool fail() {
        mFailed = true;
        return false;
    }

    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
    bool mFailed = false;
};

}  // namespace kyv
