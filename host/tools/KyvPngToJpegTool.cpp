// kyv-png-to-jpeg IN.png OUT.jpg WIDTH HEIGHT: a PNG picture centred on a light grey canvas, written as a JPEG the host's --jpeg takes.
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "KyvStereoFiles.h"

namespace {

// Fills all four bytes of a canvas pixel, alpha included; equal colour bytes give a neutral grey.
constexpr uint8_t kCanvasGrey = 200;
constexpr int kQuality = 95;

int usage() {
    std::fprintf(stderr, "usage: kyv-png-to-jpeg IN.png OUT.jpg WIDTH HEIGHT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return usage();
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    // atoi gives 0 for text that is not a number, so that is refused here too. The upper bound
    // keeps the canvas at 16384 * 16384 * 4 bytes, 1 GiB, at most.
    if (width < 2 || height < 2 || width > 16384 || height > 16384) return usage();
    std::vector<uint8_t> argb;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    if (!kyv::stereo_files::readPng(argv[1], argb, pictureWidth, pictureHeight)) return 1;
    // The picture is never scaled; this check also keeps left and top from going negative, so the
    // row copies stay inside the canvas.
    if (pictureWidth > width || pictureHeight > height) {
        std::fprintf(stderr, "kyv-png-to-jpeg: %s (%dx%d) does not fit %dx%d\n", argv[1], pictureWidth,
                     pictureHeight, width, height);
        return 1;
    }
    // The canvas as BGRA, the picture's pixels copied into its middle.
    std::vector<uint8_t> canvas(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, kCanvasGrey);
    // An odd spare pixel goes to the right or bottom: a width of 640 and a picture of 101 leave
    // 269 on the left, 270 on the right.
    const int left = (width - pictureWidth) / 2;
    const int top = (height - pictureHeight) / 2;
    for (int y = 0; y < pictureHeight; ++y) {
        const uint8_t* from = &argb[static_cast<size_t>(y) * static_cast<size_t>(pictureWidth) * 4];
        uint8_t* to = &canvas[(static_cast<size_t>(top + y) * static_cast<size_t>(width) + static_cast<size_t>(left)) * 4];
        // Replaces the grey without blending, so a transparent pixel keeps its own colour bytes.
        std::copy(from, from + static_cast<size_t>(pictureWidth) * 4, to);
    }
    tjhandle handle = tjInitCompress();
    if (handle == nullptr) return 1;
    // A null buffer makes tjCompress2 allocate the output itself, which is why tjFree releases it.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, canvas.data(), width, width * 4, height, TJPF_BGRA, &jpeg, &size, TJSAMP_420,
                               kQuality, 0);
    // Stays false when compression fails, so one message covers both failures after the cleanup.
    bool written = false;
    if (rc == 0) {
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
        written = static_cast<bool>(out);
    }
    tjFree(jpeg);
    tjDestroy(handle);
    if (!written) {
        std::fprintf(stderr, "kyv-png-to-jpeg: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("jpeg: %s %dx%d (the picture %dx%d in its middle)\n", argv[2], width, height, pictureWidth,
                pictureHeight);
    return 0;
}
