// Kyv_SelectiveColor_Config_t: parsing, capabilities and run-time colour updates.
#include "Kyv_SelectiveColor_Config_t.h"

#include <vector>

#include <rapidjson/document.h>

// Holds the selective colour settings: reads them from JSON, publishes them as capabilities and
// takes changes while the camera runs. The update methods are const yet store into the record, and
// do so only when it is enabled; a running preview loads the threshold and selection from there
// for its next frame. A selected RGB colour is stored as scaled luma and chroma differences, the
// form handed to the engine.
#define LOG_TAG "Kyv_SelectiveColor_Config_t"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_SelectiveColor_Config_t::Kyv_SelectiveColor_Config_t(Kyv_algorithms_e id) : KyvAlgParametersBase(id) {}

Kyv_SelectiveColor_Config_t::~Kyv_SelectiveColor_Config_t() = default;

// The first callback maps JSON keys to fields; the second sets the state that is derived from
// fields or fixed, not read from the node.
std::shared_ptr<Kyv_SelectiveColor_Config_t> Kyv_SelectiveColor_Config_t::parseJson(
        const rapidjson::Value& node, int32_t sensorIndex, Kyv_algorithms_e id) {
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse JSON node", true, nullptr};
    return parseRecord(
            kFrame, std::make_shared<Kyv_SelectiveColor_Config_t>(id), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_SelectiveColor_Config_t& c) {
                r.read("preview-enable", c.previewEnable);
                r.read("snapshot-enable", c.snapshotEnable);
                r.read("replace", c.replace);
                r.read("max-fps", c.maxFps);
            },
            [](Kyv_SelectiveColor_Config_t& c) {
                c.initDynamicParams();
                c.needCheckUserMode = true;
            });
}

void Kyv_SelectiveColor_Config_t::initDynamicParams() {
    activeMode.store(enable ? 1 : 0);
}

void Kyv_SelectiveColor_Config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    // A disabled configuration publishes neither capability.
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_SELECTIVE_COLOR,
                        std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{0, 1}));
    caps->setIntArrCaps(KYV_CAPS_SELECTIVE_COLOR_MAX_FPS,
                        std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{maxFps}));
}

void Kyv_SelectiveColor_Config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: enable:%d, previewEnable:%d, snapshotEnable:%d, replace:%d", __func__, enable ? 1 : 0,
             previewEnable ? 1 : 0, snapshotEnable ? 1 : 0, replace ? 1 : 0);
}

void Kyv_SelectiveColor_Config_t::updateSelectiveColorParams(Kyv_Mode_e mode) const {
    if (enable) userMode.store(mode);
}

void Kyv_SelectiveColor_Config_t::updateSelectiveColorThreshold(float value) const {
    if (enable) threshold.store(value);
}

void Kyv_SelectiveColor_Config_t::updateSelectiveColorSelection(int red, int green, int blue) const {
    if (!enable) return;
    // BT.601 studio-range coefficients, in single precision.
    const float r = static_cast<float>(red);
    const float g = static_cast<float>(green);
    const float b = static_cast<float>(blue);
    const float y = (0.257f * r + 0.504f * g) + 0.098f * b;
    const float cr = (0.439f * r - 0.368f * g) - 0.071f * b;
    const float cb = (-0.148f * r - 0.291f * g) + 0.439f * b;
    // The 16 added and removed cancel out, leaving y / 224.
    lumaSelection.store(((16.0f + y) - 16.0f) / 224.0f);
    // The 128 moves the signed difference to the middle of the range: a grey has cr near 0 and
    // stores (128 - 16) / 224 = 0.5.
    redDifferenceSelection.store(((cr + 128.0f) - 16.0f) / 224.0f);
    blueDifferenceSelection.store(((cb + 128.0f) - 16.0f) / 224.0f);
}

}  // namespace kyv
