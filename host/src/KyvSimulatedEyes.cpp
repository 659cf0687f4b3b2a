// kyvPaintEyes: irises, pupils and flash reflections drawn at the eye points of a face.
#include "KyvSimulatedEyes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kyv {

namespace {

struct Colour {
    uint8_t y, u, v;
};

constexpr Colour kIris{60, 128, 128};
constexpr Colour kDarkPupil{30, 128, 128};
constexpr Colour kRedPupil{80, 110, 200};
constexpr Colour kReflection{250, 128, 128};
constexpr int32_t kFlashGain = 40;

}  // namespace

void kyvPaintEyes(const sp<KyvPixelFrameData>& frame, const camera_face_t& face, bool flash) {
    if (frame == nullptr || frame->checkAndMapBuffers() != 0 || frame->getLumaBuffer() == nullptr ||
        frame->getChromaBuffer() == nullptr) {
        return;
    }
    uint8_t* luma = frame->getLumaBuffer()->getData();
    uint8_t* chroma = frame->getChromaBuffer()->getData();
    const int32_t width = frame->getWidth();
    const int32_t height = frame->getHeight();
    const int32_t stride = frame->getStride();
    if (flash) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                uint8_t& p = luma[y * stride + x];
                p = static_cast<uint8_t>(std::min(255, p + kFlashGain));
            }
        }
    }
    // Sizes of an eye 80 pixels from the other one: iris 7, pupil 4, reflection 1.5.
    const double distance = std::hypot(face.right_eye[0] - face.left_eye[0], face.right_eye[1] - face.left_eye[1]);
    const double scale = distance / 80.0;
    const double iris = 7.0 * scale;
    const double pupil = 4.0 * scale;
    const double reflection = 1.5 * scale;
    const int32_t eyes[2][2] = {{face.left_eye[0], face.left_eye[1]}, {face.right_eye[0], face.right_eye[1]}};
    for (const auto& eye : eyes) {
        const int32_t reach = static_cast<int32_t>(std::ceil(iris)) + 1;
        for (int32_t y = std::max(eye[1] - reach, 0); y <= std::min(eye[1] + reach, height - 1); ++y) {
            for (int32_t x = std::max(eye[0] - reach, 0); x <= std::min(eye[0] + reach, width - 1); ++x) {
                const double d = std::hypot(x - eye[0], y - eye[1]);
                if (d > iris) continue;
                Colour c = kIris;
                if (flash && d <= reflection) {
                    c = kReflection;
                } else if (d <= pupil) {
                    c = flash ? kRedPupil : kDarkPupil;
                }
                luma[y * stride + x] = c.y;
                if (x % 2 == 0 && y % 2 == 0) {
                    uint8_t* pair = chroma + (y / 2) * stride + x;
                    pair[0] = c.u;
                    pair[1] = c.v;
                }
            }
        }
    }
}

}  // namespace kyv
