// Faces for the composition tests, built from their eye line.
#pragma once

#include <cstdint>

#include "camera_face_t.h"

namespace kyv {
namespace test {

// A face whose eye midpoint is (cx, cy), eyes halfEyes to either side, the
// mouth mouthBelow under the midpoint and shifted mouthRight to the right;
// its rectangle is the given box.
inline camera_face_t faceAt(int32_t cx, int32_t cy, int32_t halfEyes, int32_t mouthBelow, int32_t score = 80,
                            int32_t id = 1, int32_t gaze = 0, int32_t mouthRight = 0, int32_t boxHalf = 0) {
    camera_face_t face;
    const int32_t half = boxHalf > 0 ? boxHalf : 2 * halfEyes;
    face.rect[0] = cx - half;
    face.rect[1] = cy - half;
    face.rect[2] = cx + half;
    face.rect[3] = cy + half;
    face.score = score;
    face.id = id;
    face.left_eye[0] = cx + halfEyes;
    face.left_eye[1] = cy;
    face.right_eye[0] = cx - halfEyes;
    face.right_eye[1] = cy;
    face.mouth[0] = cx + mouthRight;
    face.mouth[1] = cy + mouthBelow;
    face.gaze_angle = gaze;
    return face;
}

}  // namespace test
}  // namespace kyv
