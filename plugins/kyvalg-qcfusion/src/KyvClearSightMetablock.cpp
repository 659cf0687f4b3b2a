// KyvClearSightMetablock: byte layout of the fusion block.
#include "KyvClearSightMetablock.h"

#include <cstring>

#include "ClearSightProcess.h"

namespace kyv {

namespace {
// The fields follow one another without gaps: 57 + 48 = 105, 105 + 24 bytes of camera values =
// 129, 129 + 32 = 161, and 161 + 32 = 193, the block size.
constexpr size_t kRowOffset = 57;
constexpr size_t kRowBytes = 48;       // words 1 to 12
constexpr size_t kParamsOffset = 105;
constexpr size_t kLibraryVersionOffset = 129;
constexpr size_t kBaseVersionOffset = 161;
constexpr size_t kTextBytes = 32;
}  // namespace

KyvClearSightMetablock::KyvClearSightMetablock(const KyvClearSightParams* /*in*/) {}

// Stores the low byte first whatever the host order, so 0x08001102 becomes 02 11 00 08. Offsets
// are not range-checked: offset + 4 must stay within kSize.
void KyvClearSightMetablock::putI32(size_t offset, int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) mBytes[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

void KyvClearSightMetablock::putF32(size_t offset, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    putI32(offset, static_cast<int32_t>(bits));
}

void KyvClearSightMetablock::putU8(size_t offset, uint8_t value) { mBytes[offset] = value; }

// Widens each byte before shifting, as a byte of 0x80 or more shifted by 24 would not fit a signed
// int.
int32_t KyvClearSightMetablock::getI32(size_t offset) const {
    uint32_t u = 0;
    for (size_t i = 0; i < 4; ++i) u |= static_cast<uint32_t>(mBytes[offset + i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// Copies at most 31 characters into the cleared field, so the last byte stays NUL. A null text
// leaves 32 zeros.
void KyvClearSightMetablock::putText(size_t offset, const char* text) {
    std::memset(mBytes + offset, 0, kTextBytes);
    if (text != nullptr) std::strncpy(reinterpret_cast<char*>(mBytes + offset), text, kTextBytes - 1);
}

void KyvClearSightMetablock::addTuningParams(Kyv_QCClearSight_t* config, Kyv_qc_clearsight_dynamicParameters_t row,
                                             std::string camera, std::string version) {
    // Word 0 of the row is skipped: bytes 4 to 51 are copied, so the row needs at least 52.
    static_assert(sizeof(row) >= 4 + kRowBytes, "row words 1 to 12");
    // The row's words are little-endian 32-bit values, as the block's.
    std::memcpy(mBytes + kRowOffset, reinterpret_cast<const uint8_t*>(&row) + 4, kRowBytes);
    if (config != nullptr) {
        // An id other than the main camera's selects the auxiliary camera's set, unknown ids
        // included.
        const std::string name = camera == config->mMainCameraId ? camera : config->mAuxCameraId;
        const kyv_qc_clearsight_param_t params = config->getParams(name);
        putI32(kParamsOffset, params.minNumFrames);
        putI32(kParamsOffset + 4, params.maxNumFrames);
        putI32(kParamsOffset + 8, params.numFrames);
        putI32(kParamsOffset + 12, params.luxTriggerUpper);
        putI32(kParamsOffset + 16, params.luxTriggerLower);
        putF32(kParamsOffset + 20, params.luxParameter);
    }
    putText(kLibraryVersionOffset, cpcommon_jtQq0GW21f());
    putText(kBaseVersionOffset, version.c_str());
}

}  // namespace kyv
