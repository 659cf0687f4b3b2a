// KyvArcsoftRefocusPreviewWrapper: the refocus preview's wrapper (preview algorithm 30) over its engine.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvArcsoftRefocusPreviewParams.h"

namespace kyv {

using KyvArcsoftRefocusPreviewInterface =
        KyvAlgorithmInterface<KyvArcsoftRefocusPreviewInParams, KyvArcsoftRefocusPreviewOutParams>;

class KyvArcsoftRefocusPreview;

// Per preview frame pair (colour as input, mono as aux input, the render
// frame as output) the adapter refreshes the In parameters, writes the
// device orientation and calls prepare and process on the preview thread.
// The active-frame-processing flag tells the owner whether the render frame
// holds a rendered image.
class KYV_ALG_EXPORT KyvArcsoftRefocusPreviewWrapper
        : public KyvAlgorithmWrapper<KyvArcsoftRefocusPreviewInParams, KyvArcsoftRefocusPreviewOutParams> {
public:
    KyvArcsoftRefocusPreviewWrapper(KyvAlgWrapperParent* parent, sp<KyvArcsoftRefocusPreviewInterface> interface);
    ~KyvArcsoftRefocusPreviewWrapper() override;

    // 0 (ready, or the configuration is not enabled), 1 (no engine), 6 (the
    // engine's init failed).
    Kyv_algStatus_t prepare() override;
    // 0 (done, gated or not enabled), 1 (no engine), 2 (the engine answered
    // non-zero), 5 (too few frames).
    Kyv_algStatus_t process() override;

    // The configuration's blur value: entry L (from 1) of
    // "bokeh-blur-level-mapping" for the current level L, clamped to the
    // table; 0 (no bokeh) for an empty table or no configuration.
    static float blurValue(const Kyv_RefocusPreview_Config_t* config);

    int32_t mDeviceOrientation = 0;  // degrees, written by the adapter before prepare

private:
    std::shared_ptr<const Kyv_RefocusPreview_Config_t> config() const;

    std::unique_ptr<KyvArcsoftRefocusPreview> mAlgorithm;
};

}  // namespace kyv
