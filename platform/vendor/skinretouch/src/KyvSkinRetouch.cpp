// KyvSkinRetouch: guided-filter softening and whitening inside a feathered face ellipse.
#include "KyvSkinRetouch.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "KyvStatus.h"

// Both retouches follow one path: validate and clip the face box, turn strength into an alpha from
// 0 to 1, compute a float target picture for the clipped box, and blend that target into the luma
// plane. The targets differ, a guided-filter smoothing for one and a lift towards white for the
// other, while the feathered ellipse and the final write are shared. Each target is finished
// before the blend begins, so no result depends on pixels already changed. Nothing is kept between
// calls.
#define LOG_TAG "KyvSkinRetouch"
#include "KyvLog.h"

namespace kyv {

namespace {

// The face box clipped to the plane, with the ellipse it inscribes.
struct FaceArea {
    cv::Rect roi;            // clipped box, plane coordinates
    // Centre and semi-axes come from the unclipped box, so a face partly off the plane keeps its
    // true shape. For the box -30,120-90,240 on a 200 x 180 plane, roi is 90 x 60 at (0, 120),
    // while the centre is (30, 180) and both semi-axes are 60.
    float cx = 0, cy = 0;    // ellipse centre, plane coordinates
    float ax = 0, ay = 0;    // semi-axes
};

bool faceArea(const char* caller, const uint8_t* luma, int32_t stride, int32_t width, int32_t height,
              const Kyv_Rect_t& face, FaceArea* area) {
    // Requiring right > left and bottom > top also keeps both semi-axes above zero, which maskAt
    // divides by.
    if (luma == nullptr || width < 1 || height < 1 || stride < width || face.right <= face.left ||
        face.bottom <= face.top) {
        KYV_LOGE("%s: bad plane or face (%d x %d, stride %d, face %d,%d-%d,%d)", caller, width, height, stride,
                 face.left, face.top, face.right, face.bottom);
        return false;
    }
    const int32_t left = std::max(face.left, 0), top = std::max(face.top, 0);
    const int32_t right = std::min(face.right, width), bottom = std::min(face.bottom, height);
    // Right and bottom are exclusive, so a box that only touches the plane's border is refused as
    // well.
    if (right <= left || bottom <= top) {
        KYV_LOGE("%s: face %d,%d-%d,%d outside the %d x %d plane", caller, face.left, face.top, face.right,
                 face.bottom, width, height);
        return false;
    }
    area->roi = cv::Rect(left, top, right - left, bottom - top);
    area->cx = 0.5f * static_cast<float>(face.left + face.right);
    area->cy = 0.5f * static_cast<float>(face.top + face.bottom);
    area->ax = 0.5f * static_cast<float>(face.right - face.left);
    area->ay = 0.5f * static_cast<float>(face.bottom - face.top);
    return true;
}

// Weight of the effect at the centre of pixel (x, y): 1 inside the core, 0 on
// and outside the ellipse, linear across the rim.
float maskAt(const FaceArea& a, int32_t x, int32_t y) {
    // The half pixel moves from the pixel's corner to its centre. With a semi-axis of 60, a pixel
    // centre 52.5 to the side of the ellipse centre has rho 0.875 and weight (1 - 0.875) / 0.25 =
    // 0.5; up to rho 0.75 the weight is 1.
    const float dx = (static_cast<float>(x) + 0.5f - a.cx) / a.ax;
    const float dy = (static_cast<float>(y) + 0.5f - a.cy) / a.ay;
    const float rho = std::sqrt(dx * dx + dy * dy);
    return std::clamp((1.0f - rho) / KyvSkinRetouch::kFeather, 0.0f, 1.0f);
}

// Writes target blended into the plane by mask * alpha (target in ROI
// coordinates, float).
void blend(uint8_t* luma, int32_t stride, const FaceArea& a, const cv::Mat& target, float alpha) {
    for (int32_t y = 0; y < a.roi.height; ++y) {
        uint8_t* row = luma + static_cast<size_t>(a.roi.y + y) * static_cast<size_t>(stride) + a.roi.x;
        const float* t = target.ptr<float>(y);
        for (int32_t x = 0; x < a.roi.width; ++x) {
            const float w = maskAt(a, a.roi.x + x, a.roi.y + y) * alpha;
            // Skipping the write, not just adding zero, is what keeps bytes on and outside the
            // ellipse unwritten.
            if (w <= 0.0f) continue;
            const float v = static_cast<float>(row[x]) + w * (t[x] - static_cast<float>(row[x]));
            // lround returns long, so the limits must be long too for std::clamp to deduce one
            // type.
            row[x] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    }
}

}  // namespace

int32_t KyvSkinRetouch::soften(uint8_t* luma, int32_t stride, int32_t width, int32_t height, const Kyv_Rect_t& face,
                               int32_t strength) {
    FaceArea area;
    if (!faceArea("soften", luma, stride, width, height, face, &area)) return KYV_ERR_INVALID;
    const float alpha = static_cast<float>(std::clamp(strength, 0, 100)) / 100.0f;
    // Comes after faceArea, so bad arguments are reported even at strength 0.
    if (alpha <= 0.0f) return KYV_OK;

    // Self-guided filter: q = mean(a) * I + mean(b), a = var / (var + eps),
    // b = (1 - a) * mean(I), all means over (2r + 1)^2 boxes.
    const cv::Mat plane(height, width, CV_8UC1, luma, static_cast<size_t>(stride));
    // A float copy of the clipped box: squares reach 65025, and the borders of the box filters
    // then reflect at the box edge.
    cv::Mat guide;
    plane(area.roi).convertTo(guide, CV_32F);
    // A 120-pixel face gives radius 5, an 11 x 11 window; below 72 pixels on the shorter clipped
    // side the minimum of 2 applies.
    const int32_t radius = std::max(2, std::min(area.roi.width, area.roi.height) / 24);
    const cv::Size box(2 * radius + 1, 2 * radius + 1);
    const float eps = kEdgeSpread * kEdgeSpread;
    cv::Mat mean, meanSq, a, b;
    cv::boxFilter(guide, mean, CV_32F, box, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    cv::boxFilter(guide.mul(guide), meanSq, CV_32F, box, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    const cv::Mat variance = meanSq - mean.mul(mean);
    // With eps = 400, a local spread of 4 gives a = 16 / 416, about 0.04, so the pixel nearly
    // becomes the local mean; a spread of 60 gives 3600 / 4000 = 0.9 and the edge stays. On flat
    // areas eps also keeps the divisor from being zero.
    cv::divide(variance, variance + eps, a);
    b = mean - a.mul(mean);
    // Each pixel lies in many windows with different a and b; averaging them avoids visible jumps
    // between neighbours.
    cv::boxFilter(a, a, CV_32F, box, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    cv::boxFilter(b, b, CV_32F, box, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    const cv::Mat smooth = a.mul(guide) + b;
    blend(luma, stride, area, smooth, alpha);
    return KYV_OK;
}

int32_t KyvSkinRetouch::whiten(uint8_t* luma, int32_t stride, int32_t width, int32_t height, const Kyv_Rect_t& face,
                               int32_t strength) {
    FaceArea area;
    if (!faceArea("whiten", luma, stride, width, height, face, &area)) return KYV_ERR_INVALID;
    const float alpha = static_cast<float>(std::clamp(strength, 0, 100)) / 100.0f;
    if (alpha <= 0.0f) return KYV_OK;
    cv::Mat target(area.roi.height, area.roi.width, CV_32F);
    for (int32_t y = 0; y < area.roi.height; ++y) {
        const uint8_t* row = luma + static_cast<size_t>(area.roi.y + y) * static_cast<size_t>(stride) + area.roi.x;
        float* t = target.ptr<float>(y);
        // The target is the full-strength result, a quarter of the way to 255; alpha scales it
        // later, in blend. Level 100 becomes 138.75, and 255 stays 255.
        for (int32_t x = 0; x < area.roi.width; ++x) t[x] = row[x] + (255.0f - row[x]) * 0.25f;
    }
    blend(luma, stride, area, target, alpha);
    return KYV_OK;
}

}  // namespace kyv
