// Kyv_frameStat_config_t: configuration record of the frame-statistics plug-in (algorithm 33, "frame-stat").
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"

namespace kyv {

// Made by the configuration load from one imager's "frame-stat" node and then
// shared as a constant record. The foreground-analysis adapter copies secondDS
// into the plug-in's input parameters.
class KYV_ALG_EXPORT Kyv_frameStat_config_t : public KyvAlgParametersBase {
public:
    Kyv_frameStat_config_t();
    ~Kyv_frameStat_config_t() override;

    // Any thread. Reads "enable" and "secondDS" (bools; an array gives one
    // value per imager, see KyvJsonUtils). No record when the node is not an
    // object, when "enable" is false or absent (nothing logged), or when a
    // key fails to read.
    static std::shared_ptr<Kyv_frameStat_config_t> parseJson(const rapidjson::Value& node,
                                                             int32_t sensorIndex);

    // The active mode follows "enable".
    void initDynamicParams() override;
    void DEBUG_logInfo() const override;

    bool enable = false;
    // Whether the analysis images are halved once more before the statistics.
    bool secondDS = false;
};

}  // namespace kyv
