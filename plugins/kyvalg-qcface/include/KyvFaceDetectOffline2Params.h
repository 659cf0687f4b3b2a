// KyvFaceDetectOffline2InputParams, KyvFaceDetectOffline2Results: In and Out parameters of the offline face detection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KyvAlgExport.h"
#include "RefBase.h"
#include "camera_face_t.h"

namespace kyv {

// Filled by the owner before prepare (one for one from the configuration
// record); read by the wrapper on the owner's thread. The wrapper reads
// enable, debugDraw, useDownscale, maxNumFaces and downscaleFactor;
// sortBySize and vendor travel with the parameters unused.
class KYV_ALG_EXPORT KyvFaceDetectOffline2InputParams : public RefBase {
public:
    std::string version = "01.00.000";
    bool enable = false;
    bool debugDraw = false;
    bool useDownscale = false;
    bool sortBySize = false;
    int32_t vendor = 0;
    int32_t maxNumFaces = 0;
    int32_t downscaleFactor = 0;
};

// The wrapper appends the faces it finds (in the input frame's pixels) to
// faces; valid keeps the value its creator gave it.
class KYV_ALG_EXPORT KyvFaceDetectOffline2Results : public RefBase {
public:
    // Logs "%s: valid=%d, version=%s, faces:%d" and one line per face.
    void DEBUG_logInfo() const;

    std::string version = "01.00.000";
    bool valid = false;
    std::vector<camera_face_t> faces;
};

}  // namespace kyv
