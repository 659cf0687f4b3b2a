// Kyv_MorphoBokeh_config_t: parsing of the Morpho bokeh configuration and its blur level.
#include "Kyv_MorphoBokeh_config_t.h"

#include <rapidjson/document.h>

#define LOG_TAG "Kyv_MorphoBokeh_config_t"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_MorphoBokeh_config_t::Kyv_MorphoBokeh_config_t(Kyv_algorithms_e id) : KyvAlgParametersBase(id) {}

Kyv_MorphoBokeh_config_t::~Kyv_MorphoBokeh_config_t() = default;

// The section, every key required when "enable" is true:
//   "enable"               bool    false gives no record
//   "blur-level"           number  starting rendering strength, 0 or more
//   "coarse-bokeh-level"   int     the engine's coarse bokeh level
//   "mask-mode", "refine-mode", "blur-mode"
//                          int     the engine's segmentation, refinement and blur modes
//   "num-threads"          int     engine threads (passed on; the engine starts none by it)
//   "face-size-threshold"  number  least face area in percent of the frame, 0 to 100
//   "rotate-depthmap"      bool    rotate the captured depth map by the capture orientation
// Each value may be given per imager (a list indexed by the imager).
std::shared_ptr<Kyv_MorphoBokeh_config_t> Kyv_MorphoBokeh_config_t::parseJson(const rapidjson::Value& node,
                                                                              int32_t sensorIndex,
                                                                              Kyv_algorithms_e id) {
    if (id < KYV_ALGO_MORPHO_BOKEH_SEGMENTATION || id > KYV_ALGO_MORPHO_DEPTH_CAPTURE) {
        KYV_LOGE("%s: algorithm %d is not a Morpho bokeh algorithm", __func__, static_cast<int>(id));
        return nullptr;
    }
    auto record = std::make_shared<Kyv_MorphoBokeh_config_t>(id);
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    if (!record->enable) return nullptr;

    auto read = [&](const char* key, auto& field) {
        return KyvJsonKeyReader(node, sensorIndex, "parseJson").read(key, field);
    };
    double blurLevel = 0.0;
    bool ok = true;
    ok &= read("blur-level", blurLevel);
    ok &= read("coarse-bokeh-level", record->coarseBokehLevel);
    ok &= read("mask-mode", record->maskMode);
    ok &= read("refine-mode", record->refineMode);
    ok &= read("blur-mode", record->blurMode);
    // Any whole number: the defocus engine starts no thread by it.
    ok &= read("num-threads", record->threadCount);
    ok &= read("face-size-threshold", record->faceSizeThreshold);
    ok &= read("rotate-depthmap", record->rotateDepthMap);
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }
    if (blurLevel < 0.0 || record->faceSizeThreshold < 0.0f || record->faceSizeThreshold > 100.0f) {
        KYV_LOGE("%s: blur-level %f or face-size-threshold %f out of range", __func__, blurLevel,
                 static_cast<double>(record->faceSizeThreshold));
        return nullptr;
    }
    record->blurLevel = blurLevel;
    record->initDynamicParams();
    record->needCheckUserMode = true;
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_MorphoBokeh_config_t::initDynamicParams() {
    KyvAlgParametersBase::initDynamicParams();
    activeMode.store(enable ? 1 : 0);
}

void Kyv_MorphoBokeh_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: algorithmId=%d, enable=%d, userMode=%d, blurLevel=%.2f, coarseBokehLevel=%d, maskMode=%d, "
             "refineMode=%d, blurMode=%d, threadCount=%d, faceSizeThreshold=%.2f, rotateDepthMap=%d",
             __func__, static_cast<int>(algorithmId), enable ? 1 : 0, userMode.load(), blurLevel.load(),
             coarseBokehLevel, maskMode, refineMode, blurMode, threadCount, static_cast<double>(faceSizeThreshold),
             rotateDepthMap ? 1 : 0);
}

void Kyv_MorphoBokeh_config_t::setBlurLevel(int level) const {
    if (level < 0) {
        KYV_LOGW("%s: blur level %d refused, keeping %.2f", __func__, level, blurLevel.load());
        return;
    }
    blurLevel = static_cast<double>(level);
}

}  // namespace kyv
