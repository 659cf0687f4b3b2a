// KyvFaceNetImage: the RGB picture the face networks read, and the crops, squares and resizes that make their inputs.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvFaceNetTensor.h"

namespace kyv::facenet {

// A borrowed picture of packed RGB bytes (red first), rows stride bytes apart.
struct KyvFaceNetImage {
    const uint8_t* rgb = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;

    bool valid() const { return rgb != nullptr && width > 0 && height > 0 && stride >= 3 * width; }
};

// A rectangle in image pixels (floats: detector boxes are not whole pixels).
struct KyvFaceNetBox {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

// Whole pixels of an image.
struct KyvFaceNetCrop {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
};

// An owned RGB picture converted from a two-plane 4:2:0 frame (BT.601
// limited range, as the camera's preview frames).
class KyvFaceNetRgbFrame {
public:
    // False for a null plane, a size below 2 or a stride below the width.
    bool fromNv12(const uint8_t* luma, int32_t lumaStride, const uint8_t* chroma, int32_t chromaStride,
                  int32_t width, int32_t height, bool vuOrder);
    KyvFaceNetImage image() const;

private:
    std::vector<uint8_t> mRgb;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

// The box clipped to the image and floored: x' = max(x, 0), y' = max(y, 0),
// w' = min(x + w - x', W - x'), h' = min(y + h - y', H - y'). False when
// nothing of at least one pixel is left.
bool clipBox(const KyvFaceNetBox& box, int32_t width, int32_t height, KyvFaceNetCrop& crop);

// The crop's pixels as floats 0..255 (crop inside the image).
void cropToTensor(const KyvFaceNetImage& image, const KyvFaceNetCrop& crop, KyvFaceNetTensor& out);

// Input of the 112-pixel face networks: the crop padded to a centred square,
// resized to 112 x 112 (legacy bilinear; not when already that size), then
// (value - channel mean) / 255 with the means 122.782, 117.001, 104.298.
// scratch holds the steps between.
constexpr int32_t kFaceInputSide = 112;
void faceInput(const KyvFaceNetImage& image, const KyvFaceNetCrop& crop, KyvFaceNetTensor& scratch,
               KyvFaceNetTensor& out);

}  // namespace kyv::facenet
