// KyvUtils sensor and geometry math: rotation vectors, axis remapping, orientation angles, levelling angle and the zoom mapping of faces.
#include "KyvUtils.h"

#include <algorithm>
#include <cmath>

// Holds independent calculations without shared state: a rotation vector becomes a 3x3 row-major
// matrix, which can be remapped to other axes and then read out as three angles in radians. The
// levelling angle works separately, in degrees, on pitch and roll values given by the caller. The
// zoom mapping finds the part of the sensor array a frame shows, with the scale from array to
// frame. Functions that return false leave their outputs untouched.
#define LOG_TAG "KyvUtils"
#include "KyvLog.h"

namespace kyv {
namespace {

// Unit vector of an axis code; false for an unknown code.
bool axisVector(int code, float v[3]) {
    // The low bits hold the axis number 1 to 3 and 0x80 marks the negative direction, so 0x81
    // gives (-1, 0, 0). Any other bit set makes the code invalid.
    const int axis = code & 0x7F;
    if ((code & ~0x83) != 0 || axis < 1 || axis > 3) return false;
    v[0] = v[1] = v[2] = 0.0f;
    v[axis - 1] = (code & 0x80) != 0 ? -1.0f : 1.0f;
    return true;
}

}  // namespace

// Expands the quaternion (q0; q1, q2, q3) into matrix entries, assuming unit length; a given
// fourth value is used without normalising. For example (0, 0, 0.7071) yields q0 = 0.7071 and the
// rows (0, -1, 0), (1, 0, 0), (0, 0, 1), a quarter turn about z.
bool KyvUtils::getRotationMatrixFromVector(float R[9], const float* rotationVector, size_t count) {
    if (R == nullptr || rotationVector == nullptr || count < 3) {
        KYV_LOGE("%s: invalid rotation vector (%p, %zu values)", __func__,
                 static_cast<const void*>(rotationVector), count);
        return false;
    }
    const double q1 = rotationVector[0];
    const double q2 = rotationVector[1];
    const double q3 = rotationVector[2];
    double q0 = 0.0;
    if (count >= 4) {
        q0 = rotationVector[3];
    } else {
        // With three values the scalar part follows from unit length. Rounding can push the rest
        // slightly below 0, where sqrt would give NaN, so it is then taken as 0.
        const double rest = 1.0 - q1 * q1 - q2 * q2 - q3 * q3;
        q0 = rest > 0.0 ? std::sqrt(rest) : 0.0;
    }
    const double sq1 = 2.0 * q1 * q1;
    const double sq2 = 2.0 * q2 * q2;
    const double sq3 = 2.0 * q3 * q3;
    const double q1q2 = 2.0 * q1 * q2;
    const double q3q0 = 2.0 * q3 * q0;
    const double q1q3 = 2.0 * q1 * q3;
    const double q2q0 = 2.0 * q2 * q0;
    const double q2q3 = 2.0 * q2 * q3;
    const double q1q0 = 2.0 * q1 * q0;
    R[0] = static_cast<float>(1.0 - sq2 - sq3);
    R[1] = static_cast<float>(q1q2 - q3q0);
    R[2] = static_cast<float>(q1q3 + q2q0);
    R[3] = static_cast<float>(q1q2 + q3q0);
    R[4] = static_cast<float>(1.0 - sq1 - sq3);
    R[5] = static_cast<float>(q2q3 - q1q0);
    R[6] = static_cast<float>(q1q3 - q2q0);
    R[7] = static_cast<float>(q2q3 + q1q0);
    R[8] = static_cast<float>(1.0 - sq1 - sq2);
    return true;
}

// X and Y must name different axes whatever their signs; the third direction is their cross
// product, which keeps the system right-handed. With X = 2 and Y = 0x81, ez is (0, 0, 1) and each
// row (a, b, c) of inR becomes (-b, a, c).
bool KyvUtils::remapCoordinateSystem(const float inR[9], int X, int Y, float outR[9]) {
    float ex[3];
    float ey[3];
    if (inR == nullptr || outR == nullptr || !axisVector(X, ex) || !axisVector(Y, ey) ||
        (X & 0x3) == (Y & 0x3)) {
        KYV_LOGE("%s: invalid axes 0x%x, 0x%x", __func__, X, Y);
        return false;
    }
    // Columns of T: where the device's x, y and z axes lie in the new system.
    const float ez[3] = {ex[1] * ey[2] - ex[2] * ey[1], ex[2] * ey[0] - ex[0] * ey[2],
                         ex[0] * ey[1] - ex[1] * ey[0]};
    const float* columns[3] = {ex, ey, ez};
    // outR = inR * transpose(T); computed into a copy so that outR may be inR.
    float result[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) sum += inR[3 * i + k] * columns[k][j];
            result[3 * i + j] = sum;
        }
    }
    std::copy(result, result + 9, outR);
    return true;
}

void KyvUtils::getOrientation(const float R[9], float values[3]) {
    if (R == nullptr || values == nullptr) {
        KYV_LOGE("%s: missing matrix or output", __func__);
        return;
    }
    values[0] = std::atan2(R[1], R[4]);
    // Rounding can leave the entry just beyond 1 in size, and asin would then return NaN; the
    // clamp prevents that.
    values[1] = std::asin(std::clamp(-R[7], -1.0f, 1.0f));
    values[2] = std::atan2(-R[6], R[8]);
}

// Gives how far the device is tilted from the upright position that belongs to orientation, within
// -45 to 45 degrees. False means there is no usable angle, and angle then keeps its old value.
bool KyvUtils::calcRotationAngle(int32_t orientation, float pitch, float roll, float& angle) {
    float upright = 0.0f;
    switch (orientation) {
        case 0: upright = 0.0f; break;
        case 90: upright = 90.0f; break;
        case 180: upright = 180.0f; break;
        case 270: upright = -90.0f; break;
        default:
            KYV_LOGE("%s: unknown orientation %d", __func__, orientation);
            return false;
    }
    // Only the unknown orientation is logged; steep pitch, a non-finite input or a large tilt
    // returns false quietly.
    if (!std::isfinite(pitch) || !std::isfinite(roll) || std::fabs(pitch) > 60.0f) return false;
    // fmod keeps the sign of its argument, so the two corrections bring the result into (-180,
    // 180]. Orientation 270 with roll 265 gives 355, then -5.
    float tilt = std::fmod(roll - upright, 360.0f);
    if (tilt > 180.0f) tilt -= 360.0f;
    if (tilt <= -180.0f) tilt += 360.0f;
    if (std::fabs(tilt) > 45.0f) return false;
    angle = tilt;
    return true;
}

bool KyvUtils::calcZoomMapping(const Kyv_Rect_t& activeArray, const Kyv_Rect_t& crop,
                               int32_t width, int32_t height, Kyv_zoomMapping_t& mapping) {
    if (activeArray.width < 1 || activeArray.height < 1 || width < 1 || height < 1) {
        KYV_LOGE("%s: invalid active array %dx%d or frame %dx%d", __func__, activeArray.width,
                 activeArray.height, width, height);
        return false;
    }
    // The crop region, in active-array coordinates, clipped to the array.
    const double left = std::clamp<double>(crop.left, 0.0, activeArray.width);
    // Edges are clamped one by one, so a crop that hangs over the array keeps just its inner part,
    // and one wholly outside collapses to no width or height and is rejected below.
    const double top = std::clamp<double>(crop.top, 0.0, activeArray.height);
    const double right = std::clamp<double>(static_cast<double>(crop.left) + crop.width, 0.0, activeArray.width);
    const double bottom = std::clamp<double>(static_cast<double>(crop.top) + crop.height, 0.0, activeArray.height);
    if (crop.width < 1 || crop.height < 1 || right <= left || bottom <= top) {
        KYV_LOGE("%s: crop region (%d,%d %dx%d) lies outside the active array", __func__, crop.left,
                 crop.top, crop.width, crop.height);
        return false;
    }
    double cw = right - left;
    double ch = bottom - top;
    double offsetX = left;
    double offsetY = top;
    const double frameAspect = static_cast<double>(width) / height;
    // The frame shows the largest centred part of the crop with its own aspect ratio: a crop that
    // is too wide loses its sides, otherwise top and bottom. A 4000x3000 crop at (0, 0) for a
    // 1920x1080 frame keeps 2250 rows, so offsetY is 375.
    if (cw / ch > frameAspect) {
        const double shown = ch * frameAspect;
        offsetX += (cw - shown) / 2.0;
        cw = shown;
    } else {
        const double shown = cw / frameAspect;
        offsetY += (ch - shown) / 2.0;
        ch = shown;
    }
    mapping.offsetX = static_cast<float>(offsetX);
    mapping.offsetY = static_cast<float>(offsetY);
    // Frame pixels per array pixel. After the trim above both scales agree apart from rounding,
    // 0.48 in that example.
    mapping.scaleX = static_cast<float>(width / cw);
    mapping.scaleY = static_cast<float>(height / ch);
    mapping.width = width;
    mapping.height = height;
    return true;
}

}  // namespace kyv
