// KyvDepthStatusMetablock: the 6-byte depth vendor-data block the depth plug-ins write (status, debugDraw, debugDemo).
#pragma once

#include <cstddef>
#include <cstdint>

#include "KyvMetablock.h"

namespace kyv {

// Id 0x08001300: bytes 0..3 the status (little-endian), byte 4 debugDraw,
// byte 5 debugDemo. The plug-in's processing thread writes the status until
// it hands the block over in its vendor data.
class KyvDepthStatusMetablock : public KyvMetablock {
public:
    static constexpr uint32_t kId = 0x08001300u;
    static constexpr size_t kSize = 6;

    KyvDepthStatusMetablock(uint8_t debugDraw, uint8_t debugDemo) {
        mBytes[4] = debugDraw;
        mBytes[5] = debugDemo;
    }

    size_t getSize() const override { return kSize; }
    uint32_t getId() const override { return kId; }
    const uint8_t* getData() const override { return mBytes; }

    void setStatus(uint32_t status) {
        for (int i = 0; i < 4; ++i) mBytes[i] = static_cast<uint8_t>(status >> (8 * i));
    }
    uint32_t getStatus() const {
        uint32_t status = 0;
        for (int i = 0; i < 4; ++i) status |= static_cast<uint32_t>(mBytes[i]) << (8 * i);
        return status;
    }

private:
    uint8_t mBytes[kSize] = {};
};

}  // namespace kyv
