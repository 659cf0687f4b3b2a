// Kyv_ZodArize_t: parsing of the ZodArize configuration.
#include "Kyv_ZodArize_t.h"

#include <limits>

#include <rapidjson/document.h>

#define LOG_TAG "Kyv_ZodArize_t"
#include "KyvAlgCountLimits.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_ZodArize_t::Kyv_ZodArize_t() : KyvAlgParametersBase(KYV_ALGO_ZODARIZE) {}

Kyv_ZodArize_t::~Kyv_ZodArize_t() = default;

// The section, every key required when "enable" is true:
//   "enable"              bool  false gives no record
//   "num-frames"          int   focus-bracketed input frames (the merge needs 1 or more)
//   "num-output-frames"   int   output frames, at most 64 (the plug-in needs 1 or more)
//   "frame-dump"          bool  dump the inputs and the depth map as JPEG
// Each value may be given per imager (a list indexed by the imager).
std::shared_ptr<Kyv_ZodArize_t> Kyv_ZodArize_t::parseJson(const rapidjson::Value& node, int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_ZodArize_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    if (!record->enable) return nullptr;

    // The frames merged are only compared with the frames at hand (the merge
    // refuses fewer than one itself). Each output becomes a frame buffer of
    // the capture: at most kKyvAlgFrameCountMax of them; with none the
    // plug-in refuses to run.
    KyvJsonKeyReader reader(node, sensorIndex);
    reader.read("num-frames", record->frameCount);
    reader.readInRange("num-output-frames", record->outputFrameCount, std::numeric_limits<int32_t>::min(),
                       kKyvAlgFrameCountMax);
    reader.read("frame-dump", record->dumpEnable);
    if (!reader.ok()) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }
    record->initDynamicParams();
    record->needCheckUserMode = true;
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_ZodArize_t::initDynamicParams() {
    KyvAlgParametersBase::initDynamicParams();
    activeMode.store(enable ? 1 : 0);
}

void Kyv_ZodArize_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: enable=%d, frameCount=%d, outputFrameCount=%d, dumpEnable=%d, userMode=%d", __func__,
             enable ? 1 : 0, frameCount, outputFrameCount, dumpEnable ? 1 : 0, userMode.load());
}

}  // namespace kyv
