// KyvTestPgm: 8-bit grey planes read from binary PGM fixtures.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kyv {
namespace test {

// A packed grey plane (stride == width).
struct PgmPlane {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Reads a binary ("P5") PGM with a maximum value of 255; an empty plane
// (width 0) when the file is missing, of another kind or short.
inline PgmPlane readPgm(const std::string& path) {
    PgmPlane plane;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> plane.width >> plane.height >> maxValue;
    in.get();
    if (!in || magic != "P5" || maxValue != 255 || plane.width <= 0 || plane.height <= 0 ||
        plane.width > 16384 || plane.height > 16384) {
        return PgmPlane{};
    }
    plane.pixels.resize(static_cast<size_t>(plane.width) * static_cast<size_t>(plane.height));
    in.read(reinterpret_cast<char*>(plane.pixels.data()), static_cast<std::streamsize>(plane.pixels.size()));
    return in ? plane : PgmPlane{};
}

}  // namespace test
}  // namespace kyv
