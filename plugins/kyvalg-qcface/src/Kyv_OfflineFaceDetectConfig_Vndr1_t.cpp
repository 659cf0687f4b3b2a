// Kyv_OfflineFaceDetectConfig_Vndr1_t: reading the "offline-face-det" node.
#include "Kyv_OfflineFaceDetectConfig_Vndr1_t.h"

#include <rapidjson/document.h>

// Turns a JSON node into a configuration record for offline face detection. parseJson() gives back
// a record only for an enabled node whose settings were all read; otherwise the caller gets null.
// Before returning, it sets the run-time mode and, if the dump flag is on, logs the values.
#define LOG_TAG "KYV_AlgInterface"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {

Kyv_OfflineFaceDetectConfig_Vndr1_t::Kyv_OfflineFaceDetectConfig_Vndr1_t()
    : KyvAlgParametersBase(KYV_ALGO_OFFLINE_FACE_DETECT) {}

Kyv_OfflineFaceDetectConfig_Vndr1_t::~Kyv_OfflineFaceDetectConfig_Vndr1_t() = default;

std::shared_ptr<Kyv_OfflineFaceDetectConfig_Vndr1_t> Kyv_OfflineFaceDetectConfig_Vndr1_t::parseJson(
        const rapidjson::Value& node, int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_OfflineFaceDetectConfig_Vndr1_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    // A node that is switched off also ends in null, but without an error line, and its other keys
    // are not read.
    if (!record->enable) return nullptr;

    bool ok = KyvJsonUtils::parseValue(node, "debug-draw-faces", record->debugDrawFaces, sensorIndex) == KYV_JSON_OK;
    // The parse call stands before "&& ok" so that it runs even after an earlier key failed. With
    // ok in front, the first failure would skip all later keys.
    ok = KyvJsonUtils::parseValue(node, "use-downscale", record->useDownscale, sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "sort-by-size", record->sortSizeEnable, sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "vendor", record->vendor, sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "max-num-faces", record->maxNumFaces, sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "downscale-factor", record->downscaleFactor, sensorIndex) == KYV_JSON_OK &&
         ok;
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse JSON node,success=%d", __func__, 0);
        return nullptr;
    }
    // Has to follow the parsing, since the mode is derived from enable; on this path enable is
    // true, so 1 is stored.
    record->initDynamicParams();
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_OfflineFaceDetectConfig_Vndr1_t::initDynamicParams() {
    activeMode.store(enable ? 1 : 0);
}

void Kyv_OfflineFaceDetectConfig_Vndr1_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: enable:%d, debugDrawFaces:%d, useDownscale:%d, sortSizeEnable:%d, vendor:%d,maxNumFaces:%d, "
             "downscaleFactor:%d",
             __func__, enable, debugDrawFaces, useDownscale, sortSizeEnable, vendor, maxNumFaces, downscaleFactor);
}

}  // namespace kyv
