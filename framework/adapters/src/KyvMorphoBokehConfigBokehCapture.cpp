// KyvMorphoBokehConfigBokehCapture: refine and render of the captured frame.
#include "KyvMorphoBokehConfigBokehCapture.h"

#define LOG_TAG "KyvMorphoBokeh"
#include "KyvLog.h"

namespace kyv {

KyvMorphoBokehConfigBokehCapture::KyvMorphoBokehConfigBokehCapture(
        KyvStateMachineBase* owner, std::shared_ptr<const Kyv_MorphoBokeh_config_t> config)
    : KyvMorphoBokehConfigCapture(owner, std::move(config), KYV_ALGO_MORPHO_BOKEH_CAPTURE) {}

int32_t KyvMorphoBokehConfigBokehCapture::process() {
    const FrameList inputs = getInputFrames();
    const FrameList outputs = getOutputFrames();
    if (inputs.empty() || outputs.empty()) {
        KYV_LOGE("%s: KyvMorphoBokeh, input empty = %d, output empty = %d", "process", inputs.empty() ? 1 : 0,
                 outputs.empty() ? 1 : 0);
        return 11;
    }
    const int32_t ret = KyvMorphoBokehConfig::process();
    if (ret != 0) {
        KYV_LOGE("%s: KyvMorphoBokeh, render failed, ret=%d", "process", ret);
        return ret;
    }
    return render(inputs.front(), outputs.front());
}

}  // namespace kyv
