// KyvMorphoBokehConfigPreviewBG: input from the newest preview frame, the device orientation, the re-run schedule.
#include "KyvMorphoBokehConfigPreviewBG.h"

#include <vector>

#include "KyvBgAnalysis.h"
#include "KyvConfig.h"
#include "KyvStatus.h"

#define LOG_TAG "KyvMorphoBokeh"
#include "KyvLog.h"

namespace kyv {

KyvMorphoBokehConfigPreviewBG::KyvMorphoBokehConfigPreviewBG(KyvBgAnalysis* analysis,
                                                             std::shared_ptr<KyvConfig> engineConfig,
                                                             std::shared_ptr<const Kyv_MorphoBokeh_config_t> config)
    : KyvMorphoBokehConfig(analysis, std::move(config), KYV_ALGO_MORPHO_BOKEH_SEGMENTATION, kName),
      mAnalysis(analysis),
      mEngineConfig(std::move(engineConfig)) {
    // The adapter starts out disabled, so getNextScheduledCall() answers -1 until something
    // enables it.
    disable();
}

// Gives -1 while disabled, 0 while enabled and healthy, and kRetryMs while enabled but unhealthy,
// which spaces out the attempts after trouble.
int32_t KyvMorphoBokehConfigPreviewBG::getNextScheduledCall() {
    if (!isEnabled()) return -1;
    return isHealthy() ? 0 : kRetryMs;
}

int32_t KyvMorphoBokehConfigPreviewBG::getOrientation(int32_t& orientation) {
    if (mEngineConfig == nullptr) return 11;
    orientation = mEngineConfig->getDeviceOrientation();
    return KYV_OK;
}

int32_t KyvMorphoBokehConfigPreviewBG::fetchInputImage() {
    // Clearing first keeps frames of an earlier run from mixing with the new one, also when this
    // fetch finds nothing.
    clearInputFrames();
    std::vector<sp<KyvPixelFrameData>> frames;
    if (mAnalysis != nullptr) mAnalysis->getCandidateFrames(KyvBgAnalysis::kFramePreview, 1, frames);
    for (const auto& frame : frames) addInputFrame(frame);
    // Exactly one frame counts as success. A null mAnalysis leaves the vector empty and so ends in
    // KYV_FAILED as well.
    return frames.size() == 1 ? KYV_OK : KYV_FAILED;
}

}  // namespace kyv
