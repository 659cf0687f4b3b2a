// kyvConstructStateMachine: the feature table (class, name, rule and maker of each capture feature).
#include "KyvStateMachineFactory.h"

#include <initializer_list>

#include "KyvAlgParametersBase.h"
#include "KyvAlgorithmIds.h"
#include "KyvStateMachineAutoCapture.h"
#include "KyvStateMachineBase.h"
#include "KyvStateMachineBSDepthRender.h"
#include "KyvStateMachineBestShot.h"
#include "KyvStateMachineBlinkAvoidance.h"
#include "KyvStateMachineBlur.h"
#include "KyvStateMachineDepthRender.h"
#include "KyvStateMachineDisplayFlash.h"
#include "KyvStateMachineEnhanceNormal.h"
#include "KyvStateMachineFlash.h"
#include "KyvStateMachineHDR.h"
#include "KyvStateMachineLowLightFrameStack.h"
#include "KyvStateMachineLowLightFusion.h"
#include "KyvStateMachineNormal.h"
#include "KyvStateMachineNormalOnDemand.h"
#include "KyvStateMachinePsCsFusion.h"
#include "KyvStateMachineRedEyeCorrection.h"
#include "KyvStateMachineSuperNight.h"
#include "KyvStateMachineSuperResolution.h"
#include "KyvStateMachineZodArize.h"
#include "KyvStateMachineZslDepthRender.h"

// Turns a state machine definition into the matching object by way of one constant table.
// kyvConstructStateMachine() finds the row for the requested feature, ruleAccepts() checks the
// definition's algorithm list against that row, and the row's maker then builds the class. Makers
// rely on that order, since several of them use the list without checking it again. An unknown
// feature, a refused list and a row without a maker all log a line and give null.
// kyvStateMachineFeatures() reads the same table, so the published features and the constructible
// ones come from one place.
#define LOG_TAG "KyvSequence"
#include "KyvLog.h"

namespace kyv {

namespace {

// A fixed name rather than __func__, so that lines logged by the makers and by
// kyvConstructStateMachine() carry the same operation.
const char* const kConstructOperation = "constructStateMachine";

// Only the last two rules read a row's ids; rows with the first two leave them empty. A list
// holding just KYV_ALGO_PHOTO_SOLID passes the low-light stack row, which needs one of its two
// ids, but fails the PSCS fusion row, which needs both of its ids.
enum class Rule {
    kListOrNone,  // built with or without an algorithm list
    kNonEmpty,    // refused with an empty list
    kRequires,    // refused unless the list holds one of `ids` (kRequiresAll: all of them)
    kRequiresAll,
};

// Builds the state machine of a row whose rule accepted the definition; name
// is the row's state-machine name. Snapshot management thread.
using FeatureMaker = sp<KyvStateMachineBase> (*)(const Kyv_state_machine_def_t& def, const char* name,
                                                 int32_t instance, KyvSequence* sequence);

// Rows are filled by position, so the order of these fields is the order of the values in
// kFeatureRows. A field inserted in the middle shifts the values after it in each row.
struct FeatureRow {
    // The lookup key. Each feature should have one row, because the search in
    // kyvConstructStateMachine() keeps the last match.
    Kyv_capture_features_e feature;
    // Used only in the message for a row without a maker; changing it does not change which class
    // is built.
    const char* className;
    const char* name;
    Rule rule;
    // An initializer_list refers to an array it does not own. The lists written inline in
    // kFeatureRows last as long as the table does, but a row built inside a function would leave
    // this dangling if it outlived that function's list.
    std::initializer_list<Kyv_algorithms_e> ids;
    // Read only when ruleAccepts() says no. Rows with kListOrNone are never refused, which is why
    // they can hold 0 here and a null refusal text.
    int priority;         // of the refusal line
    // Used as a printf format with two arguments, a string and then an int. A text may leave out
    // the trailing "%d", since surplus arguments are ignored, but "%s" has to come first.
    const char* refusal;  // "%s" the operation, "%d" the feature where the text has one
    FeatureMaker maker;   // null: the feature's class is not built yet
};

// Null entries are skipped, not treated as the end of the list. A list of only null entries thus
// holds no algorithm here, although kNonEmpty would still accept it because its size is not zero.
bool listHolds(const Kyv_state_machine_def_t& def, Kyv_algorithms_e id) {
    for (const auto& param : def.algParams) {
        if (param != nullptr && param->algorithmId == id) return true;
    }
    return false;
}

// The makers a row names. A feature whose class takes (instance, sequence,
// list) uses makeFeatureWithList; one that is also built without algorithms
// uses makeFeatureWithOrWithoutList.
template <typename StateMachine>
sp<KyvStateMachineBase> makeFeatureWithList(const Kyv_state_machine_def_t& def, const char* /*name*/,
                                            int32_t instance, KyvSequence* sequence) {
    // The row's name is not passed to the class, so editing it in a row that uses this maker
    // changes the logs and the feature list but not the name the machine gives itself.
    return sp<StateMachine>::make(instance, sequence, def.algParams);
}

template <typename StateMachine>
sp<KyvStateMachineBase> makeFeatureWithOrWithoutList(const Kyv_state_machine_def_t& def, const char* name,
                                                     int32_t instance, KyvSequence* sequence) {
    // An empty list selects the two-argument constructor. A class named with this template needs
    // both constructors, or the row does not compile.
    if (def.algParams.empty()) return sp<StateMachine>::make(instance, sequence);
    return makeFeatureWithList<StateMachine>(def, name, instance, sequence);
}

// The plain single-frame shots share one class; the row says whether the
// output is a surface and which sub-configuration the shot reads.
template <bool kOutputIsSurface, KyvStateMachineNormal::SubConfig kSubConfig>
sp<KyvStateMachineBase> makeNormalFeature(const Kyv_state_machine_def_t& def, const char* name, int32_t instance,
                                          KyvSequence* sequence) {
    // One class serves several features here, so the machine has to be told which feature and name
    // it stands for. The surface flag and the sub-configuration are template arguments because the
    // FeatureMaker signature has no parameter for them; each instantiation is still a plain
    // function pointer that fits in a row.
    const uint32_t feature = static_cast<uint32_t>(def.feature);
    if (def.algParams.empty()) {
        return sp<KyvStateMachineNormal>::make(instance, sequence, kOutputIsSurface, feature, name, kSubConfig);
    }
    return sp<KyvStateMachineNormal>::make(instance, sequence, kOutputIsSurface, def.algParams, feature, name,
                                           kSubConfig);
}

// Has no branch for an empty list, because the blur row's kNonEmpty rule has refused that case
// before the maker runs. Loosening that rule would let an empty list reach this constructor.
sp<KyvStateMachineBase> makeBlurFeature(const Kyv_state_machine_def_t& def, const char* name, int32_t instance,
                                        KyvSequence* sequence) {
    return sp<KyvStateMachineBlur>::make(instance, sequence, false, def.algParams, static_cast<uint32_t>(def.feature),
                                         name, &Kyv_StateMachine_config_t::blurConfig);
}

sp<KyvStateMachineBase> makeOnDemandFeature(const Kyv_state_machine_def_t& def, const char* /*name*/,
                                            int32_t instance, KyvSequence* sequence) {
    // Two rows share this maker, so def.feature is passed on to tell their captures apart. The
    // empty-list case is split here because both rows accept a definition without algorithms.
    if (def.algParams.empty()) return makeKyvStateMachineNormalOnDemand(instance, def.feature, sequence);
    return makeKyvStateMachineNormalOnDemand(instance, def.feature, sequence, def.algParams);
}

// The depth captures run as the dual-camera filter's variant when the list
// holds its algorithm.
sp<KyvStateMachineBase> makeDepthRenderFeature(const Kyv_state_machine_def_t& def, const char* name,
                                               int32_t instance, KyvSequence* sequence) {
    // One matching entry is enough, whatever else the list holds and wherever the entry stands in
    // it. A list without it falls through to the default class, and an empty list has already been
    // refused by the row's rule.
    if (listHolds(def, KYV_ALGO_BS_DEPTH)) {
        return makeFeatureWithList<KyvStateMachineBSDepthRender>(def, name, instance, sequence);
    }
    return makeFeatureWithList<KyvStateMachineDepthRender>(def, name, instance, sequence);
}

sp<KyvStateMachineBase> makeZslDepthRenderFeature(const Kyv_state_machine_def_t& def, const char* name,
                                                  int32_t instance, KyvSequence* sequence) {
    // Each branch logs its own line, since the choice depends on the list and the row's name alone
    // could not tell the two variants apart.
    if (listHolds(def, KYV_ALGO_BS_DEPTH)) {
        KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: construct KYV_ZSL_DEPTH_RENDER_STATE_MACHINE with BS", kConstructOperation);
        return makeFeatureWithList<KyvStateMachineBSZslDepthRender>(def, name, instance, sequence);
    }
    KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: construct KYV_ZSL_DEPTH_RENDER_STATE_MACHINE with default",
              kConstructOperation);
    return makeFeatureWithList<KyvStateMachineZslDepthRender>(def, name, instance, sequence);
}

// One row a feature: a new feature is a row here and its class.
const FeatureRow kFeatureRows[] = {
        {KYV_CAPTURE_NORMAL, "KyvStateMachineNormal", "Normal-State-Machine", Rule::kListOrNone, {}, 0, nullptr,
         makeNormalFeature<true, &Kyv_StateMachine_config_t::normalConfig>},
        {KYV_CAPTURE_HDR, "KyvStateMachineHDR", "Hdr State Machine", Rule::kNonEmpty, {}, ANDROID_LOG_ERROR,
         "%s algo for HDR is empty", makeFeatureWithList<KyvStateMachineHDR>},
        {KYV_CAPTURE_FLASH, "KyvStateMachineFlash", "Flash State Machine", Rule::kListOrNone, {}, 0, nullptr,
         makeFeatureWithOrWithoutList<KyvStateMachineFlash>},
        {KYV_CAPTURE_LOW_LIGHT_STACK, "KyvStateMachineLowLightFrameStack", "Low_Light_Frame_Stack_State_Machine",
         Rule::kRequires, {KYV_ALGO_PHOTO_SOLID, KYV_ALGO_MORPHO_REFINER_DIS}, ANDROID_LOG_DEBUG,
         "%s: PhotoSolid algo for lowlight-framestack not present so skip LLFS SM(%d)",
         makeFeatureWithList<KyvStateMachineLowLightFrameStack>},
        {KYV_CAPTURE_BEST_SHOT, "KyvStateMachineBestShot", "BestShot State Machine", Rule::kRequires,
         {KYV_ALGO_BEST_SHOT}, ANDROID_LOG_DEBUG, "%s: algo for bestshot not present so skip BestShot SM(%d)",
         makeFeatureWithList<KyvStateMachineBestShot>},
        {KYV_CAPTURE_LOW_LIGHT_FUSION, "KyvStateMachineLowLightFusion", "LowLight-Fusion-State-Machine",
         Rule::kListOrNone, {}, 0, nullptr, makeFeatureWithOrWithoutList<KyvStateMachineLowLightFusion>},
        {KYV_CAPTURE_DEPTH_RENDER, "KyvStateMachineDepthRender", "Depth-Render-State-Machine", Rule::kNonEmpty, {},
         ANDROID_LOG_ERROR, "%s algo for KYV_DEPTH_RENDER_STATE_MACHINE is empty", makeDepthRenderFeature},
        {KYV_CAPTURE_RED_EYE, "KyvStateMachineRedEyeCorrection", "Red Eye Correction State Machine",
         Rule::kRequires, {KYV_ALGO_FLASH_EYE}, ANDROID_LOG_ERROR, "%s algo for REC is empty",
         makeFeatureWithList<KyvStateMachineRedEyeCorrection>},
        {KYV_CAPTURE_ENHANCE_NORMAL, "KyvStateMachineEnhanceNormal", "Enhance-Normal-State-Machine",
         Rule::kListOrNone, {}, 0, nullptr, makeFeatureWithOrWithoutList<KyvStateMachineEnhanceNormal>},
        {KYV_CAPTURE_NORMAL_ON_DEMAND, "KyvStateMachineNormalOnDemand", "Normal-OnDemand-State-Machine",
         Rule::kListOrNone, {}, 0, nullptr, makeOnDemandFeature},
        {KYV_CAPTURE_ZODARIZE, "KyvStateMachineZodArize", "ZodArize State Machine", Rule::kNonEmpty, {},
         ANDROID_LOG_ERROR, "%s algo for ZodArize is empty", makeFeatureWithList<KyvStateMachineZodArize>},
        {KYV_CAPTURE_SUPER_RESOLUTION, "KyvStateMachineSuperResolution", "Super-Resolution-State-Machine",
         Rule::kRequires, {KYV_ALGO_SUPER_RESOLUTION}, ANDROID_LOG_DEBUG, "%s: algo for super resolution is empty",
         makeFeatureWithList<KyvStateMachineSuperResolution>},
        {KYV_CAPTURE_SF_BOKEH, "KyvStateMachineNormal", "SF-Bokeh-State-Machine", Rule::kListOrNone, {}, 0, nullptr,
         makeNormalFeature<false, &Kyv_StateMachine_config_t::sfBokehConfig>},
        {KYV_CAPTURE_DISPLAY_FLASH, "KyvStateMachineDisplayFlash", "DisplayFlash_State_Machine", Rule::kRequires,
         {KYV_ALGO_PHOTO_SOLID}, ANDROID_LOG_DEBUG,
         "%s: PhotoSolid algo for display flash not present so skip FS SM(%d)",
         makeFeatureWithList<KyvStateMachineDisplayFlash>},
        {KYV_CAPTURE_ZSL_DEPTH, "KyvStateMachineZslDepthRender", "Zsl-Depth-Render-State-Machine", Rule::kNonEmpty,
         {}, ANDROID_LOG_ERROR, "%s algo for KYV_ZSL_DEPTH_RENDER_STATE_MACHINE is empty", makeZslDepthRenderFeature},
        {KYV_CAPTURE_PSCS_FUSION, "KyvStateMachinePsCsFusion", "Pscs-Fusion-State-Machine", Rule::kRequiresAll,
         {KYV_ALGO_PHOTO_SOLID, KYV_ALGO_CLEARSIGHT}, ANDROID_LOG_DEBUG, "%s: alg is not present, so skip PSCS SM(%d)",
         makeFeatureWithList<KyvStateMachinePsCsFusion>},
        {KYV_CAPTURE_AUTO_CAPTURE, "KyvStateMachineAutoCapture", "Auto-Capture State Machine", Rule::kListOrNone, {},
         0, nullptr, makeFeatureWithOrWithoutList<KyvStateMachineAutoCapture>},
        {KYV_CAPTURE_SLSI_SR_ON_DEMAND, "KyvStateMachineNormalOnDemand", "SLSI-SR-State-Machine", Rule::kListOrNone,
         {}, 0, nullptr, makeOnDemandFeature},
        {KYV_CAPTURE_SUPER_NIGHT, "KyvStateMachineSuperNight", "Super Night State Machine", Rule::kNonEmpty, {},
         ANDROID_LOG_ERROR, "%s algo for super night is empty", makeFeatureWithList<KyvStateMachineSuperNight>},
        {KYV_CAPTURE_SF_DEPTH, "KyvStateMachineNormal", "SF-Depth-State-Machine", Rule::kListOrNone, {}, 0, nullptr,
         makeNormalFeature<false, &Kyv_StateMachine_config_t::sfDepthConfig>},
        {KYV_CAPTURE_BLUR, "KyvStateMachineBlur", "Blur-State-Machine", Rule::kNonEmpty, {}, ANDROID_LOG_ERROR,
         "%s algo for KYV_BLUR_STATE_MACHINE is empty", makeBlurFeature},
        {KYV_CAPTURE_BLINK_AVOIDANCE, "KyvStateMachineBlinkAvoidance", "Blink-Avoidance-State-Machine",
         Rule::kRequires, {KYV_ALGO_BLINK_AVOIDANCE}, ANDROID_LOG_DEBUG, "%s: algo for blink avoidance not present.",
         makeFeatureWithList<KyvStateMachineBlinkAvoidance>},
};

// Only decides and logs nothing; the caller prints the row's refusal text. With an empty ids list,
// kRequires would refuse every definition and kRequiresAll would accept every one, so rows with
// those rules must name their ids.
bool ruleAccepts(const FeatureRow& row, const Kyv_state_machine_def_t& def) {
    switch (row.rule) {
        case Rule::kListOrNone:
            return true;
        case Rule::kNonEmpty:
            return !def.algParams.empty();
        case Rule::kRequires:
            // Stops at the first id found. For the low-light stack row, a list with only
            // KYV_ALGO_MORPHO_REFINER_DIS misses on the first id, matches on the second and is
            // accepted.
            for (Kyv_algorithms_e id : row.ids) {
                if (listHolds(def, id)) return true;
            }
            return false;
        case Rule::kRequiresAll:
            // Stops at the first id missing. For the PSCS row, a list with only
            // KYV_ALGO_PHOTO_SOLID passes the first check, fails on KYV_ALGO_CLEARSIGHT and is
            // refused. Further algorithms in the list do no harm.
            for (Kyv_algorithms_e id : row.ids) {
                if (!listHolds(def, id)) return false;
            }
            return true;
    }
    // Reached only by a value outside the enumerators, which is refused. The switch has no
    // default, so compilers that warn about unhandled enumerators can point out a newly added
    // rule.
    return false;
}

}  // namespace

// Lists rows in table order without looking at their rules or makers. A listed feature can
// therefore still yield null from kyvConstructStateMachine() when its algorithms are absent.
std::vector<KyvStateMachineFeature> kyvStateMachineFeatures() {
    std::vector<KyvStateMachineFeature> features;
    for (const auto& row : kFeatureRows) features.push_back({row.feature, row.name});
    return features;
}

// Null is the single failure value for all causes, so a caller has to test the result, and only
// the log tells the causes apart.
sp<KyvStateMachineBase> kyvConstructStateMachine(const Kyv_state_machine_def_t& def, int32_t instance,
                                                 KyvSequence* sequence) {
    const FeatureRow* row = nullptr;
    for (const auto& candidate : kFeatureRows) {
        if (candidate.feature == def.feature) row = &candidate;
    }
    // Has to come before the rule check, which dereferences the row.
    if (row == nullptr) {
        KYV_LOGE("%s: Unsupported state machine: 0x%x", kConstructOperation, static_cast<uint32_t>(def.feature));
        return nullptr;
    }
    if (!ruleAccepts(*row, def)) {
        // Calls the Android log function directly because both the priority and the format come
        // from the row at run time. For the best-shot row the line begins "constructStateMachine:
        // algo for bestshot not present" and ends with the feature number in brackets.
        __android_log_print(row->priority, LOG_TAG, row->refusal, kConstructOperation,
                            static_cast<int32_t>(def.feature));
        return nullptr;
    }
    if (row->maker != nullptr) {
        // The ZSL depth maker names the variant it builds.
        if (row->feature != KYV_CAPTURE_ZSL_DEPTH) {
            KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: construct %s", kConstructOperation, row->name);
        }
        // By now the rule has accepted the definition, which is what lets a maker pass
        // def.algParams on without testing it.
        return row->maker(def, row->name, instance, sequence);
    }
    KYV_LOGE("%s: %s (\"%s\") is not built yet, no state machine for feature %d", kConstructOperation,
             row->className, row->name, static_cast<int32_t>(def.feature));
    return nullptr;
}

}  // namespace kyv
