// KyvMorphoBokehConfigPreviewBG: the preview's subject segmentation (algorithm 41), refined over and over on the background-analysis thread.
#pragma once

#include <memory>

#include "KyvMorphoBokehConfig.h"

namespace kyv {

class KyvConfig;

// Built disabled by the background analysis; the app's single-frame bokeh
// event enables it. Each run refines the newest preview frame; the
// preview-render adapter renders through it on the preview-handler thread.
class KyvMorphoBokehConfigPreviewBG : public KyvMorphoBokehConfig {
public:
    static constexpr const char* kName = "KYV_MORPHO_BOKEH_PREVIEW_ALG";
    static constexpr int32_t kRetryMs = 100;

    KyvMorphoBokehConfigPreviewBG(KyvBgAnalysis* analysis, std::shared_ptr<KyvConfig> engineConfig,
                                  std::shared_ptr<const Kyv_MorphoBokeh_config_t> config);

    // -1 while disabled; 0 while healthy, else kRetryMs.
    int32_t getNextScheduledCall() override;
    // The device orientation of the configuration; 11 without one.
    int32_t getOrientation(int32_t& orientation) override;
    // The newest preview frame as the only input: 0, or KYV_FAILED without one.
    int32_t fetchInputImage() override;

protected:
    // The preview may have no frame yet (the stream is starting, or paused).
    bool inputMayBeMissing() const override { return true; }

private:
    KyvBgAnalysis* const mAnalysis;  // borrowed; owns the adapter
    std::shared_ptr<KyvConfig> mEngineConfig;
};

}  // namespace kyv
