// Frames and colours the selective-colour tests share.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "QuorinSelectiveColor.h"
#include "Kyv_SelectiveColor_Config_t.h"

namespace kyv {
namespace test {

// Chroma pairs as the frames store them (first byte Cr, second Cb).
using ChromaPair = std::pair<uint8_t, uint8_t>;
constexpr ChromaPair kRed{240, 90};     // red in studio range
constexpr ChromaPair kBlue{110, 240};
constexpr ChromaPair kNeutral{127, 127};
constexpr int kRedCell = (240 & 0xF0) | (90 >> 4);
// Squared distance that keeps kRed against the red selection, not kBlue.
constexpr float kRedThreshold = 0.01f;

// A 4:2:0 frame in two vectors (luma, then (height + 1) / 2 rows of pairs).
struct SelectiveColorFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    std::vector<uint8_t> luma;
    std::vector<uint8_t> chroma;

    QuorinSelectiveColor::ZSLBuffers_t view() {
        return {width, height, stride, luma.data(), chroma.data()};
    }
    ChromaPair pair(uint32_t px, uint32_t py) const {
        const size_t at = static_cast<size_t>(py) * stride + 2u * px;
        return {chroma[at], chroma[at + 1]};
    }
};

// luma(x, y) and pair(px, py) of every pixel and pair, padding included.
inline SelectiveColorFrame makeFrame(uint32_t width, uint32_t height, uint32_t stride,
                                     const std::function<uint8_t(uint32_t, uint32_t)>& luma,
                                     const std::function<ChromaPair(uint32_t, uint32_t)>& pair) {
    SelectiveColorFrame f;
    f.width = width;
    f.height = height;
    f.stride = stride;
    f.luma.resize(static_cast<size_t>(height) * stride);
    f.chroma.resize(static_cast<size_t>((height + 1) / 2) * stride);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < stride; ++x) f.luma[y * stride + x] = luma(x, y);
    for (uint32_t py = 0; py < (height + 1) / 2; ++py) {
        for (uint32_t px = 0; px < stride / 2; ++px) {
            const ChromaPair p = pair(px, py);
            f.chroma[py * stride + 2 * px] = p.first;
            f.chroma[py * stride + 2 * px + 1] = p.second;
        }
    }
    return f;
}

inline uint8_t lumaRamp(uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 7 + y * 3); }

// The selection values the record stores for a colour (0..255 each).
struct Selection {
    float luma;
    float redDifference;
    float blueDifference;
};
inline Selection selectionOf(int red, int green, int blue) {
    Kyv_SelectiveColor_Config_t record;
    record.enable = true;
    record.updateSelectiveColorSelection(red, green, blue);
    return {record.lumaSelection.load(), record.redDifferenceSelection.load(),
            record.blueDifferenceSelection.load()};
}

// A histogram whose cell holds count samples and the rest none.
inline QuorinSelectiveColor::Histogram histogramWith(int cell, int32_t count) {
    QuorinSelectiveColor::Histogram h{};
    h[static_cast<size_t>(cell)] = count;
    return h;
}

}  // namespace test
}  // namespace kyv
