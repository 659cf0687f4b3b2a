// EasyHdrFusion: the exposure fusion behind the easy-HDR engine (alignment, exposure ratios, weights, ghosts, pyramid blend).
#pragma once

#include <cstddef>
#include <cstdint>

#include "KyvImagingCancel.h"

namespace kyv::easyhdr {

// Working memory carved from the caller's buffer, 64-byte aligned pieces.
// In measuring mode (no base) it only adds up what would be taken.
class Arena {
public:
    Arena(uint8_t* base, size_t size) : mBase(base), mSize(size) {}

    template <typename T>
    T* take(size_t count) {
        const size_t bytes = (count * sizeof(T) + 63) & ~static_cast<size_t>(63);
        if (mBase == nullptr) {
            mUsed += bytes;
            return nullptr;
        }
        if (mUsed + bytes > mSize) {
            mFailed = true;
            return nullptr;
        }
        T* p = reinterpret_cast<T*>(mBase + mUsed);
        mUsed += bytes;
        return p;
    }
    size_t used() const { return mUsed; }
    bool failed() const { return mFailed; }

private:
    uint8_t* mBase;
    size_t mSize;
    size_t mUsed = 0;
    bool mFailed = false;
};

struct Tuning {
    int32_t sigma = 150;          // thousandths of the range
    int32_t ghostLevel = 5;       // 0 .. 10
    int32_t ghostRate = 90;       // percent
    int32_t reliableRect = 0;     // percent
    int32_t contrastLevel = 10;   // tenths
    int32_t saturationLevel = 10; // tenths
    int32_t shrink = 4;           // ghost blocks, chroma samples
};

struct Plane8 {
    const uint8_t* data;
    int32_t pitch;
};

struct Frame {
    Plane8 luma;
    Plane8 chroma;  // interleaved pairs
};

struct Output {
    uint8_t* luma;
    int32_t lumaPitch;
    uint8_t* chroma;
    int32_t chromaPitch;
};

// Bytes of working memory fuse needs (the same carving in measuring mode).
size_t workBytes(int32_t width, int32_t height, int32_t frames);

// Results of fuse.
enum FuseResult { FUSE_OK = 0, FUSE_SUSPENDED = 1, FUSE_NO_MEMORY = 2 };

// Fuses frames[0 .. n) (2 .. 4, width x height, at least 2 x 2) into out;
// the middle frame (n / 2) is the reference. status receives the merge
// status bits of morpho_easy_hdr.h. Asks cancel between its passes and
// before each band of rows within them, and stops with FUSE_SUSPENDED once
// it answers true (out is written only by the last pass, so it is untouched
// unless the cancel comes during that pass). memory: workBytes(width,
// height, n) bytes.
FuseResult fuse(const Frame* frames, int32_t n, const Output& out, int32_t width, int32_t height,
                const Tuning& tuning, uint8_t* memory, size_t memoryBytes,
                const imaging::Kyv_imagingCancel_t& cancel, int32_t& status);

}  // namespace kyv::easyhdr
