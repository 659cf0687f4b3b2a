// Kyv_Morpho_HDR_t: parsing, capabilities and dump of the HDR configuration.
#include "Kyv_Morpho_HDR_t.h"

#include <vector>

#include <rapidjson/document.h>

// Turns a JSON node into the HDR merge's configuration record, announces the HDR capability from
// it and logs it. The record starts with the defaults of its fields, and parsing overwrites those
// that have a key.
#define LOG_TAG "KyvAlgInterface_MorphoHDR"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_Morpho_HDR_t::Kyv_Morpho_HDR_t() : KyvAlgParametersBase(KYV_ALGO_HDR) {}

Kyv_Morpho_HDR_t::~Kyv_Morpho_HDR_t() = default;

std::shared_ptr<Kyv_Morpho_HDR_t> Kyv_Morpho_HDR_t::parseJson(const rapidjson::Value& node, int32_t sensorIndex) {
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse JSON node", true, nullptr};
    return parseRecord(
            kFrame, std::make_shared<Kyv_Morpho_HDR_t>(), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_Morpho_HDR_t& c) {
                // The key strings must match the configuration files letter for letter, including
                // spellings such as "ghostSenLel" and "contract_level" that differ from the field
                // names. drCheckParams has no read here and keeps its default 0.
                r.read("debugDraw", c.debugDraw);
                r.read("debugDemo", c.debugDemo);
                r.read("num_frames", c.numFrames);
                r.read("frame_dump", c.frameDump);
                r.read("ghostSenLel", c.ghostDetSenLevel);
                r.read("ghostRate_threadhold", c.ghostRateThres);
                r.read("contract_level", c.contrastLevel);
                r.read("rel_rect_rate_thres", c.relRectRateThres);
                r.read("ghost_rem_strength_level", c.ghostRemStrengthLevel);
                r.read("saturation_level", c.saturationLevel);
                r.read("shrink_ratio", c.shrinkRatio);
            },
            [](Kyv_Morpho_HDR_t& c) { c.activeMode.store(1); });
}

void Kyv_Morpho_HDR_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    // A disabled record leaves the capabilities exactly as they were.
    if (!caps || !enable) return;
    // Builds a new vector, so the one already stored is not modified. An earlier [7] becomes [1,
    // 0, 7], and no earlier value gives [1, 0]. Each further call puts another 1, 0 in front.
    auto values = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 0});
    if (auto before = caps->getIntArrCaps(KYV_CAPS_HDR)) values->insert(values->end(), before->begin(), before->end());
    caps->setIntArrCaps(KYV_CAPS_HDR, values);
}

void Kyv_Morpho_HDR_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: enable=%d, debugDraw=%d, debugDemo=%d, numFrames=%d, frameDump=%d", __func__, enable ? 1 : 0,
             debugDraw ? 1 : 0, debugDemo ? 1 : 0, numFrames, frameDump ? 1 : 0);
    KYV_LOGD("%s: ghostDetSenLevel=%d, ghostRateThres=%d, contrastLevel=%d, drCheckParams=%d, saturationLevel=%d, "
             "ghostRemStrengthLevel=%d, relRectRateThres=%d, shrinkRatio=%d",
             __func__, ghostDetSenLevel, ghostRateThres, contrastLevel, drCheckParams, saturationLevel,
             ghostRemStrengthLevel, relRectRateThres, shrinkRatio);
}

}  // namespace kyv
