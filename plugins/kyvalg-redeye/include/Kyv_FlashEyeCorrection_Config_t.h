// Kyv_FlashEyeCorrection_Config_t: configuration of flash-eye correction ("flash-eye", algorithm 1).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record
// with the plug-in. Every key of the section is required; a section whose
// "enable" is false still gives a record (isConfigEnable then answers false).
class KYV_ALG_EXPORT Kyv_FlashEyeCorrection_Config_t : public KyvAlgParametersBase {
public:
    Kyv_FlashEyeCorrection_Config_t();
    ~Kyv_FlashEyeCorrection_Config_t() override;

    // A new record, or null when node is not an object or one of the 27 keys
    // is missing or mistyped.
    static std::shared_ptr<Kyv_FlashEyeCorrection_Config_t> parseJson(const rapidjson::Value& node,
                                                                      int32_t sensorIndex);

    // User mode and active mode := enable.
    void initDynamicParams() override;
    // Every field, as "<field>:<value>", on one line.
    void DEBUG_logInfo() const override;
    // The enable flag.
    bool isConfigEnable() override;

    bool enable = false;
    bool replace = false;
    bool debugDrawFaces = false;
    bool useSecondaryAlg = false;
    int32_t maxNumFaces = 0;
    bool blueBrightDetectEnable = false;
    bool redEyeCorrectionEnable = false;
    bool whiteEyeCorrectionEnable = false;
    bool blueBrightCorrectionEnable = false;
    float roiRatio = 0.0f;
    int32_t maxROISide = 0;
    int32_t minROISide = 0;
    int32_t maxDetectThreshold = 0;
    int32_t minDetectThreshold = 0;
    int32_t maxLumaIntensity = 0;
    int32_t minLumaDeltaIntensity = 0;
    int32_t maxAngleError = 0;
    int32_t minCRDetectionRED = 0;
    int32_t minDeltaYCRRED = 0;
    int32_t minDeltaCBCRRED = 0;
    int32_t minCRDetectionRED2 = 0;
    int32_t minDeltaYCRRED2 = 0;
    int32_t minDeltaCBCRRED2 = 0;
    int32_t minCBDetectionBLUE = 0;
    int32_t minDeltaCBCRBLUE = 0;
    int32_t maxLumaHistIntensity = 0;
    // Scene brightness above which the main library turns the correction off.
    float algDisableLuxThreshold = 0.0f;
};

}  // namespace kyv
