// Kyv_blurFilter_config_t: configuration of the blur filter (algorithm 8), read from the "test-blur" section.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"

namespace kyv {

// The blur kernels, by their configuration names.
enum Kyv_blurFilter_type_e : int32_t {
    KYV_BLUR_FILTER_GAUSSIAN = 0,    // "gaussian"
    KYV_BLUR_FILTER_BOXFILTER = 1,   // "boxfilter"
    KYV_BLUR_FILTER_PIXELATION = 2,  // "pixelation"
};

// Made by parseJson on the configuration thread, then shared as a constant
// record; only the run-time switches of the base change afterwards.
class KYV_ALG_EXPORT Kyv_blurFilter_config_t : public KyvAlgParametersBase {
public:
    Kyv_blurFilter_config_t();
    ~Kyv_blurFilter_config_t() override;

    // A new record, or null when node is not an object, "enable" is not true
    // (silently), "type" names no kernel, or a key is missing or mistyped.
    // sensorIndex selects per-imager values.
    static std::shared_ptr<Kyv_blurFilter_config_t> parseJson(const rapidjson::Value& node,
                                                              int32_t sensorIndex);

    // Active mode := enable.
    void initDynamicParams() override;
    // When enabled: capability 14 = [1, 0].
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    // "{enable=E,type=<name>,strength=S,debugDraw=D,debugDemo=M,base=<base text>}"
    std::string toString() const override;
    void DEBUG_logInfo() const override;

    // Kernel names of the configuration.
    static const std::map<std::string, Kyv_blurFilter_type_e> mFilterTypeJsonMap;

    bool enable = false;
    Kyv_blurFilter_type_e type = KYV_BLUR_FILTER_GAUSSIAN;
    int32_t strength = 0;
    bool debugDraw = false;
    bool debugDemo = false;
};

}  // namespace kyv
