// Kyv_OfflineFaceDetectResults_Vndr1_t: identity of the offline face-detection result and its log.
#include "Kyv_OfflineFaceDetectResults_Vndr1_t.h"

#include "KyvAlgorithmIds.h"

// Gives the offline face-detection result its algorithm id and name, and writes its content to the
// log: one summary line, then one line for each face. An empty list gives the summary alone.
#define LOG_TAG "Kyv_OfflineFaceDetectResults_Vndr1_t"
#include "KyvLog.h"

namespace kyv {

Kyv_OfflineFaceDetectResults_Vndr1_t::Kyv_OfflineFaceDetectResults_Vndr1_t()
    : KyvAlgResultsBase(KYV_ALGO_OFFLINE_FACE_DETECT, "Offline-facedetect-interface") {}

Kyv_OfflineFaceDetectResults_Vndr1_t::~Kyv_OfflineFaceDetectResults_Vndr1_t() = default;

void Kyv_OfflineFaceDetectResults_Vndr1_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: name=%s, version=%s, faces:%d", __func__, mName.c_str(), mVersion.c_str(),
             static_cast<int>(mFaces.size()));
    for (size_t i = 0; i < mFaces.size(); ++i) {
        const camera_face_t& f = mFaces[i];
        // The number is the position in the list, starting at 0. The rectangle is printed as two
        // corners, not as corner and size: {200, 100, 280, 180} appears as "200x100 => 280x180", a
        // face 80 wide. Arguments must keep the order of the format string.
        KYV_LOGD("%s: Face #%d: Score:%d Face Rect:%dx%d => %dx%d Left Eye: %dx%d Right Eye: %dx%d, Mouth:%dx%d "
                 "smile_degree:%d, smile_score:%d, gaze_angle:%d, updown_dir:%d, leftright_dir:%d, roll_dir:%d,"
                 "left_right_gaze:%d, top_bottom_gaze:%d, blink_detected:%d, leye_blink:%d, reye_blink:%d",
                 __func__, static_cast<int>(i), f.score, f.rect[0], f.rect[1], f.rect[2], f.rect[3], f.left_eye[0],
                 f.left_eye[1], f.right_eye[0], f.right_eye[1], f.mouth[0], f.mouth[1], f.smile_degree,
                 f.smile_score, f.gaze_angle, f.updown_dir, f.leftright_dir, f.roll_dir, f.left_right_gaze,
                 f.top_bottom_gaze, f.blink_detected, f.leye_blink, f.reye_blink);
    }
}

}  // namespace kyv
