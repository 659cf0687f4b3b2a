// KyvStateMachineBase::getAlgConfig: the adapter table (adapter class, configuration record and how it is passed, by algorithm id).
#include "KyvStateMachineBase.h"

#include "KyvAlgConfigBase.h"
#include "KyvAlgParametersBase.h"

// Resolves an algorithm's parameters to a row of a constant table that names the adapter class and
// configuration record for its id. getAlgConfig reads the id from the parameters, searches the
// table and logs what it found. Each path through it returns null, and the log line tells the
// cases apart: no parameters, an id without a row, or a row whose adapter is not built. Callers
// therefore have to handle a null adapter.
#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr uint32_t kLogStateMachine = KYV_LOGDD_STATE_MACHINE;

// One table entry. The adapter and record are kept as text, so the table does not depend on the
// types they name.
struct AdapterRow {
    // The search key; it has to be unique in the table, or the later row would hide the earlier
    // one.
    int32_t algorithmId;
    const char* adapter;
    const char* record;
    bool copy;            // the adapter gets a copy of the record of its own
    // A printf format with exactly one %s, which takes a string argument such as the function
    // name.
    const char* missing;  // the line when the record is missing
};

// The ids have gaps (4, 7 and 25 to 42 have no row), so a row's position is not its id and the
// table must be searched, not indexed. Rows may share types: 23 and 24 have the same adapter and
// record, while 43 and 44 share the record but differ in the adapter.
const AdapterRow kAdapterRows[] = {
        {1, "KyvAlgFlashEyesConfig", "Kyv_FlashEyeCorrection_Config_t", false,
         "%s: Failed to cast alg pointer to Kyv_FlashEyeCorrection_Config_t"},
        {2, "KyvAlgMorphoPhotoSolidConfig", "Kyv_DISConfig_Vndr2_t", false,
         "%s: Failed to cast alg pointer to Kyv_DISConfig_Vndr2_t"},
        {3, "KyvAlgMorphoHDRConfig", "Kyv_Morpho_HDR_t", false, "%s: Failed to cast alg pointer to Kyv_Morpho_HDR"},
        {5, "KyvAlgArcsoftBeautyConfig", "Kyv_BeautyShotConfig_Vndr3_t", false,
         "%s: Failed to cast alg to Kyv_BeautyShotConfig_Vndr3_t"},
        {6, "KyvAlgFotonationBeautyConfig", "Kyv_FNBeautyShotConfig_t", false,
         "%s: Failed to cast alg to Kyv_FNBeautyShotConfig_t"},
        {8, "KyvAlgBlurFilterConfig", "Kyv_blurFilter_config_t", false,
         "%s: Failed to cast alg pointer to Kyv_blurFilter_config_t"},
        {9, "KyvAlgClearSightConfig", "Kyv_QCClearSight_t", true, "%s: Failed to cast alg pointer to Kyv_QCClearSight_t"},
        {10, "KyvBestShotConfig", "Kyv_BestShot_config_t", false, "%s: Failed to cast alg to Kyv_BestShot_config_t"},
        {11, "KyvAlgDDMConfig", "Kyv_QCDDM_t", true, "%s: Failed to cast alg pointer to Kyv_QCDDM_t"},
        {12, "KyvAlgSelectiveColorConfig", "Kyv_SelectiveColor_Config_t", false,
         "%s: Failed to cast alg to Kyv_SelectiveColor_Config_t"},
        {13, "KyvAlgZodArizeConfig", "Kyv_ZodArize_t", false, "%s: Failed to cast alg pointer to Kyv_ZodArize_t"},
        {14, "KyvAlgMorphoSuperResolutionConfig", "Kyv_SRConfig_t", false,
         "%s: Failed to cast alg pointer to Kyv_SRConfig_t"},
        {15, "KyvAlgRefocusImageConfig", "Kyv_ArcsoftRefocus_param_t", true,
         "%s: Failed to cast pointer to Kyv_ArcsoftRefocus_param_t"},
        {16, "KyvAlgBSDepthEffectConfig", "Kyv_BSDepthEffectConfig_t", true,
         "%s: Failed to cast pointer to Kyv_BSDepthEffectConfig_t"},
        {17, "KyvCompositionConfig", "Kyv_Composition_config_t", true,
         "%s: Failed to cast alg pointer to Kyv_Composition_config_t"},
        {18, "KyvAlgRelightingConfig", "Kyv_Relighting_Config_t", true,
         "%s: Failed to cast alg to Kyv_Relighting_Config_t"},
        {19, "KyvAlgImageRefinerConfig", "Kyv_ImageRefiner_config_t", false,
         "%s: Failed to cast alg pointer to Kyv_ImageRefiner_config_t"},
        {20, "KyvAlgSuperNightConfig", "Kyv_SuperNight_t", false, "%s: Failed to cast alg pointer to Kyv_SuperNight_t"},
        {21, "KyvAlgWatermarkConfig", "Kyv_Watermark_config_t", false,
         "%s: Failed to cast alg pointer to Kyv_Watermark_config_t"},
        {22, "KyvBlinkAvoidanceConfig", "Kyv_BlinkAvoidance_config_t", false,
         "%s: Failed to cast alg to Kyv_BlinkAvoidance_config_t"},
        {23, "KyvMorphoRefinerConfig", "Kyv_Morpho_Refiner_t", false,
         "%s: Failed to cast alg pointer to Kyv_Morpho_Refiner_t"},
        {24, "KyvMorphoRefinerConfig", "Kyv_Morpho_Refiner_t", false,
         "%s: Failed to cast alg pointer to Kyv_Morpho_Refiner_t"},
        {43, "KyvMorphoBokehConfigBokehCapture", "Kyv_MorphoBokeh_config_t", false,
         "%s: Failed to cast alg to Kyv_MorphoBokeh_config_t"},
        {44, "KyvMorphoBokehConfigDepthCapture", "Kyv_MorphoBokeh_config_t", false,
         "%s: Failed to cast alg to Kyv_MorphoBokeh_config_t"},
};

}  // namespace

sp<KyvAlgConfigBase> KyvStateMachineBase::getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& param) {
    KYV_LOGDD(kLogStateMachine, "%s", __func__);
    // Has to come before the id is read, as that dereferences param.
    if (param == nullptr) {
        KYV_LOGE("%s: missing algorithm configuration", __func__);
        return nullptr;
    }
    const int32_t id = static_cast<int32_t>(param->algorithmId);
    const AdapterRow* row = nullptr;
    // Goes through the whole table without stopping at a match. Id 43 ends with the row of
    // KyvMorphoBokehConfigBokehCapture; id 4 matches nothing and leaves row null.
    for (const auto& candidate : kAdapterRows) {
        if (candidate.algorithmId == id) row = &candidate;
    }
    if (row == nullptr) {
        // The id is printed in hexadecimal, so 25 appears as 0x19; the cast gives %x the unsigned
        // value it expects, and an id of -1 would show as 0xffffffff.
        KYV_LOGE("%s: Unsupport Algorithm Configuration (0x%x)", __func__, static_cast<uint32_t>(id));
        return nullptr;
    }
    // The adapters come with their algorithms; until then no row builds one.
    KYV_LOGE("%s: adapter %s for %s (0x%x) is not built yet", __func__, row->adapter, row->record,
             static_cast<uint32_t>(id));
    return nullptr;
}

}  // namespace kyv
