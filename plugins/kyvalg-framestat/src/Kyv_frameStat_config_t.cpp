// Kyv_frameStat_config_t: reading the "frame-stat" node.
#include "Kyv_frameStat_config_t.h"

#include <rapidjson/document.h>

// Turns the "frame-stat" node into a configuration record through the shared record reader, which
// receives one step for the plug-in's own key and one for the finished record.
#define LOG_TAG "KYV_AlgInterface_frameStat"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_frameStat_config_t::Kyv_frameStat_config_t() : KyvAlgParametersBase(KYV_ALGO_FRAME_STAT) {}

Kyv_frameStat_config_t::~Kyv_frameStat_config_t() = default;

std::shared_ptr<Kyv_frameStat_config_t> Kyv_frameStat_config_t::parseJson(const rapidjson::Value& node,
                                                                         int32_t sensorIndex) {
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse JSON node", true, nullptr};
    return parseRecord(
            kFrame, std::make_shared<Kyv_frameStat_config_t>(), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_frameStat_config_t& c) { r.read("secondDS", c.secondDS); },
            [](Kyv_frameStat_config_t& c) { c.initDynamicParams(); });
}

void Kyv_frameStat_config_t::initDynamicParams() {
    // The mode is derived from enable, so this has to run after the keys are read. A later change
    // of enable needs another call.
    activeMode.store(enable ? 1 : 0);
}

void Kyv_frameStat_config_t::DEBUG_logInfo() const {
    KYV_LOGD("enable: %d secondDS %d", enable, secondDS);
}

}  // namespace kyv
