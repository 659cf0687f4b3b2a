// KyvFramePool: frames kept for reuse by a thread that makes one of the same size frame after frame.
#pragma once

#include <cstddef>
#include <vector>

#include "KyvPixelFrameData.h"
#include "StrongPointer.h"

namespace kyv::framepool {

// A pooled frame nobody but the pool holds, or null.
inline sp<KyvPixelFrameData> reusableFrame(const std::vector<sp<KyvPixelFrameData>>& pool) {
    for (const sp<KyvPixelFrameData>& frame : pool) {
        if (frame != nullptr && frame->getStrongCount() == 1) return frame;
    }
    return nullptr;
}

// Keeps frame in the pool unless it is there already: in the place of a free
// frame (one left of another size), else added while the pool holds fewer than maxFrames.
inline void poolFrame(std::vector<sp<KyvPixelFrameData>>& pool, const sp<KyvPixelFrameData>& frame,
                      size_t maxFrames) {
    if (frame == nullptr) return;
    for (const sp<KyvPixelFrameData>& kept : pool) {
        if (kept == frame) return;
    }
    for (sp<KyvPixelFrameData>& kept : pool) {
        if (kept == nullptr || kept->getStrongCount() == 1) {
            kept = frame;
            return;
        }
    }
    if (pool.size() < maxFrames) pool.push_back(frame);
}

}  // namespace kyv::framepool
