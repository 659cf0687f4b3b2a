// KyvFaceNetImage: conversion from the camera's frames and the face networks' input steps.
#include "KyvFaceNetImage.h"

#include <algorithm>
#include <cmath>

#include <libyuv/convert_argb.h>

#include "KyvFaceNetKernels.h"

namespace kyv::facenet {

// Turns camera frames in NV12 or NV21 layout into packed RGB, and a crop of such an image into
// normalised network input. fromNv12() fills the frame's own buffer, and image() hands out a view
// of it that holds only until the frame is converted again or destroyed. clipBox() turns a float
// box into whole pixels within the image; faceInput() relies on such a crop, since the copying has
// no bounds checks.
bool KyvFaceNetRgbFrame::fromNv12(const uint8_t* luma, int32_t lumaStride, const uint8_t* chroma,
                                  int32_t chromaStride, int32_t width, int32_t height, bool vuOrder) {
    if (luma == nullptr || chroma == nullptr || width < 2 || height < 2 || lumaStride < width ||
        chromaStride < width) {
        return false;
    }
    mRgb.resize(static_cast<size_t>(width) * height * 3);
    // libyuv's "RAW" is R, G, B in memory.
    const int result = vuOrder ? libyuv::NV21ToRAW(luma, lumaStride, chroma, chromaStride, mRgb.data(), width * 3,
                                                   width, height)
                               : libyuv::NV12ToRAW(luma, lumaStride, chroma, chromaStride, mRgb.data(), width * 3,
                                                   width, height);
    if (result != 0) return false;
    mWidth = width;
    mHeight = height;
    return true;
}

KyvFaceNetImage KyvFaceNetRgbFrame::image() const {
    KyvFaceNetImage image;
    image.rgb = mRgb.empty() ? nullptr : mRgb.data();
    image.width = mWidth;
    image.height = mHeight;
    image.stride = mWidth * 3;
    return image;
}

bool clipBox(const KyvFaceNetBox& box, int32_t width, int32_t height, KyvFaceNetCrop& crop) {
    // NaN or infinity has to be stopped here, because converting it to an integer below would be
    // undefined.
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.w) || !std::isfinite(box.h)) {
        return false;
    }
    const double x = std::max<double>(box.x, 0.0);
    const double y = std::max<double>(box.y, 0.0);
    // The width is measured from the clipped corner to the box's right edge: x = -20 with w = 100
    // in a 640 wide image gives x = 0 and w = 80.
    const double w = std::min<double>(static_cast<double>(box.x) + box.w - x, width - x);
    const double h = std::min<double>(static_cast<double>(box.y) + box.h - y, height - y);
    // Sizes under one pixel, including negative ones, are refused, so the floored crop has at
    // least one pixel each way. Flooring both corner and size cannot push its far edge past the
    // image.
    if (x >= width || y >= height || w < 1.0 || h < 1.0) return false;
    crop.x = static_cast<int32_t>(std::floor(x));
    crop.y = static_cast<int32_t>(std::floor(y));
    crop.w = static_cast<int32_t>(std::floor(w));
    crop.h = static_cast<int32_t>(std::floor(h));
    return true;
}

void cropToTensor(const KyvFaceNetImage& image, const KyvFaceNetCrop& crop, KyvFaceNetTensor& out) {
    out.reshape(crop.h, crop.w, 3);
    for (int32_t y = 0; y < crop.h; ++y) {
        const uint8_t* row = image.rgb + static_cast<size_t>(crop.y + y) * image.stride + static_cast<size_t>(crop.x) * 3;
        float* o = out.at(y, 0);
        for (int32_t i = 0; i < crop.w * 3; ++i) o[i] = row[i];
    }
}

// out first holds the raw crop, scratch the padded square, and out again the result, so the two
// must be different tensors. Padding before scaling keeps the face's proportions.
void faceInput(const KyvFaceNetImage& image, const KyvFaceNetCrop& crop, KyvFaceNetTensor& scratch,
               KyvFaceNetTensor& out) {
    cropToTensor(image, crop, out);
    padToSquare(out, KyvFaceNetSquare::CENTRED, scratch);
    if (scratch.h != kFaceInputSide) {
        resizeBilinear(scratch, kFaceInputSide, kFaceInputSide, out);
    } else {
        out = scratch;
    }
    constexpr float kMean[3] = {122.782f, 117.001f, 104.298f};
    const size_t pixels = static_cast<size_t>(out.h) * out.w;
    for (size_t p = 0; p < pixels; ++p) {
        for (int32_t c = 0; c < 3; ++c) {
            // The mean is also taken from the padding, so a black border pixel becomes about -0.48
            // in the first channel.
            float& v = out.data[p * 3 + c];
            v = (v - kMean[c]) / 255.0f;
        }
    }
}

}  // namespace kyv::facenet
