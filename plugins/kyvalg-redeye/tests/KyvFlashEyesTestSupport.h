// Flash-eye test support: portraits with red (or dark) pupils and catch-lights in NV12 or NV21, their faces, the product's settings and pupil statistics.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "KyvBufferTypes.h"
#include "KyvPixelFrameData.h"
#include "Kyv_FlashEyeCorrection_Config_t.h"
#include "camera_face_t.h"

namespace kyv {
namespace flash_test {

struct Colour {
    uint8_t y, cb, cr;
};

constexpr Colour kBackground{120, 128, 128};
constexpr Colour kSkin{170, 110, 150};
constexpr Colour kIris{60, 128, 128};
constexpr Colour kRedPupil{80, 110, 200};
constexpr Colour kDarkPupil{30, 128, 128};
constexpr Colour kCatchLight{250, 128, 128};

struct Point {
    int32_t x, y;
};

// One face: the rectangle and eye points the camera reports, and where its
// pupils are painted (the reported eye points unless given).
struct FaceSpec {
    int32_t left, top, right, bottom;
    Point leftEye, rightEye;
    bool red = true;          // red pupils, else dark ones
    bool redLeftOnly = false; // red only in the left pupil
    std::vector<Point> pupils;  // painted pupil centres (left, right); empty: the eye points
    int32_t irisRadius = 12;
    int32_t pupilRadius = 7;
    int32_t catchLightRadius = 2;
    int32_t roll = 0;
    int32_t blink = 0;
};

inline std::vector<Point> pupilsOf(const FaceSpec& f) {
    return f.pupils.empty() ? std::vector<Point>{f.leftEye, f.rightEye} : f.pupils;
}

// The colour of pixel (x, y) of the portrait.
inline Colour colourAt(const std::vector<FaceSpec>& faces, double x, double y) {
    Colour c = kBackground;
    for (const FaceSpec& f : faces) {
        if (x < f.left || x >= f.right || y < f.top || y >= f.bottom) continue;
        c = kSkin;
        const std::vector<Point> pupils = pupilsOf(f);
        for (size_t k = 0; k < pupils.size(); ++k) {
            const double d = std::hypot(x - pupils[k].x, y - pupils[k].y);
            const bool red = f.red && (!f.redLeftOnly || k == 0);
            if (d <= f.catchLightRadius) return kCatchLight;
            if (d <= f.pupilRadius) return red ? kRedPupil : kDarkPupil;
            if (d <= f.irisRadius) return kIris;
        }
    }
    return c;
}

// A width x height portrait (stride width) in colourSpace; each chroma pair
// takes the colour at the centre of its 2 x 2 pixels.
inline sp<KyvPixelFrameData> makePortrait(const std::vector<FaceSpec>& faces, int32_t width = 640,
                                          int32_t height = 480, int32_t colourSpace = KYV_COLOR_SPACE_NV12) {
    sp<KyvPixelFrameData> frame =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, colourSpace, 0, width, height, width);
    frame->checkAndMapBuffers();
    uint8_t* luma = frame->getLumaBuffer()->getData();
    uint8_t* chroma = frame->getChromaBuffer()->getData();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) luma[y * width + x] = colourAt(faces, x, y).y;
    }
    const bool crFirst = colourSpace == KYV_COLOR_SPACE_NV21;
    for (int32_t y = 0; y < height / 2; ++y) {
        for (int32_t x = 0; x < width / 2; ++x) {
            const Colour c = colourAt(faces, 2 * x + 0.5, 2 * y + 0.5);
            chroma[y * width + 2 * x] = crFirst ? c.cr : c.cb;
            chroma[y * width + 2 * x + 1] = crFirst ? c.cb : c.cr;
        }
    }
    return frame;
}

inline camera_face_t cameraFace(const FaceSpec& f) {
    camera_face_t face;
    face.rect[0] = f.left;
    face.rect[1] = f.top;
    face.rect[2] = f.right;
    face.rect[3] = f.bottom;
    face.score = 90;
    face.left_eye[0] = f.leftEye.x;
    face.left_eye[1] = f.leftEye.y;
    face.right_eye[0] = f.rightEye.x;
    face.right_eye[1] = f.rightEye.y;
    face.roll_dir = f.roll;
    face.blink_detected = f.blink;
    return face;
}

// A face 300 pixels wide whose eyes lie 150 pixels apart at (x, y) and (x + 150, y).
inline FaceSpec faceAt(int32_t x, int32_t y) {
    FaceSpec f;
    f.left = x - 75;
    f.top = y - 100;
    f.right = x + 225;
    f.bottom = y + 200;
    f.leftEye = {x, y};
    f.rightEye = {x + 150, y};
    return f;
}

// The product's "flash-eye" settings.
inline std::shared_ptr<Kyv_FlashEyeCorrection_Config_t> productSettings() {
    auto c = std::make_shared<Kyv_FlashEyeCorrection_Config_t>();
    c->enable = true;
    c->replace = true;
    c->maxNumFaces = 5;
    c->redEyeCorrectionEnable = true;
    c->roiRatio = 0.2f;
    c->maxROISide = 320;
    c->minROISide = 8;
    c->maxDetectThreshold = 60;
    c->minDetectThreshold = 20;
    c->maxLumaIntensity = 200;
    c->minLumaDeltaIntensity = 30;
    c->maxAngleError = 30;
    c->minCRDetectionRED = 150;
    c->minDeltaYCRRED = 20;
    c->minDeltaCBCRRED = 25;
    c->minCRDetectionRED2 = 140;
    c->minDeltaYCRRED2 = 15;
    c->minDeltaCBCRRED2 = 20;
    c->minCBDetectionBLUE = 150;
    c->minDeltaCBCRBLUE = 25;
    c->maxLumaHistIntensity = 220;
    c->algDisableLuxThreshold = 50.0f;
    return c;
}

struct PupilStats {
    double meanLuma = 0.0;
    double meanCr = 0.0;
};

// Mean luma of the pixels and mean Cr of the chroma samples within radius of (cx, cy).
inline PupilStats pupilStats(const sp<KyvPixelFrameData>& frame, int32_t cx, int32_t cy, int32_t radius) {
    const uint8_t* luma = frame->getLumaBuffer()->getData();
    const uint8_t* chroma = frame->getChromaBuffer()->getData();
    const int32_t stride = frame->getStride();
    const int32_t crAt = frame->getColorSpace() == KYV_COLOR_SPACE_NV21 ? 0 : 1;
    PupilStats out;
    int32_t pixels = 0;
    int32_t samples = 0;
    for (int32_t y = cy - radius; y <= cy + radius; ++y) {
        for (int32_t x = cx - radius; x <= cx + radius; ++x) {
            if (std::hypot(x - cx, y - cy) > radius) continue;
            out.meanLuma += luma[y * stride + x];
            ++pixels;
            if (x % 2 == 0 && y % 2 == 0) {
                out.meanCr += chroma[(y / 2) * stride + x + crAt];
                ++samples;
            }
        }
    }
    out.meanLuma /= pixels;
    out.meanCr /= samples;
    return out;
}

// Pixels of a and b that differ (luma), outside the given boxes (left, top, right, bottom, exclusive).
struct Box {
    int32_t left, top, right, bottom;
};
inline int32_t lumaChangesOutside(const sp<KyvPixelFrameData>& a, const sp<KyvPixelFrameData>& b,
                                  const std::vector<Box>& boxes) {
    const uint8_t* pa = a->getLumaBuffer()->getData();
    const uint8_t* pb = b->getLumaBuffer()->getData();
    int32_t changes = 0;
    for (int32_t y = 0; y < a->getHeight(); ++y) {
        for (int32_t x = 0; x < a->getWidth(); ++x) {
            bool inside = false;
            for (const Box& box : boxes) inside |= x >= box.left && x < box.right && y >= box.top && y < box.bottom;
            if (!inside && pa[y * a->getStride() + x] != pb[y * b->getStride() + x]) ++changes;
        }
    }
    return changes;
}

// Whether every byte of both planes is equal.
inline bool samePixels(const sp<KyvPixelFrameData>& a, const sp<KyvPixelFrameData>& b) {
    return a->getLumaBuffer()->getSize() == b->getLumaBuffer()->getSize() &&
           std::equal(a->getLumaBuffer()->getData(), a->getLumaBuffer()->getData() + a->getLumaBuffer()->getSize(),
                      b->getLumaBuffer()->getData()) &&
           std::equal(a->getChromaBuffer()->getData(),
                      a->getChromaBuffer()->getData() + a->getChromaBuffer()->getSize(),
                      b->getChromaBuffer()->getData());
}

}  // namespace flash_test
}  // namespace kyv
