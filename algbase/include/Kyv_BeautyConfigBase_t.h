// Kyv_BeautyConfigBase_t: what the ArcSoft and FotoNation beauty configurations share (switch, frame-rate keys, capabilities, the user's beauty state).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvCopyableAtomic.h"

namespace kyv {

// The beautification the user chose, set at run time through the
// configuration (any thread; each value is atomic on its own).
struct KYV_ALG_EXPORT Kyv_beauty_params_t {
    KyvCopyableAtomic<int32_t> mode;   // Kyv_Mode_e while active, else 0
    KyvCopyableAtomic<int32_t> level;  // 0 to 7
    KyvCopyableAtomic<bool> active;
};

// Base of the two beauty records. Made by their parseJson on the loading
// thread and shared as constant records; only beautyParams changes later.
class KYV_ALG_EXPORT Kyv_BeautyConfigBase_t : public KyvAlgParametersBase {
public:
    ~Kyv_BeautyConfigBase_t() override;

    // Active mode = enable.
    void initDynamicParams() override;
    // An enabled record's beauty capabilities: the modes Off, On and Auto,
    // the two frame-rate limits and maxima, HDR and bokeh support.
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    bool isConfigEnable() override;

    bool enable = false;
    int32_t limitFpsNeed = 0;
    int32_t secondLimitFpsNeed = 0;
    int32_t hdrBeautySupported = 0;
    int32_t bokehBeautySupported = 0;
    int32_t maxFps = 0;
    int32_t secondMaxFps = 0;
    int32_t analysTimeDifMs = 0;
    int32_t perfBeautyThreshold = 0;  // a face-count threshold
    mutable Kyv_beauty_params_t beautyParams;

protected:
    explicit Kyv_BeautyConfigBase_t(Kyv_algorithms_e id);
    Kyv_BeautyConfigBase_t(const Kyv_BeautyConfigBase_t& other) = default;

    // Reads the eight frame-rate and face-count keys ("limit-fps-need" ..
    // "perf-beauty-threshold"); the reader notes each that fails.
    void readSharedKeys(KyvJsonKeyReader& reader);
};

}  // namespace kyv
