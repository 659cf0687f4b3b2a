// KyvArcsoftRefocusImageMetablock: the refocus-image plug-in's vendor-data block, the shared depth status block.
#pragma once

#include "KyvDepthStatusMetablock.h"

namespace kyv {

using KyvArcsoftRefocusImageMetablock = KyvDepthStatusMetablock;

}  // namespace kyv
