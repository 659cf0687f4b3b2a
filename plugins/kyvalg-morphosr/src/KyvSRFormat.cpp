// KyvSRFormat: image records of frames for the engine.
#include "KyvSRFormat.h"

namespace kyv {

// Maps the frame's buffers and then describes them to the engine by bare plane addresses, with a
// null plane for a missing buffer; the frame itself must not be null.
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
