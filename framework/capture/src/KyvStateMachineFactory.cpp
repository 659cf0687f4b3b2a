// kyvConstructStateMachine: the feature table (class, name and rule of each capture feature).
#include "KyvStateMachineFactory.h"

#include <initializer_list>
#include <string>

#include "KyvAlgParametersBase.h"
#include "KyvSingleFrameStateMachines.h"
#include "KyvStateMachineBase.h"
#include "KyvStateMachineBSDepthRender.h"
#include "KyvStateMachineBestShot.h"
#include "KyvStateMachineBlinkAvoidance.h"
#include "KyvStateMachineDepthRender.h"
#include "KyvStateMachineFlash.h"
#include "KyvStateMachineRedEyeCorrection.h"
#include "KyvStateMachineDisplayFlash.h"
#include "KyvStateMachineLowLightFrameStack.h"
#include "KyvStateMachineLowLightFusion.h"
#include "KyvStateMachinePsCsFusion.h"
#include "KyvStateMachineZodArize.h"
#include "KyvStateMachineZslDepthRender.h"
#include "KyvStateMachineHDR.h"
#include "KyvStateMachineSuperNight.h"
#include "KyvStateMachineSuperResolution.h"

#define LOG_TAG "KyvSequence"
#include "KyvLog.h"

namespace kyv {

namespace {

enum class Rule {
    kListOrNone,  // built with or without an algorithm list
    kNonEmpty,    // refused with an empty list
    kRequires,    // refused unless the list holds one of `ids` (kRequiresAll: all of them)
    kRequiresAll,
};

struct FeatureRow {
    Kyv_capture_features_e feature;
    const char* className;
    const char* name;
    Rule rule;
    std::initializer_list<int32_t> ids;
    int priority;         // of the refusal line
    const char* refusal;  // "%s" the operation, "%d" the feature where the text has one
};

const FeatureRow kFeatureRows[] = {
        {KYV_CAPTURE_NORMAL, "KyvStateMachineNormal", "Normal-State-Machine", Rule::kListOrNone, {}, 0, nullptr},
        {KYV_CAPTURE_HDR, "KyvStateMachineHDR", "Hdr State Machine", Rule::kNonEmpty, {}, ANDROID_LOG_ERROR,
         "%s algo for HDR is empty"},
        {KYV_CAPTURE_FLASH, "KyvStateMachineFlash", "Flash State Machine", Rule::kListOrNone, {}, 0, nullptr},
        {KYV_CAPTURE_LOW_LIGHT_STACK, "KyvStateMachineLowLightFrameStack", "Low_Light_Frame_Stack_State_Machine",
         Rule::kRequires, {2, 24}, ANDROID_LOG_DEBUG,
         "%s: PhotoSolid algo for lowlight-framestack not present so skip LLFS SM(%d)"},
        {KYV_CAPTURE_BEST_SHOT, "KyvStateMachineBestShot", "BestShot State Machine", Rule::kRequires, {10},
         ANDROID_LOG_DEBUG, "%s: algo for bestshot not present so skip BestShot SM(%d)"},
        {KYV_CAPTURE_LOW_LIGHT_FUSION, "KyvStateMachineLowLightFusion", "LowLight-Fusion-State-Machine",
         Rule::kListOrNone, {}, 0, nullptr},
        {KYV_CAPTURE_DEPTH_RENDER, "KyvStateMachineDepthRender", "Depth-Render-State-Machine", Rule::kNonEmpty, {},
         ANDROID_LOG_ERROR, "%s algo for KYV_DEPTH_RENDER_STATE_MACHINE is empty"},
        {KYV_CAPTURE_RED_EYE, "KyvStateMachineRedEyeCorrection", "Red Eye Correction State Machine",
         Rule::kRequires, {1}, ANDROID_LOG_DEBUG, "%s algo for REC is empty"},
        {KYV_CAPTURE_ENHANCE_NORMAL, "KyvStateMachineEnhanceNormal", "Enhance-Normal-State-Machine",
         Rule::kListOrNone, {}, 0, nullptr},
        {KYV_CAPTURE_NORMAL_ON_DEMAND, "KyvStateMachineNormalOnDemand", "Normal-OnDemand-State-Machine",
         Rule::kListOrNone, {}, 0, nullptr},
        {KYV_CAPTURE_ZODARIZE, "KyvStateMachineZodArize", "ZodArize State Machine", Rule::kNonEmpty, {},
         ANDROID_LOG_ERROR, "%s algo for ZodArize is empty"},
        {KYV_CAPTURE_SUPER_RESOLUTION, "KyvStateMachineSuperResolution", "Super-Resolution-State-Machine",
         Rule::kRequires, {14}, ANDROID_LOG_DEBUG, "%s: algo for super resolution is empty"},
        {KYV_CAPTURE_SF_BOKEH, "KyvStateMachineNormal", "SF-Bokeh-State-Machine", Rule::kListOrNone, {}, 0, nullptr},
        {KYV_CAPTURE_DISPLAY_FLASH, "KyvStateMachineDisplayFlash", "DisplayFlash_State_Machine", Rule::kRequires, {2},
         ANDROID_LOG_DEBUG, "%s: PhotoSolid algo for display flash not present so skip FS SM(%d)"},
        {KYV_CAPTURE_ZSL_DEPTH, "KyvStateMachineZslDepthRender", "Zsl-Depth-Render-State-Machine", Rule::kNonEmpty,
         {}, ANDROID_LOG_ERROR, "%s algo for KYV_ZSL_DEPTH_RENDER_STATE_MACHINE is empty"},
        {KYV_CAPTURE_PSCS_FUSION, "KyvStateMachinePsCsFusion", "Pscs-Fusion-State-Machine", Rule::kRequiresAll,
         {2, 9}, ANDROID_LOG_DEBUG, "%s: alg is not present, so skip PSCS SM(%d)"},
        {KYV_CAPTURE_AUTO_CAPTURE, "KyvStateMachineAutoCapture", "Auto-Capture State Machine", Rule::kListOrNone, {},
         0, nullptr},
        {KYV_CAPTURE_SLSI_SR_ON_DEMAND, "KyvStateMachineNormalOnDemand", "SLSI-SR-State-Machine", Rule::kListOrNone,
         {}, 0, nullptr},
        {KYV_CAPTURE_SUPER_NIGHT, "KyvStateMachineSuperNight", "Super Night State Machine", Rule::kNonEmpty, {},
         ANDROID_LOG_ERROR, "%s algo for super night is empty"},
        {KYV_CAPTURE_SF_DEPTH, "KyvStateMachineNormal", "SF-Depth-State-Machine", Rule::kListOrNone, {}, 0, nullptr},
        {KYV_CAPTURE_BLUR, "KyvStateMachineBlur", "Blur-State-Machine", Rule::kNonEmpty, {}, ANDROID_LOG_ERROR,
         "%s algo for KYV_BLUR_STATE_MACHINE is empty"},
        {KYV_CAPTURE_BLINK_AVOIDANCE, "KyvStateMachineBlinkAvoidance", "Blink-Avoidance-State-Machine",
         Rule::kRequires, {22}, ANDROID_LOG_DEBUG, "%s: algo for blink avoidance not present."},
};

bool listHolds(const Kyv_state_machine_def_t& def, int32_t id) {
    for (const auto& param : def.algParams) {
        if (param != nullptr && static_cast<int32_t>(param->algorithmId) == id) return true;
    }
    return false;
}

bool ruleAccepts(const FeatureRow& row, const Kyv_state_machine_def_t& def) {
    switch (row.rule) {
        case Rule::kListOrNone:
            return true;
        case Rule::kNonEmpty:
            return !def.algParams.empty();
        case Rule::kRequires:
            for (int32_t id : row.ids) {
                if (listHolds(def, id)) return true;
            }
            return false;
        case Rule::kRequiresAll:
            for (int32_t id : row.ids) {
                if (!listHolds(def, id)) return false;
            }
            return true;
    }
    return false;
}

}  // namespace

sp<KyvStateMachineBase> kyvConstructStateMachine(const Kyv_state_machine_def_t& def, int32_t instance,
                                                 KyvSequence* sequence) {
    static const char* const kOperation = "constructStateMachine";
    const FeatureRow* row = nullptr;
    for (const auto& candidate : kFeatureRows) {
        if (candidate.feature == def.feature) row = &candidate;
    }
    if (row == nullptr) {
        KYV_LOGE("%s: Unsupported state machine: 0x%x", kOperation, static_cast<uint32_t>(def.feature));
        return nullptr;
    }
    if (!ruleAccepts(*row, def)) {
        __android_log_print(row->priority, LOG_TAG, row->refusal, kOperation, static_cast<int32_t>(def.feature));
        return nullptr;
    }
    const char* className = row->className;
    if (def.feature == KYV_CAPTURE_DEPTH_RENDER && listHolds(def, 16)) className = "KyvStateMachineBSDepthRender";
    if (def.feature == KYV_CAPTURE_ZSL_DEPTH) {
        if (listHolds(def, 16)) {
            className = "KyvStateMachineBSZslDepthRender";
            KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: construct KYV_ZSL_DEPTH_RENDER_STATE_MACHINE with BS", kOperation);
        } else {
            KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: construct KYV_ZSL_DEPTH_RENDER_STATE_MACHINE with default", kOperation);
        }
    }
    if (sp<KyvStateMachineBase> sm = kyvConstructSingleFrameStateMachine(def, row->name, instance, sequence)) return sm;
    if (def.feature == KYV_CAPTURE_HDR) return sp<KyvStateMachineHDR>::make(instance, sequence, def.algParams);
    if (def.feature == KYV_CAPTURE_SUPER_NIGHT) {
        return sp<KyvStateMachineSuperNight>::make(instance, sequence, def.algParams);
    }
    if (def.feature == KYV_CAPTURE_FLASH) {
        if (def.algParams.empty()) return sp<KyvStateMachineFlash>::make(instance, sequence);
        return sp<KyvStateMachineFlash>::make(instance, sequence, def.algParams);
    }
    if (def.feature == KYV_CAPTURE_RED_EYE) {
        return sp<KyvStateMachineRedEyeCorrection>::make(instance, sequence, def.algParams);
    }
    if (def.feature == KYV_CAPTURE_BLINK_AVOIDANCE) {
        return sp<KyvStateMachineBlinkAvoidance>::make(instance, sequence, def.algParams);
    }
    if (def.feature == KYV_CAPTURE_LOW_LIGHT_STACK) {
        return sp<KyvStateMachineLowLightFrameStack>::make(instance, sequence, def.algParams);
    }
    if (def.feature == KYV_CAPTURE_LOW_LIGHT_FUSION) {
        if (def.algParams.empty()) return sp<KyvStateMachineLowLightFusion>::make(instance, sequence);
        return sp<KyvStateMachineLowLightFusion>::make(instance, sequence, def.algParams);
    }
    if (def.feature == KYV_CAPTURE_PSCS_FUSION) {
        return sp<KyvStateMachinePsCsFusion>::make(instance, sequence, def.algParams);
    }
    if (def.feature == KYV_CAPTURE_DISPLAY_FLASH) {
        return sp<KyvStateMachineDisplayFlash>::make(instance, sequence, def.algParams);
    }
    if (def.feature == KYV_CAPTURE_ZODARIZE) return sp<KyvStateMachineZodArize>::make(instance, sequence, def.algParams);
    if (def.feature == KYV_CAPTURE_SUPER_RESOLUTION) {
        return sp<KyvStateMachineSuperResolution>::make(instance, sequence, def.algParams);
    }
    const std::string depthClass = className;
    if (depthClass == "KyvStateMachineDepthRender") {
        return sp<KyvStateMachineDepthRender>::make(instance, sequence, def.algParams);
    }
    if (depthClass == "KyvStateMachineBSDepthRender") {
        return sp<KyvStateMachineBSDepthRender>::make(instance, sequence, def.algParams);
    }
    if (depthClass == "KyvStateMachineZslDepthRender") {
        return sp<KyvStateMachineZslDepthRender>::make(instance, sequence, def.algParams);
    }
    if (depthClass == "KyvStateMachineBSZslDepthRender") {
        return sp<KyvStateMachineBSZslDepthRender>::make(instance, sequence, def.algParams);
    }
    if (depthClass == "KyvStateMachineBestShot") {
        return sp<KyvStateMachineBestShot>::make(instance, sequence, def.algParams);
    }
    // The feature classes come with their own filters and frame handling.
    KYV_LOGE("%s: %s (\"%s\") is not built yet, no state machine for feature %d", kOperation, className, row->name,
             static_cast<int32_t>(def.feature));
    return nullptr;
}

}  // namespace kyv
