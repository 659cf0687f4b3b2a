// Kyv_BestShotVideo_config_t: configuration record of the best-shot-video plug-in (algorithm 40, "best-shot-video").
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvModes.h"

namespace kyv {

// Made by the configuration load from one imager's "best-shot-video" node and
// then shared as a constant record; the long-term adapter copies the window
// and trigger settings into the plug-in's input parameters. The document gives
// times in seconds, the record holds nanoseconds.
class KYV_ALG_EXPORT Kyv_BestShotVideo_config_t : public KyvAlgParametersBase {
public:
    Kyv_BestShotVideo_config_t();
    ~Kyv_BestShotVideo_config_t() override;

    // Any thread. Every key is required, whatever "enable" says; a record
    // with "enable" false is inactive. No record when the node is not an
    // object, a key is missing or mistyped, a time does not fit 64-bit
    // nanoseconds, or "stopMotionThresh" is below -1 (-1 keeps the plug-in's
    // own threshold). Values may be given per imager (see KyvJsonUtils).
    static std::shared_ptr<Kyv_BestShotVideo_config_t> parseJson(const rapidjson::Value& node,
                                                                  int32_t sensorIndex);

    // The active mode and the user mode follow "enable".
    void initDynamicParams() override;
    // When enabled, publishes capability 36 as [0, 1].
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    // Any thread. The active mode becomes mode (the application's best-shot
    // video mode; Off makes the algorithm inactive).
    void updateBestShotVideoParams(Kyv_Mode_e mode) const;

    bool enable = false;
    int64_t timeBeforeCapNs = 0;        // "time-before-capture-s"
    int64_t timeAfterCapNs = 0;         // "time-after-capture-s"
    int64_t minVideoDurationNs = 0;     // "minVideoDurationS"
    int64_t sensorDelayBeginNs = 0;     // "sensorDelayBeginTsS"
    int64_t sensorDelayEndNs = 0;       // "sensorDelayEndTsS"
    int32_t startMotionThresh = 0;      // "startMotionThresh"
    int32_t stopMotionThresh = 0;       // "stopMotionThresh"
};

}  // namespace kyv
