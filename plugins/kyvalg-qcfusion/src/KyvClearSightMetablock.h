// KyvClearSightMetablock: the 193-byte fusion block of the colour/mono fusion plug-in (run status, In values, results, tuning row, versions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "KyvClearSightParams.h"
#include "KyvMetablock.h"
#include "Kyv_QCClearSight_t.h"

namespace kyv {

// Id 0x08001102; packed little-endian, zero at construction. The plug-in's
// processing thread fills it until it hands the block over in its vendor
// data. Offsets: 0 status, 4 mono exposure (ms), 8 mono ISO, 12 brightness,
// 16 smoothing, 20 non-fusion sharpness, 24 good region (4 x i32), 40
// processing time (ms), 44 fusion status (u8), 45 minimum input count, 49
// colour frames, 53 mono frames, 57 words 1 to 12 of the tuning row, 105 the
// camera's minNumFrames, maxNumFrames, numFrames, luxTriggerUpper,
// luxTriggerLower and lux (f32 bits), 129 the fusion library's version text,
// 161 the wrapper base's version text (32 bytes each, NUL-terminated).
class KyvClearSightMetablock : public KyvMetablock {
public:
    static constexpr uint32_t kId = 0x08001102u;
    static constexpr size_t kSize = 193;

    // Keeps nothing of in.
    explicit KyvClearSightMetablock(const KyvClearSightParams* in);

    size_t getSize() const override { return kSize; }
    uint32_t getId() const override { return kId; }
    const uint8_t* getData() const override { return mBytes; }

    void putI32(size_t offset, int32_t value);
    void putF32(size_t offset, float value);
    void putU8(size_t offset, uint8_t value);
    int32_t getI32(size_t offset) const;

    // Fills offsets 57 to 192 from the row, the camera's parameter set (the
    // camera normalised as the record does) and the two version texts.
    void addTuningParams(Kyv_QCClearSight_t* config, Kyv_qc_clearsight_dynamicParameters_t row,
                         std::string camera, std::string version);

private:
    void putText(size_t offset, const char* text);

    uint8_t mBytes[kSize] = {};
};

}  // namespace kyv
