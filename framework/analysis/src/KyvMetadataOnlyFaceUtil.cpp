// KyvMetadataOnlyFaceUtil: frame faces from the capture result.
#include "KyvMetadataOnlyFaceUtil.h"

// Answers a request for full-frame faces from the capture result's metadata alone. The frame, the
// metadata and the angle go on to the base class's getRotatedFullFrameFaces(), while the two flags
// and two numbers are ignored.
#define LOG_TAG "KyvMetadataOnlyFaceUtil"
#include "KyvLog.h"

namespace kyv {

KyvMetadataOnlyFaceUtil::KyvMetadataOnlyFaceUtil(KyvFaceUtilsEngineIntf* engine) : KyvFaceUtils(engine) {
    KYV_LOGD("%s: successfully instantiated metadata-only face utils", __func__);
}

KyvFaceList KyvMetadataOnlyFaceUtil::getFullFrameFaces(const sp<KyvPixelFrameData>& frame,
                                                       const std::shared_ptr<const KyvCameraMetadata>& metadata,
                                                       bool, bool, int, int, float angle) {
    return getRotatedFullFrameFaces(frame, metadata, angle);
}

}  // namespace kyv
