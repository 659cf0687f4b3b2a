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

const char* morphoSRResultText(uint32_t code) {
    switch (code) {
        case 0: return "AlgResult: OK";
        case 0x10000: return "AlgResult: INPROCESS";
        case 0x20000: return "AlgResult: CANCELED";
        case 0x80000: return "AlgResult: SUSPENDED";
        case 0x80000000u: return "AlgResult: GENERAL";
        case 0x80000001u: return "AlgResult: PARAM";
        case 0x80000002u: return "AlgResult: STATE";
        case 0x80000004u: return "AlgResult: MALLOC";
        case 0x80000008u: return "AlgResult: IO";
        case 0x80000010u: return "AlgResult: UNSUPPORTED";
        case 0x80000020u: return "Alg: ERROR_NOTFOUND";
        case 0x80000040u: return "AlgResult: INTERNAL";
        case 0x80000080u: return "AlgResult: TIMEDOUT";
        case 0x80000100u: return "AlgResult: GIF";
        case 0xC0000000u: return "AlgResult: UNKNOWN";
        default: return "AlgResult: N/A";
    }
}

}  // namespace kyv
