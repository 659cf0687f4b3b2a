// KyvMorphoBokehConfigCapture: the capture side of the single-camera bokeh (algorithms 43 and 44): frames and orientation from the state machine.
#pragma once

#include <memory>

#include "KyvMorphoBokehConfig.h"

namespace kyv {

// Made per capture by the state machine's factory; each capture sets up its
// own engine with the captured frame's size, refines and renders once, and
// releases the engine with the adapter.
class KyvMorphoBokehConfigCapture : public KyvMorphoBokehConfig {
public:
    static constexpr const char* kName = "KYV_MORPHO_BOKEH_CAPTURE_ALG";

    KyvMorphoBokehConfigCapture(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_MorphoBokeh_config_t> config,
                                Kyv_algorithms_e id);

    // The capture orientation the state machine stored; 0.
    int32_t getOrientation(int32_t& orientation) override;
    // The state machine filled the lists already; 0.
    int32_t fetchInputImage() override { return 0; }

protected:
    // The captured frames into inputs and outputs, then the refine: 11
    // without an input or output frame, the refine's failure, else 0 (the
    // capture goes on to render).
    int32_t refineCapture(FrameList& inputs, FrameList& outputs);
};

}  // namespace kyv
