// KyvArcsoftRefocusImageMetablock: byte layout of the depth block.
#include "KyvArcsoftRefocusImageMetablock.h"

namespace kyv {

// Packs the status into bytes 0 to 3, low byte first on any host, with the two debug flags in
// bytes 4 and 5.
KyvArcsoftRefocusImageMetablock::KyvArcsoftRefocusImageMetablock(uint8_t debugDraw, uint8_t debugDemo) {
    mBytes[4] = debugDraw;
    mBytes[5] = debugDemo;
}

void KyvArcsoftRefocusImageMetablock::setStatus(uint32_t status) {
    for (int i = 0; i < 4; ++i) mBytes[i] = static_cast<uint8_t>(status >> (8 * i));
}

uint32_t KyvArcsoftRefocusImageMetablock::getStatus() const {
    uint32_t status = 0;
    // The cast comes before the shift: a plain int would overflow for a top byte of 128 or more.
    for (int i = 0; i < 4; ++i) status |= static_cast<uint32_t>(mBytes[i]) << (8 * i);
    return status;
}

}  // namespace kyv
