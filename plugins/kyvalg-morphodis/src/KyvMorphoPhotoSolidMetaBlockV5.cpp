// KyvMorphoPhotoSolidMetaBlockV5: the block's bytes.
#include "KyvMorphoPhotoSolidMetaBlockV5.h"

#include <cstring>

namespace kyv {

KyvMorphoPhotoSolidMetaBlockV5::KyvMorphoPhotoSolidMetaBlockV5(const METABLOCK_MORPHO_PS_CONFIG_V5& image) {
    std::memcpy(mBytes, &image, kSize);
}

void KyvMorphoPhotoSolidMetaBlockV5::setRunStatus(int32_t status) {
    // The status sits at offset 135, which is not a multiple of four, so its bytes are copied
    // rather than stored through an int32_t pointer.
    std::memcpy(mBytes + kRunStatusOffset, &status, sizeof(status));
}

}  // namespace kyv
