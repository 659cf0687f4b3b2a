// Kyv_SubjectMotion_Config_t: reading the "quorin-subject-motion" node, its capability and its run-time switch.
#include "Kyv_SubjectMotion_Config_t.h"

#include <vector>

#include <rapidjson/document.h>

#define LOG_TAG "KYV_AlgSubjectMotionInterface"
#include "KyvAlgDebugIndex.h"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// Capability published by an enabled subject motion.

}  // namespace

Kyv_SubjectMotion_Config_t::Kyv_SubjectMotion_Config_t() : KyvAlgParametersBase(KYV_ALGO_SUBJECT_MOTION) {}

Kyv_SubjectMotion_Config_t::~Kyv_SubjectMotion_Config_t() = default;

// Hands the work to the shared parseRecord(), giving it a fresh record, one callback that reads
// this node's own keys and one that seeds the run-time mode through initDynamicParams().
std::shared_ptr<Kyv_SubjectMotion_Config_t> Kyv_SubjectMotion_Config_t::parseJson(const rapidjson::Value& node,
                                                                                 int32_t sensorIndex) {
    // The message is a format string with one %s, so whoever prints it must supply exactly one
    // string.
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse JSON node", true, nullptr};
    return parseRecord(
            kFrame, std::make_shared<Kyv_SubjectMotion_Config_t>(), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_SubjectMotion_Config_t& c) {
                // The key strings have to match the JSON spelling exactly. A new tuning value
                // needs a line here and one in DEBUG_logInfo() if it is to show up in the dump.
                r.read("meZeroBias", c.meZeroBias);
                r.read("lowVarThreshold", c.lowVarThreshold);
                r.read("meLowVarThreshold", c.meLowVarThreshold);
                r.read("filterMVThresholds", c.filterMVThresholds);
                r.read("filterMVScaler", c.filterMVScaler);
                r.read("outputRawMV", c.outputRawMV);
                r.read("outputFilteredMV", c.outputFilteredMV);
            },
            [](Kyv_SubjectMotion_Config_t& c) { c.initDynamicParams(); });
}

// Depends on enable being final, since the mode is derived from it once. The user's switch can
// replace the result later.
void Kyv_SubjectMotion_Config_t::initDynamicParams() {
    activeMode.store(enable ? 1 : 0);
}

// Looks at the parsed enable flag and not at activeMode, so switching the feature at run time does
// not alter what is published.
void Kyv_SubjectMotion_Config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_SUBJECT_MOTION, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{0, 1}));
}

void Kyv_SubjectMotion_Config_t::DEBUG_logInfo() const {
    // The arguments must keep the order of the format: the function name, five integers, two
    // floating-point values shown with two decimals, then the two output flags.
    KYV_LOGD("Kyv_SubjectMotion_Config_t %s:enable=%d, meRange=%d meZeroBias=%d lowVarThreshold=%d "
             "meLowVarThreshold=%d filterMVThresholds=%.2f filterMVScaler=%.2f, outputRawMV=%d outputFilteredMV=%d",
             __func__, enable, meRange, meZeroBias, lowVarThreshold, meLowVarThreshold,
             static_cast<double>(filterMVThresholds), static_cast<double>(filterMVScaler), outputRawMV,
             outputFilteredMV);
}

// Unlike device motion there are no slots per user, so the last call decides. It does not consult
// enable: passing true stores mode 1 even on a record whose enable is false. It is const because
// it writes the run-time switches alone.
void Kyv_SubjectMotion_Config_t::updateSubjectMotionParams(bool enabled) const {
    const int32_t mode = enabled ? 1 : 0;
    activeMode.store(mode);
    userMode.store(mode);
    activeModeCopy.store(mode);
    KYV_LOGAD(KYV_LOGAD_MOTION, "%s: Kyv_SubjectMotion_Config_t enable:%d", __func__, enabled);
}

}  // namespace kyv
