// Kyv_QuorinDRSD_config_t: configuration record of the DRSD plug-in (algorithm 38, "quorin-drsd") and its parameter sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"

namespace kyv {

// Bins of the luma histogram that the DRSD groups classify.
constexpr size_t KYV_YHIST_BIN_COUNT = 256;

// One set of luma-histogram group thresholds (indoor or outdoor). Limits and
// positions are bin indexes; the thresholds are shares of the pixel count.
struct Kyv_yhist_sd_params {
    int32_t lumaTarget = 0;             // "luma-target"
    int32_t leftLimit = 0;              // "left-limit"
    int32_t rightLimit = 0;             // "right-limit"
    float highPeakThr = 0.0f;           // "high-peak-thr"
    float leftPeakHighCdfThr = 0.0f;    // "left-peak-high-cdf-thr"
    int32_t leftTolerance = 0;          // "left-tolerance"
    int32_t rightTolerance = 0;         // "right-tolerance"
    float leftCdfThr = 0.0f;            // "left-cdf-thr"
    float rightCdfThr = 0.0f;           // "right-cdf-thr"
    float highCdfThr = 0.0f;            // "high-cdf-thr"
    int32_t satPosition = 0;            // "sat-position"
    float satThreshold = 0.0f;          // "sat-threshold"
    float darkThreshold = 0.0f;         // "dark-threshold"
    float weightedSumThreshold = 0.0f;  // "weighted-sum-threshold"
    // One weight per bin ("hist-weight-table" of the section, shared by both sets).
    float histWeightTable[KYV_YHIST_BIN_COUNT] = {};
};

// Made by the configuration load from one imager's "quorin-drsd" node and then
// shared as a constant record; the foreground-analysis adapter copies it into
// the plug-in's input parameters.
class KYV_ALG_EXPORT Kyv_QuorinDRSD_config_t : public KyvAlgParametersBase {
public:
    Kyv_QuorinDRSD_config_t();
    ~Kyv_QuorinDRSD_config_t() override;

    // Any thread. No record when the node is not an object, when "enable" is
    // false or absent (nothing logged), when "param-outdoor" or "param-indoor"
    // is missing or not an object, when a key is missing or mistyped, or when
    // "hist-weight-table" is not a list of at most one weight per bin (bins
    // past a shorter list weigh 0). Every key is required once enabled. Values, and the two parameter objects, may be
    // given per imager (see KyvJsonUtils, KyvJsonNodes).
    static std::shared_ptr<Kyv_QuorinDRSD_config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // The active mode follows "enable".
    void initDynamicParams() override;
    void DEBUG_logInfo() const override;

    bool enable = false;
    uint16_t luxOutdoor = 0;            // "lux-outdoor": from this lux on the outdoor set applies
    uint16_t colorTempOutdoor = 0;      // "color-temp-outdoor": carried, not used
    Kyv_yhist_sd_params paramOutdoor;   // "param-outdoor"
    Kyv_yhist_sd_params paramIndoor;    // "param-indoor"
};

}  // namespace kyv
