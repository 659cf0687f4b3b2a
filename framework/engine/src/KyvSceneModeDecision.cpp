// kyvFinalizeSceneMode: debug overrides, fusion, flash, burst, depth, ZodArize and auto-capture rewrites of the scene type.
#include "KyvSceneModeDecision.h"

// Turns the scene the app asked for into the scene the capture will use, by rewriting one local
// value in fixed stages: debug mask, low-light fusion, multi fusion, conversions by scene and
// finally auto-capture. A later stage sees the result of the earlier ones, so their order is part
// of the behaviour. Nothing is kept between calls, and when no condition is met the app's scene is
// returned unchanged.
#define LOG_TAG "KyvCaptureManager"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr int32_t kModeOn = 1;
constexpr int32_t kModeAuto = 2;
}  // namespace

Kyv_scene_type_features_e kyvFinalizeSceneMode(const KyvSceneModeShot& shot, const KyvSceneModeInputs& inputs) {
    static const char* const kOperation = "finalizeSceneMode";
    Kyv_scene_type_features_e scene = shot.appSceneMode;

    if (inputs.debugMask1) {
        // The tests are independent and run in the order written, so the last matching one wins,
        // not the highest bit. With mask 0x28 on a dual-capable device, 0x20 first sets
        // KYV_SCENE_PSCS_FUSION and 0x8 then replaces it with KYV_SCENE_DEPTH; without dual
        // capability the fusion scene stays.
        const int32_t mask = *inputs.debugMask1;
        if (mask & 0x1) {
            scene = KYV_SCENE_NORMAL;
            KYV_LOGD("%s: DEBUG DEBUG MODE: OVERRIDING SCENE MODE: KYV_NORMAL_SCENE %d", kOperation, scene);
        }
        if (mask & 0x2) {
            scene = KYV_SCENE_LOW_LIGHT;
            if (inputs.dualCapable) {
                scene = KYV_SCENE_FUSION_LOW_LIGHT;
                KYV_LOGD("%s: DEBUG DEBUG MODE: OVERRIDING SCENE MODE: KYV_FUSION_LOW_LIGHT_SCENE %d", kOperation,
                         scene);
            }
        }
        if (mask & 0x4) {
            scene = KYV_SCENE_FUSION_LOW_LIGHT;
            KYV_LOGD("%s: DEBUG DEBUG MODE: OVERRIDING SCENE MODE: KYV_FUSION_LOW_LIGHT_SCENE %d", kOperation, scene);
        }
        if (mask & 0x20) {
            scene = KYV_SCENE_PSCS_FUSION;
            KYV_LOGD("%s: DEBUG DEBUG MODE: OVERRIDING SCENE MODE: KYV_PSCS_FUSION_SCENE %d", kOperation, scene);
        }
        if ((mask & 0x8) && inputs.dualCapable) {
            scene = KYV_SCENE_DEPTH;
            KYV_LOGD("%s: DEBUG DEBUG MODE: OVERRIDING SCENE MODE: KYV_DEPTH_RENDER_SCENE %d", kOperation, scene);
        }
        if (mask & 0x10) {
            scene = KYV_SCENE_ZODARIZE;
            KYV_LOGD("%s: DEBUG DEBUG MODE: OVERRIDING SCENE MODE: KYV_NORMAL_WITH_ZODARIZE_SCENE %d", kOperation,
                     scene);
        }
        if (mask & 0x40) {
            scene = KYV_SCENE_RELIGHTING;
            KYV_LOGD("%s: DEBUG DEBUG MODE: OVERRIDING SCENE MODE: KYV_RELIGHTING_SCENE %d", kOperation, scene);
        }
        if (mask & 0x80) {
            scene = KYV_SCENE_SUPER_NIGHT;
            KYV_LOGD("%s: DEBUG DEBUG MODE: OVERRIDING SCENE MODE: KYV_SUPERNIGHT_SCENE %d", kOperation, scene);
        }
        if (mask & 0x100) {
            scene = KYV_SCENE_BLUR;
            KYV_LOGD("%s: DEBUG DEBUG MODE: OVERRIDING SCENE MODE: KYV_TEST_BLUR_SCENE %d", kOperation, scene);
        }
    }

    // This step needs a zoom of exactly 1.0; at 2.0 a low-light shot keeps its scene here. A
    // low-light scene forced by the debug mask is translated as well.
    if (shot.zoomRatio == 1.0f && scene == KYV_SCENE_LOW_LIGHT && inputs.dualCapable && inputs.lowlightFusionEnabled) {
        scene = KYV_SCENE_FUSION_LOW_LIGHT;
        KYV_LOGD("%s: Translate to KYV_FUSION_LOW_LIGHT_SCENE %d", kOperation, scene);
    }

    bool decided = false;
    // Low light on a dual-capable device qualifies even when the step above left it alone. So
    // KYV_SCENE_LOW_LIGHT at zoom 2.0 with pscsFusionEnabled still becomes KYV_SCENE_PSCS_FUSION.
    if ((scene == KYV_SCENE_FUSION_LOW_LIGHT || (scene == KYV_SCENE_LOW_LIGHT && inputs.dualCapable)) &&
        inputs.pscsFusionEnabled) {
        KYV_LOGD("%s: convert to multi fusion mode (photosolid and clearsight)", kOperation);
        scene = KYV_SCENE_PSCS_FUSION;
        decided = true;
    }
    if (!decided) {
        switch (scene) {
            case KYV_SCENE_FLASH:
                if (inputs.displayFlashEnabled) {
                    KYV_LOGD("%s: Display Flash detected: convert to display flash mode", kOperation);
                    scene = KYV_SCENE_DISPLAY_FLASH;
                }
                break;
            case KYV_SCENE_NORMAL:
                // Pseudo burst takes precedence: such a shot gets the fast scene and
                // zodarizeScene() is not consulted.
                if (inputs.pseudoBurst) {
                    KYV_LOGD("%s: Pseudo Burst detected: fast normal scene mode", kOperation);
                    // The detector is called last, after the check that one is set, so it does not
                    // run while either ZodArize switch is off.
                    scene = KYV_SCENE_FAST_NORMAL;
                } else if (inputs.zodarizeEnabled && inputs.zodarizeUserModeOn && inputs.zodarizeScene &&
                           inputs.zodarizeScene()) {
                    KYV_LOGD("%s: Convert to ZodArize scene", kOperation);
                    scene = KYV_SCENE_ZODARIZE;
                }
                break;
            case KYV_SCENE_DEPTH:
                if (inputs.zslStreamMode) {
                    KYV_LOGD("%s: Dual streaming enabled: ZSL depth render scene mode", kOperation);
                    scene = KYV_SCENE_ZSL_DEPTH;
                }
                break;
            default:
                break;
        }
    }

    // A type of 0, a reference timestamp of -1, no ZSL stream or an unset user mode each turn this
    // stage off for the shot.
    if (shot.autoCaptureType != 0 && shot.autoCaptureRefTimestampNs != -1 && inputs.zslStreamMode &&
        inputs.autoCaptureUserMode) {
        // AUTO gives way to special scenes. A normal shot that pseudo burst made
        // KYV_SCENE_FAST_NORMAL still becomes KYV_SCENE_AUTO_CAPTURE, while
        // KYV_SCENE_DISPLAY_FLASH stays as it is.
        if (*inputs.autoCaptureUserMode == kModeAuto) {
            if (scene == KYV_SCENE_NORMAL || scene == KYV_SCENE_FAST_NORMAL) {
                scene = KYV_SCENE_AUTO_CAPTURE;
                KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Auto-Capture AUTO detected(type=%d,ts=%ld):auto-capture scene",
                          kOperation, shot.autoCaptureType, static_cast<long>(shot.autoCaptureRefTimestampNs));
            }
        } else if (*inputs.autoCaptureUserMode == kModeOn) {
            // ON replaces whatever the earlier stages chose, fusion and depth scenes included.
            scene = KYV_SCENE_AUTO_CAPTURE;
            KYV_LOGD("%s: Auto-Capture ON detected(type=%d,ts=%ld):auto-capture scene", kOperation,
                     shot.autoCaptureType, static_cast<long>(shot.autoCaptureRefTimestampNs));
        }
    }
    return scene;
}

}  // namespace kyv
