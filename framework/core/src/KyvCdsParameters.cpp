// KyvCdsParameters: reading of "cds-support".
#include "KyvCdsParameters.h"

#include <rapidjson/document.h>

#define LOG_TAG "KyvCdsParameters"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
KyvCdsParameters::~KyvCdsParameters() = default;

// Returns an empty pointer when the node is not an object or a needed key fails. With "enabled"
// false the record is still valid: "skip-frames" is not read, may be absent, and skipFrames keeps
// its default.
std::shared_ptr<KyvCdsParameters> KyvCdsParameters::parseJson(const rapidjson::Value& node, int32_t sensorIndex) {
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    auto record = std::make_shared<KyvCdsParameters>();
    bool ok = KyvJsonKeyReader(node, sensorIndex, __func__).read("enabled", record->enabled);
    if (ok && record->enabled) {
        KyvJsonKeyReader reader(node, sensorIndex, __func__);
        ok = reader.read("skip-frames", record->skipFrames);
    }
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse cds config JSON node", __func__);
        return nullptr;
    }
    // Reached only by a fully read record, so neither the dynamic setup nor the dump sees a partly
    // filled one.
    record->initDynamicParams();
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void KyvCdsParameters::initDynamicParams() {}

void KyvCdsParameters::DEBUG_logInfo() const {
    KYV_LOGD("%s: cds support enabled: %d", __func__, enabled ? 1 : 0);
}

}  // namespace kyv
