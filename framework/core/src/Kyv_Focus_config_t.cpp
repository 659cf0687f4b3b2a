// Kyv_Focus_config_t: reading of "focus-config" and the passive-focus capability.
#include "Kyv_Focus_config_t.h"

#include <vector>

#include <rapidjson/document.h>

// Reads a single focus flag from JSON and passes it on as a capability. parseJson returns null for
// a node of the wrong type or a flag that fails to read; setCapabilities then acts on the stored
// flag.
#define LOG_TAG "KyvFocusConfig"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
std::shared_ptr<Kyv_Focus_config_t> Kyv_Focus_config_t::parseJson(const rapidjson::Value& node, int32_t sensorIndex) {
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    auto record = std::make_shared<Kyv_Focus_config_t>();
    KyvJsonKeyReader reader(node, sensorIndex, __func__);
    if (!reader.read("passive-focused-granted", record->passiveFocusedGranted)) {
        KYV_LOGE("%s: Failed to fully parse focus config JSON node", __func__);
        return nullptr;
    }
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_Focus_config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    // A flag that is false leaves the capability as it was instead of writing 0, so a reader has
    // to treat an absent entry as not granted.
    if (!caps || !passiveFocusedGranted) return;
    caps->setIntArrCaps(KYV_CAPS_PASSIVE_FOCUS, std::make_shared<std::vector<int32_t>>(1, 1));
}

void Kyv_Focus_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: passiveFocusedGranted=%d", __func__, passiveFocusedGranted ? 1 : 0);
}

}  // namespace kyv
