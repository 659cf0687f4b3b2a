// KyvAlgRefocusPreviewConfig: the preview adapter of the ArcSoft refocus preview (preview algorithm 30).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvArcsoftRefocusPreviewParams.h"
#include "KyvArcsoftRefocusPreviewWrapper.h"
#include "Kyv_RefocusPreview_Config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Once per preview frame pair on the preview-handler thread: refreshes the
// In parameters (calibration text and bytes, the input's faces, lux of the
// scene and of each camera, largest face, touch, snapshot sizes) and the
// wrapper's device orientation, and drives KyvArcsoftRefocusPreviewWrapper.
// The camera lux values keep their last valid value while the classifier
// has none. Statuses as KyvAlgRTBokehConfig's.
class KyvAlgRefocusPreviewConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_RefocusPreview_Config_t>> {
public:
    static constexpr int kDebugIndex = 25;

    KyvAlgRefocusPreviewConfig(KyvPreviewOwner owner, std::shared_ptr<const Kyv_RefocusPreview_Config_t> config);
    KyvAlgRefocusPreviewConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_RefocusPreview_Config_t> config);
    ~KyvAlgRefocusPreviewConfig() override;

    int32_t prepare() override;
    int32_t process() override;
    bool isActiveFrameProcessing() override { return wrapperIsActiveFrameProcessing(); }
    bool logActive() override;

    const sp<KyvArcsoftRefocusPreviewInParams>& getInParams() const { return mInParams; }
    const sp<KyvArcsoftRefocusPreviewWrapper>& getWrapper() const { return mWrapper; }

private:
    // Construction steps: initConfig makes the parameter objects (initWrapper),
    // then the interface and, with an engine, the wrapper.
    void initConfig();
    void initWrapper();

    sp<KyvArcsoftRefocusPreviewInParams> mInParams;
    sp<KyvArcsoftRefocusPreviewOutParams> mOutParams;
    sp<KyvArcsoftRefocusPreviewInterface> mInterface;
    sp<KyvArcsoftRefocusPreviewWrapper> mWrapper;
};

}  // namespace kyv
