// QuorinZodArize: the focus-stack engine of the ZodArize plug-in over libubifocus (alignment, merge, crop into the output, depth dump).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvAlgExport.h"
#include "KyvAlgorithmIds.h"
#include "KyvPixelFrameData.h"

namespace kyv {

// One run aligns frames 1 .. n-1 each to its predecessor, stacks them with
// frame 0 and scales the region every frame covers into the output frame.
// Working buffers (aligned planes, depth map) are kept between runs and grow
// when a later run's frames are larger. The caller's thread; no locks.
class KYV_ALG_EXPORT QuorinZodArize {
public:
    struct InputBuffer_t {
        int32_t width = 0;
        int32_t height = 0;
        int32_t strideY = 0;
        int32_t strideUV = 0;
        uint8_t* luma = nullptr;
        uint8_t* chroma = nullptr;
    };
    using Transform = std::array<double, 9>;

    QuorinZodArize(Kyv_algorithms_e id, int32_t frameCount, bool dump);
    ~QuorinZodArize();
    QuorinZodArize(const QuorinZodArize&) = delete;
    QuorinZodArize& operator=(const QuorinZodArize&) = delete;

    // Buffers of size bytes for every frame and the depth map; kept when at
    // least that large already.
    bool init(uint32_t size);
    // 0, or 6 (a line): sizes or counts the merge cannot take, an output of
    // another geometry than the inputs, an alignment or merge failure.
    int32_t processImages(const std::vector<std::shared_ptr<InputBuffer_t>>& inputs,
                          const sp<KyvPixelFrameData>& output);
    void cleanup();

    int32_t getFrameCount() const { return mFrameCount; }
    // The transforms of the last run (entry 0 the identity).
    const std::vector<Transform>& getTransforms() const { return mTransforms; }

private:
    const Kyv_algorithms_e mAlgorithmId;
    const int32_t mFrameCount;
    const bool mDump;
    bool mInitialised = false;
    uint32_t mBufferSize = 0;
    std::vector<uint8_t*> mLumaAddresses;
    std::vector<uint8_t*> mChromaAddresses;
    std::vector<Transform> mTransforms;
    std::vector<sp<KyvAdvBuffer>> mAlignedLuma;
    std::vector<sp<KyvAdvBuffer>> mAlignedChroma;
    sp<KyvAdvBuffer> mDepth;
};

}  // namespace kyv
