// KyvMetadataPlusOfflineFaceUtils: frame faces by on-demand detection, else from the capture result.
#include "KyvMetadataPlusOfflineFaceUtils.h"

#define LOG_TAG "KyvMetadataPlusOfflineFaceUtils"
#include "KyvLog.h"

namespace kyv {

KyvMetadataPlusOfflineFaceUtils::KyvMetadataPlusOfflineFaceUtils(KyvFaceUtilsEngineIntf* engine)
    : KyvFaceUtils(engine) {
    KYV_LOGD("%s: successfully instantiated metadata-plus-offline face utils", __func__);
}

KyvFaceList KyvMetadataPlusOfflineFaceUtils::detectOrMetadataFaces(
        KyvFaceUtils& utils, const char* caller, const sp<KyvPixelFrameData>& frame,
        const std::shared_ptr<const KyvCameraMetadata>& metadata, float angle) {
    if (frame != nullptr) {
        KYV_LOGW("%s: on-demand offline face detection is not available, no faces for the frame", caller);
        return nullptr;
    }
    KYV_LOGD("%s: received nullptr PixelFrameData, using metadata for faces.", caller);
    return utils.getRotatedFullFrameFaces(nullptr, metadata, angle);
}

KyvFaceList KyvMetadataPlusOfflineFaceUtils::getFullFrameFaces(
        const sp<KyvPixelFrameData>& frame, const std::shared_ptr<const KyvCameraMetadata>& metadata, bool, bool,
        int, int, float angle) {
    return detectOrMetadataFaces(*this, "getFullFrameFaces", frame, metadata, angle);
}

}  // namespace kyv
