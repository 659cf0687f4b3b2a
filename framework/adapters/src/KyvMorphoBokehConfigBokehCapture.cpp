// KyvMorphoBokehConfigBokehCapture: refine and render of the captured frame.
#include "KyvMorphoBokehConfigBokehCapture.h"

#include "KyvStatus.h"

namespace kyv {

KyvMorphoBokehConfigBokehCapture::KyvMorphoBokehConfigBokehCapture(
        KyvStateMachineBase* owner, std::shared_ptr<const Kyv_MorphoBokeh_config_t> config)
    : KyvMorphoBokehConfigCapture(owner, std::move(config), KYV_ALGO_MORPHO_BOKEH_CAPTURE) {}

int32_t KyvMorphoBokehConfigBokehCapture::process() {
    FrameList inputs;
    FrameList outputs;
    const int32_t ret = refineCapture(inputs, outputs);
    // refineCapture returns a nonzero status when either frame list is empty, so this exit has to
    // stay ahead of the render: front() on an empty list is undefined behaviour.
    if (ret != KYV_OK) return ret;
    return render(inputs.front(), outputs.front());
}

}  // namespace kyv
