// Kyv_SuperNight_t: parsing, capabilities and user-mode update of the super-night configuration.
#include "Kyv_SuperNight_t.h"

#include <vector>

#include <rapidjson/document.h>

// Turns a JSON node into the super-night settings and publishes them. The two mode values start
// from enable after parsing, and updateSuperNightParams may replace the user's one later. While
// enable is false, neither the capability nor a mode update goes through.
#define LOG_TAG "KyvAlgInterface_SuperNight"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_SuperNight_t::Kyv_SuperNight_t() : KyvAlgParametersBase(KYV_ALGO_SUPER_NIGHT) {}

Kyv_SuperNight_t::~Kyv_SuperNight_t() = default;

std::shared_ptr<Kyv_SuperNight_t> Kyv_SuperNight_t::parseJson(const rapidjson::Value& node, int32_t sensorIndex) {
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse JSON node", true, nullptr};
    return parseRecord(
            kFrame, std::make_shared<Kyv_SuperNight_t>(), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_SuperNight_t& c) {
                r.read("num_frames", c.numFrames);
                r.read("frame_dump", c.frameDump);
                r.read("frames_to_request", c.framesToRequest);
                r.read("num_output_buffers", c.numOutputBuffers);
                r.read("brightness", c.brightness);
                r.read("contrast", c.contrast);
                r.read("sharpness", c.sharpness);
                r.read("deviceID", c.deviceID);
            },
            [](Kyv_SuperNight_t& c) {
                // Both modes are derived from enable, so it must hold its final value by now.
                c.initDynamicParams();
                c.needCheckUserMode = true;
            });
}

// Seeds both modes alike: 1 when enabled, 0 when not.
void Kyv_SuperNight_t::initDynamicParams() {
    userMode.store(enable ? 1 : 0);
    activeMode.store(enable ? 1 : 0);
}

// When disabled the key is left unset, rather than set to an empty list.
void Kyv_SuperNight_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_SUPER_NIGHT, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 0}));
}

void Kyv_SuperNight_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvSupernightInParams: enable=%d, numFrames=%d, frameDump=%d", __func__, enable ? 1 : 0,
             numFrames, frameDump ? 1 : 0);
}

// Can be const because userMode is a mutable atomic. activeMode is not touched, so the two may
// differ afterwards.
void Kyv_SuperNight_t::updateSuperNightParams(Kyv_Mode_e mode) const {
    if (enable) userMode.store(mode);
}

}  // namespace kyv
