// Kyv_BlinkAvoidance_config_t: reading of "blink-avoidance".
#include "Kyv_BlinkAvoidance_config_t.h"

#include <rapidjson/document.h>

// Reads a JSON section into a record with a flag and a reference frame threshold. parseJson reads
// the flag first, asks for the threshold only when the flag is true, and sets both modes itself
// without calling initDynamicParams.
#define LOG_TAG "KyvBlinkAvoidanceConfig"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "KyvModes.h"

namespace kyv {
namespace {

constexpr int kBlinkDebugFlag = 33;

}  // namespace

Kyv_BlinkAvoidance_config_t::Kyv_BlinkAvoidance_config_t() : KyvAlgParametersBase(KYV_ALGO_BLINK_AVOIDANCE) {}

Kyv_BlinkAvoidance_config_t::~Kyv_BlinkAvoidance_config_t() = default;

std::shared_ptr<Kyv_BlinkAvoidance_config_t> Kyv_BlinkAvoidance_config_t::parseJson(const rapidjson::Value& node,
                                                                                    int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_BlinkAvoidance_config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    bool ok = KyvJsonKeyReader(node, sensorIndex, __func__).read("enable", record->enable);
    // A disabled section may leave out the threshold. It still gives a record, with enable false,
    // so null here means a fault and not a switched-off feature.
    if (ok && record->enable) {
        KyvJsonKeyReader reader(node, sensorIndex, __func__);
        ok = reader.read("ref-frame-threshold", record->refFrameThreshold);
    }
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse blink avoidance JSON node", __func__);
        return nullptr;
    }
    // When the section is disabled, both modes keep the values they were constructed with.
    if (record->enable) {
        record->userMode = KYV_MODE_ON;
        record->activeMode = KYV_MODE_ON;
    }
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

// Derives activeMode from the flag after the base step, so that the base can't replace it.
// userMode is not set here and stays as the base step left it.
void Kyv_BlinkAvoidance_config_t::initDynamicParams() {
    KyvAlgParametersBase::initDynamicParams();
    activeMode = enable ? 1 : 0;
}

void Kyv_BlinkAvoidance_config_t::DEBUG_logInfo() const {
    KYV_LOGAD(kBlinkDebugFlag, "%s: blink avoidance enabled=%d", __func__, enable ? 1 : 0);
}

bool Kyv_BlinkAvoidance_config_t::isConfigEnable() {
    return enable;
}

}  // namespace kyv
