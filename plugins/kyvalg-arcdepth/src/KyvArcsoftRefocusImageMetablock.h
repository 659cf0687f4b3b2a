// KyvArcsoftRefocusImageMetablock: the 6-byte depth vendor-data block of the refocus-image plug-in (status, debugDraw, debugDemo).
#pragma once

#include <cstdint>

#include "KyvMetablock.h"

namespace kyv {

// Id 0x08001300: bytes 0..3 the status (little-endian), byte 4 debugDraw,
// byte 5 debugDemo. The plug-in's processing thread writes the status until
// it hands the block over in its vendor data.
class KyvArcsoftRefocusImageMetablock : public KyvMetablock {
public:
    static constexpr uint32_t kId = 0x08001300u;
    static constexpr size_t kSize = 6;

    KyvArcsoftRefocusImageMetablock(uint8_t debugDraw, uint8_t debugDemo);

    size_t getSize() const override { return kSize; }
    uint32_t getId() const override { return kId; }
    const uint8_t* getData() const override { return mBytes; }

    void setStatus(uint32_t status);
    uint32_t getStatus() const;

private:
    uint8_t mBytes[kSize] = {};
};

}  // namespace kyv
