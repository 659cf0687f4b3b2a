// KyvModelParameters: reading of "machine-learning-models".
#include "KyvModelParameters.h"

#include <rapidjson/document.h>

// Turns one JSON section into a shared record that holds a flag. parseJson checks the node's type,
// reads the flag for the given sensor, runs the record's two follow-up steps and returns the
// record, or null when the type or the read is wrong.
#define LOG_TAG "KyvModelParameters"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
KyvModelParameters::KyvModelParameters() {
    KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s", "KyvModelParameters");
}

KyvModelParameters::~KyvModelParameters() {
    KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s", "~KyvModelParameters");
}

std::shared_ptr<KyvModelParameters> KyvModelParameters::parseJson(const rapidjson::Value& value, int32_t sensorIndex) {
    if (!value.IsObject()) {
        KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: Object type expected but not found", __func__);
        return nullptr;
    }
    auto record = std::make_shared<KyvModelParameters>();
    // The key is "enabled", not the "enable" that the sibling sections use. A flag read as false
    // still gives a record, so a caller has to look at the flag as well as the pointer.
    if (!KyvJsonKeyReader(value, sensorIndex, __func__).read("enabled", record->enabled)) {
        KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: Failed to fully parse model config JSON node", __func__);
        return nullptr;
    }
    record->initDynamicParams();
    record->DEBUG_logInfo();
    return record;
}

void KyvModelParameters::initDynamicParams() {}

void KyvModelParameters::setCapabilities(std::shared_ptr<KyvCapabilities>& /*capabilities*/) const {}

void KyvModelParameters::DEBUG_logInfo() const {
    KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: enabled: %d", __func__, enabled ? 1 : 0);
}

}  // namespace kyv
