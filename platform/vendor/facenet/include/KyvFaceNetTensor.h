// KyvFaceNetTensor: one activation map of the face networks (height x width x channels floats, channels fastest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv::facenet {

// A single image (batch 1) in TensorFlow's channels-last order: element
// (y, x, c) is data[(y * w + x) * c + c]. Reshaping keeps the allocation when
// it is large enough, so a network reuses its buffers from run to run.
struct KyvFaceNetTensor {
    int32_t h = 0;
    int32_t w = 0;
    int32_t c = 0;
    std::vector<float> data;

    void reshape(int32_t height, int32_t width, int32_t channels) {
        h = height;
        w = width;
        c = channels;
        data.resize(size());
    }
    size_t size() const { return static_cast<size_t>(h) * static_cast<size_t>(w) * static_cast<size_t>(c); }
    float* at(int32_t y, int32_t x) { return data.data() + (static_cast<size_t>(y) * w + x) * c; }
    const float* at(int32_t y, int32_t x) const { return data.data() + (static_cast<size_t>(y) * w + x) * c; }
};

}  // namespace kyv::facenet
