// KyvBlurFilterMetablock: the 18-byte blur vendor-data block (radius, input type, effect type, status, debug switches).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvMetablock.h"

namespace kyv {

// Id 0x08001000, little-endian, no padding: bytes 0..3 radius, 4..7 input
// type, 8..11 effect type, 12..15 status (0 when built), 16 debugDraw, 17
// debugDemo. Built at each prepare; the plug-in's thread writes the status
// until the block is handed out in vendor data.
class KYV_ALG_EXPORT KyvBlurFilterMetablock : public KyvMetablock {
public:
    static constexpr uint32_t kId = 0x08001000u;
    static constexpr size_t kSize = 18;

    KyvBlurFilterMetablock(int32_t radius, int32_t inputType, int32_t effectType, bool debugDraw,
                           bool debugDemo);

    size_t getSize() const override { return kSize; }
    uint32_t getId() const override { return kId; }
    const uint8_t* getData() const override { return mBytes; }

    // A new block with the same bytes.
    std::shared_ptr<KyvBlurFilterMetablock> clone() const;

    void setStatus(int32_t status);
    int32_t getStatus() const;

private:
    uint8_t mBytes[kSize] = {};
};

}  // namespace kyv
