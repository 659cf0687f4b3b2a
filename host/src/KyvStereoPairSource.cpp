// KyvStereoPairSource: loading the motorcycle pair and drawing the synthetic pair; NV12 frames of either view.
#include "KyvStereoPairSource.h"

#include <cmath>
#include <limits>

#include <libyuv.h>

#include "KyvAdvBuffer.h"
#include "KyvBufferTypes.h"
#include "KyvStereoFiles.h"

// Builds a stereo pair with its left-view disparity map and hands out either view as an NV12
// frame. The pair is either read from three files or drawn procedurally, and both paths fill the
// same ARGB and disparity members. Each sets the size and then mValid as its last step, and render
// refuses to work without mValid, so callers receive an object even when loading or drawing fails.
// Rendering starts from the stored ARGB view, scales it if the requested size differs, and
// converts the result.
#define LOG_TAG "KyvStereoPairSource"
#include "KyvLog.h"

namespace kyv {

namespace {

// Value noise: smooth pseudo-random texture defined at every real position,
// so that the right view can sample it at fractional shifts.
float lattice(int32_t x, int32_t y, uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so negative coordinates and overflowing products
    // are well defined and the same inputs give the same value.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 16 bits map to 0 to 1, both ends included.
    return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// Blends the four lattice values around the point, first along u and then along v, so the result
// stays continuous across cell borders.
float noise(float u, float v, float cell, uint32_t seed) {
    const float fu = u / cell;
    const float fv = v / cell;
    // floor keeps the fraction in 0 to 1 for negative positions too: u = -1.5 with cell 3 gives fu
    // = -0.5, iu = -1 and tu = 0.5. Truncation would give cell 0 and a negative fraction.
    const auto iu = static_cast<int32_t>(std::floor(fu));
    const auto iv = static_cast<int32_t>(std::floor(fv));
    const float tu = fu - iu;
    const float tv = fv - iv;
    const float a = lattice(iu, iv, seed) + (lattice(iu + 1, iv, seed) - lattice(iu, iv, seed)) * tu;
    const float b = lattice(iu, iv + 1, seed) + (lattice(iu + 1, iv + 1, seed) - lattice(iu, iv + 1, seed)) * tu;
    return a + (b - a) * tv;
}

// A textured surface (grey detail at three scales and a slow colour wash) as
// B, G, R.
void texture(float u, float v, uint32_t seed, uint8_t* bgr) {
    // The weights add up to 1, so grey stays within 0 to 1 and base within 30 to 220. Each scale
    // has its own seed, which keeps the layers independent.
    const float grey = 0.5f * noise(u, v, 3.0f, seed) + 0.3f * noise(u, v, 9.0f, seed + 1) +
                       0.2f * noise(u, v, 27.0f, seed + 2);
    const float warm = noise(u, v, 60.0f, seed + 3);
    const float base = 30.0f + 190.0f * grey;
    // Blue and red move in opposite directions with warm: base 125 and warm 1 give B 87, G 112, R
    // 125. Alpha is not written here, so the caller must have set it.
    bgr[0] = static_cast<uint8_t>(std::fmin(255.0f, base * (0.7f + 0.3f * (1.0f - warm))));
    bgr[1] = static_cast<uint8_t>(std::fmin(255.0f, base * 0.9f));
    bgr[2] = static_cast<uint8_t>(std::fmin(255.0f, base * (0.7f + 0.3f * warm)));
}

}  // namespace

std::unique_ptr<KyvStereoPairSource> KyvStereoPairSource::motorcycle(const std::string& dir) {
    std::unique_ptr<KyvStereoPairSource> s(new KyvStereoPairSource());
    int32_t lw = 0, lh = 0, rw = 0, rh = 0, dr = 0, dc = 0;
    if (!stereo_files::readPng(dir + "/motorcycle_left.png", s->mLeft, lw, lh) ||
        !stereo_files::readPng(dir + "/motorcycle_right.png", s->mRight, rw, rh) ||
        !stereo_files::readNpzFloat2D(dir + "/motorcycle_disp.npz", s->mDisparity, dr, dc)) {
        return s;
    }
    // The disparity array is indexed like the left picture, so its rows must match the height and
    // its columns the width.
    if (lw != rw || lh != rh || dr != lh || dc != lw) {
        KYV_LOGE("%s: sizes differ: %dx%d, %dx%d, disparity %dx%d", __func__, lw, lh, rw, rh, dc, dr);
        return s;
    }
    // Infinities become NaN too, leaving a single marker for pixels without a disparity.
    for (float& d : s->mDisparity) {
        if (!std::isfinite(d)) d = std::numeric_limits<float>::quiet_NaN();
    }
    s->mWidth = lw;
    s->mHeight = lh;
    s->mValid = true;
    return s;
}

std::unique_ptr<KyvStereoPairSource> KyvStereoPairSource::synthetic(int32_t width, int32_t height,
                                                                   uint32_t seed) {
    std::unique_ptr<KyvStereoPairSource> s(new KyvStereoPairSource());
    // The lower bound also keeps height - 1 from being zero in the background ramp.
    if (width < 64 || height < 64 || width > 8192 || height > 8192) return s;
    const size_t n = static_cast<size_t>(width) * height;
    s->mWidth = width;
    s->mHeight = height;
    // Filling with 255 makes both views opaque, since texture writes only B, G and R.
    s->mLeft.assign(n * 4, 255);
    s->mRight.assign(n * 4, 255);
    s->mDisparity.assign(n, 0.0f);
    s->mOccluded.assign(n, 0);
    const float subjectDisparity = 28.0f;
    const int32_t sx0 = width / 3, sx1 = 2 * width / 3;  // subject columns in the left view
    const int32_t sy0 = height / 3, sy1 = 2 * height / 3;
    const uint32_t subjectSeed = seed + 101;
    // Disparity grows from 6 in the top row to 12 in the bottom row, always below the subject's
    // 28, so the subject is the nearer surface.
    auto background = [&](int32_t y) { return 6.0f + 6.0f * static_cast<float>(y) / (height - 1); };
    for (int32_t y = 0; y < height; ++y) {
        const bool subjectRow = y >= sy0 && y < sy1;
        const float db = background(y);
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            // Left view: the subject's texture is fixed to the subject, the
            // background's to the scene.
            const bool onSubject = subjectRow && x >= sx0 && x < sx1;
            if (onSubject) {
                texture(static_cast<float>(x - sx0), static_cast<float>(y), subjectSeed, &s->mLeft[4 * i]);
                s->mDisparity[i] = subjectDisparity;
            } else {
                texture(static_cast<float>(x), static_cast<float>(y), seed, &s->mLeft[4 * i]);
                s->mDisparity[i] = db;
            }
            // Right view: a point at left column x with disparity d shows at
            // x - d; the subject covers [sx0 - ds, sx1 - ds).
            const float sxr0 = sx0 - subjectDisparity, sxr1 = sx1 - subjectDisparity;
            if (subjectRow && x >= sxr0 && x < sxr1) {
                // Measured from the subject's shifted edge, so both views sample the same texture:
                // at width 300, left column 100 and right column 72 both give u = 0.
                texture(static_cast<float>(x) - sxr0, static_cast<float>(y), subjectSeed, &s->mRight[4 * i]);
            } else {
                // Inverts x - d, which works because the background disparity is constant along a
                // row.
                texture(static_cast<float>(x) + db, static_cast<float>(y), seed, &s->mRight[4 * i]);
            }
            // Hidden from the right view: background behind the subject there,
            // or points that leave the picture.
            const float xr = x - s->mDisparity[i];
            // At width 300 the subject covers right columns 72 to 171, so with a background
            // disparity of 8, left columns 79 to 99 are marked. The margin of one pixel takes in
            // background points that land beside the subject's edge at a fractional position.
            s->mOccluded[i] = xr < 0.0f || (!onSubject && subjectRow && xr >= sxr0 - 1.0f && xr < sxr1 + 1.0f) ? 1 : 0;
        }
    }
    s->mValid = true;
    return s;
}

sp<KyvPixelFrameData> KyvStereoPairSource::renderLeft(int32_t width, int32_t height) const {
    return render(mLeft, width, height);
}

sp<KyvPixelFrameData> KyvStereoPairSource::renderRight(int32_t width, int32_t height) const {
    return render(mRight, width, height);
}

sp<KyvPixelFrameData> KyvStereoPairSource::render(const std::vector<uint8_t>& argb, int32_t width,
                                                  int32_t height) const {
    // NV12 halves the chroma in both directions, hence the even sizes.
    if (!mValid || width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0 || width > 16384 ||
        height > 16384) {
        KYV_LOGE("%s: cannot render %dx%d", __func__, width, height);
        return nullptr;
    }
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(
        KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, width, height, width);
    if (frame == nullptr) return nullptr;
    const uint8_t* src = argb.data();
    // Declared outside the branch because src may point into it until the conversion is done.
    std::vector<uint8_t> scaled;
    if (width != mWidth || height != mHeight) {
        scaled.resize(static_cast<size_t>(width) * height * 4);
        libyuv::ARGBScale(argb.data(), mWidth * 4, mWidth, mHeight, scaled.data(), width * 4, width,
                          height, libyuv::kFilterBilinear);
        src = scaled.data();
    }
    // A source stride of width * 4 fits both cases, as an unscaled view already has the requested
    // width. The chroma stride is width as well: width / 2 pairs of two bytes.
    libyuv::ARGBToNV12(src, width * 4, frame->getLumaBuffer()->getData(), width,
                       frame->getChromaBuffer()->getData(), width, width, height);
    return frame;
}

}  // namespace kyv
