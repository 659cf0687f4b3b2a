// The selective-colour kernels as plain loops, and a whole frame through them.
#include "QuorinSelectiveColorReference.h"

#include <algorithm>
#include <new>
#include <vector>

#include "KyvCvUtils.h"

namespace kyv {
namespace QuorinSelectiveColorReference {

// Turns a frame's chroma neutral except where it lies close to a chosen colour. processFrame
// expands the chroma into two full-size planes, computeMask marks the samples near the centre,
// applyMask neutralises the unmarked ones, and the planes are packed into the output. The planes
// are scratch space of the caller, so they can serve several frames.
float chromaDistance(uint8_t first, uint8_t second, float uCenter, float vCenter) {
    // Bytes are scaled to 0..1 to match the centre. For (240, 90) against (0.99975, 0.33152) the
    // result is about 0.0034 + 0.0005 = 0.0039.
    const float du = static_cast<float>(first) / 255.0f - uCenter;
    const float dv = static_cast<float>(second) / 255.0f - vCenter;
    return du * du + dv * dv;
}

void computeMask(const uint8_t* first, const uint8_t* second, uint8_t* mask, size_t n, float threshold,
                 float uCenter, float vCenter) {
    for (size_t i = 0; i < n; ++i) {
        // The comparison is strict, so a threshold of 0 selects nothing, not even an exact match.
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
                  float threshold, float uCenter, float vCenter, bool dominant, Planes& planes) {
    // Widened before multiplying; stride rather than width makes the planes cover row padding too.
    const size_t n = static_cast<size_t>(in.height) * in.stride;
    try {
        planes.first.resize(n);
        planes.second.resize(n);
        planes.mask.resize(n);
    } catch (const std::bad_alloc&) {
        // Nothing has been written to out yet.
        return false;
    }
    KyvCvUtils::colorYCbCr420PseudoPlanarToYCbCr444Planaru8(in.luma, in.chroma, in.width, in.height, in.stride,
                                                            in.stride, in.luma, planes.first.data(),
                                                            planes.second.data(), in.stride, in.stride, in.stride);
    if (dominant) {
        computeMask(planes.first.data(), planes.second.data(), planes.mask.data(), n, threshold, uCenter, vCenter);
    } else {
        // resize keeps old contents, so a reused mask must be cleared for the whole frame to go
        // neutral.
        std::fill(planes.mask.begin(), planes.mask.end(), uint8_t{0});
    }
    applyMask(planes.first.data(), planes.second.data(), planes.mask.data(), n);
    KyvCvUtils::colorYCbCr444PlanarToYCbCr420PseudoPlanaru8(in.luma, planes.first.data(), planes.second.data(),
                                                            in.width, in.height, in.stride, in.stride, in.stride,
                                                            out.luma, out.chroma, in.stride, in.stride);
    return true;
}

bool processFrame(const QuorinSelectiveColor::ZSLBuffers_t& in, const QuorinSelectiveColor::ZSLBuffers_t& out,
                  float threshold, float uCenter, float vCenter, bool dominant) {
    Planes planes;
    return processFrame(in, out, threshold, uCenter, vCenter, dominant, planes);
}

}  // namespace QuorinSelectiveColorReference
}  // namespace kyv
