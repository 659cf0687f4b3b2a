// KyvOfflineFaceDetectOnDemand: one offline face detection on one frame through a fresh adapter.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvPixelFrameData.h"
#include "Kyv_OfflineFaceDetectResults_Vndr1_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvOfflineFaceDetectOnDemand {
public:
    KyvOfflineFaceDetectOnDemand() = delete;

    // Any thread; runs on the caller's thread, sharing nothing with other
    // calls but the plug-in's library. out always receives a fresh results
    // object (algorithm 37) holding the faces found, in frame's pixels.
    // Returns the status of the first step that failed (init, prepare,
    // process), else that of storing the results: a failed detection is
    // never answered with 0.
    static int32_t process(sp<KyvPixelFrameData> frame, std::shared_ptr<Kyv_OfflineFaceDetectResults_Vndr1_t>& out,
                           bool useDownScale, bool sortBySize, int32_t maxNumFaces, int32_t downscaleFactor);
};

}  // namespace kyv
