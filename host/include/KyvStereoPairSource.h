// KyvStereoPairSource: left and right views of a stereo scene with its true disparity, for tests, benchmarks and the host's second camera.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvPixelFrameData.h"
#include "StrongPointer.h"

namespace kyv {

// Two scenes: the motorcycle pair shipped with Debian's python3-skimage (two
// PNG views and the left view's disparity as a float32 array in an .npz file,
// non-finite values unknown), and a synthetic pair (a textured, slanted
// background and a nearer rectangular subject; the right view is the left one
// shifted by the known disparity). Views render as NV12 frames of any even
// size; the disparity is that of the left view at the native size, in native
// pixels. Any thread after construction (render only reads).
class KyvStereoPairSource {
public:
    static constexpr const char* kSkimageDataDir = "/usr/lib/python3/dist-packages/skimage/data";

    // The motorcycle pair from dir; check isValid().
    static std::unique_ptr<KyvStereoPairSource> motorcycle(const std::string& dir = kSkimageDataDir);
    // A synthetic pair of width x height (at least 64 x 64): background
    // disparity rising from 6 at the top to 12 at the bottom, subject (the
    // middle third of the picture) at 28.
    static std::unique_ptr<KyvStereoPairSource> synthetic(int32_t width, int32_t height, uint32_t seed);

    KyvStereoPairSource(const KyvStereoPairSource&) = delete;
    KyvStereoPairSource& operator=(const KyvStereoPairSource&) = delete;

    bool isValid() const { return mValid; }
    int32_t width() const { return mWidth; }
    int32_t height() const { return mHeight; }

    // A new NV12 frame of the left (or right) view at width x height (even,
    // at least 2); null for a bad size or an invalid source.
    sp<KyvPixelFrameData> renderLeft(int32_t width, int32_t height) const;
    sp<KyvPixelFrameData> renderRight(int32_t width, int32_t height) const;

    // The left view's disparity at the native size (row after row), NaN where
    // unknown.
    const std::vector<float>& disparity() const { return mDisparity; }
    // Per native left pixel, 1 where the point is hidden in (or outside) the
    // right view; empty for the motorcycle pair (its disparity already leaves
    // them unknown).
    const std::vector<uint8_t>& occluded() const { return mOccluded; }

private:
    KyvStereoPairSource() = default;
    sp<KyvPixelFrameData> render(const std::vector<uint8_t>& argb, int32_t width, int32_t height) const;

    bool mValid = false;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<uint8_t> mLeft;   // ARGB (bytes B, G, R, A)
    std::vector<uint8_t> mRight;  // ARGB
    std::vector<float> mDisparity;
    std::vector<uint8_t> mOccluded;
};

}  // namespace kyv
