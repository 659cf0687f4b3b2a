// KyvTagBase: one maker-note (or EXIF) tag: 16-bit id, TIFF type, 16-bit count and payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KyvByteBuffer.h"

namespace kyv {

// TIFF field types of a tag.
enum Kyv_tiffType_e : uint8_t {
    KYV_TIFF_TYPE_BYTE = 1,
    KYV_TIFF_TYPE_ASCII = 2,
    KYV_TIFF_TYPE_SHORT = 3,
    KYV_TIFF_TYPE_LONG = 4,
    KYV_TIFF_TYPE_RATIONAL = 5,
    KYV_TIFF_TYPE_SBYTE = 6,
    KYV_TIFF_TYPE_UNDEFINED = 7,
    KYV_TIFF_TYPE_SSHORT = 8,
    KYV_TIFF_TYPE_SLONG = 9,
    KYV_TIFF_TYPE_SRATIONAL = 10,
    KYV_TIFF_TYPE_FLOAT = 11,
    KYV_TIFF_TYPE_DOUBLE = 12,
    KYV_TIFF_TYPE_UNSET = 13,  // no payload set yet
};

// Id of an unusable tag.
constexpr uint16_t KYV_TAG_ID_INVALID = 0xFFFF;

// A tag is filled by one thread and not changed once it is added to a
// KyvVendorData; it has no lock. The payload holds the value bytes exactly as
// they are written (text with its NUL, or little-endian numbers); the writer of
// a numeric tag sets type and count itself and appends the values.
class KyvTagBase {
public:
    explicit KyvTagBase(uint16_t id) : mId(id) {}

    // Appends the tag's value as it lies in the data area of a TIFF IFD: the
    // payload, then one zero byte when its length is odd.
    virtual void renderInto(KyvByteBuffer& buffer) const;
    // Number of bytes renderInto appends.
    virtual size_t getLength() const;
    // True when the payload is not empty, the type is a TIFF type (1..12) and
    // the id is not KYV_TAG_ID_INVALID.
    virtual bool isValidTag() const;
    virtual uint16_t getId() const { return mId; }
    virtual ~KyvTagBase() = default;

    // Sets an ASCII value: type 2, count = length + 1, payload = the text and
    // its NUL; answers 0. The count is kept in 16 bits: a text of exactly
    // 65,535 characters gives count 0 and an empty payload (an invalid tag).
    // A longer text is refused with "%s: string is too long for EXIF tag":
    // the tag is unchanged and the answer is 7.
    int setString(const std::string& text);
    // Formats the value with a default text stream and sets it with setString.
    // T: int, unsigned int, float, std::string.
    template <typename T>
    int setOStringStream(T value);

    uint8_t getType() const { return mType; }
    uint16_t getCount() const { return mCount; }
    const std::vector<uint8_t>& getPayload() const { return mPayload; }
    void setType(uint8_t type) { mType = type; }
    void setCount(uint16_t count) { mCount = count; }
    std::vector<uint8_t>& getPayload() { return mPayload; }

    // Bytes of one value of a TIFF type; 0 for a type outside 1..12.
    static size_t tiffTypeSize(uint8_t type);

protected:
    std::vector<uint8_t> mPayload;
    uint16_t mId;
    uint8_t mType = KYV_TIFF_TYPE_UNSET;
    uint16_t mCount = 0;
};

}  // namespace kyv
