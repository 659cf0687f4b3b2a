// Kyv_DebugParams_config_t: the five debug masks, their bit names and their previous values.
#include "Kyv_DebugParams_config_t.h"

#include <cstdio>
#include <string>

// Keeps a set of debug masks, their previous values and a common enable flag in atomics. The
// constructor only logs the known bit names; setDebugParamMask saves the old mask, stores the new
// one and then brings the flag in line, and the getters hand masks back as signed numbers. Each
// atomic stands alone, so a reader running beside a setter may see the flag and the mask from
// different moments.
#define LOG_TAG "KYV_DebugParamsConfig"
#include "KyvLog.h"

namespace kyv {
namespace {


// One row of the name table: the index of the mask that the bit belongs to, the text to log and
// the bit value.
struct NamedBit {
    int32_t mask;
    const char* name;
    uint32_t value;
};

// #name makes text of the identifier as written, while the plain name gives its value, so the
// logged name always matches the constant.
#define KYV_NAMED_BIT(mask, name) {mask, #name, name}
constexpr NamedBit kNamedBits[] = {
    KYV_NAMED_BIT(0, KYV_DEBUG_PARAMS0_DUMP_JPEG_ENABLE),
    KYV_NAMED_BIT(0, KYV_DEBUG_PARAMS0_DUMP_YUV_ENABLE),
    KYV_NAMED_BIT(0, KYV_DEBUG_PARAMS0_DUMP_YUV_INPUT_CANDIDATES),
    KYV_NAMED_BIT(0, KYV_DEBUG_PARAMS0_DUMP_YUV_REPROC_FINAL_CANDIDATE),
    KYV_NAMED_BIT(0, KYV_DEBUG_PARAMS0_DUMP_YUV_ALG_INPUT),
    KYV_NAMED_BIT(0, KYV_DEBUG_PARAMS0_DUMP_YUV_ALG_OUTPUT),
    KYV_NAMED_BIT(0, KYV_DEBUG_PARAMS0_DUMP_YUV_REPROCESS_CANDIDATES),
    KYV_NAMED_BIT(0, KYV_DEBUG_PARAMS0_DUMP_YUV_DEPTHMAP_OUTPUT),
    KYV_NAMED_BIT(0, KYV_DEBUG_PARAMS0_DUMP_DEPTH_RENDER_PARAMS),
    KYV_NAMED_BIT(1, KYV_DEBUG_PARAMS1_SET_SCENE_MODE_NORMAL),
    KYV_NAMED_BIT(1, KYV_DEBUG_PARAMS1_SET_SCENE_MODE_LOW_LIGHT),
    KYV_NAMED_BIT(1, KYV_DEBUG_PARAMS1_SET_SCENE_MODE_FUSION_LOW_LIGHT),
    KYV_NAMED_BIT(1, KYV_DEBUG_PARAMS1_SET_SCENE_MODE_DEPTH_RENDER),
    KYV_NAMED_BIT(1, KYV_DEBUG_PARAMS1_SET_SCENE_MODE_ZODARIZE),
    KYV_NAMED_BIT(1, KYV_DEBUG_PARAMS1_SET_SCENE_MODE_FUSION_PSCS),
    KYV_NAMED_BIT(1, KYV_DEBUG_PARAMS1_SET_SCENE_MODE_RELIGHTING),
    KYV_NAMED_BIT(1, KYV_DEBUG_PARAMS1_SET_SCENE_MODE_TEST_BLUR),
    KYV_NAMED_BIT(2, KYV_DEBUG_PARAMS2_TOGGLE_QUORIN_BESTSHOT_ALG),
    KYV_NAMED_BIT(2, KYV_DEBUG_PARAMS2_TOGGLE_QUORIN_REC_ALG),
    KYV_NAMED_BIT(2, KYV_DEBUG_PARAMS2_DISABLE_BEAUTY_DIS_BESTSHOT),
    KYV_NAMED_BIT(2, KYV_DEBUG_PARAMS2_DISABLE_BEAUTY_DIS_PHOTOSOLID),
    KYV_NAMED_BIT(3, KYV_DEBUG_PARAMS3_DEPTH_RENDER_BIT0),
    KYV_NAMED_BIT(3, KYV_DEBUG_PARAMS3_DEPTH_RENDER_BIT1),
    KYV_NAMED_BIT(3, KYV_DEBUG_PARAMS3_DEPTH_RENDER_BIT2),
    KYV_NAMED_BIT(3, KYV_DEBUG_PARAMS3_DEPTH_RENDER_BIT3),
    KYV_NAMED_BIT(4, KYV_DEBUG_PARAMS4_APP6_FRAME_DUMP_MASK),
    KYV_NAMED_BIT(4, KYV_DEBUG_PARAMS4_ADDITONAL_FRAME_ENABLE_FLAG),
    KYV_NAMED_BIT(4, KYV_DEBUG_PARAMS4_ML_AUTO_CAPTURE_FRAME_DUMP),
};
#undef KYV_NAMED_BIT

// Has to pass before an index reaches the mask arrays, since a negative or too large one would
// touch memory outside them.
bool validIndex(int32_t index) {
    return index >= 0 && index < Kyv_DebugParams_config_t::KYV_DEBUG_PARAMS_MASK_COUNT;
}

}  // namespace

Kyv_DebugParams_config_t::Kyv_DebugParams_config_t() {
    for (int32_t mask = 0; mask < KYV_DEBUG_PARAMS_MASK_COUNT; ++mask) {
        std::string names;
        // Large enough for "0x", eight hex digits and the terminator, 11 characters in all.
        char value[16];
        // Walks the whole table once per mask, so the rows need not be grouped by mask. The
        // separator is left out while names is empty, which avoids a leading comma.
        for (const NamedBit& bit : kNamedBits) {
            if (bit.mask != mask) continue;
            snprintf(value, sizeof(value), "0x%x", bit.value);
            names += std::string(names.empty() ? "" : ", ") + bit.name + "=" + value;
        }
        KYV_LOGD("mask%d: %s", mask, names.c_str());
    }
}

void Kyv_DebugParams_config_t::setDebugParamMask(int32_t value, int32_t index) {
    if (!validIndex(index)) return;
    // Saved before either branch overwrites the mask. Setting 4 and then 6 leaves 4 as the old
    // value; setting 6 once more makes the old value 6 too.
    mOldMasks[index] = mMasks[index].load();
    if (value != 0) {
        mEnable = true;
        mMasks[index] = static_cast<uint32_t>(value);
        KYV_LOGD("Setting Kyv debug parameters mode: 0x%x of index=%d", static_cast<uint32_t>(value), index);
    } else {
        mMasks[index] = 0;
        KYV_LOGD("Disabling Kyv debug mode");
    }
    // The flag drops only when no mask has a bit left. With mask 0 at 1 and mask 2 at 8, clearing
    // index 0 keeps it true, and clearing index 2 afterwards makes it false.
    bool any = false;
    for (const auto& mask : mMasks) any |= mask.load() != 0;
    if (!any) mEnable = false;
}

// Gives 0 for an index out of range, while the flag is off, and for a mask that is simply empty,
// so the result alone does not tell these cases apart.
int32_t Kyv_DebugParams_config_t::getDebugParamMask(int32_t index) const {
    if (!validIndex(index) || !mEnable.load()) {
        KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: missing debug parameters", __func__);
        return 0;
    }
    return static_cast<int32_t>(mMasks[index].load());
}

// Does not look at mEnable, so the previous value stays readable after the last mask was cleared:
// setting 4 and then 0 turns the flag off, yet this returns 4.
int32_t Kyv_DebugParams_config_t::getOldDebugParamMask(int32_t index) const {
    if (!validIndex(index)) {
        KYV_LOGE("%s: missing debug parameters", __func__);
        return 0;
    }
    return static_cast<int32_t>(mOldMasks[index].load());
}

void Kyv_DebugParams_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: enable=%d mask0=0x%x mask1=0x%x mask2=0x%x mask3=0x%x mask4=0x%x", __func__, mEnable.load() ? 1 : 0,
             mMasks[0].load(), mMasks[1].load(), mMasks[2].load(), mMasks[3].load(), mMasks[4].load());
}

}  // namespace kyv
