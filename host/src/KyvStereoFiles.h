// KyvStereoFiles: readers of the stereo pair's files: a PNG picture and a float32 array inside an .npz archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kyv::stereo_files {

// A PNG file as ARGB (bytes B, G, R, A); false (one log line) when it cannot
// be read or is larger than 16384 on a side.
bool readPng(const std::string& path, std::vector<uint8_t>& argb, int32_t& width, int32_t& height);

// The first member of an .npz (zip) archive, a little-endian float32 .npy
// array of two dimensions; false (one log line) for any other content, a
// damaged archive or more than 64 M values.
bool readNpzFloat2D(const std::string& path, std::vector<float>& values, int32_t& rows,
                    int32_t& columns);

// The same for the bytes of a .npy array (exposed for tests).
bool parseNpyFloat2D(const std::vector<uint8_t>& npy, std::vector<float>& values, int32_t& rows,
                     int32_t& columns);

}  // namespace kyv::stereo_files
