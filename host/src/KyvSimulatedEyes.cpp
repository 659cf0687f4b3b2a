// kyvPaintEyes: irises, pupils and flash reflections drawn at the eye points of a face.
#include "KyvSimulatedEyes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kyv {

namespace {

// Draws simple eyes into an NV12 frame so that a simulated picture shows a face's eyes, with red
// pupils and a bright spot when a flash is simulated. The frame is changed in place: with flash
// the whole luma plane is brightened first, then each eye is painted over it as concentric discs.
// Their size follows from the distance between the two eye points, and parts outside the frame are
// clipped.
struct Colour {
    uint8_t y, u, v;
};

constexpr Colour kIris{60, 128, 128};
constexpr Colour kDarkPupil{30, 128, 128};
// A v well above the neutral 128 gives the red; the other colours have both chroma values at 128
// and are greys.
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
    // Brightening comes before painting, so the eyes keep their exact luma. The sum is made in int
    // and capped: 230 becomes 255 instead of wrapping.
    if (flash) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                uint8_t& p = luma[y * stride + x];
                p = static_cast<uint8_t>(std::min(255, p + kFlashGain));
            }
        }
    }
    // The eyes may lie anywhere in 32 bits (a face of --face): distances in
    // double precision, the rows and columns reached in 64 bits.
    const double distance = std::hypot(static_cast<double>(face.right_eye[0]) - face.left_eye[0],
                                       static_cast<double>(face.right_eye[1]) - face.left_eye[1]);
    // Sizes of an eye 80 pixels from the other one: iris 7, pupil 4, reflection 1.5.
    const double scale = distance / 80.0;
    // Eyes 40 pixels apart give a scale of 0.5, so an iris of 3.5, a pupil of 2 and a reflection
    // of 0.75. Two equal points give 0, and a single pixel is painted.
    const double iris = 7.0 * scale;
    const double pupil = 4.0 * scale;
    const double reflection = 1.5 * scale;
    const int32_t eyes[2][2] = {{face.left_eye[0], face.left_eye[1]}, {face.right_eye[0], face.right_eye[1]}};
    for (const auto& eye : eyes) {
        const int64_t reach = static_cast<int64_t>(std::ceil(iris)) + 1;
        // For an eye far outside the frame the start lies beyond the end, and the loops do not
        // run.
        const int64_t y0 = std::max<int64_t>(eye[1] - reach, 0), y1 = std::min<int64_t>(eye[1] + reach, height - 1);
        const int64_t x0 = std::max<int64_t>(eye[0] - reach, 0), x1 = std::min<int64_t>(eye[0] + reach, width - 1);
        for (int64_t y = y0; y <= y1; ++y) {
            for (int64_t x = x0; x <= x1; ++x) {
                const double d = std::hypot(static_cast<double>(x - eye[0]), static_cast<double>(y - eye[1]));
                if (d > iris) continue;
                Colour c = kIris;
                // The discs lie inside each other, so the smallest is tested first; otherwise the
                // pupil would cover the reflection.
                if (flash && d <= reflection) {
                    c = kReflection;
                } else if (d <= pupil) {
                    c = flash ? kRedPupil : kDarkPupil;
                }
                luma[y * stride + x] = c.y;
                // Chroma is written once per 2x2 block, from its upper left pixel: x 10, y 6 sets
                // bytes 10 and 11 of chroma row 3.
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
