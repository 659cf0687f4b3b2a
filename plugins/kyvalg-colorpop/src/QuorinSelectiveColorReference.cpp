// The selective-colour kernels as plain loops, and a whole frame through them.
#include "QuorinSelectiveColorReference.h"

#include <new>
#include <vector>

#include "KyvCvUtils.h"

namespace kyv {
namespace QuorinSelectiveColorReference {

float chromaDistance(uint8_t first, uint8_t second, float uCenter, float vCenter) {
    const float du = static_cast<float>(first) / 255.0f - uCenter;
    const float dv = static_cast<float>(second) / 255.0f - vCenter;
    return du * du + dv * dv;
}

void computeMask(const uint8_t* first, const uint8_t* second, uint8_t* mask, size_t n, float threshold,
                 float uCenter, float vCenter) {
    for (size_t i = 0; i < n; ++i) {
        mask[i] = chromaDistance(first[i], second[i], uCenter, vCenter) < threshold ? 255 : 0;
    }
}

void applyMask(uint8_t* first, uint8_t* second, const uint8_t* mask, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (mask[i] == 0) {
            first[i] = 127;
            second[i] = 127;
        }
    }
}

bool processFrame(const QuorinSelectiveColor::ZSLBuffers_t& in, const QuorinSelectiveColor::ZSLBuffers_t& out,
                  float threshold, float uCenter, float vCenter, bool dominant) {
    const size_t n = static_cast<size_t>(in.height) * in.stride;
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    std::vector<uint8_t> mask;
    try {
        first.resize(n);
        second.resize(n);
        mask.assign(n, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    KyvCvUtils::colorYCbCr420PseudoPlanarToYCbCr444Planaru8(in.luma, in.chroma, in.width, in.height, in.stride,
                                                            in.stride, in.luma, first.data(), second.data(),
                                                            in.stride, in.stride, in.stride);
    if (dominant) computeMask(first.data(), second.data(), mask.data(), n, threshold, uCenter, vCenter);
    applyMask(first.data(), second.data(), mask.data(), n);
    KyvCvUtils::colorYCbCr444PlanarToYCbCr420PseudoPlanaru8(in.luma, first.data(), second.data(), in.width,
                                                            in.height, in.stride, in.stride, in.stride, out.luma,
                                                            out.chroma, in.stride, in.stride);
    return true;
}

}  // namespace QuorinSelectiveColorReference
}  // namespace kyv
