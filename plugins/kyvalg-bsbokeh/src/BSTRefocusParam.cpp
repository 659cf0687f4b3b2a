// BSTRefocusParam: writing and reading the refocus parameter blob.
#include "BSTRefocusParam.h"

#include <cstring>

// Turns the parameters of a dual-camera shot into a tagged blob and reads a record area back into
// the same fields. flatten writes through a small cursor into a buffer that the constructor sizes
// once, and the getters then expose the result. parase walks the records by their stated lengths.
// The two directions share the public fields only, so a changed field reaches the blob with the
// next flatten, not before.
#define LOG_TAG "BSTRefocusParam"
#include "KyvLog.h"

namespace kyv {

namespace {

// Appends little-endian values at a moving position. It has no bound of its own, so the buffer
// must hold all that is written: flatten needs at most 110 + 1024 = 1134 of its 2024 bytes.
class Writer {
public:
    explicit Writer(uint8_t* out) : mOut(out) {}
    void u8(uint8_t v) { mOut[mAt++] = v; }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void record(uint8_t tag, uint16_t length) {
        u8(tag);
        u16(length);
    }
    void bytes(const uint8_t* p, size_t n) {
        std::memcpy(mOut + mAt, p, n);
        mAt += n;
    }
    size_t at() const { return mAt; }

private:
    uint8_t* mOut;
    size_t mAt = 0;
};

// Joins bytes by shifting, so neither host byte order nor alignment matters: F8 F9 gives 0xF9F8.
// At most 4 bytes fit the result.
uint32_t readLe(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

BSTRefocusParam::BSTRefocusParam() : mOutput(kOutputSize, 0) {}

bool BSTRefocusParam::setCalibration(const uint8_t* data, size_t size) {
    // Size 0 is accepted even with a null pointer; it sets the length to 0 and leaves the old
    // bytes in the array, where flatten then ignores them.
    if (size > kMaxCalibration || (size > 0 && data == nullptr)) return false;
    if (size > 0) std::memcpy(calibration, data, size);
    calibrationLength = static_cast<uint16_t>(size);
    return true;
}

int32_t BSTRefocusParam::flatten() {
    Writer w(mOutput.data());
    // calibrationLength is public and parase may set it from tag 17, say to 5000, so it is capped
    // before it sizes the copy from the 1024-byte array.
    const uint16_t n = calibrationLength <= kMaxCalibration ? calibrationLength : kMaxCalibration;
    w.u32(magic);
    // Length of the record area: 20 records with 3 header bytes each make 60, the fixed values 41
    // and the end tag 1, plus the calibration bytes.
    w.u32(102u + n);
    w.record(0, 1), w.u8(orientation);
    w.record(1, 2), w.u16(computationFlag);
    w.record(19, 2), w.u16(deviceOrientation);
    w.record(2, 2), w.u16(imageWidth);
    w.record(3, 2), w.u16(imageHeight);
    w.record(4, 2), w.u16(mainWidth);
    w.record(5, 2), w.u16(mainHeight);
    w.record(6, 2), w.u16(auxWidth);
    w.record(7, 2), w.u16(auxHeight);
    w.record(8, 1), w.u8(mainDistortion);
    w.record(9, 1), w.u8(auxDistortion);
    w.record(10, 2), w.u16(focusX);
    w.record(11, 2), w.u16(focusY);
    w.record(12, 2), w.u16(mainDac);
    w.record(13, 2), w.u16(auxDac);
    w.record(14, 4), w.u32(iso);
    w.record(15, 4), w.u32(exposureTime);
    w.record(16, 4), w.u32(fNumber);
    w.record(17, 2), w.u16(n);
    w.record(18, n), w.bytes(calibration, n);
    w.u8(kEndTag);
    mFlattenedLength = static_cast<uint32_t>(w.at());
    return 0;
}

int32_t BSTRefocusParam::parase(const uint8_t* area, int32_t size) {
    if (area == nullptr || size <= 0) return -1;
    const size_t end = static_cast<size_t>(size);
    size_t at = 0;
    while (at < end) {
        const uint8_t tag = area[at];
        // Tested before the header check, because the end tag stands alone without a length.
        if (tag == kEndTag) return 0;
        // The tag, its length and its value must lie in the area.
        if (end - at < 3) {
            KYV_LOGE("%s: record at %zu cut short", __func__, at);
            return -1;
        }
        const size_t length = readLe(area + at + 1, 2);
        // Compared as a remainder; the check above ensures that at least 3 bytes are left, so the
        // unsigned subtraction cannot wrap.
        if (length > end - at - 3) {
            KYV_LOGE("%s: record %u at %zu runs past the area (%zu bytes)", __func__, tag, at, length);
            return -1;
        }
        const uint8_t* v = area + at + 3;
        // A field is read at its own width from the value's start, whatever
        // the record's length says; only bytes past the area read as 0.
        auto value = [&](int bytes) {
            return end - at - 3 >= static_cast<size_t>(bytes) ? readLe(v, bytes) : 0u;
        };
        switch (tag) {
            case 0: orientation = static_cast<uint8_t>(value(1)); break;
            case 1: computationFlag = static_cast<uint16_t>(value(1)); break;
            case 2: imageWidth = static_cast<uint16_t>(value(2)); break;
            case 3: imageHeight = static_cast<uint16_t>(value(2)); break;
            case 4: mainWidth = static_cast<uint16_t>(value(2)); break;
            case 5: mainHeight = static_cast<uint16_t>(value(2)); break;
            case 6: auxWidth = static_cast<uint16_t>(value(2)); break;
            case 7: auxHeight = static_cast<uint16_t>(value(2)); break;
            case 8: mainDistortion = static_cast<uint8_t>(value(1)); break;
            case 9: auxDistortion = static_cast<uint8_t>(value(1)); break;
            case 10: focusX = static_cast<uint16_t>(value(2)); break;
            case 11: focusY = static_cast<uint16_t>(value(2)); break;
            case 12: mainDac = static_cast<uint16_t>(value(2)); break;
            case 13: auxDac = static_cast<uint16_t>(value(2)); break;
            case 14: iso = value(4); break;
            case 15: exposureTime = value(4); break;
            case 16: fNumber = value(4); break;
            case 17: calibrationLength = static_cast<uint16_t>(value(2)); break;
            case 18:
                if (length > kMaxCalibration) {
                    KYV_LOGE("%s: %zu calibration bytes do not fit %zu", __func__, length, kMaxCalibration);
                    return -1;
                }
                std::memcpy(calibration, v, length);
                break;
            case 19: deviceOrientation = static_cast<uint16_t>(value(2)); break;
            default: break;
        }
        // Steps by the stated length, which also carries the walk over tags the switch does not
        // know.
        at += 3 + length;
    }
    // The area ended without its end tag. Fields read so far keep their new values.
    return -1;
}

}  // namespace kyv
