// BSTRefocusParam: the parameters a dual-camera depth map was computed under, and their tag-length-value blob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv {

// Filled by the depth-effect wrapper while it starts its engine and renders a
// shot; flattened at the head of every depth blob. Blob: magic 0xF9F8 (u32),
// the length of the record area (u32), then records of a tag byte, a u16
// length and the value, little-endian, ending with the single byte 0xFF.
// One thread at a time.
class BSTRefocusParam {
public:
    static constexpr uint32_t kMagic = 0xF9F8u;
    static constexpr size_t kMaxCalibration = 1024;
    static constexpr size_t kOutputSize = 2024;
    static constexpr uint8_t kEndTag = 255;

    BSTRefocusParam();
    BSTRefocusParam(const BSTRefocusParam&) = delete;
    BSTRefocusParam& operator=(const BSTRefocusParam&) = delete;

    // Writes the blob into the output buffer and returns 0.
    int32_t flatten();
    // The output buffer (the blob after flatten).
    const uint8_t* getPtr() const { return mOutput.data(); }
    // The flattened length: 110 + calibration length after flatten, 0 before.
    uint32_t length() const { return mFlattenedLength; }
    // Reads a record area (the blob after its 8-byte header) of size bytes.
    // 0 at the end marker; -1 for an empty area, an area without the marker,
    // a record whose value runs past the area, or calibration data longer
    // than 1024 bytes (the record keeps what it read before).
    int32_t parase(const uint8_t* area, int32_t size);

    // Sets the calibration bytes; false (nothing changed) above 1024.
    bool setCalibration(const uint8_t* data, size_t size);

    uint32_t magic = kMagic;
    uint8_t orientation = 0;          // tag 0
    uint16_t computationFlag = 0;     // tag 1
    uint16_t deviceOrientation = 0;   // tag 19
    uint16_t imageWidth = 0;          // tag 2
    uint16_t imageHeight = 0;         // tag 3
    uint16_t mainWidth = 0;           // tag 4
    uint16_t mainHeight = 0;          // tag 5
    uint16_t auxWidth = 0;            // tag 6
    uint16_t auxHeight = 0;           // tag 7
    uint8_t mainDistortion = 2;       // tag 8
    uint8_t auxDistortion = 2;        // tag 9
    uint16_t focusX = 0;              // tag 10
    uint16_t focusY = 0;              // tag 11
    uint16_t mainDac = 0;             // tag 12
    uint16_t auxDac = 0;              // tag 13
    uint32_t iso = 0;                 // tag 14
    uint32_t exposureTime = 0;        // tag 15
    uint32_t fNumber = 140;           // tag 16, f-number x 100
    uint16_t calibrationLength = 0;   // tag 17
    uint8_t calibration[kMaxCalibration] = {};  // tag 18

private:
    std::vector<uint8_t> mOutput;
    uint32_t mFlattenedLength = 0;
};

}  // namespace kyv
