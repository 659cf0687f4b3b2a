// Kyv_OfflineFaceDetectResults_Vndr1_t: the result object of the offline face detection (algorithm 37).
#pragma once

#include <string>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvAlgResultsBase.h"
#include "camera_face_t.h"

namespace kyv {

// Made by the adapter that runs the detection (or by its caller, which
// receives a copy); a plain value object without a lock of its own.
class KYV_ALG_EXPORT Kyv_OfflineFaceDetectResults_Vndr1_t : public KyvAlgResultsBase {
public:
    // Algorithm 37, "Offline-facedetect-interface", "01.00.000", no faces.
    Kyv_OfflineFaceDetectResults_Vndr1_t();
    ~Kyv_OfflineFaceDetectResults_Vndr1_t() override;
    Kyv_OfflineFaceDetectResults_Vndr1_t(const Kyv_OfflineFaceDetectResults_Vndr1_t&) = default;
    Kyv_OfflineFaceDetectResults_Vndr1_t& operator=(const Kyv_OfflineFaceDetectResults_Vndr1_t&) = default;
    Kyv_OfflineFaceDetectResults_Vndr1_t(Kyv_OfflineFaceDetectResults_Vndr1_t&&) = default;
    Kyv_OfflineFaceDetectResults_Vndr1_t& operator=(Kyv_OfflineFaceDetectResults_Vndr1_t&&) = default;

    // "%s: name=%s, version=%s, faces:%d", then one line per face.
    void DEBUG_logInfo() const override;

    std::string mVersion = "01.00.000";
    std::vector<camera_face_t> mFaces;
};

}  // namespace kyv
