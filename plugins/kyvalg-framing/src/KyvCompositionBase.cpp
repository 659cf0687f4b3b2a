// KyvCompositionBase: face and rectangle geometry of the composition rules.
#include "KyvCompositionBase.h"

#include <algorithm>
#include <cmath>

#include "KyvSaturatedMath.h"

namespace kyv {

// Gives the composition rules their geometry: face size, centre, eye line and tilt, tests for one
// shape inside another, and head and body estimates made from the eye and mouth points. Most of it
// works on the arguments alone; the shared state is mFaces, filled here and sorted largest first
// on request. The estimates build on each other, from the eye line to the head and from the head
// to the shoulders and body, so a change to the head factors moves them all.
void KyvCompositionBase::setFaces(const std::vector<camera_face_t>& faces, bool sort) {
    mFaces = faces;
    if (sort) {
        std::sort(mFaces.begin(), mFaces.end(),
                  [](const camera_face_t& a, const camera_face_t& b) { return faceSize(a) > faceSize(b); });
    }
}

// Rounds towards zero to a multiple of b: 2010 by 8 gives 2008, and -3 by 2 gives -2. A b of 0
// returns a unchanged instead of dividing.
int32_t KyvCompositionBase::roundMult(int32_t a, int32_t b) {
    return b == 0 ? a : (a / b) * b;
}

// The far edges in 64 bits: a face rectangle comes from a capture result.
bool KyvCompositionBase::isAsubsetB(const Kyv_Rect_t& a, const Kyv_Rect_t& b) {
    // True when b lies inside a; shared edges count as inside. The far edges come from left +
    // width and top + height, so the right and bottom fields are not read.
    return b.left >= a.left && b.top >= a.top &&
           static_cast<int64_t>(b.left) + b.width <= static_cast<int64_t>(a.left) + a.width &&
           static_cast<int64_t>(b.top) + b.height <= static_cast<int64_t>(a.top) + a.height;
}

bool KyvCompositionBase::isAsubsetB(const Kyv_Rect_t& a, const Kyv_point2D& p) {
    return a.left <= p.x && p.x <= static_cast<int64_t>(a.left) + a.width && a.top <= p.y &&
           p.y <= static_cast<int64_t>(a.top) + a.height;
}

// Needs corners in order: two negative sides would multiply to a positive area.
// KyvComposition::process drops such faces beforehand.
int32_t KyvCompositionBase::faceSize(const camera_face_t& face) {
    return (face.rect[2] - face.rect[0]) * (face.rect[3] - face.rect[1]);
}

Kyv_point2D KyvCompositionBase::getFaceEyeLine(const camera_face_t& face) {
    return Kyv_point2D{(face.left_eye[0] + face.right_eye[0]) / 2, (face.left_eye[1] + face.right_eye[1]) / 2};
}

Kyv_point2D KyvCompositionBase::center(const camera_face_t& face) {
    return Kyv_point2D{(face.rect[0] + face.rect[2]) / 2, (face.rect[1] + face.rect[3]) / 2};
}

// Reads right and bottom, so a rectangle built by hand needs them filled in.
Kyv_point2D KyvCompositionBase::center(const Kyv_Rect_t& rect) {
    return Kyv_point2D{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// The sides held at the int32 limits: the corners come from a capture result.
Kyv_Rect_t KyvCompositionBase::getFaceRect(const camera_face_t& face) {
    return Kyv_Rect_t{face.rect[0],
                      face.rect[1],
                      kyvInt32Saturated(static_cast<int64_t>(face.rect[2]) - face.rect[0]),
                      kyvInt32Saturated(static_cast<int64_t>(face.rect[3]) - face.rect[1]),
                      face.rect[2],
                      face.rect[3]};
}

// Measures from the eye midpoint in both directions, so the result does not depend on which eye is
// left or on how the head is turned. Eyes at (1060,1000) and (1000,1000) with the mouth at
// (1030,1072) give dx 80 and my -120: a head of 160x240 at (950,880).
Kyv_Rect_t KyvCompositionBase::estimateHeadRect(const camera_face_t& face) {
    const Kyv_point2D c = getFaceEyeLine(face);
    const int32_t dx = 4 * (face.left_eye[0] - face.right_eye[0]) / 3;
    const int32_t dy = 4 * (face.left_eye[1] - face.right_eye[1]) / 3;
    const int32_t mx = 5 * (c.x - face.mouth[0]) / 3;
    const int32_t my = 5 * (c.y - face.mouth[1]) / 3;
    const int32_t left = std::min({c.x - dx, c.x + dx, c.x - mx, c.x + mx});
    const int32_t right = std::max({c.x - dx, c.x + dx, c.x - mx, c.x + mx});
    const int32_t top = std::min({c.y - dy, c.y + dy, c.y - my, c.y + my});
    const int32_t bottom = std::max({c.y - dy, c.y + dy, c.y - my, c.y + my});
    return Kyv_Rect_t{left, top, right - left, bottom - top, right, bottom};
}

int32_t KyvCompositionBase::estimateShoulderWidth(const camera_face_t& face) {
    return estimateHeadRect(face).width * 5 / 2;
}

// Two and a half heads wide, centred on the head, and seven heads high from its top. A head of
// 160x240 at (950,880) gives a body of 400x1680 at (830,880).
Kyv_Rect_t KyvCompositionBase::estimateBodyRect(const camera_face_t& face) {
    const Kyv_Rect_t head = estimateHeadRect(face);
    Kyv_Rect_t body;
    body.left = head.left + head.width / 2 - (5 * head.width) / 4;
    body.top = head.top;
    body.width = (5 * head.width) / 2;
    body.height = 7 * head.height;
    body.right = body.left + body.width;
    body.bottom = head.top + 7 * head.height;
    return body;
}

// Tilt in whole degrees of the line from the eyes to the mouth, about 0 for a face upright in the
// given orientation. At orientation 0, dx 10 and dy 57 give 80 - 90 = -10.
int32_t KyvCompositionBase::faceAngle(const camera_face_t& face, int32_t orientation) {
    const int32_t dx = face.mouth[0] - (face.left_eye[0] + face.right_eye[0]) / 2;
    const int32_t dy = face.mouth[1] - (face.left_eye[1] + face.right_eye[1]) / 2;
    if (dx == 0 || dy == 0) return 0;
    constexpr float kPi = 3.1415927f;
    const float fx = static_cast<float>(dx);
    const float fy = static_cast<float>(dy);
    switch (orientation) {
        case 0:
            return static_cast<int32_t>(std::atan2(fy, fx) * 180.0f / kPi) - 90;
        case 90:
            return static_cast<int32_t>(std::atan2(fx, fy) * 180.0f / -kPi) + 90;
        case 180:
            return static_cast<int32_t>(std::atan2(fy, fx) * 180.0f / kPi) + 90;
        case 270:
            return static_cast<int32_t>(std::atan2(fx, fy) * 180.0f / -kPi) - 90;
        // An unknown orientation reads as no tilt.
        default:
            return 0;
    }
}

}  // namespace kyv
