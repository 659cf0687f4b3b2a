// KyvSRFormat: the engine's format names, image records of frames and result texts, shared by the super-resolution wrappers.
#pragma once

#include <cstdint>

#include "KyvPixelFrameData.h"
#include "morpho_super_resolution.h"

namespace kyv {

// The engine's format name of a frame's colour space: 1 "YVU420_SEMIPLANAR",
// 2 "YUV420_SEMIPLANAR", 3 "YUV420_PLANAR"; null for any other.
const char* toSRMorphoFormat(int32_t colorSpace);

// Maps the frame's buffers and fills width, height, the luma and chroma
// addresses and both pitches (the frame's stride); the third plane is unset.
void convertSRImageData(const sp<KyvPixelFrameData>& frame, morpho_ImageDataEx& image);

// The engine's result text of a code ("AlgResult: ..."), "AlgResult: N/A" else.
const char* morphoSRResultText(uint32_t code);

}  // namespace kyv
