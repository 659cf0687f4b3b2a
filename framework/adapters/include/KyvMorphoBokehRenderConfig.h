// KyvMorphoBokehRenderConfig: the preview render of the single-camera bokeh (algorithm 42), through the background segmentation adapter.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfigBase.h"
#include "KyvMorphoBokehConfig.h"
#include "Kyv_MorphoBokeh_config_t.h"
#include "camera_face_t.h"

namespace kyv {

// Once per preview frame on the preview-handler thread: decides from the
// largest face whether a bokeh preview helps (a face share of the frame
// with hysteresis around the record's threshold), posts the real-time
// depth status on a change, and renders the frame through the segmentation
// adapter (41) or copies it unblurred.
//
// Statuses: 0 rendered (or disabled); KYV_INVALID_OPERATION no frame history;
// KYV_FAILED no frames, or the frame shown unblurred because the face is too
// small; 11 init found no segmentation adapter; 12 a face on a frame of size 0.
class KyvMorphoBokehRenderConfig : public KyvAlgConfigBase {
public:
    static constexpr const char* kName = "KYV_MORPHO_BOKEH_RENDER_ALG";
    static constexpr int kDebugIndex = 23;
    // The processed-events bit of a frame the adapter wrote.
    static constexpr uint32_t kProcessedBit = 0x1;

    KyvMorphoBokehRenderConfig(KyvPreviewOwner preview, std::shared_ptr<const Kyv_MorphoBokeh_config_t> config);

    // Takes the background analysis's segmentation adapter; 11 without one.
    int32_t init() override;
    int32_t process() override;
    int32_t processDoSnapshot(const Kyv_eventStamp_t&) override { return 3; }
    int32_t processCancelSnapshot(const Kyv_eventStamp_t&) override { return 3; }

    // The last posted depth state: -1 until the first decision, then 0 or 3.
    int32_t getDepthState() const { return mDepthState; }

protected:
    // The segmentation adapter of the engine's background analysis; null
    // when there is none.
    virtual sp<KyvMorphoBokehConfig> findSegmentation();
    // The biggest preview face of the newest frame: false when there is
    // none; history is false when the engine keeps no frame history.
    virtual bool latestFace(camera_face_t& face, bool& history);

private:
    std::shared_ptr<const Kyv_MorphoBokeh_config_t> mConfig;
    sp<KyvMorphoBokehConfig> mSegmentation;
    int32_t mDepthState = -1;
    bool mRenderFailing = false;  // preview thread: the last render was refused (logged once)
};

}  // namespace kyv
