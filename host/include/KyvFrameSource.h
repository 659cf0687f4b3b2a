// KyvFrameSource: NV12 pictures for the simulated camera, a moving test chart or frames made from a JPEG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KyvPixelFrameData.h"
#include "StrongPointer.h"

namespace kyv {

// A picture source. The test chart has eight colour bars, a grey ramp and a
// white square that moves a step to the right with every frame index; a JPEG
// source scales the decoded picture to each requested size and draws the same
// moving square over it. Any thread after construction (render only reads).
class KyvFrameSource {
public:
    // The test chart.
    KyvFrameSource();
    // Frames from the JPEG at path; check isValid().
    explicit KyvFrameSource(const std::string& jpegPath);
    KyvFrameSource(const KyvFrameSource&) = delete;
    KyvFrameSource& operator=(const KyvFrameSource&) = delete;

    // False when the JPEG could not be read or decoded (one log line said why).
    bool isValid() const { return mValid; }
    // A new NV12 frame of width x height (even sizes) showing frame index.
    // Null for a bad size or an invalid source.
    sp<KyvPixelFrameData> render(int32_t width, int32_t height, int64_t index) const;

private:
    void renderChart(uint8_t* luma, int32_t lumaStride, uint8_t* chroma, int32_t chromaStride, int32_t width,
                     int32_t height) const;
    bool renderPicture(uint8_t* luma, int32_t lumaStride, uint8_t* chroma, int32_t chromaStride, int32_t width,
                       int32_t height) const;

    bool mValid = true;
    // Decoded JPEG as ARGB (bytes B, G, R, A); empty for the chart.
    std::vector<uint8_t> mArgb;
    int32_t mArgbWidth = 0;
    int32_t mArgbHeight = 0;
};

}  // namespace kyv
