// Kyv_Mode_config_t: reading of the four stream-mode sections.
#include "Kyv_Mode_config_t.h"

#include <cstdint>
#include <limits>

#include <rapidjson/document.h>

#define LOG_TAG "KyvModeConfig"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "KyvTime.h"

namespace kyv {

std::shared_ptr<Kyv_Mode_config_t> Kyv_Mode_config_t::parseJson(const rapidjson::Value& node, int32_t sensorIndex) {
    if (!node.IsObject()) {
        KYV_LOGD("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    auto record = std::make_shared<Kyv_Mode_config_t>();
    using J = KyvJsonUtils;
    // A size past its maximum would let the ring or the history grow with
    // the stream, and a negative frame-history size would be a huge unsigned
    // limit. The ring sizes may be 0 or negative: the ring buffer refuses a
    // ring of fewer than 1 full entries itself when the stream opens, and
    // keeps no entry without a full frame beyond the ring for a negative count.
    constexpr int32_t kAnySize = std::numeric_limits<int32_t>::min();
    KyvJsonKeyReader reader(node, sensorIndex, __func__);
    reader.readInRange("ringbuffer-max-size", record->ringBufferMaxSize, kAnySize, kKyvRingSizeMax);
    reader.readInRange("framehist-max-size", record->frameHistMaxSize, 0, kKyvFrameHistSizeMax);
    reader.readInRange("rb-non-fullframe-entry-size", record->rbNonFullframeEntrySize, kAnySize, kKyvRingSizeMax);
    reader.read("topscore-based-frame-sel", record->topScoreBasedFrameSel);
    // Optional: the 10 ms default stays unless the key reads.
    int32_t thresholdMs = 0;
    if (J::parseValue(node, "ts-frame-thresh-ms", thresholdMs, sensorIndex) == KYV_JSON_OK) {
        record->tsFrameThreshNs = ms2ns(thresholdMs);
    }
    if (!reader.ok()) {
        KYV_LOGE("%s: failed to parse all buffers config", __func__);
        return nullptr;
    }
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_Mode_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: ringBufferMaxSize=%d frameHistMaxSize=%d", __func__, ringBufferMaxSize, frameHistMaxSize);
}

}  // namespace kyv
