// KyvMorphoTexts: what the Morpho engines' plug-ins share: the text of an engine result code and the engine's format name of a colour space.
#pragma once

#include <cstdint>

#include "KyvBufferTypes.h"

namespace kyv {

// The engine's result text of a code ("AlgResult: ..."); "AlgResult: N/A"
// for a code it does not know.
inline const char* morphoResultText(uint32_t code) {
    switch (code) {
        case 0: return "AlgResult: OK";
        case 0x10000: return "AlgResult: INPROCESS";
        case 0x20000: return "AlgResult: CANCELED";
        case 0x80000: return "AlgResult: SUSPENDED";
        case 0x80000000u: return "AlgResult: GENERAL";
        case 0x80000001u: return "AlgResult: PARAM";
        case 0x80000002u: return "AlgResult: STATE";
        case 0x80000004u: return "AlgResult: MALLOC";
        case 0x80000008u: return "AlgResult: IO";
        case 0x80000010u: return "AlgResult: UNSUPPORTED";
        case 0x80000020u: return "Alg: ERROR_NOTFOUND";
        case 0x80000040u: return "AlgResult: INTERNAL";
        case 0x80000080u: return "AlgResult: TIMEDOUT";
        case 0x80000100u: return "AlgResult: GIF";
        case 0xC0000000u: return "AlgResult: UNKNOWN";
        default: return "AlgResult: N/A";
    }
}

// The engine's format name of a frame's colour space: NV21 "YVU420_SEMIPLANAR",
// NV12 "YUV420_SEMIPLANAR", I420 "YUV420_PLANAR"; null for any other.
inline const char* morphoFormatName(int32_t colorSpace) {
    switch (colorSpace) {
        case KYV_COLOR_SPACE_NV21: return "YVU420_SEMIPLANAR";
        case KYV_COLOR_SPACE_NV12: return "YUV420_SEMIPLANAR";
        case KYV_COLOR_SPACE_I420: return "YUV420_PLANAR";
        default: return nullptr;
    }
}

}  // namespace kyv
