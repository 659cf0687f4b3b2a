// KyvAISDConfigParser: the vendor choice and the defaults of the AI-scene records.
#include "KyvAISDConfigParser.h"

#include <rapidjson/document.h>

// Picks the record type for the AI-scene algorithm from the key a JSON object holds, fills in the
// defaults and then lets the record read its own fields, so parsed values replace defaults. The
// caller gets a record only when the value is an object, the record's parse succeeds and it ends
// up enabled; otherwise it gets null.
#define LOG_TAG "KyvAISDConfigParser"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "Kyv_FPP_SceneDetectConfig_t.h"
#include "Kyv_SS_AICam_config_t.h"

namespace kyv {

std::shared_ptr<Kyv_AISD_config_t> KyvAISDConfigParser::parseJson(const rapidjson::Value& value,
                                                                  int32_t sensorIndex) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    std::shared_ptr<Kyv_AISD_config_t> record;
    int32_t vendor = Kyv_AISD_config_t::KYV_AISD_VENDOR_BASE;
    // The order decides when both keys are present: "ss-aicamera" wins. With neither key the base
    // record is built and the vendor stays BASE.
    if (KyvJsonUtils::checkExists(value, "ss-aicamera")) {
        record = std::make_shared<Kyv_SS_AICam_config_t>();
        vendor = Kyv_AISD_config_t::KYV_AISD_VENDOR_SAMSUNG;
    } else if (KyvJsonUtils::checkExists(value, "facepp-scene-detect")) {
        record = std::make_shared<Kyv_FPP_SceneDetectConfig_t>();
        vendor = Kyv_AISD_config_t::KYV_AISD_VENDOR_FACEPP;
    } else {
        record = std::make_shared<Kyv_AISD_config_t>();
    }
    setDefaults(*record);
    record->vendor = vendor;
    if (!record->parseJsonDerived(value, sensorIndex) || !record->enabled) return nullptr;
    return record;
}

void KyvAISDConfigParser::setDefaults(Kyv_AISD_config_t& record) {
    record.algorithmId = KYV_ALGO_AI_SCENE;
    // Off until the parse turns it on: a record whose parse leaves this field alone makes
    // parseJson return null.
    record.enabled = false;
    record.analysisDelayMs = 1000;
    record.macroLensPercentage = 0.05f;
    record.luxThresholdForNight = 5000.0f;
    record.luxThresholdForPortrait = 0.0f;
    record.motionThresholdForAction = 10.0f;
    record.minZoomRatioForMoon = 2.0f;
    record.maxZoomRatioForPortrait = 100.0f;
    record.luxThresholdForFireworks = 0.0f;
    record.luxThresholdForHoliday = 0.0f;
}

}  // namespace kyv
