// Kyv_Composition_config_t: reading the "composition" node and publishing its capability.
#include "Kyv_Composition_config_t.h"

#include <vector>

#include <rapidjson/document.h>

// Opens each message logged through kFrame below, and the tests compare whole log lines, so a
// changed tag breaks them.
#define LOG_TAG "KyvAlgInterface_Composition"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "KyvModes.h"

namespace kyv {
namespace {

// Capability published by an enabled composition.

}  // namespace

Kyv_Composition_config_t::Kyv_Composition_config_t() : KyvAlgParametersBase(KYV_ALGO_COMPOSITION) {}

Kyv_Composition_config_t::~Kyv_Composition_config_t() = default;

// Hands a fresh record to parseRecord, which fills it through the first callback and switches it
// on through the second. The caller gets nullptr when the node is not an object, is not enabled
// for the sensor, or has a missing or mistyped key.
std::shared_ptr<Kyv_Composition_config_t> Kyv_Composition_config_t::parseJson(const rapidjson::Value& node,
                                                                             int32_t sensorIndex) {
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse Composition JSON node", true,
                                          "%s: super Kyv_Composition_config_t not enabled on sensor %d"};
    return parseRecord(
            kFrame, std::make_shared<Kyv_Composition_config_t>(), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_Composition_config_t& c) {
                r.read("ruleOfThirds-enable", c.ruleOfThirdsEnable);
                // levelerEnable is written through store(), so the reader fills a plain bool first
                // and the value is copied over.
                bool leveler = false;
                r.read("leveler-enable", leveler);
                c.levelerEnable.store(leveler);
                r.read("min-input-frames", c.minInputFrames);
                r.read("output-frames", c.outputFrames);
                r.read("leveler-lower-angle-bound", c.levelerLowerAngleBound);
                r.read("leveler-upper-angle-bound", c.levelerUpperAngleBound);
            },
            [](Kyv_Composition_config_t& c) {
                // Neither mode comes from the JSON: a record that parsed as enabled starts with
                // both on.
                c.userMode.store(KYV_MODE_ON);
                c.activeMode.store(1);
            });
}

// Puts activeMode back to what enable says, dropping any value stored since parsing; userMode
// keeps its value.
void Kyv_Composition_config_t::initDynamicParams() {
    activeMode.store(enable ? 1 : 0);
}

// A null caps or a disabled record is a silent no-op, so the capability stays absent rather than
// present and empty.
void Kyv_Composition_config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_COMPOSITION, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{0, 1}));
}

void Kyv_Composition_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: Composition enabled=%d", __func__, enable);
}

// Answers from enable alone, so a change of activeMode does not show here.
bool Kyv_Composition_config_t::isConfigEnable() {
    return enable;
}

}  // namespace kyv
