// KyvDDMMetablock: the depth-map plug-in's vendor-data block, the shared depth status block.
#pragma once

#include "KyvDepthStatusMetablock.h"

namespace kyv {

using KyvDDMMetablock = KyvDepthStatusMetablock;

}  // namespace kyv
