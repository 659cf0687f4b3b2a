// Capture identifiers: capture features (state machines), scene types, shot slots and background targets.
#pragma once

#include <cstdint>

namespace kyv {

// The capture feature, also the id of the state machine built for it. The
// values marked "chain only" name a default algorithm chain but no state machine.
enum Kyv_capture_features_e : int32_t {
    KYV_CAPTURE_NONE = 0,                 // chain only
    KYV_CAPTURE_NORMAL = 1,
    KYV_CAPTURE_HDR = 2,
    KYV_CAPTURE_FLASH = 3,
    KYV_CAPTURE_LOW_LIGHT_STACK = 4,
    KYV_CAPTURE_CHAIN_5 = 5,              // chain only
    KYV_CAPTURE_BEST_SHOT = 6,
    KYV_CAPTURE_CHAIN_7 = 7,              // chain only
    KYV_CAPTURE_CHAIN_8 = 8,              // chain only
    KYV_CAPTURE_LOW_LIGHT_FUSION = 9,
    KYV_CAPTURE_CHAIN_10 = 10,            // chain only
    KYV_CAPTURE_CHAIN_11 = 11,            // chain only
    KYV_CAPTURE_CHAIN_12 = 12,            // chain only
    KYV_CAPTURE_CHAIN_13 = 13,            // chain only
    KYV_CAPTURE_DEPTH_RENDER = 14,
    KYV_CAPTURE_RED_EYE = 15,
    KYV_CAPTURE_ENHANCE_NORMAL = 16,
    KYV_CAPTURE_NORMAL_ON_DEMAND = 17,
    KYV_CAPTURE_ZODARIZE = 18,
    KYV_CAPTURE_SUPER_RESOLUTION = 19,
    KYV_CAPTURE_SF_BOKEH = 20,
    KYV_CAPTURE_DISPLAY_FLASH = 21,
    KYV_CAPTURE_ZSL_DEPTH = 22,
    KYV_CAPTURE_PSCS_FUSION = 23,
    KYV_CAPTURE_AUTO_CAPTURE = 24,
    KYV_CAPTURE_SLSI_SR_ON_DEMAND = 25,
    KYV_CAPTURE_SUPER_NIGHT = 26,
    KYV_CAPTURE_SF_DEPTH = 27,
    KYV_CAPTURE_BLUR = 28,
    KYV_CAPTURE_BLINK_AVOIDANCE = 29,
    KYV_CAPTURE_FEATURE_COUNT = 30,
};

// The scene type: one bit per scene, but always used as a single key, never
// as a combination.
enum Kyv_scene_type_features_e : int32_t {
    KYV_SCENE_NORMAL = 1,
    KYV_SCENE_HDR = 2,
    KYV_SCENE_FLASH = 4,
    KYV_SCENE_LOW_LIGHT = 8,
    KYV_SCENE_FUSION = 16,
    KYV_SCENE_FUSION_LOW_LIGHT = 32,
    KYV_SCENE_DEPTH = 64,
    KYV_SCENE_FAST_NORMAL = 128,
    KYV_SCENE_ZODARIZE = 256,
    KYV_SCENE_SUPER_RESOLUTION = 512,
    KYV_SCENE_SF_BOKEH = 1024,
    KYV_SCENE_DISPLAY_FLASH = 2048,
    KYV_SCENE_ZSL_DEPTH = 4096,
    KYV_SCENE_PSCS_FUSION = 8192,
    KYV_SCENE_AUTO_CAPTURE = 16384,
    KYV_SCENE_RELIGHTING = 32768,
    KYV_SCENE_SUPER_NIGHT = 65536,
    KYV_SCENE_BLUR = 131072,
};

// The output slot of a state machine's requests.
enum Kyv_shotSlot_e : int32_t {
    KYV_SHOT_SLOT_DFLT = 0,
    KYV_SHOT_SLOT_HDR = 1,
    KYV_SHOT_SLOT_TOP_0 = 2,
    KYV_SHOT_SLOT_TOP_1 = 3,
    KYV_SHOT_SLOT_TOP_2 = 4,
    KYV_SHOT_SLOT_TOP_3 = 5,
    KYV_SHOT_SLOT_TOP_COMP_0 = 6,
    KYV_SHOT_SLOT_BG_0 = 7,
    KYV_SHOT_SLOT_BG_1 = 8,
    KYV_SHOT_SLOT_BG_2 = 9,
    KYV_SHOT_SLOT_BG_3 = 10,
};

// Where the result of a reprocess request goes.
enum Kyv_reprocess_target_e : int32_t {
    KYV_REPROCESS_TARGET_APP = 0,  // the final JPEG, for the application
    KYV_REPROCESS_TARGET_KYV = 1,  // the reprocessed frame, back to the framework
};

// Where a state machine's algorithms run.
enum Kyv_BgProcessTarget_e : int32_t {
    KYV_BG_PROCESS_NORMAL = 0,      // "normal": the foreground snapshot-process thread
    KYV_BG_PROCESS_BG_THREAD = 1,   // "bg-thread": the background snapshot-process thread
    KYV_BG_PROCESS_BG_SERVICE = 2,  // "bg-service": the background service
};

}  // namespace kyv
