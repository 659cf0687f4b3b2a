// Kyv_BestShot_config_t: reading the "bestshot" node.
#include "Kyv_BestShot_config_t.h"

#include <limits>

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgInterface_BestShot"
#include "KyvAlgCountLimits.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "KyvModes.h"

namespace kyv {
Kyv_BestShot_config_t::Kyv_BestShot_config_t() : KyvAlgParametersBase(KYV_ALGO_BEST_SHOT) {}

Kyv_BestShot_config_t::~Kyv_BestShot_config_t() = default;

std::shared_ptr<Kyv_BestShot_config_t> Kyv_BestShot_config_t::parseJson(const rapidjson::Value& node,
                                                                       int32_t sensorIndex) {
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse best shot JSON node", false, nullptr};
    return parseRecord(
            kFrame, std::make_shared<Kyv_BestShot_config_t>(), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_BestShot_config_t& c) {
                // The least burst is only compared with the frames at hand.
                r.read("min-input-frames", c.minInputFrames);
                // Each output becomes a frame buffer of the capture: at most
                // kKyvAlgFrameCountMax of them; 0 or less makes none.
                r.readInRange("output-frames", c.outputFrames, std::numeric_limits<int32_t>::min(),
                              kKyvAlgFrameCountMax);
            },
            [](Kyv_BestShot_config_t& c) {
                if (!c.enable) return;
                c.userMode.store(KYV_MODE_ON);
                c.activeMode.store(1);
            });
}

void Kyv_BestShot_config_t::initDynamicParams() {
    activeMode.store(enable ? 1 : 0);
}

void Kyv_BestShot_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: bestshot enabled=%d", __func__, enable);
}

bool Kyv_BestShot_config_t::isConfigEnable() {
    return enable;
}

}  // namespace kyv
