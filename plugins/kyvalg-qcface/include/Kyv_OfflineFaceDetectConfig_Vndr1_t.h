// Kyv_OfflineFaceDetectConfig_Vndr1_t: configuration record of the offline face detection (algorithm 37, "offline-face-det").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"

namespace kyv {

// Made by the configuration load from one imager's "offline-face-det" node and
// then shared as a constant record; the adapter copies it field by field into
// the wrapper's input parameters.
class KYV_ALG_EXPORT Kyv_OfflineFaceDetectConfig_Vndr1_t : public KyvAlgParametersBase {
public:
    Kyv_OfflineFaceDetectConfig_Vndr1_t();
    ~Kyv_OfflineFaceDetectConfig_Vndr1_t() override;

    // Any thread. No record when the node is not an object, when "enable" is
    // false or absent (nothing logged), or when one of the six other keys is
    // missing or mistyped: they have no defaults. Values may be given per
    // imager (see KyvJsonUtils).
    static std::shared_ptr<Kyv_OfflineFaceDetectConfig_Vndr1_t> parseJson(const rapidjson::Value& node,
                                                                          int32_t sensorIndex);

    // The active mode follows "enable".
    void initDynamicParams() override;
    void DEBUG_logInfo() const override;

    bool enable = false;
    bool debugDrawFaces = false;    // "debug-draw-faces"
    bool useDownscale = false;      // "use-downscale"
    bool sortSizeEnable = false;    // "sort-by-size"
    int32_t vendor = 0;             // "vendor"
    int32_t maxNumFaces = 0;        // "max-num-faces"
    int32_t downscaleFactor = 0;    // "downscale-factor"
    // Version of the detection interface the record was written for.
    std::string version = "01.00.000";
};

}  // namespace kyv
