// KyvTestPng: a PNG file (python3-skimage's pictures) read as an RGB picture for the picture helpers.
#pragma once

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "KyvTestPictures.h"

// Tests that include this header link PNG::PNG.
#ifndef KYV_SKIMAGE_DATA
#define KYV_SKIMAGE_DATA "/usr/lib/python3/dist-packages/skimage/data"
#endif

namespace kyv {
namespace test {

// The picture in packed RGB; an empty picture (width 0) when the file is
// missing, not a PNG or larger than 8192 pixels on a side.
inline RgbPicture readPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return RgbPicture{};
    if (image.width < 1 || image.height < 1 || image.width > 8192 || image.height > 8192) {
        png_image_free(&image);
        return RgbPicture{};
    }
    image.format = PNG_FORMAT_RGB;
    RgbPicture picture;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return RgbPicture{};
    }
    picture.width = static_cast<int32_t>(image.width);
    picture.height = static_cast<int32_t>(image.height);
    return picture;
}

// skimage's astronaut portrait (512 x 512) as a width x height NV12 frame.
inline Nv12Frame astronautNv12(int32_t width, int32_t height) {
    const RgbPicture picture = readPng(std::string(KYV_SKIMAGE_DATA) + "/astronaut.png");
    if (picture.width == 0) return Nv12Frame{};
    return toNv12(picture, width, height);
}

}  // namespace test
}  // namespace kyv
