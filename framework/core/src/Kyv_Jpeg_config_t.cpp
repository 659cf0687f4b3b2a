// Kyv_Jpeg_config_t: reading of "jpeg-configuration".
#include "Kyv_Jpeg_config_t.h"

#include <cstdint>

#include <rapidjson/document.h>

// Reads the JPEG section into a record that exists only when JPEG settings are enabled. parseJson
// returns null for a disabled section, a node of the wrong type or a key that fails to read.
#define LOG_TAG "KYV_JpegConfig"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {

std::shared_ptr<Kyv_Jpeg_config_t> Kyv_Jpeg_config_t::parseJson(const rapidjson::Value& node, int32_t sensorIndex) {
    if (!node.IsObject()) {
        KYV_LOGD("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    auto record = std::make_shared<Kyv_Jpeg_config_t>();
    const bool enableRead = KyvJsonKeyReader(node, sensorIndex, __func__).read("enable", record->enable);
    // A section switched off ends quietly here, before the quality keys are needed. If the flag
    // itself failed to read, the keys below are still tried and the failure is reported
    // afterwards.
    if (enableRead && !record->enable) return nullptr;
    // Any whole number: the encoder refuses a quality outside 1..100 itself.
    KyvJsonKeyReader reader(node, sensorIndex, __func__);
    // The single results are ignored because the reader remembers a failure, which ok() reports
    // below.
    reader.read("quality", record->quality);
    reader.read("thumbnailQuality", record->thumbnailQuality);
    if (!enableRead || !reader.ok()) {
        KYV_LOGE("%s: Failed to fully parse JPEG config JSON node", __func__);
        return nullptr;
    }
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_Jpeg_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: enable=%d quality=%d thumbnailQuality=%d imageSizeValid=%d imageWidth=%d, imageHeight=%d, "
             "scalerSizeValid=%d scalerWidth=%d, scalerHeight=%d",
             __func__, enable ? 1 : 0, quality, thumbnailQuality, imageSizeValid ? 1 : 0, imageWidth, imageHeight,
             scalerSizeValid ? 1 : 0, scalerWidth, scalerHeight);
}

}  // namespace kyv
