// DualCameraDDMBackgroundEffects: sketch, halo, motion and zoom blur, fusion, boards, posterize and negative around the subject.
#include "DualCameraDDMBackgroundEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qrcp {

namespace {

using Plane = std::vector<uint8_t>;

// Rounds to the nearest integer before clamping, so 254.6 gives 255 and not 254, and results
// beyond either end stop at 0 or 255 instead of wrapping around in the cast.
uint8_t clampByte(float v) {
    return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
}

// The effect image of the whole region, tightly packed (stride = width).
struct EffectImage {
    // Both planes are width bytes per row: a chroma row holds width / 2 interleaved pairs of two
    // bytes. The final copy in renderBackgroundEffect and the blurs rely on this when they pass
    // width as the stride.
    Plane y;
    Plane vu;
    EffectImage(int width, int height)
        : y(static_cast<size_t>(width) * height), vu(static_cast<size_t>(width) * (height / 2)) {}
};

// The source planes, tightly packed.
EffectImage packedSource(const DDMEffectPlanes& p) {
    EffectImage image(p.width, p.height);
    // Row by row, because the source strides may be larger than the width while the image has no
    // padding.
    for (int r = 0; r < p.height; ++r) {
        std::memcpy(image.y.data() + static_cast<size_t>(r) * p.width,
                    p.srcY + static_cast<size_t>(r) * p.srcStrideY, p.width);
    }
    for (int r = 0; r < p.height / 2; ++r) {
        std::memcpy(image.vu.data() + static_cast<size_t>(r) * p.width,
                    p.srcVU + static_cast<size_t>(r) * p.srcStrideVU, p.width);
    }
    return image;
}

// Every pixel of both planes through f (luma: f(value, true); chroma:
// f(value, false)).
template <typename F>
EffectImage mapped(const DDMEffectPlanes& p, F&& f) {
    EffectImage image = packedSource(p);
    for (uint8_t& v : image.y) v = f(v, true);
    for (uint8_t& v : image.vu) v = f(v, false);
    return image;
}

// Luma and chroma are blurred from the source directly. Chroma has half the resolution, so its
// radii are halved to cover the same area of the picture. A luma radius of 1 would halve to 0 and
// leave the colour sharp, so it is raised to 1, while a radius of 0 stays 0 so that a sideways
// blur does not leak into the vertical direction.
EffectImage blurred(const DDMEffectPlanes& p, int radiusX, int radiusY) {
    EffectImage image(p.width, p.height);
    ddmBoxBlur(p.srcY, p.srcStrideY, image.y.data(), p.width, p.width, p.height, 1, radiusX, radiusY);
    ddmBoxBlur(p.srcVU, p.srcStrideVU, image.vu.data(), p.width, p.width / 2, p.height / 2, 2,
               std::max(radiusX / 2, radiusX > 0 ? 1 : 0), std::max(radiusY / 2, radiusY > 0 ? 1 : 0));
    return image;
}

// Pencil sketch: the colour dodge of the grey picture with its blurred
// negative, which leaves white paper and dark strokes along the edges.
EffectImage sketch(const DDMEffectPlanes& p, int radius) {
    EffectImage image(p.width, p.height);
    Plane negative(image.y.size());
    for (int r = 0; r < p.height; ++r) {
        const uint8_t* row = p.srcY + static_cast<size_t>(r) * p.srcStrideY;
        // Written without padding, so the blur below can use the width as stride and the loop
        // after it can walk both planes with one index.
        for (int c = 0; c < p.width; ++c) negative[static_cast<size_t>(r) * p.width + c] = 255 - row[c];
    }
    Plane soft(image.y.size());
    ddmBoxBlur(negative.data(), p.width, soft.data(), p.width, p.width, p.height, 1, radius, radius);
    for (size_t i = 0; i < image.y.size(); ++i) {
        const int grey = 255 - negative[i];
        const int blend = soft[i];
        // In a flat area the blurred negative equals the negative, so grey * 255 / (255 - blend)
        // gives 255, white paper. A pixel of grey 50 whose surroundings average 150 has blend 105
        // and gets 50 * 255 / 150 = 85, a dark stroke. A blend of 255 would divide by zero and is
        // taken as white.
        image.y[i] = blend >= 255 ? 255 : static_cast<uint8_t>(std::min(255, grey * 255 / (255 - blend)));
    }
    // 128 is neutral chroma, so the sketch has no colour.
    std::fill(image.vu.begin(), image.vu.end(), 128);
    return image;
}

// The background dimmed, with a glow that spreads from the subject's outline.
EffectImage halo(const DDMEffectPlanes& p, const uint8_t* subject, int radius, float intensity) {
    EffectImage image = packedSource(p);
    Plane glow(image.y.size());
    // Blurring the subject mask makes values that fall off with distance from the outline. The
    // glow scale of 0 to 255 assumes that the mask marks the subject with values up to 255.
    ddmBoxBlur(subject, p.width, glow.data(), p.width, p.width, p.height, 1, radius, radius);
    const float dim = 1.0f - 0.5f * intensity;
    for (size_t i = 0; i < image.y.size(); ++i) {
        const float base = image.y[i] * dim;
        // The glow moves the dimmed value toward white by up to 90 percent of the remaining
        // distance, so it cannot overshoot. At intensity 1 a luma of 200 is dimmed to 100, and
        // with a glow of 128 it becomes 100 + 155 * 0.9 * 0.502, about 170. Chroma is left as it
        // was.
        image.y[i] = clampByte(base + (255.0f - base) * 0.9f * (glow[i] / 255.0f));
    }
    return image;
}

// Each pixel the mean of the samples on the segment from it toward the
// focus point, over a share of its distance: streaks out of the centre.
EffectImage zoomBlur(const DDMEffectPlanes& p, const uint8_t* subject, int focusX, int focusY, float share) {
    // Starts as a copy of the source because streak skips the subject's pixels and would otherwise
    // leave them at zero.
    EffectImage image = packedSource(p);
    constexpr int kSamples = 16;
    auto streak = [&](const uint8_t* src, int stride, uint8_t* dst, int width, int height, int channels, float fx,
                      float fy, int subjectStep) {
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                // subjectStep maps a chroma position to its top-left luma pixel in the mask, the
                // same test the final copy applies, so skipped pairs are exactly those that keep
                // the source.
                if (subject[static_cast<size_t>(r * subjectStep) * p.width + c * subjectStep] != 0) continue;
                // Divided by kSamples - 1 so that the last sample lies at the full share. With c
                // 150 columns from the focus and a share of 0.2 the step is 2, and the samples run
                // from c to 30 columns nearer the focus.
                const float dx = (c - fx) * share / (kSamples - 1);
                const float dy = (r - fy) * share / (kSamples - 1);
                for (int ch = 0; ch < channels; ++ch) {
                    int sum = 0;
                    for (int k = 0; k < kSamples; ++k) {
                        // Samples are read from the source and not from the image being written,
                        // so streaks do not feed into each other. The clamp keeps the index inside
                        // the plane even for a focus point outside it.
                        const int sx = std::clamp(static_cast<int>(std::lround(c - dx * k)), 0, width - 1);
                        const int sy = std::clamp(static_cast<int>(std::lround(r - dy * k)), 0, height - 1);
                        sum += src[static_cast<size_t>(sy) * stride + sx * channels + ch];
                    }
                    dst[static_cast<size_t>(r) * width * channels + c * channels + ch] =
                            static_cast<uint8_t>((sum + kSamples / 2) / kSamples);
                }
            }
        }
    };
    streak(p.srcY, p.srcStrideY, image.y.data(), p.width, p.height, 1, static_cast<float>(focusX),
           static_cast<float>(focusY), 1);
    streak(p.srcVU, p.srcStrideVU, image.vu.data(), p.width / 2, p.height / 2, 2, focusX / 2.0f, focusY / 2.0f, 2);
    return image;
}

// The middle of each of the levels bands of 0 .. 255.
uint8_t posterized(uint8_t v, int levels) {
    // With 4 levels, 200 falls in band 200 * 4 / 256 = 3 and returns 7 * 256 / 8 = 224. The
    // highest band ends below 256, so the cast loses nothing.
    const int band = v * levels / 256;
    return static_cast<uint8_t>((2 * band + 1) * 256 / (2 * levels));
}

}  // namespace

// Works in two passes, rows into a temporary plane and then columns into dst, with sums that slide
// by one pixel, so the cost per pixel does not grow with the radius. Width and height must be at
// least 1, or the clamps get an upper bound below the lower one.
void ddmBoxBlur(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, int channels,
                int radiusX, int radiusY) {
    const int rowLength = width * channels;
    std::vector<uint8_t> across(static_cast<size_t>(rowLength) * height);
    // Across: a running sum per channel along each row.
    const int spanX = 2 * radiusX + 1;
    for (int r = 0; r < height; ++r) {
        const uint8_t* in = src + static_cast<size_t>(r) * srcStride;
        uint8_t* out = across.data() + static_cast<size_t>(r) * rowLength;
        for (int ch = 0; ch < channels; ++ch) {
            auto at = [&](int x) { return in[std::clamp(x, 0, width - 1) * channels + ch]; };
            int sum = 0;
            for (int x = -radiusX; x <= radiusX; ++x) sum += at(x);
            for (int x = 0; x < width; ++x) {
                // Adding half the span rounds to nearest. For the row 10, 20, 60 and radius 1 the
                // first sum is 10 + 10 + 20 = 40, giving 13. Then 60 enters and the repeated 10
                // leaves, and 90 gives 30.
                out[x * channels + ch] = static_cast<uint8_t>((sum + spanX / 2) / spanX);
                sum += at(x + radiusX + 1) - at(x - radiusX);
            }
        }
    }
    // Down: a running sum per column.
    const int spanY = 2 * radiusY + 1;
    std::vector<int> sums(static_cast<size_t>(rowLength), 0);
    auto row = [&](int y) { return across.data() + static_cast<size_t>(std::clamp(y, 0, height - 1)) * rowLength; };
    // Fills the window for row 0. Rows above the picture repeat the first one, so it is counted
    // radiusY + 1 times.
    for (int y = -radiusY; y <= radiusY; ++y) {
        const uint8_t* in = row(y);
        for (int i = 0; i < rowLength; ++i) sums[i] += in[i];
    }
    for (int r = 0; r < height; ++r) {
        uint8_t* out = dst + static_cast<size_t>(r) * dstStride;
        // The sums are moved on after row r is written, so the entering row belongs to the window
        // of row r + 1 and the leaving one is the top of the present window.
        const uint8_t* entering = row(r + radiusY + 1);
        const uint8_t* leaving = row(r - radiusY);
        for (int i = 0; i < rowLength; ++i) {
            out[i] = static_cast<uint8_t>((sums[i] + spanY / 2) / spanY);
            sums[i] += entering[i] - leaving[i];
        }
    }
}

bool renderBackgroundEffect(EffectType effect, const DDMEffectPlanes& p, const uint8_t* subject, int focusX,
                            int focusY, float intensity) {
    intensity = std::clamp(intensity, 0.0f, 1.0f);
    const int longest = std::max(p.width, p.height);
    // Blur lengths grow with the intensity; a trace of each stays at 0.
    const int blurRadius = std::max(1, static_cast<int>(longest * 0.02f * intensity));
    EffectImage image(0, 0);
    switch (effect) {
        case SKETCH:
            image = sketch(p, std::max(2, blurRadius / 2));
            break;
        case HALO:
            image = halo(p, subject, std::max(2, blurRadius), intensity);
            break;
        case MOTION_BLUR:
            // The vertical radius of 0 keeps rows apart, which turns the box blur into sideways
            // streaks.
            image = blurred(p, std::max(2, 2 * blurRadius), 0);
            break;
        case FUSION_FOREGROUND: {
            // The subject over a soft, faded copy of the scene.
            image = blurred(p, blurRadius, blurRadius);
            // Contrast around the middle shrinks to 40 percent at intensity 1: a value of 228
            // becomes 168. The same pull on chroma moves colours toward grey.
            const float keep = 1.0f - 0.6f * intensity;
            for (uint8_t& v : image.y) v = clampByte(128.0f + (v - 128.0f) * keep);
            for (uint8_t& v : image.vu) v = clampByte(128.0f + (v - 128.0f) * keep);
            break;
        }
        case ZOOM_BLUR:
            image = zoomBlur(p, subject, focusX, focusY, 0.04f + 0.16f * intensity);
            break;
        case BLACK_WHITE:
            image = mapped(p, [](uint8_t v, bool luma) { return luma ? v : uint8_t{128}; });
            break;
        case WHITEBOARD:
            image = mapped(p, [](uint8_t, bool luma) { return luma ? uint8_t{255} : uint8_t{128}; });
            break;
        case BLACKBOARD:
            image = mapped(p, [](uint8_t, bool luma) { return luma ? uint8_t{0} : uint8_t{128}; });
            break;
        case POSTERIZE:
            // Chroma takes an odd number of levels so that neutral 128 is the middle of a band and
            // stays 128. With 4 levels it would become 160 and tint the greys.
            image = mapped(p, [](uint8_t v, bool luma) { return posterized(v, luma ? 4 : 3); });
            break;
        case NEGATIVE:
            image = mapped(p, [](uint8_t v, bool) { return static_cast<uint8_t>(255 - v); });
            break;
        // Leaves before the copy loops, so the destination is untouched for an effect not handled
        // here.
        default:
            return false;
    }
    // The subject keeps its pixels, the rest takes the effect.
    for (int r = 0; r < p.height; ++r) {
        const uint8_t* keep = subject + static_cast<size_t>(r) * p.width;
        const uint8_t* src = p.srcY + static_cast<size_t>(r) * p.srcStrideY;
        const uint8_t* fx = image.y.data() + static_cast<size_t>(r) * p.width;
        uint8_t* out = p.dstY + static_cast<size_t>(r) * p.dstStrideY;
        for (int c = 0; c < p.width; ++c) out[c] = keep[c] != 0 ? src[c] : fx[c];
    }
    for (int r = 0; r < p.height / 2; ++r) {
        // c is at once the byte offset of a chroma pair and the column of its top-left luma pixel,
        // so the mask needs only its row doubled.
        const uint8_t* keep = subject + static_cast<size_t>(2 * r) * p.width;
        const uint8_t* src = p.srcVU + static_cast<size_t>(r) * p.srcStrideVU;
        const uint8_t* fx = image.vu.data() + static_cast<size_t>(r) * p.width;
        uint8_t* out = p.dstVU + static_cast<size_t>(r) * p.dstStrideVU;
        for (int c = 0; c + 1 < p.width; c += 2) {
            const bool kept = keep[c] != 0;
            out[c] = kept ? src[c] : fx[c];
            out[c + 1] = kept ? src[c + 1] : fx[c + 1];
        }
    }
    return true;
}

}  // namespace qrcp
