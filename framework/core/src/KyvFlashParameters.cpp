// KyvFlashParameters: reading of "flash" and the flash capability.
#include "KyvFlashParameters.h"

#include <rapidjson/document.h>

#define LOG_TAG "KyvFlashParameters"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
KyvFlashParameters::~KyvFlashParameters() = default;

std::shared_ptr<KyvFlashParameters> KyvFlashParameters::parseJson(const rapidjson::Value& value, int32_t sensorIndex) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    auto record = std::make_shared<KyvFlashParameters>();
    // A failed read discards the whole record, so the caller gets either a fully read one or null.
    if (!KyvJsonKeyReader(value, sensorIndex, __func__).read("enable", record->enable)) {
        KYV_LOGE("%s: Failed to fully parse flash config JSON node", __func__);
        return nullptr;
    }
    // Runs before the dump below, so that the user mode logged there is already the starting value
    // 0.
    record->initDynamicParams();
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void KyvFlashParameters::initDynamicParams() {
    userMode = 0;
}

// The list 0, 1, 2 is published only for an enabled flash; otherwise the capabilities stay as they
// are. The caller's pointer isn't replaced, only the object behind it changes.
void KyvFlashParameters::setCapabilities(std::shared_ptr<KyvCapabilities>& capabilities) const {
    if (!capabilities || !enable) return;
    capabilities->setIntArrCaps(KYV_CAPS_FLASH,
                                std::make_shared<std::vector<int32_t>>(std::initializer_list<int32_t>{0, 1, 2}));
}

void KyvFlashParameters::DEBUG_logInfo() const {
    KYV_LOGD("%s: static config: %d", __func__, enable ? 1 : 0);
    KYV_LOGD("%s: user mode: %d", __func__, userMode.load());
}

}  // namespace kyv
