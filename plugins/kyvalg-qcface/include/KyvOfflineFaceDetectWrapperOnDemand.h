// KyvOfflineFaceDetectWrapperOnDemand: one offline face detection on one frame, without an adapter.
#pragma once

#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvFaceDetectOffline2Params.h"
#include "KyvPixelFrameData.h"
#include "StrongPointer.h"

namespace kyv {

class KYV_ALG_EXPORT KyvOfflineFaceDetectWrapperOnDemand {
public:
    KyvOfflineFaceDetectWrapperOnDemand() = delete;

    // Any thread; each call builds its own wrapper with a stand-alone owner.
    // Detects the faces of frame (debug drawing off, vendor 0). Returns the
    // framework status of the first failing phase (results left null), or 0
    // with results holding the faces found.
    static int32_t process(sp<KyvPixelFrameData> frame, sp<KyvFaceDetectOffline2Results>& results,
                           bool useDownscale, bool sortBySize, int32_t maxNumFaces, int32_t downscaleFactor);
};

}  // namespace kyv
