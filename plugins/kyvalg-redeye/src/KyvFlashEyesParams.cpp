// KyvFlashEyesInParams, KyvFlashEyesOutParams: their debug lines.
#include "KyvFlashEyesParams.h"

// Both methods turn a parameter object into one debug line behind the same flash-eye log flag and
// change nothing, so they can be called at any point.
#define LOG_TAG "KyvAlgFlashEyesConfig"
#include "KyvAlgDebugIndex.h"
#include "KyvLog.h"

namespace kyv {


void KyvFlashEyesInParams::DEBUG_logInfo() const {
    // The In parameters may exist before a configuration is attached; without one there is nothing
    // to print and the dereference below would be invalid.
    if (mConfig == nullptr) return;
    const Kyv_FlashEyeCorrection_Config_t& c = *mConfig;
    // The literals join into one format string, so the arguments must follow its order exactly: a
    // new field needs its specifier and its value at the same position. The bools promote to int
    // and so match %d.
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES,
              "%s: enable:%d, replace:%d, debugDrawFaces:%d, useSecondaryAlg:%d, maxNumFaces:%d,"
              "blueBrightDetectEnable:%d, redEyeCorrectionEnable:%d, whiteEyeCorrectionEnable:%d,"
              "blueBrightCorrectionEnable:%d, roiRatio:%f, maxROISide%d, minROISide:%d,maxDetectThreshold:%d, "
              "minDetectThreshold:%d, maxLumaIntensity:%d,minLumaDeltaIntensity:%d, maxAngleError:%d, "
              "minCRDetectionRED:%d, minDeltaYCRRED:%d,minDeltaCBCRRED:%d, minCRDetectionRED2:%d, "
              "minDeltaYCRRED2:%d, minDeltaCBCRRED2:%d,minCBDetectionBLUE%d, minDeltaCBCRBLUE:%d, "
              "maxLumaHistIntensity:%d",
              __func__, c.enable, c.replace, c.debugDrawFaces, c.useSecondaryAlg, c.maxNumFaces,
              c.blueBrightDetectEnable, c.redEyeCorrectionEnable, c.whiteEyeCorrectionEnable,
              c.blueBrightCorrectionEnable, static_cast<double>(c.roiRatio), c.maxROISide, c.minROISide,
              c.maxDetectThreshold, c.minDetectThreshold, c.maxLumaIntensity, c.minLumaDeltaIntensity,
              c.maxAngleError, c.minCRDetectionRED, c.minDeltaYCRRED, c.minDeltaCBCRRED, c.minCRDetectionRED2,
              c.minDeltaYCRRED2, c.minDeltaCBCRRED2, c.minCBDetectionBLUE, c.minDeltaCBCRBLUE,
              c.maxLumaHistIntensity);
}

void KyvFlashEyesOutParams::DEBUG_logInfo() const {
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: KyvFlashEyesOutParams: status=%d", __func__, status);
}

}  // namespace kyv
