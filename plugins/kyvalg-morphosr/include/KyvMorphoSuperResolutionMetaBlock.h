// KyvMorphoSuperResolutionMetaBlock: the 168-byte super-resolution block (engine version, frame counts, threads, run status, scale, engine parameters) and its image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvMetablock.h"

namespace kyv {

// The block's bytes, little-endian, no padding between fields.
#pragma pack(push, 1)
struct METABLOCK_MORPHO_SR_CONFIG_V1 {
    char version[64];          // engine version text, zero-padded; all zero when longer than 63
    int32_t reserved;          // zero
    int32_t inputFrames;
    int32_t outFrameCount;     // the Out parameters' frame count
    int32_t workingThreads;
    int32_t runStatus;         // 0 after a successful run, 2 when a later run failed
    float scale;               // 1 / zoom ratio
    double deghost_deg;
    double input_blur;
    double noise_level;
    double noise_level_uv;
    double noise_level_4ghost_ratio;
    int32_t num_nr_times_y;
    int32_t num_nr_times_uv;
    double unsharp_sigma;
    double unsharp_sigma2;
    int32_t do_unsharp;
    double do_unsharp_rate_for_skin;
    int32_t unsharp_method;
};
#pragma pack(pop)
static_assert(sizeof(METABLOCK_MORPHO_SR_CONFIG_V1) == 168, "block layout");
static_assert(offsetof(METABLOCK_MORPHO_SR_CONFIG_V1, runStatus) == 80, "block layout");
static_assert(offsetof(METABLOCK_MORPHO_SR_CONFIG_V1, deghost_deg) == 88, "block layout");
static_assert(offsetof(METABLOCK_MORPHO_SR_CONFIG_V1, do_unsharp_rate_for_skin) == 156, "block layout");

// Id 0x08001400. Immutable once built; any thread may read it then.
class KYV_ALG_EXPORT KyvMorphoSuperResolutionMetaBlock : public KyvMetablock {
public:
    static constexpr uint32_t kId = 0x08001400u;
    static constexpr size_t kSize = sizeof(METABLOCK_MORPHO_SR_CONFIG_V1);

    // All bytes zero.
    KyvMorphoSuperResolutionMetaBlock();
    // A copy of the 168 bytes.
    explicit KyvMorphoSuperResolutionMetaBlock(const METABLOCK_MORPHO_SR_CONFIG_V1& image);

    size_t getSize() const override { return kSize; }
    uint32_t getId() const override { return kId; }
    const uint8_t* getData() const override { return mBytes; }

private:
    uint8_t mBytes[kSize] = {};
};

}  // namespace kyv
