// KyvTestPictures: picture fixtures (binary PPM or PGM) made into NV12 frames of a chosen size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "KyvBufferTypes.h"
#include "KyvPixelFrameData.h"
#include "StrongPointer.h"

namespace kyv {
namespace test {

// Packed RGB pixels (a grey picture has r == g == b).
struct RgbPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
};

// Reads a binary PPM ("P6") or PGM ("P5") with a maximum value of 255; an
// empty picture (width 0) when the file is missing, of another kind or short.
inline RgbPicture readPicture(const std::string& path) {
    RgbPicture picture;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> picture.width >> picture.height >> maxValue;
    in.get();
    const bool colour = magic == "P6";
    if (!in || (!colour && magic != "P5") || maxValue != 255 || picture.width <= 0 || picture.height <= 0 ||
        picture.width > 8192 || picture.height > 8192) {
        return RgbPicture{};
    }
    const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    std::vector<uint8_t> raw(pixels * (colour ? 3 : 1));
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    if (!in) return RgbPicture{};
    picture.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        for (size_t c = 0; c < 3; ++c) picture.rgb[i * 3 + c] = colour ? raw[i * 3 + c] : raw[i];
    }
    return picture;
}

// An NV12 frame in one buffer: luma rows of stride bytes, then the
// interleaved U/V rows.
struct Nv12Frame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> data;
    uint8_t* luma() { return data.data(); }
    uint8_t* chroma() { return data.data() + static_cast<size_t>(stride) * static_cast<size_t>(height); }
};

// The picture stretched (nearest pixel) to width x height (even) and turned
// into full-range BT.601 NV12; every value is multiplied by gain first (a
// gain of 0.1 darkens the scene tenfold).
inline Nv12Frame toNv12(const RgbPicture& picture, int32_t width, int32_t height, float gain = 1.0f) {
    Nv12Frame frame;
    frame.width = width;
    frame.height = height;
    frame.stride = width;
    frame.data.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2, 128);
    auto pixel = [&](int32_t x, int32_t y, int32_t c) {
        const int32_t sx = x * picture.width / width;
        const int32_t sy = y * picture.height / height;
        return gain * picture.rgb[(static_cast<size_t>(sy) * static_cast<size_t>(picture.width) +
                                   static_cast<size_t>(sx)) * 3 + static_cast<size_t>(c)];
    };
    auto clampByte = [](float v) { return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const float r = pixel(x, y, 0), g = pixel(x, y, 1), b = pixel(x, y, 2);
            frame.luma()[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                    clampByte(0.299f * r + 0.587f * g + 0.114f * b);
            if ((x | y) % 2 == 0) {
                uint8_t* uv = frame.chroma() + static_cast<size_t>(y / 2) * static_cast<size_t>(width) +
                              static_cast<size_t>(x);
                uv[0] = clampByte(128.0f - 0.168736f * r - 0.331264f * g + 0.5f * b);
                uv[1] = clampByte(128.0f + 0.5f * r - 0.418688f * g - 0.081312f * b);
            }
        }
    }
    return frame;
}

// The frame as a preview-like NV12 pixel frame with its own planes.
inline sp<KyvPixelFrameData> toPixelFrame(Nv12Frame& frame, int64_t timestamp) {
    auto pixels = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, frame.width,
                                                    frame.height, frame.stride);
    if (pixels == nullptr || pixels->copyBuffers(frame.luma(), frame.chroma(), frame.stride) != 0) return nullptr;
    pixels->setTimestamp(timestamp);
    return pixels;
}

// A picture fixture as a width x height NV12 pixel frame (see toNv12).
inline sp<KyvPixelFrameData> pictureFrame(const std::string& path, int32_t width, int32_t height, float gain,
                                          int64_t timestamp) {
    const RgbPicture picture = readPicture(path);
    if (picture.width == 0) return nullptr;
    Nv12Frame frame = toNv12(picture, width, height, gain);
    return toPixelFrame(frame, timestamp);
}

}  // namespace test
}  // namespace kyv
