// Kyv_DebugParams_config_t: the run-time debug masks of a camera session (dumps, scene-mode overrides, algorithm toggles).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace kyv {

// Mask 0: dumps.
constexpr uint32_t KYV_DEBUG_PARAMS0_DUMP_JPEG_ENABLE = 0x1;
constexpr uint32_t KYV_DEBUG_PARAMS0_DUMP_YUV_ENABLE = 0x2;
constexpr uint32_t KYV_DEBUG_PARAMS0_DUMP_YUV_INPUT_CANDIDATES = 0x4;
constexpr uint32_t KYV_DEBUG_PARAMS0_DUMP_YUV_REPROC_FINAL_CANDIDATE = 0x8;
constexpr uint32_t KYV_DEBUG_PARAMS0_DUMP_YUV_ALG_INPUT = 0x10;
constexpr uint32_t KYV_DEBUG_PARAMS0_DUMP_YUV_ALG_OUTPUT = 0x20;
constexpr uint32_t KYV_DEBUG_PARAMS0_DUMP_YUV_REPROCESS_CANDIDATES = 0x40;
constexpr uint32_t KYV_DEBUG_PARAMS0_DUMP_YUV_DEPTHMAP_OUTPUT = 0x80;
constexpr uint32_t KYV_DEBUG_PARAMS0_DUMP_DEPTH_RENDER_PARAMS = 0x10000;
// Mask 1: scene-mode overrides.
constexpr uint32_t KYV_DEBUG_PARAMS1_SET_SCENE_MODE_NORMAL = 0x1;
constexpr uint32_t KYV_DEBUG_PARAMS1_SET_SCENE_MODE_LOW_LIGHT = 0x2;
constexpr uint32_t KYV_DEBUG_PARAMS1_SET_SCENE_MODE_FUSION_LOW_LIGHT = 0x4;
constexpr uint32_t KYV_DEBUG_PARAMS1_SET_SCENE_MODE_DEPTH_RENDER = 0x8;
constexpr uint32_t KYV_DEBUG_PARAMS1_SET_SCENE_MODE_ZODARIZE = 0x10;
constexpr uint32_t KYV_DEBUG_PARAMS1_SET_SCENE_MODE_FUSION_PSCS = 0x20;
constexpr uint32_t KYV_DEBUG_PARAMS1_SET_SCENE_MODE_RELIGHTING = 0x40;
constexpr uint32_t KYV_DEBUG_PARAMS1_SET_SCENE_MODE_TEST_BLUR = 0x100;
// Mask 2: algorithm toggles.
constexpr uint32_t KYV_DEBUG_PARAMS2_TOGGLE_QUORIN_BESTSHOT_ALG = 0x1;
constexpr uint32_t KYV_DEBUG_PARAMS2_TOGGLE_QUORIN_REC_ALG = 0x2;
constexpr uint32_t KYV_DEBUG_PARAMS2_DISABLE_BEAUTY_DIS_BESTSHOT = 0x10000;
constexpr uint32_t KYV_DEBUG_PARAMS2_DISABLE_BEAUTY_DIS_PHOTOSOLID = 0x20000;
// Mask 3: depth-render effect override.
constexpr uint32_t KYV_DEBUG_PARAMS3_DEPTH_RENDER_BIT0 = 0x1;
constexpr uint32_t KYV_DEBUG_PARAMS3_DEPTH_RENDER_BIT1 = 0x2;
constexpr uint32_t KYV_DEBUG_PARAMS3_DEPTH_RENDER_BIT2 = 0x4;
constexpr uint32_t KYV_DEBUG_PARAMS3_DEPTH_RENDER_BIT3 = 0x8;
// Mask 4: frame dumps.
constexpr uint32_t KYV_DEBUG_PARAMS4_APP6_FRAME_DUMP_MASK = 0xFF;
constexpr uint32_t KYV_DEBUG_PARAMS4_ADDITONAL_FRAME_ENABLE_FLAG = 0x100;
constexpr uint32_t KYV_DEBUG_PARAMS4_ML_AUTO_CAPTURE_FRAME_DUMP = 0x200;

// One per camera session, created when the session starts. Masks are
// changed under the configuration's lock and may be read from any thread.
struct Kyv_DebugParams_config_t {
public:
    static constexpr int32_t KYV_DEBUG_PARAMS_MASK_COUNT = 5;

    // Logs the named bits of every mask.
    Kyv_DebugParams_config_t();
    Kyv_DebugParams_config_t(const Kyv_DebugParams_config_t&) = delete;
    Kyv_DebugParams_config_t& operator=(const Kyv_DebugParams_config_t&) = delete;

    // Under the configuration's lock. Stores value as mask index (0 to 4;
    // other indexes are ignored), keeping the mask it replaces.
    void setDebugParamMask(int32_t value, int32_t index);
    // Any thread. The mask while debug parameters are enabled, else 0.
    int32_t getDebugParamMask(int32_t index) const;
    // Any thread. The mask index held before its last change.
    int32_t getOldDebugParamMask(int32_t index) const;
    // Any thread. True while any mask is non-zero.
    bool isEnabled() const { return mEnable.load(); }
    void DEBUG_logInfo() const;

private:
    std::atomic<bool> mEnable{false};
    std::array<std::atomic<uint32_t>, KYV_DEBUG_PARAMS_MASK_COUNT> mMasks{};
    std::array<std::atomic<uint32_t>, KYV_DEBUG_PARAMS_MASK_COUNT> mOldMasks{};
};

}  // namespace kyv
