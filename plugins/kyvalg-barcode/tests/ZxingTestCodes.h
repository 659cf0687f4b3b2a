// Barcodes drawn by ZXing's writer into NV12 frames, for the decoding tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include "KyvTestFrames.h"

namespace kyv {
namespace test {

// Where a drawn code lies in its frame.
struct CodeBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;  // exclusive
    int32_t bottom = 0;
    bool contains(int32_t x, int32_t y, int32_t slack) const {
        return x >= left - slack && x <= right + slack && y >= top - slack && y <= bottom + slack;
    }
};

struct DrawnCode {
    sp<KyvPixelFrameData> frame;
    CodeBox box;
};

// A light grey frame of width x height (stride given) with the code of text
// (made by ZXing's writer at codeWidth x codeHeight, margins included) turned
// by quarterTurns clockwise and placed with its top-left corner at (left, top).
inline DrawnCode drawCode(ZXing::BarcodeFormat format, const std::string& text, int32_t codeWidth,
                          int32_t codeHeight, int32_t quarterTurns, int32_t width, int32_t height, int32_t stride,
                          int32_t left, int32_t top) {
    const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(format).setMargin(10).encode(text, codeWidth, codeHeight);
    const int32_t w = bits.width();
    const int32_t h = bits.height();
    const bool quarter = quarterTurns % 2 != 0;
    const int32_t boxWidth = quarter ? h : w;
    const int32_t boxHeight = quarter ? w : h;
    // A pixel of the turned code: the source pixel of the code it came from.
    auto dark = [&](int32_t x, int32_t y) {
        int32_t sx = x;
        int32_t sy = y;
        switch (((quarterTurns % 4) + 4) % 4) {
            case 1: sx = y; sy = h - 1 - x; break;
            case 2: sx = w - 1 - x; sy = h - 1 - y; break;
            case 3: sx = w - 1 - y; sy = x; break;
            default: break;
        }
        return bits.get(sx, sy);
    };
    DrawnCode out;
    out.box = {left, top, left + boxWidth, top + boxHeight};
    out.frame = makeNv12Frame(width, height, stride, [&](int32_t x, int32_t y, bool chroma) -> uint8_t {
        if (chroma) return 128;
        const int32_t cx = x - left;
        const int32_t cy = y - top;
        if (x >= width || cx < 0 || cy < 0 || cx >= boxWidth || cy >= boxHeight) return 200;
        return dark(cx, cy) ? 20 : 230;
    });
    return out;
}

}  // namespace test
}  // namespace kyv
