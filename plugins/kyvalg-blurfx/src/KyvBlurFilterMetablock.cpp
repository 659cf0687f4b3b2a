// KyvBlurFilterMetablock: byte layout of the blur block.
#include "KyvBlurFilterMetablock.h"

#include <cstring>

namespace kyv {
namespace {

// Keeps the blur's settings and status as a flat byte block. Each int32 is stored lowest byte
// first, whatever the host's byte order, so 258 becomes 2, 1, 0, 0. The constructor writes all
// fields but the status, which setStatus puts at bytes 12 to 15 and getStatus reassembles.
void putInt32(uint8_t* at, int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

KyvBlurFilterMetablock::KyvBlurFilterMetablock(int32_t radius, int32_t inputType, int32_t effectType,
                                               bool debugDraw, bool debugDemo) {
    putInt32(mBytes, radius);
    putInt32(mBytes + 4, inputType);
    putInt32(mBytes + 8, effectType);
    mBytes[16] = debugDraw ? 1 : 0;
    mBytes[17] = debugDemo ? 1 : 0;
}

std::shared_ptr<KyvBlurFilterMetablock> KyvBlurFilterMetablock::clone() const {
    auto copy = std::make_shared<KyvBlurFilterMetablock>(0, 0, 0, false, false);
    // Copies the whole block over the placeholder zeros, which also carries the status that the
    // constructor does not take.
    std::memcpy(copy->mBytes, mBytes, kSize);
    return copy;
}

void KyvBlurFilterMetablock::setStatus(int32_t status) {
    putInt32(mBytes + 12, status);
}

int32_t KyvBlurFilterMetablock::getStatus() const {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(mBytes[12 + i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

}  // namespace kyv
