// KyvStateMachineBase::getAlgConfig: the adapter table (adapter class, record and how it is passed, by algorithm id).
#include "KyvAlgConfigFactory.h"

#include "KyvAlgArcsoftBeautyConfig.h"
#include "KyvAlgBSDepthEffectConfig.h"
#include "KyvAlgBlurFilterConfig.h"
#include "KyvAlgClearSightConfig.h"
#include "KyvAlgDDMConfig.h"
#include "KyvAlgDepthConfig.h"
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

// Turns an algorithm's parameter record into the adapter that runs it. A constant table ties each
// algorithm id to a type check, an optional copy function, an error line and a maker function.
// getAlgConfig() passes this table to kyvBuildAlgConfig(), which finds the row, verifies the
// record's type, copies the record where the row asks for it and calls the maker. The makers cast
// without checking, so that type check has to come first. A request that cannot be served is
// logged and answered with null.
#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

namespace {

// A row without a maker names an adapter not built yet. KYV_SHARED_ROW
// passes the adapter the state machine's own record
// (kyvMakeAlgConfig<Adapter, Record>), KYV_OWN_RECORD_ROW a copy the adapter
// may change (kyvMakeAlgConfigWithOwnRecord<Adapter, Record>). cast is the
// word(s) of the line for a missing or wrong-typed record: "%s: Failed to
// cast <cast> to <Record>".
#define KYV_ROW(id, Adapter, Record, cast, copy, maker) \
    {id, #Adapter, #Record, "%s: Failed to cast " cast " to " #Record, kyvIsAlgRecord<Record>, copy, \
     maker<Adapter, Record>}
// The null copy entry is what makes the record shared: the builder then passes the caller's
// pointer on, so the adapter and the state machine see the same object.
#define KYV_SHARED_ROW(id, Adapter, Record, cast) KYV_ROW(id, Adapter, Record, cast, nullptr, kyvMakeAlgConfig)
// The copy function runs once per built adapter, so two adapters made from one record do not see
// each other's changes.
#define KYV_OWN_RECORD_ROW(id, Adapter, Record, cast) \
    KYV_ROW(id, Adapter, Record, cast, kyvCopyAlgRecord<Record>, kyvMakeAlgConfigWithOwnRecord)
// A depth adapter, which only KyvAlgDepthConfig::create builds, gets a copy
// of its own too.
#define KYV_DEPTH_ROW(id, Adapter, Record, cast) \
    KYV_ROW(id, Adapter, Record, cast, kyvCopyAlgRecord<Record>, makeDepthAlgConfig)

// Both casts rely on the row: its type check has passed before a maker is called, and
// KYV_DEPTH_ROW supplies a fresh copy, so dropping const does not open the state machine's record
// to changes. Using this maker in a row without a copy function would break that.
template <typename Adapter, typename Record>
sp<KyvAlgConfigBase> makeDepthAlgConfig(KyvStateMachineBase* owner,
                                        const std::shared_ptr<const KyvAlgParametersBase>& record) {
    return KyvAlgDepthConfig::create<Adapter>(
            owner, std::const_pointer_cast<Record>(std::static_pointer_cast<const Record>(record)));
}

// Looked up by id, not by position, so gaps such as 4 and 7 are fine and answer as unsupported.
// Ids must stay unique, because the first match wins. Two ids may share an adapter class, as 23
// and 24 do.
const KyvAlgConfigRow kAdapterRows[] = {
        KYV_SHARED_ROW(1, KyvAlgFlashEyesConfig, Kyv_FlashEyeCorrection_Config_t, "alg pointer"),
        KYV_SHARED_ROW(2, KyvAlgMorphoPhotoSolidConfig, Kyv_DISConfig_Vndr2_t, "alg pointer"),
        {3, "KyvAlgMorphoHDRConfig", "Kyv_Morpho_HDR_t", "%s: Failed to cast alg pointer to Kyv_Morpho_HDR",
         kyvIsAlgRecord<Kyv_Morpho_HDR_t>, nullptr, kyvMakeAlgConfig<KyvAlgMorphoHDRConfig, Kyv_Morpho_HDR_t>},
        KYV_SHARED_ROW(5, KyvAlgArcsoftBeautyConfig, Kyv_BeautyShotConfig_Vndr3_t, "alg"),
        KYV_SHARED_ROW(6, KyvAlgFotonationBeautyConfig, Kyv_FNBeautyShotConfig_t, "alg"),
        KYV_SHARED_ROW(8, KyvAlgBlurFilterConfig, Kyv_blurFilter_config_t, "alg pointer"),
        KYV_OWN_RECORD_ROW(9, KyvAlgClearSightConfig, Kyv_QCClearSight_t, "alg pointer"),
        KYV_SHARED_ROW(10, KyvBestShotConfig, Kyv_BestShot_config_t, "alg"),
        KYV_DEPTH_ROW(11, KyvAlgDDMConfig, Kyv_QCDDM_t, "alg pointer"),
        KYV_SHARED_ROW(12, KyvAlgSelectiveColorConfig, Kyv_SelectiveColor_Config_t, "alg"),
        KYV_SHARED_ROW(13, KyvAlgZodArizeConfig, Kyv_ZodArize_t, "alg pointer"),
        KYV_SHARED_ROW(14, KyvAlgMorphoSuperResolutionConfig, Kyv_SRConfig_t, "alg pointer"),
        KYV_DEPTH_ROW(15, KyvAlgRefocusImageConfig, Kyv_ArcsoftRefocus_param_t, "pointer"),
        KYV_OWN_RECORD_ROW(16, KyvAlgBSDepthEffectConfig, Kyv_BSDepthEffectConfig_t, "pointer"),
        KYV_OWN_RECORD_ROW(17, KyvCompositionConfig, Kyv_Composition_config_t, "alg pointer"),
        // A copy of its own, passed as a const record.
        KYV_ROW(18, KyvAlgRelightingConfig, Kyv_Relighting_Config_t, "alg", kyvCopyAlgRecord<Kyv_Relighting_Config_t>,
                kyvMakeAlgConfig),
        KYV_SHARED_ROW(19, KyvAlgImageRefinerConfig, Kyv_ImageRefiner_config_t, "alg pointer"),
        KYV_SHARED_ROW(20, KyvAlgSuperNightConfig, Kyv_SuperNight_t, "alg pointer"),
        KYV_SHARED_ROW(21, KyvAlgWatermarkConfig, Kyv_Watermark_config_t, "alg pointer"),
        KYV_SHARED_ROW(22, KyvBlinkAvoidanceConfig, Kyv_BlinkAvoidance_config_t, "alg"),
        // Always built: without its record the adapter refuses to initialise.
        {23, "KyvMorphoRefinerConfig", "Kyv_Morpho_Refiner_t", nullptr, kyvIsAlgRecord<Kyv_Morpho_Refiner_t>,
         nullptr, kyvMakeAlgConfig<KyvMorphoRefinerConfig, Kyv_Morpho_Refiner_t>},
        {24, "KyvMorphoRefinerConfig", "Kyv_Morpho_Refiner_t", nullptr, kyvIsAlgRecord<Kyv_Morpho_Refiner_t>,
         nullptr, kyvMakeAlgConfig<KyvMorphoRefinerConfig, Kyv_Morpho_Refiner_t>},
        KYV_SHARED_ROW(43, KyvMorphoBokehConfigBokehCapture, Kyv_MorphoBokeh_config_t, "alg"),
        KYV_SHARED_ROW(44, KyvMorphoBokehConfigDepthCapture, Kyv_MorphoBokeh_config_t, "alg"),
};

#undef KYV_DEPTH_ROW
#undef KYV_OWN_RECORD_ROW
#undef KYV_SHARED_ROW
#undef KYV_ROW

}  // namespace

// The array has static storage, so the returned pointer stays valid for the life of the program.
// The count is derived from the array and follows when a row is added.
const KyvAlgConfigRow* kyvAlgConfigRows(size_t& count) {
    count = sizeof(kAdapterRows) / sizeof(kAdapterRows[0]);
    return kAdapterRows;
}

// Works on whichever table it is given and keeps no state. The checks run in a fixed order:
// parameter present, id known, record of the right type, maker present. Each failure returns null,
// so the caller has to test the result.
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
    // The loop condition ends the search at the first matching row.
    for (size_t i = 0; i < count && row == nullptr; ++i) {
        if (rows[i].algorithmId == id) row = &rows[i];
    }
    if (row == nullptr) {
        KYV_LOGE("%s: Unsupport Algorithm Configuration (0x%x)", kOperation, static_cast<uint32_t>(id));
        return nullptr;
    }
    // The id alone does not vouch for the record: a record of another type
    // counts as a missing one. A row without a line builds its adapter
    // without a record.
    const bool isRecord = row->isRecord != nullptr && row->isRecord(*param);
    // For ids 23 and 24 the error line is null. A record of another type then passes this test,
    // record below stays empty, and the maker is called with a null record instead of giving up
    // here.
    if (!isRecord && row->missing != nullptr) {
        // The row's text is itself the format string and receives one argument, so each such line
        // must contain exactly one %s.
        __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, row->missing, kOperation);
        return nullptr;
    }
    if (row->maker == nullptr) {
        KYV_LOGE("%s: adapter %s for %s (0x%x) is not built yet", kOperation, row->adapter, row->record,
                 static_cast<uint32_t>(id));
        return nullptr;
    }
    std::shared_ptr<const KyvAlgParametersBase> record;
    // Only a record whose type was confirmed gets this far into the maker. Where the row has a
    // copy function, the adapter's changes stay in its copy and do not reach the caller's record.
    if (isRecord) record = row->copy != nullptr ? row->copy(*param) : param;
    sp<KyvAlgConfigBase> adapter = row->maker(owner, record);
    // Read from the original parameter, so the mark also holds when the adapter was built without
    // a record. processAlgorithm() consults the adapter's boost value when it picks the thread
    // priority.
    if (adapter != nullptr && param->boost) adapter->setBoost(1);
    return adapter;
}

// Binds the general builder to the built-in table and makes this state machine the adapter's
// owner.
sp<KyvAlgConfigBase> KyvStateMachineBase::getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& param) {
    size_t count = 0;
    const KyvAlgConfigRow* rows = kyvAlgConfigRows(count);
    return kyvBuildAlgConfig(rows, count, this, param);
}

}  // namespace kyv
