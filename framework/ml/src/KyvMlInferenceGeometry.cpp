// KyvMlInferenceGeometry: the inference image and exec window of a prepared frame, the footprint and the box mapping.
#include "KyvMlInferenceGeometry.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "KyvSaturatedMath.h"

namespace kyv {

namespace {

// The far edges held at the int32 limits: a runtime's box is whatever its
// network made of the picture, and its scaled edges may already sit at them.
Kyv_Rect_t rectOf(int32_t left, int32_t top, int32_t width, int32_t height) {
    // The sum is made in 64 bits and then clamped, so it cannot overflow. With near 2147483000 and
    // size 1000 the sum 2147484000 becomes 2147483647. Width and height are stored as given, so at
    // the limits the far edge can be less than near plus size.
    const auto edge = [](int32_t near, int32_t size) {
        return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(near) + size,
                                                        std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    };
    return {left, top, width, height, edge(left, width), edge(top, height)};
}

// Values up to 16777216 convert to float exactly; larger ones may lose their lowest digits before
// the scaling.
int32_t scaled(float factor, int64_t value) { return kyvInt32FromDouble(factor * static_cast<float>(value)); }

// At 90 and 270 the inference image has the same width and height as the downscaled frame. Any
// other value counts as swapped, even one that is not a right angle.
bool keepsGeometry(int32_t orientation) { return orientation == 90 || orientation == 270; }

}  // namespace

// The members are written after the last check, so a false return leaves the previous geometry in
// place. Example: a 320x240 downscaled frame at orientation 0 gives a 240x320 inference image with
// stride 240, and a 224x224 exec window lands at left 8, top 48.
bool KyvMlInferenceGeometry::compute(int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t ds,
                                     std::pair<int32_t, int32_t> exec, int32_t orientation) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || ds < dw || exec.first <= 0 || exec.second <= 0) return false;
    const int32_t iw = keepsGeometry(orientation) ? dw : dh;
    const int32_t ih = keepsGeometry(orientation) ? dh : dw;
    const int32_t is = keepsGeometry(orientation) ? ds : dh;
    // A window larger than the image would give negative offsets below.
    if (exec.first > iw || exec.second > ih) return false;
    source = rectOf(0, 0, sw, sh);
    downscaled = rectOf(0, 0, dw, dh);
    inferenceWidth = iw;
    inferenceHeight = ih;
    inferenceStride = is;
    execLeft = (iw - exec.first) / 2;
    execTop = (ih - exec.second) / 2;
    return true;
}

// Takes the exec window back to source pixels and must get the exec size and orientation given to
// compute, whose offsets it uses. With a 640x480 source, the example there has a scale of 2 and
// yields left 96, top 16, 448x448. The axes cross because the window's vertical offset runs along
// the source's width.
Kyv_Rect_t KyvMlInferenceGeometry::calcInferenceFootprint(const std::pair<int32_t, int32_t>& exec,
                                                          int32_t orientation) const {
    if (downscaled.width <= 0 || downscaled.height <= 0) return {};
    const float sx = static_cast<float>(source.width) / static_cast<float>(downscaled.width);
    const float sy = static_cast<float>(source.height) / static_cast<float>(downscaled.height);
    if (keepsGeometry(orientation)) {
        return rectOf(scaled(sx, execLeft), scaled(sy, execTop), scaled(sx, exec.first), scaled(sy, exec.second));
    }
    return rectOf(scaled(sx, execTop), scaled(sy, execLeft), scaled(sx, exec.second), scaled(sy, exec.first));
}

// Boxes arrive relative to the exec window. Adding execLeft and execTop places them in the
// inference image, then the rotation is undone and the result scaled to the source.
void KyvMlInferenceGeometry::adjustInferenceBoundingBoxes(Kyv_Model_Results_t& results,
                                                          const std::pair<int32_t, int32_t>& exec,
                                                          int32_t orientation) const {
    if (downscaled.width <= 0 || downscaled.height <= 0) return;
    const float sx = static_cast<float>(source.width) / static_cast<float>(downscaled.width);
    const float sy = static_cast<float>(source.height) / static_cast<float>(downscaled.height);
    const int64_t ew = exec.first;
    const int64_t eh = exec.second;
    const int64_t l = execLeft;
    const int64_t t = execTop;
    for (Kyv_Model_Results_t::Kyv_Model_Result_t& result : results.results) {
        if (!result.boundingValid) continue;
        const Kyv_Rect_t b = result.bounding;
        // Widened before adding, since a box near the int32 limits would overflow.
        const int64_t r = static_cast<int64_t>(b.left) + b.width;
        const int64_t btm = static_cast<int64_t>(b.top) + b.height;
        switch (orientation) {
            case 270:
                result.bounding = rectOf(scaled(sx, b.left + l), scaled(sy, b.top + t), scaled(sx, b.width),
                                         scaled(sy, b.height));
                break;
            // Both axes are mirrored, so the far edge becomes the near one. With ew 224, l 48 and
            // a box from 10 to 30, the new left is 224 + 48 - 30 = 242 before scaling.
            case 90:
                result.bounding = rectOf(scaled(sx, ew + l - r), scaled(sy, eh + t - btm), scaled(sx, b.width),
                                         scaled(sy, b.height));
                break;
            // Axes swap and one is mirrored. With ew 224, l 8, t 48 and scale 2, a box at left 10,
            // top 20, 30x40 becomes left 136, top 384, 80x60.
            case 0:
                result.bounding = rectOf(scaled(sx, b.top + t), scaled(sy, ew + l - r), scaled(sx, b.height),
                                         scaled(sy, b.width));
                break;
            case 180:
                result.bounding = rectOf(scaled(sx, eh + t - btm), scaled(sy, b.left + l), scaled(sx, b.height),
                                         scaled(sy, b.width));
                break;
            // Without a known mapping the box is cleared, so window coordinates cannot pass for
            // source coordinates.
            default:
                result.bounding = Kyv_Rect_t{};
                break;
        }
    }
}

}  // namespace kyv
