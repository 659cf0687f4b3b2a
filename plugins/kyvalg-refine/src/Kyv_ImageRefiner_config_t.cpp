// Kyv_ImageRefiner_config_t: parsing, capabilities and user-mode update of the image-refiner configuration.
#include "Kyv_ImageRefiner_config_t.h"

#include <vector>

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgInterface_ImageRefiner"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_ImageRefiner_config_t::Kyv_ImageRefiner_config_t() : KyvAlgParametersBase(KYV_ALGO_IMAGE_REFINER) {}

Kyv_ImageRefiner_config_t::~Kyv_ImageRefiner_config_t() = default;

// Returns null when the node is refused. An enabled node without a usable quality also logs the
// frame's message, while a disabled one is dropped silently.
std::shared_ptr<Kyv_ImageRefiner_config_t> Kyv_ImageRefiner_config_t::parseJson(const rapidjson::Value& node,
                                                                                int32_t sensorIndex) {
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse JSON node", true, nullptr};
    return parseRecord(
            kFrame, std::make_shared<Kyv_ImageRefiner_config_t>(), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_ImageRefiner_config_t& c) { r.read("quality", c.quality); },
            [](Kyv_ImageRefiner_config_t& c) {
                // The order matters: enable must already hold the parsed value, because both modes
                // are derived from it. An accepted record therefore starts with 1 in each.
                c.initDynamicParams();
                c.needCheckUserMode = true;
            });
}

void Kyv_ImageRefiner_config_t::initDynamicParams() {
    userMode.store(enable ? 1 : 0);
    activeMode.store(enable ? 1 : 0);
}

// A null caps pointer or a disabled record publishes nothing, so a reader finds no entry under the
// key rather than an empty list.
void Kyv_ImageRefiner_config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_IMAGE_REFINER, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1}));
}

void Kyv_ImageRefiner_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvImageRefinerInParams: enable=%d", __func__, enable ? 1 : 0);
}

// Callable on a const record. Only userMode changes, activeMode keeps its value, and a disabled
// record ignores the call.
void Kyv_ImageRefiner_config_t::updateImageRefinerParams(Kyv_Mode_e mode) const {
    if (enable) userMode.store(mode);
}

}  // namespace kyv
