// KyvMorphoBokehConfigDepthCapture: the single-frame depth capture (algorithm 44): bokeh, the unblurred frame, and the depth map as auxiliary data.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvMorphoBokehConfigCapture.h"

namespace kyv {

// Two output frames: the first receives the bokeh, the second a copy of the
// input. The depth map (JPEG) and the rendered frame's buffer id go to the
// state machine as the "DepthMap" and "DepthRender" auxiliary items; the
// host tells the rendered picture by the buffer id the latter names.
class KyvMorphoBokehConfigDepthCapture : public KyvMorphoBokehConfigCapture {
public:
    static constexpr int32_t kDepthJpegQuality = 95;

    KyvMorphoBokehConfigDepthCapture(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_MorphoBokeh_config_t> config);

    // 11 without an input or output frame; the refine's failure; KYV_FAILED
    // without a depth map; else the render's status.
    int32_t process() override;
    // 0 when the depth image was encoded, else KYV_FAILED (the item then
    // carries no bytes).
    int32_t saveDepthMap(const sp<KyvPixelFrameData>& depth, int64_t timestamp);
    int32_t saveRenderedBufferId(int64_t timestamp, int32_t bufferId);
};

}  // namespace kyv
