// KyvFrameSource: NV12 pictures for the simulated camera, a moving test chart or frames made from a JPEG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KyvPixelFrameData.h"
#include "StrongPointer.h"

namespace kyv {

// A picture source. The test chart has eight colour bars, a grey ramp and a
// white square that moves a step to the right with every frame index; a JPEG
// source shows the decoded picture at each requested size, its aspect ratio
// kept by a centre crop (the largest central part of the picture with the
// frame's shape, scaled), and draws nothing over it. A scene set with
// setScene draws a textured square over either. Any thread after
// construction and setScene (render only reads).
class KyvFrameSource {
public:
    // What moves in the picture.
    enum class Scene {
        kSweep,   // the white square crosses the whole width (the default)
        kStatic,  // the textured square stands at the start of its path
        kMoving,  // the textured square moves 4 pixels of the reference width a frame to the right across
                  // the central quarter of the width, then starts over
    };
    struct Square {
        int32_t left = 0;
        int32_t top = 0;
        int32_t side = 0;
    };

    // The largest picture a JPEG source decodes (width x height); a larger
    // one is refused from its header, before any pixel is decoded.
    static constexpr int64_t kMaxPixels = 48000000;
    // The smallest picture side a JPEG source takes, and the largest JPEG
    // file it reads (a regular file; anything else is refused unread).
    static constexpr int32_t kMinSide = 2;
    static constexpr size_t kMaxFileBytes = 64u * 1024u * 1024u;

    // The test chart.
    KyvFrameSource();
    // Frames from the JPEG at path; check isValid().
    explicit KyvFrameSource(const std::string& jpegPath);
    // Reads and decodes the JPEG at path as the constructor does: empty when
    // a source could be made of it, otherwise why not, in one line ("not a
    // regular file", "not a readable JPEG", its size below kMinSide or over
    // kMaxPixels, a CMYK picture, data that ends early, ...). The pixel
    // limit is checked from the header, before any pixel is decoded. Logs
    // nothing. Any thread.
    static std::string checkJpeg(const std::string& jpegPath);
    KyvFrameSource(const KyvFrameSource&) = delete;
    KyvFrameSource& operator=(const KyvFrameSource&) = delete;

    // Before any render. referenceWidth: the width whose pixels the moving
    // square's step counts (the preview's).
    void setScene(Scene scene, int32_t referenceWidth);
    // Where the textured square of frame index lies in a picture of width x
    // height; side 0 for the sweep scene.
    Square texturedSquare(int32_t width, int32_t height, int64_t index) const;

    // False when the JPEG could not be read or decoded (one log line said why).
    bool isValid() const { return mValid; }
    // Why the JPEG was refused, one line; empty for a valid source.
    const std::string& error() const { return mError; }
    // A new NV12 frame of width x height (even sizes) showing frame index.
    // Null for a bad size or an invalid source.
    sp<KyvPixelFrameData> render(int32_t width, int32_t height, int64_t index) const;
    // The same without any square: the chart or the picture alone (index
    // only numbers the frame).
    sp<KyvPixelFrameData> renderStill(int32_t width, int32_t height, int64_t index = 0) const;

private:
    void renderChart(uint8_t* luma, int32_t lumaStride, uint8_t* chroma, int32_t chromaStride, int32_t width,
                     int32_t height) const;
    bool renderPicture(uint8_t* luma, int32_t lumaStride, uint8_t* chroma, int32_t chromaStride, int32_t width,
                       int32_t height) const;

    Scene mScene = Scene::kSweep;
    int32_t mReferenceWidth = 0;
    bool mValid = true;
    std::string mError;
    // Decoded JPEG as ARGB (bytes B, G, R, A); empty for the chart.
    std::vector<uint8_t> mArgb;
    int32_t mArgbWidth = 0;
    int32_t mArgbHeight = 0;
};

}  // namespace kyv
