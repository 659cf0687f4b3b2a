// KyvFaceDetectOffline2: one offline face-detection run through the outside library, faces mapped to full size.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "camera_face_t.h"
#include "kyv_qc_fd_offline.h"

namespace kyv {

// A colour index of the debug drawings (KyvUtils::mapColor); -1 draws nothing.
using KYV_color_t = int32_t;

// Stateless: every processImages call creates, runs and destroys its own
// detector handle, so objects on different threads share nothing but the
// library's function table and the dump counter.
class KyvFaceDetectOffline2 {
public:
    // One image as the detector takes it (planes borrowed).
    struct iBuffers_t {
        int32_t identifier = 0;  // low half of the frame's time value; logged only
        uint8_t* luma = nullptr;
        uint8_t* chroma = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        int32_t stride = 0;
    };
    struct iParams_t {
        int32_t maxNumFaces = 0;
        uint8_t reserved[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        bool debugDraw = false;
    };
    // The list that receives the faces (the results object's face list).
    struct oFaceInfo_t {
        std::vector<camera_face_t>& faces;
    };

    static constexpr const char* kVersion = "FaceDetectionOff 2: ver 01.00.00";

    const char* getVersion() const { return kVersion; }
    // Logs; 0.
    int32_t init();
    // Detects faces in detection and appends them to out.faces in fullSize's
    // pixels: every coordinate of a record is multiplied by scale. At most
    // params.maxNumFaces faces are read, whatever count the library reports.
    // 0, or 1 (one error line) when the library is absent or of another
    // version, the detector cannot be made, memory is short or the
    // detection fails. With params.debugDraw the faces are also drawn into
    // a copy of fullSize, which is dumped.
    int32_t processImages(const iBuffers_t& detection, const iBuffers_t& fullSize, oFaceInfo_t& out,
                          iParams_t& params, int32_t scale);
    // Draws the record's box and 20 x 20 boxes on its eyes into an NV12
    // image (colours -1 are skipped).
    static void DEBUG_drawFaceFD(const offline_fd_info_t& face, uint8_t* luma, uint8_t* chroma, int32_t width,
                                 int32_t height, int32_t stride, KYV_color_t box, KYV_color_t leftEye,
                                 KYV_color_t rightEye);

    // Number of the next debug dump; shared by every thread.
    static std::atomic<int32_t> sDumpCount;
};

}  // namespace kyv
