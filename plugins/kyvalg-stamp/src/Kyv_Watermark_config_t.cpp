// Kyv_Watermark_config_t: parsing, capabilities and user-mode update of the watermark configuration.
#include "Kyv_Watermark_config_t.h"

#include <vector>

#include <rapidjson/document.h>

// Builds the watermark record from a configuration node and sets its starting modes. The enable
// flag governs what follows: while it is false, no capability is published and updates of the user
// mode are ignored.
#define LOG_TAG "KyvAlgInterface_Watermark"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_Watermark_config_t::Kyv_Watermark_config_t() : KyvAlgParametersBase(KYV_ALGO_WATERMARK) {}

Kyv_Watermark_config_t::~Kyv_Watermark_config_t() = default;

std::shared_ptr<Kyv_Watermark_config_t> Kyv_Watermark_config_t::parseJson(const rapidjson::Value& node,
                                                                          int32_t sensorIndex) {
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse JSON node", true, nullptr};
    // The first callback is empty because the record reads no keys of its own here; the second
    // completes the record.
    return parseRecord(
            kFrame, std::make_shared<Kyv_Watermark_config_t>(), node, sensorIndex,
            [](KyvJsonKeyReader&, Kyv_Watermark_config_t&) {},
            [](Kyv_Watermark_config_t& c) {
                // Both modes are derived from enable, so this has to run after that flag has been
                // read.
                c.initDynamicParams();
                c.needCheckUserMode = true;
            });
}

void Kyv_Watermark_config_t::initDynamicParams() {
    userMode.store(enable ? 1 : 0);
    activeMode.store(enable ? 1 : 0);
}

void Kyv_Watermark_config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_WATERMARK, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1}));
}

void Kyv_Watermark_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvWatermarkInParams: enable=%d", __func__, enable ? 1 : 0);
}

void Kyv_Watermark_config_t::updateWatermarkParams(Kyv_Mode_e mode) const {
    // Only the user mode is stored; the active mode keeps the value set by initDynamicParams.
    if (enable) userMode.store(mode);
}

}  // namespace kyv
