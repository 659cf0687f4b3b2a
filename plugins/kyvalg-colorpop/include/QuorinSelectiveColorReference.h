// The selective-colour kernels as plain C++ loops: the oracle of the OpenCL engine in tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KyvAlgExport.h"
#include "QuorinSelectiveColor.h"

namespace kyv {
namespace QuorinSelectiveColorReference {

// Squared distance of a sample pair to the selection, as the mask kernel
// measures it (samples / 255, selection values as stored).
KYV_ALG_EXPORT float chromaDistance(uint8_t first, uint8_t second, float uCenter, float vCenter);
// mask[i] = 255 when chromaDistance(first[i], second[i]) < threshold, else 0.
KYV_ALG_EXPORT void computeMask(const uint8_t* first, const uint8_t* second, uint8_t* mask, size_t n,
                                float threshold, float uCenter, float vCenter);
// Where mask[i] is 0 both samples become 127; elsewhere they stay.
KYV_ALG_EXPORT void applyMask(uint8_t* first, uint8_t* second, const uint8_t* mask, size_t n);
// The full-resolution planes of one frame's work, kept between frames.
struct Planes {
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    std::vector<uint8_t> mask;
};

// A whole frame as the engine processes it: the chroma expanded to full
// resolution, masked (the mask stays zero when dominant is false), and
// subsampled into out's pairs with in's luma. out's planes may be in's.
// planes are resized to the frame. False when memory is short.
KYV_ALG_EXPORT bool processFrame(const QuorinSelectiveColor::ZSLBuffers_t& in,
                                 const QuorinSelectiveColor::ZSLBuffers_t& out, float threshold, float uCenter,
                                 float vCenter, bool dominant, Planes& planes);
// The same with planes of its own.
KYV_ALG_EXPORT bool processFrame(const QuorinSelectiveColor::ZSLBuffers_t& in,
                                 const QuorinSelectiveColor::ZSLBuffers_t& out, float threshold, float uCenter,
                                 float vCenter, bool dominant);

}  // namespace QuorinSelectiveColorReference
}  // namespace kyv
