// KyvStateMachineBase::getAlgConfig: the adapter table (adapter class, record and how it is passed, by algorithm id).
#include "KyvAlgConfigFactory.h"

#include "KyvAlgArcsoftBeautyConfig.h"
#include "KyvAlgBSDepthEffectConfig.h"
#include "KyvAlgBlurFilterConfig.h"
#include "KyvAlgClearSightConfig.h"
#include "KyvAlgDDMConfig.h"
#include "KyvAlgFlashEyesConfig.h"
#include "KyvAlgRefocusImageConfig.h"
#include "KyvAlgConfigBase.h"
#include "KyvAlgFotonationBeautyConfig.h"
#include "KyvAlgImageRefinerConfig.h"
#include "KyvAlgMorphoSuperResolutionConfig.h"
#include "KyvAlgRelightingConfig.h"
#include "KyvAlgSelectiveColorConfig.h"
#include "KyvAlgWatermarkConfig.h"
#include "KyvBestShotConfig.h"
#include "KyvBlinkAvoidanceConfig.h"
#include "KyvCompositionConfig.h"
#include "KyvMorphoRefinerConfig.h"
#include "KyvAlgParametersBase.h"
#include "KyvStateMachineBase.h"
#include "Kyv_ArcsoftRefocus_param_t.h"
#include "Kyv_BSDepthEffectConfig_t.h"
#include "Kyv_BeautyShotConfig_Vndr3_t.h"
#include "Kyv_BestShot_config_t.h"
#include "Kyv_BlinkAvoidance_config_t.h"
#include "Kyv_Composition_config_t.h"
#include "Kyv_DISConfig_Vndr2_t.h"
#include "Kyv_FNBeautyShotConfig_t.h"
#include "Kyv_FlashEyeCorrection_Config_t.h"
#include "Kyv_ImageRefiner_config_t.h"
#include "Kyv_MorphoBokeh_config_t.h"
#include "Kyv_Morpho_HDR_t.h"
#include "Kyv_Morpho_Refiner_t.h"
#include "Kyv_QCClearSight_t.h"
#include "Kyv_QCDDM_t.h"
#include "Kyv_Relighting_Config_t.h"
#include "Kyv_SRConfig_t.h"
#include "Kyv_SelectiveColor_Config_t.h"
#include "Kyv_SuperNight_t.h"
#include "KyvAlgMorphoHDRConfig.h"
#include "KyvMorphoBokehConfigBokehCapture.h"
#include "KyvMorphoBokehConfigDepthCapture.h"
#include "KyvAlgMorphoPhotoSolidConfig.h"
#include "KyvAlgZodArizeConfig.h"
#include "KyvAlgSuperNightConfig.h"
#include "Kyv_Watermark_config_t.h"
#include "Kyv_ZodArize_t.h"
#include "Kyv_blurFilter_config_t.h"

#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

namespace {

// A row without a maker names an adapter not built yet. An adapter's
// row gives kyvMakeAlgConfig<Adapter, Record> (shared rows) or
// kyvMakeAlgConfigWithOwnRecord<Adapter, Record> (copy rows).
const KyvAlgConfigRow kAdapterRows[] = {
        {1, "KyvAlgFlashEyesConfig", "Kyv_FlashEyeCorrection_Config_t",
         "%s: Failed to cast alg pointer to Kyv_FlashEyeCorrection_Config_t",
         kyvIsAlgRecord<Kyv_FlashEyeCorrection_Config_t>, nullptr,
         kyvMakeAlgConfig<KyvAlgFlashEyesConfig, Kyv_FlashEyeCorrection_Config_t>},
        {2, "KyvAlgMorphoPhotoSolidConfig", "Kyv_DISConfig_Vndr2_t",
         "%s: Failed to cast alg pointer to Kyv_DISConfig_Vndr2_t",
         kyvIsAlgRecord<Kyv_DISConfig_Vndr2_t>, nullptr,
         kyvMakeAlgConfig<KyvAlgMorphoPhotoSolidConfig, Kyv_DISConfig_Vndr2_t>},
        {3, "KyvAlgMorphoHDRConfig", "Kyv_Morpho_HDR_t", "%s: Failed to cast alg pointer to Kyv_Morpho_HDR",
         kyvIsAlgRecord<Kyv_Morpho_HDR_t>, nullptr, kyvMakeAlgConfig<KyvAlgMorphoHDRConfig, Kyv_Morpho_HDR_t>},
        {5, "KyvAlgArcsoftBeautyConfig", "Kyv_BeautyShotConfig_Vndr3_t",
         "%s: Failed to cast alg to Kyv_BeautyShotConfig_Vndr3_t",
         kyvIsAlgRecord<Kyv_BeautyShotConfig_Vndr3_t>, nullptr,
         kyvMakeAlgConfig<KyvAlgArcsoftBeautyConfig, Kyv_BeautyShotConfig_Vndr3_t>},
        {6, "KyvAlgFotonationBeautyConfig", "Kyv_FNBeautyShotConfig_t",
         "%s: Failed to cast alg to Kyv_FNBeautyShotConfig_t",
         kyvIsAlgRecord<Kyv_FNBeautyShotConfig_t>, nullptr,
         kyvMakeAlgConfig<KyvAlgFotonationBeautyConfig, Kyv_FNBeautyShotConfig_t>},
        {8, "KyvAlgBlurFilterConfig", "Kyv_blurFilter_config_t",
         "%s: Failed to cast alg pointer to Kyv_blurFilter_config_t",
         kyvIsAlgRecord<Kyv_blurFilter_config_t>, nullptr,
         kyvMakeAlgConfig<KyvAlgBlurFilterConfig, Kyv_blurFilter_config_t>},
        {9, "KyvAlgClearSightConfig", "Kyv_QCClearSight_t", "%s: Failed to cast alg pointer to Kyv_QCClearSight_t",
         kyvIsAlgRecord<Kyv_QCClearSight_t>, kyvCopyAlgRecord<Kyv_QCClearSight_t>,
         kyvMakeAlgConfigWithOwnRecord<KyvAlgClearSightConfig, Kyv_QCClearSight_t>},
        {10, "KyvBestShotConfig", "Kyv_BestShot_config_t", "%s: Failed to cast alg to Kyv_BestShot_config_t",
         kyvIsAlgRecord<Kyv_BestShot_config_t>, nullptr, kyvMakeAlgConfig<KyvBestShotConfig, Kyv_BestShot_config_t>},
        {11, "KyvAlgDDMConfig", "Kyv_QCDDM_t", "%s: Failed to cast alg pointer to Kyv_QCDDM_t",
         kyvIsAlgRecord<Kyv_QCDDM_t>, kyvCopyAlgRecord<Kyv_QCDDM_t>,
         kyvMakeAlgConfigWithOwnRecord<KyvAlgDDMConfig, Kyv_QCDDM_t>},
        {12, "KyvAlgSelectiveColorConfig", "Kyv_SelectiveColor_Config_t",
         "%s: Failed to cast alg to Kyv_SelectiveColor_Config_t",
         kyvIsAlgRecord<Kyv_SelectiveColor_Config_t>, nullptr,
         kyvMakeAlgConfig<KyvAlgSelectiveColorConfig, Kyv_SelectiveColor_Config_t>},
        {13, "KyvAlgZodArizeConfig", "Kyv_ZodArize_t", "%s: Failed to cast alg pointer to Kyv_ZodArize_t",
         kyvIsAlgRecord<Kyv_ZodArize_t>, nullptr, kyvMakeAlgConfig<KyvAlgZodArizeConfig, Kyv_ZodArize_t>},
        {14, "KyvAlgMorphoSuperResolutionConfig", "Kyv_SRConfig_t", "%s: Failed to cast alg pointer to Kyv_SRConfig_t",
         kyvIsAlgRecord<Kyv_SRConfig_t>, nullptr,
         kyvMakeAlgConfig<KyvAlgMorphoSuperResolutionConfig, Kyv_SRConfig_t>},
        {15, "KyvAlgRefocusImageConfig", "Kyv_ArcsoftRefocus_param_t",
         "%s: Failed to cast pointer to Kyv_ArcsoftRefocus_param_t",
         kyvIsAlgRecord<Kyv_ArcsoftRefocus_param_t>, kyvCopyAlgRecord<Kyv_ArcsoftRefocus_param_t>,
         kyvMakeAlgConfigWithOwnRecord<KyvAlgRefocusImageConfig, Kyv_ArcsoftRefocus_param_t>},
        {16, "KyvAlgBSDepthEffectConfig", "Kyv_BSDepthEffectConfig_t",
         "%s: Failed to cast pointer to Kyv_BSDepthEffectConfig_t",
         kyvIsAlgRecord<Kyv_BSDepthEffectConfig_t>, kyvCopyAlgRecord<Kyv_BSDepthEffectConfig_t>,
         kyvMakeAlgConfigWithOwnRecord<KyvAlgBSDepthEffectConfig, Kyv_BSDepthEffectConfig_t>},
        {17, "KyvCompositionConfig", "Kyv_Composition_config_t",
         "%s: Failed to cast alg pointer to Kyv_Composition_config_t",
         kyvIsAlgRecord<Kyv_Composition_config_t>, kyvCopyAlgRecord<Kyv_Composition_config_t>,
         kyvMakeAlgConfigWithOwnRecord<KyvCompositionConfig, Kyv_Composition_config_t>},
        {18, "KyvAlgRelightingConfig", "Kyv_Relighting_Config_t", "%s: Failed to cast alg to Kyv_Relighting_Config_t",
         kyvIsAlgRecord<Kyv_Relighting_Config_t>, kyvCopyAlgRecord<Kyv_Relighting_Config_t>,
         kyvMakeAlgConfig<KyvAlgRelightingConfig, Kyv_Relighting_Config_t>},
        {19, "KyvAlgImageRefinerConfig", "Kyv_ImageRefiner_config_t",
         "%s: Failed to cast alg pointer to Kyv_ImageRefiner_config_t",
         kyvIsAlgRecord<Kyv_ImageRefiner_config_t>, nullptr,
         kyvMakeAlgConfig<KyvAlgImageRefinerConfig, Kyv_ImageRefiner_config_t>},
        {20, "KyvAlgSuperNightConfig", "Kyv_SuperNight_t", "%s: Failed to cast alg pointer to Kyv_SuperNight_t",
         kyvIsAlgRecord<Kyv_SuperNight_t>, nullptr, kyvMakeAlgConfig<KyvAlgSuperNightConfig, Kyv_SuperNight_t>},
        {21, "KyvAlgWatermarkConfig", "Kyv_Watermark_config_t",
         "%s: Failed to cast alg pointer to Kyv_Watermark_config_t",
         kyvIsAlgRecord<Kyv_Watermark_config_t>, nullptr,
         kyvMakeAlgConfig<KyvAlgWatermarkConfig, Kyv_Watermark_config_t>},
        {22, "KyvBlinkAvoidanceConfig", "Kyv_BlinkAvoidance_config_t",
         "%s: Failed to cast alg to Kyv_BlinkAvoidance_config_t",
         kyvIsAlgRecord<Kyv_BlinkAvoidance_config_t>, nullptr,
         kyvMakeAlgConfig<KyvBlinkAvoidanceConfig, Kyv_BlinkAvoidance_config_t>},
        {23, "KyvMorphoRefinerConfig", "Kyv_Morpho_Refiner_t", "%s: Failed to cast alg pointer to Kyv_Morpho_Refiner_t",
         kyvIsAlgRecord<Kyv_Morpho_Refiner_t>, nullptr,
         kyvMakeAlgConfig<KyvMorphoRefinerConfig, Kyv_Morpho_Refiner_t>},
        {24, "KyvMorphoRefinerConfig", "Kyv_Morpho_Refiner_t", "%s: Failed to cast alg pointer to Kyv_Morpho_Refiner_t",
         kyvIsAlgRecord<Kyv_Morpho_Refiner_t>, nullptr,
         kyvMakeAlgConfig<KyvMorphoRefinerConfig, Kyv_Morpho_Refiner_t>},
        {43, "KyvMorphoBokehConfigBokehCapture", "Kyv_MorphoBokeh_config_t",
         "%s: Failed to cast alg to Kyv_MorphoBokeh_config_t",
         kyvIsAlgRecord<Kyv_MorphoBokeh_config_t>, nullptr,
         kyvMakeAlgConfig<KyvMorphoBokehConfigBokehCapture, Kyv_MorphoBokeh_config_t>},
        {44, "KyvMorphoBokehConfigDepthCapture", "Kyv_MorphoBokeh_config_t",
         "%s: Failed to cast alg to Kyv_MorphoBokeh_config_t",
         kyvIsAlgRecord<Kyv_MorphoBokeh_config_t>, nullptr,
         kyvMakeAlgConfig<KyvMorphoBokehConfigDepthCapture, Kyv_MorphoBokeh_config_t>},
};

}  // namespace

const KyvAlgConfigRow* kyvAlgConfigRows(size_t& count) {
    count = sizeof(kAdapterRows) / sizeof(kAdapterRows[0]);
    return kAdapterRows;
}

sp<KyvAlgConfigBase> kyvBuildAlgConfig(const KyvAlgConfigRow* rows, size_t count, KyvStateMachineBase* owner,
                                       const std::shared_ptr<const KyvAlgParametersBase>& param) {
    static const char* const kOperation = "getAlgConfig";
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", kOperation);
    if (param == nullptr) {
        KYV_LOGE("%s: missing algorithm configuration", kOperation);
        return nullptr;
    }
    const int32_t id = static_cast<int32_t>(param->algorithmId);
    const KyvAlgConfigRow* row = nullptr;
    for (size_t i = 0; i < count && row == nullptr; ++i) {
        if (rows[i].algorithmId == id) row = &rows[i];
    }
    if (row == nullptr) {
        KYV_LOGE("%s: Unsupport Algorithm Configuration (0x%x)", kOperation, static_cast<uint32_t>(id));
        return nullptr;
    }
    // The id alone does not vouch for the record: a record of another type
    // is refused as a missing one.
    if (row->isRecord == nullptr || !row->isRecord(*param)) {
        __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, row->missing, kOperation);
        return nullptr;
    }
    if (row->maker == nullptr) {
        KYV_LOGE("%s: adapter %s for %s (0x%x) is not built yet", kOperation, row->adapter, row->record,
                 static_cast<uint32_t>(id));
        return nullptr;
    }
    const std::shared_ptr<const KyvAlgParametersBase> record = row->copy != nullptr ? row->copy(*param) : param;
    sp<KyvAlgConfigBase> adapter = row->maker(owner, record);
    if (adapter != nullptr && param->boost) adapter->setBoost(1);
    return adapter;
}

sp<KyvAlgConfigBase> KyvStateMachineBase::getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& param) {
    size_t count = 0;
    const KyvAlgConfigRow* rows = kyvAlgConfigRows(count);
    return kyvBuildAlgConfig(rows, count, this, param);
}

}  // namespace kyv
