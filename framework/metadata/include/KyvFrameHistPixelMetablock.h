// KyvFrameHistPixelMetablock: the pixel block (0x1001000) of a capture: the preview planes of every history node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KyvMetablock.h"

namespace kyv {

class KyvFrameHist;

// Layout, little-endian, no padding: six i32 (luma width, height, stride,
// chroma width, height, stride of the first node, oldest first, whose preview
// has both planes; all 0 when none has), u8 node count (0 when no node has
// such a preview, and the block ends there), then per node, oldest first: i64
// key timestamp, i64 frame id, u32 luma bytes, u32 chroma bytes, the luma
// bytes and the chroma bytes. A missing part writes 0 for its counts (and for
// timestamp and frame id without frame data) and no bytes.
//
// A debug aid, added to a capture only when the configuration asks for it.
class KyvFrameHistPixelMetablock : public KyvMetablock {
public:
    static constexpr uint32_t kDefaultId = 0x1001000;
    static constexpr size_t kMaxNodes = 255;

    // Builds the whole block from one copy of the history's node list, taken
    // under the history mutex; the planes are copied after it is released,
    // each frame held by a strong reference meanwhile. hist may be null (an
    // empty history).
    explicit KyvFrameHistPixelMetablock(KyvFrameHist* hist);

    size_t getSize() const override { return mData.size(); }
    uint32_t getId() const override { return mId; }
    const uint8_t* getData() const override { return mData.empty() ? nullptr : mData.data(); }

private:
    const uint32_t mId;
    std::vector<uint8_t> mData;
};

}  // namespace kyv
