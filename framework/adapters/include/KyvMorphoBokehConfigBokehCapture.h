// KyvMorphoBokehConfigBokehCapture: the single-frame bokeh capture (algorithm 43): refine, then render into the first output frame.
#pragma once

#include <memory>

#include "KyvMorphoBokehConfigCapture.h"

namespace kyv {

class KyvMorphoBokehConfigBokehCapture : public KyvMorphoBokehConfigCapture {
public:
    KyvMorphoBokehConfigBokehCapture(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_MorphoBokeh_config_t> config);

    // 11 without an input or output frame; the refine's failure; else the
    // render's status.
    int32_t process() override;
};

}  // namespace kyv
