// Kyv_BG_FA_config_t: parsing of the background face-analysis configuration.
#include "Kyv_BG_FA_config_t.h"

#include <rapidjson/document.h>

#define LOG_TAG "Kyv_BG_FA_config_t"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int32_t kMaxDegree = 100;

}  // namespace

Kyv_BG_FA_config_t::Kyv_BG_FA_config_t() : KyvAlgParametersBase(KYV_ALGO_BG_FACE_ANALYSIS) {}

Kyv_BG_FA_config_t::~Kyv_BG_FA_config_t() = default;

// The section, every key required when "enable" is true:
//   "enable"              bool  false gives no record
//   "schedule-period-ms"  int   period of the analysis (held to 0..300 where used)
//   "smile-rest-value"    int   smile degree a face relaxes towards, 0 to 100
//   "blink-rest-value"    int   eye-blink value a face relaxes towards, 0 to 100
//   "smoothing-divisor"   int   share (1/n) of the distance covered per run (0 keeps the values)
// Each value may be given per imager (a list indexed by the imager).
std::shared_ptr<Kyv_BG_FA_config_t> Kyv_BG_FA_config_t::parseJson(const rapidjson::Value& node,
                                                                  int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_BG_FA_config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    if (!record->enable) return nullptr;

    auto read = [&](const char* key, int32_t& field) {
        return KyvJsonKeyReader(node, sensorIndex, "parseJson").read(key, field);
    };
    // The rest values are degrees in percent, like the faces' own: the
    // smoothing subtracts them from a face's value and adds the two blink
    // values, which a value near the int32 limits would overflow.
    KyvJsonKeyReader degrees(node, sensorIndex);
    bool ok = true;
    ok &= read("schedule-period-ms", record->schedulePeriodMs);
    ok &= degrees.readInRange("smile-rest-value", record->smileRestValue, 0, kMaxDegree);
    ok &= degrees.readInRange("blink-rest-value", record->blinkRestValue, 0, kMaxDegree);
    ok &= read("smoothing-divisor", record->smoothingDivisor);
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }
    record->initDynamicParams();
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_BG_FA_config_t::initDynamicParams() {
    KyvAlgParametersBase::initDynamicParams();
    activeMode.store(enable ? 1 : 0);
}

void Kyv_BG_FA_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: enable=%d, schedulePeriodMs=%d, smileRestValue=%d, blinkRestValue=%d, smoothingDivisor=%d",
             __func__, enable ? 1 : 0, schedulePeriodMs, smileRestValue, blinkRestValue, smoothingDivisor);
}

}  // namespace kyv
