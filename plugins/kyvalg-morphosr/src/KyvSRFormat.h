// KyvSRFormat: image records of frames, shared by the super-resolution wrappers (format names and result texts: KyvMorphoTexts.h).
#pragma once

#include <cstdint>

#include "KyvMorphoTexts.h"
#include "KyvPixelFrameData.h"
#include "morpho_super_resolution.h"

namespace kyv {

// Maps the frame's buffers and fills width, height, the luma and chroma
// addresses and both pitches (the frame's stride); the third plane is unset.
void convertSRImageData(const sp<KyvPixelFrameData>& frame, morpho_ImageDataEx& image);

}  // namespace kyv
