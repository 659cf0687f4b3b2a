// KyvMorphoPhotoSolidMetaBlockV5: the 139-byte stabiliser block (engine version, lux, frames, the engine's settings read back, run status).
#pragma once

#include <cstddef>
#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvMetablock.h"

namespace kyv {

// The block's bytes, little-endian, no padding between fields.
#pragma pack(push, 1)
struct METABLOCK_MORPHO_PS_CONFIG_V5 {
    int32_t reserved;             // zero
    char version[50];             // engine version text, zero-padded (no terminator when 50 long)
    uint8_t reserved2;            // zero
    float lux;                    // lux of the capture request
    int32_t numFrames;            // "num-frames" of the selected row
    int32_t mergedFrames;
    double blurDetectionLevel;    // read back from the engine
    int32_t texturePreservation;
    float lumaNrCoeff;
    float chromaNrCoeff;
    int32_t chromaNrIteration;
    int32_t saturation;
    int32_t sharpnessLevel;
    float sharpnessScale1;
    float sharpnessScale2;
    int32_t gain;
    int32_t gamma;
    int32_t contrast;
    int32_t weakUvNrIteration;
    int32_t threadCount;
    int32_t affinityMask;         // the 16-bit mask, zero-extended
    int32_t autoScaling;
    int32_t runStatus;            // 0 success, 2 failure
};
#pragma pack(pop)
static_assert(sizeof(METABLOCK_MORPHO_PS_CONFIG_V5) == 139, "block layout");
static_assert(offsetof(METABLOCK_MORPHO_PS_CONFIG_V5, lux) == 55, "block layout");
static_assert(offsetof(METABLOCK_MORPHO_PS_CONFIG_V5, blurDetectionLevel) == 67, "block layout");
static_assert(offsetof(METABLOCK_MORPHO_PS_CONFIG_V5, threadCount) == 123, "block layout");
static_assert(offsetof(METABLOCK_MORPHO_PS_CONFIG_V5, runStatus) == 135, "block layout");

// Id 0x08001210. Immutable once handed out, except for the run status a
// later failing run of its wrapper writes (the wrapper's thread, before the
// block is handed out again).
class KYV_ALG_EXPORT KyvMorphoPhotoSolidMetaBlockV5 : public KyvMetablock {
public:
    static constexpr uint32_t kId = 0x08001210u;
    static constexpr size_t kSize = sizeof(METABLOCK_MORPHO_PS_CONFIG_V5);
    static constexpr size_t kRunStatusOffset = offsetof(METABLOCK_MORPHO_PS_CONFIG_V5, runStatus);

    // A copy of the 139 bytes.
    explicit KyvMorphoPhotoSolidMetaBlockV5(const METABLOCK_MORPHO_PS_CONFIG_V5& image);

    size_t getSize() const override { return kSize; }
    uint32_t getId() const override { return kId; }
    const uint8_t* getData() const override { return mBytes; }
    void setRunStatus(int32_t status);

private:
    uint8_t mBytes[kSize] = {};
};

}  // namespace kyv
