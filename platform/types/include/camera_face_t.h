// camera_face_t: one face as the camera reports it (23 signed 32-bit fields).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kyv {

// Coordinates are pixels of the space the list is in: the sensor's active
// array for faces read from a capture result, the preview frame after scaling.
// Every field a producer does not fill is 0. A plain value record.
struct camera_face_t {
    int32_t rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
    int32_t score = 0;
    int32_t id = 0;
    int32_t left_eye[2] = {0, 0};
    int32_t right_eye[2] = {0, 0};
    int32_t mouth[2] = {0, 0};
    int32_t smile_degree = 0;
    int32_t smile_score = 0;
    int32_t blink_detected = 0;
    int32_t gaze_angle = 0;
    int32_t updown_dir = 0;
    int32_t leftright_dir = 0;
    int32_t roll_dir = 0;
    int32_t left_right_gaze = 0;
    int32_t top_bottom_gaze = 0;
    int32_t leye_blink = 0;
    int32_t reye_blink = 0;

    // One line with every field: "id=..,rect={l,t,r,b},score=..,leye={x,y},
    // reye={x,y},mouth={x,y},smileD=..,smileS=..,blink=..,gz-ang=..,ud-dir=..,
    // lr-dir=..,roll-dir=..,lr-gaze=..,tb-gaze=..,l-blink=..,r-blink=..".
    std::string toString() const {
        char text[400];
        std::snprintf(text, sizeof(text),
                      "id=%d,rect={%d,%d,%d,%d},score=%d,leye={%d,%d},reye={%d,%d},mouth={%d,%d},smileD=%d,"
                      "smileS=%d,blink=%d,gz-ang=%d,ud-dir=%d,lr-dir=%d,roll-dir=%d,lr-gaze=%d,tb-gaze=%d,"
                      "l-blink=%d,r-blink=%d",
                      id, rect[0], rect[1], rect[2], rect[3], score, left_eye[0], left_eye[1], right_eye[0],
                      right_eye[1], mouth[0], mouth[1], smile_degree, smile_score, blink_detected, gaze_angle,
                      updown_dir, leftright_dir, roll_dir, left_right_gaze, top_bottom_gaze, leye_blink, reye_blink);
        return text;
    }
};

static_assert(sizeof(camera_face_t) == 23 * sizeof(int32_t), "camera_face_t is 23 packed 32-bit fields");

}  // namespace kyv
