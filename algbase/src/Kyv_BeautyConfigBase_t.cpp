// Kyv_BeautyConfigBase_t: the keys, activity and capabilities both beauty records share.
#include "Kyv_BeautyConfigBase_t.h"

#include <rapidjson/document.h>

#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"

namespace kyv {

// Gathers the key reading, activity state and capabilities that beauty records share. A derived
// parser passes its reader to readSharedKeys and calls initDynamicParams once enable is known,
// since activeMode follows from it. setCapabilities publishes the values read, so it belongs after
// the parse.
Kyv_BeautyConfigBase_t::Kyv_BeautyConfigBase_t(Kyv_algorithms_e id) : KyvAlgParametersBase(id) {}

Kyv_BeautyConfigBase_t::~Kyv_BeautyConfigBase_t() = default;

// Results are not tested here, so a failed key does not stop the later ones; the caller has to ask
// the reader whether all went well.
void Kyv_BeautyConfigBase_t::readSharedKeys(KyvJsonKeyReader& reader) {
    reader.read("limit-fps-need", limitFpsNeed);
    reader.read("second-limit-fps-need", secondLimitFpsNeed);
    reader.read("hdr-beauty-supported", hdrBeautySupported);
    reader.read("bokeh-beauty-supported", bokehBeautySupported);
    reader.read("max-fps", maxFps);
    reader.read("second-max-fps", secondMaxFps);
    reader.read("analysTimeDifMs", analysTimeDifMs);
    reader.read("perf-beauty-threshold", perfBeautyThreshold);
}

void Kyv_BeautyConfigBase_t::initDynamicParams() {
    // The base version runs first so that it cannot overwrite the activeMode set next.
    KyvAlgParametersBase::initDynamicParams();
    activeMode = enable ? 1 : 0;
}

void Kyv_BeautyConfigBase_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_BEAUTY, capsList({0, 1, 2}));
    // Position carries the meaning: the first value, then the second, in the same order as the
    // maximum rates below.
    caps->setIntArrCaps(KYV_CAPS_BEAUTY_LIMIT_FPS_NEED, capsList({limitFpsNeed, secondLimitFpsNeed}));
    caps->setIntArrCaps(KYV_CAPS_BEAUTY_MAX_FPS, capsList({maxFps, secondMaxFps}));
    caps->setIntArrCaps(KYV_CAPS_BEAUTY_HDR, capsList({hdrBeautySupported}));
    caps->setIntArrCaps(KYV_CAPS_BEAUTY_BOKEH, capsList({bokehBeautySupported}));
}

bool Kyv_BeautyConfigBase_t::isConfigEnable() {
    return enable;
}

}  // namespace kyv
