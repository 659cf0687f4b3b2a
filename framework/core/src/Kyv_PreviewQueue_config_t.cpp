// Kyv_PreviewQueue_config_t: reading of "preview-queue".
#include "Kyv_PreviewQueue_config_t.h"

#include <cstdint>

#include <rapidjson/document.h>

// Reads the preview queue's flag and size into a record. Both keys go through one reader that
// remembers a failure, so parseJson tries both before it decides between the record and null.
#define LOG_TAG "KYV_PreviewQueueConfig"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
std::shared_ptr<Kyv_PreviewQueue_config_t> Kyv_PreviewQueue_config_t::parseJson(const rapidjson::Value& value,
                                                                                int32_t sensorIndex) {
    if (!value.IsObject()) {
        KYV_LOGD("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    auto record = std::make_shared<Kyv_PreviewQueue_config_t>();
    KyvJsonKeyReader reader(value, sensorIndex, __func__);
    // The flag is not a gate here: a section with enable false must still have a readable size,
    // and it gives a record rather than null.
    reader.read("enable", record->enable);
    // The size is stored as read: the preview frame queue applies its own limits.
    reader.read("size", record->size);
    if (!reader.ok()) {
        KYV_LOGE("%s: Failed to fully parse preview queue config JSON node", __func__);
        return nullptr;
    }
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_PreviewQueue_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: enable=%d size=%d", __func__, enable ? 1 : 0, size);
}

}  // namespace kyv
