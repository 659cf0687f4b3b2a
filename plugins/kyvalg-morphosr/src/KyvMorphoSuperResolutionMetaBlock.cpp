// KyvMorphoSuperResolutionMetaBlock: the block built from its image.
#include "KyvMorphoSuperResolutionMetaBlock.h"

#include <cstring>

namespace kyv {

KyvMorphoSuperResolutionMetaBlock::KyvMorphoSuperResolutionMetaBlock() = default;

KyvMorphoSuperResolutionMetaBlock::KyvMorphoSuperResolutionMetaBlock(const METABLOCK_MORPHO_SR_CONFIG_V1& image) {
    std::memcpy(mBytes, &image, kSize);
}

}  // namespace kyv
