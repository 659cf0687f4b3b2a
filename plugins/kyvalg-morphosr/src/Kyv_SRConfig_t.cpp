// Kyv_SRConfig_t: parsing and capabilities of the super-resolution configuration.
#include "Kyv_SRConfig_t.h"

#include <vector>

#include <rapidjson/document.h>

// Builds the super-resolution configuration of one sensor from its JSON node and announces the
// feature in the capabilities. parseJson hands parseRecord a new object with two callbacks: one
// reads this record's own keys, the other derives the modes from enable. The enable flag is not
// among the keys read here, yet it decides both the modes and whether a capability is set.
#define LOG_TAG "KYV_AlgInterface"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_SRConfig_t::Kyv_SRConfig_t() : KyvAlgParametersBase(KYV_ALGO_SUPER_RESOLUTION) {}

Kyv_SRConfig_t::~Kyv_SRConfig_t() = default;

std::shared_ptr<Kyv_SRConfig_t> Kyv_SRConfig_t::parseJson(const rapidjson::Value& node, int32_t sensorIndex) {
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s:  Failed to fully parse SuperResolution JSON node", true,
                                          "%s: super resolution not enabled on sensor %d"};
    return parseRecord(
            kFrame, std::make_shared<Kyv_SRConfig_t>(), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_SRConfig_t& c) {
                // This key is spelled with an underscore while the others use hyphens; existing
                // configuration files depend on the exact spelling.
                r.read("frame_dump", c.frameDump);
                r.read("min-merge-frames", c.minMergeFrames);
                r.read("working-threads", c.workingThreads);
                r.read("sharpness-ratio-threshold", c.sharpnessRatioThreshold);
                r.read("do-unsharp-factor", c.doUnsharpFactor);
            },
            [](Kyv_SRConfig_t& c) { c.initDynamicParams(); });
}

void Kyv_SRConfig_t::initDynamicParams() {
    // Both modes start from enable, so it must have its final value before this runs; a later
    // change to enable doesn't reach them.
    userMode.store(enable ? 1 : 0);
    activeMode.store(enable ? 1 : 0);
}

void Kyv_SRConfig_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    // When disabled, the capabilities are left untouched rather than given a 0 entry.
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_SUPER_RESOLUTION, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1}));
}

void Kyv_SRConfig_t::DEBUG_logInfo() const {
    KYV_LOGD("Kyv_SRConfig_t: mEnable=%d, mFrameDump=%d, mMinMergeFrames=%d, mWorkingThreads=%d", enable ? 1 : 0,
             frameDump ? 1 : 0, minMergeFrames, workingThreads);
}

bool Kyv_SRConfig_t::isConfigEnable() {
    return enable;
}

}  // namespace kyv
