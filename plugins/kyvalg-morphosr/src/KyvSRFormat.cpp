// KyvSRFormat: format names and image records of frames for the engine.
#include "KyvSRFormat.h"

#include "KyvBufferTypes.h"

namespace kyv {

const char* toSRMorphoFormat(int32_t colorSpace) {
    switch (colorSpace) {
        case KYV_COLOR_SPACE_NV21: return "YVU420_SEMIPLANAR";
        case KYV_COLOR_SPACE_NV12: return "YUV420_SEMIPLANAR";
        case KYV_COLOR_SPACE_I420: return "YUV420_PLANAR";
        default: return nullptr;
    }
}

void convertSRImageData(const sp<KyvPixelFrameData>& frame, morpho_ImageDataEx& image) {
    frame->checkAndMapBuffers();
    image.width = frame->getWidth();
    image.height = frame->getHeight();
    image.plane[0] = frame->getLumaBuffer() != nullptr ? frame->getLumaBuffer()->getData() : nullptr;
    image.plane[1] = frame->getChromaBuffer() != nullptr ? frame->getChromaBuffer()->getData() : nullptr;
    image.pitch[0] = frame->getStride();
    image.pitch[1] = frame->getStride();
}

}  // namespace kyv
