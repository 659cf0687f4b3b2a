// Kyv_BestShotVideo_config_t: reading the "best-shot-video" node, its capability and its run-time mode.
#include "Kyv_BestShotVideo_config_t.h"

#include <cmath>
#include <vector>

#include <rapidjson/document.h>

// Turns one JSON node into a configuration record, or into nothing if a key is unreadable or a
// time does not fit. Times are given in seconds and stored as nanoseconds through parseSeconds.
// Once the values are read, initDynamicParams derives both modes from the enable flag, so it has
// to run after the parsing. From then on updateBestShotVideoParams changes the active mode alone,
// while the user mode and the parsed values stay as they were read.
#define LOG_TAG "KyvAlgInterface_BestShotVideo"
#include "KyvAlgDebugIndex.h"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// Reads a time in seconds into nanoseconds: the integer part of seconds x 1e9
// computed in float. False when the key cannot be read or the result does
// not fit 64 bits.
bool parseSeconds(const rapidjson::Value& node, const char* key, int64_t& outNs, int32_t sensorIndex,
                  const char* function) {
    // outNs is written only on success, so after a failure the field keeps its earlier value.
    float seconds = 0.0f;
    if (KyvJsonUtils::parseValue(node, key, seconds, sensorIndex) != KYV_JSON_OK) return false;
    // A float carries 24 significant bits, so near 1.5 s the result moves in steps of 128 ns; 1.5
    // itself gives exactly 1500000000.
    const float ns = seconds * 1e9f;
    // 2^63 is exact in float; every float below it converts without overflow.
    constexpr float kLimit = 9223372036854775808.0f;
    // The bounds differ because -2^63 fits in 64 bits and 2^63 does not. Converting a float
    // outside the range is undefined, so the test must precede the cast. For example 1e10 s would
    // be 1e19 ns, above the limit of about 9.22e18.
    if (!std::isfinite(ns) || ns >= kLimit || ns < -kLimit) {
        KYV_LOGE("%s: %s out of range: %f", function, key, static_cast<double>(seconds));
        return false;
    }
    outNs = static_cast<int64_t>(ns);
    return true;
}

}  // namespace

Kyv_BestShotVideo_config_t::Kyv_BestShotVideo_config_t() : KyvAlgParametersBase(KYV_ALGO_BEST_SHOT_VIDEO) {}

Kyv_BestShotVideo_config_t::~Kyv_BestShotVideo_config_t() = default;

std::shared_ptr<Kyv_BestShotVideo_config_t> Kyv_BestShotVideo_config_t::parseJson(const rapidjson::Value& node,
                                                                                 int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_BestShotVideo_config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    bool ok = KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex) == KYV_JSON_OK;
    // The call stands to the left of ok on purpose: with ok first, && would skip the remaining
    // keys after one failure, and their errors would not be logged in the same pass.
    ok = parseSeconds(node, "time-before-capture-s", record->timeBeforeCapNs, sensorIndex, __func__) && ok;
    ok = parseSeconds(node, "time-after-capture-s", record->timeAfterCapNs, sensorIndex, __func__) && ok;
    ok = parseSeconds(node, "minVideoDurationS", record->minVideoDurationNs, sensorIndex, __func__) && ok;
    ok = parseSeconds(node, "sensorDelayBeginTsS", record->sensorDelayBeginNs, sensorIndex, __func__) && ok;
    ok = parseSeconds(node, "sensorDelayEndTsS", record->sensorDelayEndNs, sensorIndex, __func__) && ok;
    ok = KyvJsonUtils::parseValue(node, "startMotionThresh", record->startMotionThresh, sensorIndex) ==
                 KYV_JSON_OK && ok;
    // Any whole number: the plug-in refuses a stop threshold below its keep
    // marker itself and keeps its own.
    ok = KyvJsonUtils::parseValue(node, "stopMotionThresh", record->stopMotionThresh, sensorIndex) == KYV_JSON_OK &&
         ok;
    // One bad key discards the whole record, so a caller gets either a complete one or null.
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse best shot video JSON node", __func__);
        return nullptr;
    }
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "BSV: mTimeBeforeCapNS=%ld , mTimeAfterCapNS=%ld",
              static_cast<long>(record->timeBeforeCapNs), static_cast<long>(record->timeAfterCapNs));
    record->initDynamicParams();
    // The dump bit only decides whether the method is called; its line still passes through the
    // debug macro's own switch.
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_BestShotVideo_config_t::initDynamicParams() {
    const int32_t mode = enable ? 1 : 0;
    activeMode.store(mode);
    userMode.store(mode);
}

void Kyv_BestShotVideo_config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    // A missing target and a disabled record share this exit and the same log text; in both cases
    // nothing is published.
    if (!caps || !enable) {
        KYV_LOGE("BSV: %s NULL", __func__);
        return;
    }
    caps->setIntArrCaps(KYV_CAPS_BEST_SHOT_VIDEO,
                        std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{0, 1}));
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "BSV: %s ON/OFF", __func__);
}

void Kyv_BestShotVideo_config_t::DEBUG_logInfo() const {
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: BestShotVideo enabled=%d mTimeBeforeCapNS:%ld , mTimeAfterCapNS:%ld",
              __func__, enable, static_cast<long>(timeBeforeCapNs), static_cast<long>(timeAfterCapNs));
}

void Kyv_BestShotVideo_config_t::updateBestShotVideoParams(Kyv_Mode_e mode) const {
    // The method is const because records are also held through const pointers, so activeMode has
    // to be mutable. userMode is left alone and still shows the configured state.
    activeMode.store(mode);
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: BSV mActiveMode:%d, mTimeBeforeCapNS:%ld , mTimeAfterCapNS:%ld", __func__,
              static_cast<int>(mode), static_cast<long>(timeBeforeCapNs), static_cast<long>(timeAfterCapNs));
}

}  // namespace kyv
