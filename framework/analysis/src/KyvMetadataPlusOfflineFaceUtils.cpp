// KyvMetadataPlusOfflineFaceUtils: frame faces by on-demand detection, else from the capture result.
#include "KyvMetadataPlusOfflineFaceUtils.h"

#include "KyvOfflineFaceDetectOnDemand.h"

// Chooses the source of the faces by whether a frame was given: a frame goes through one
// synchronous on-demand detection, a null frame falls back to the rotated faces of the metadata.
// The choice takes the face utility and log tag as arguments, so other utility classes can share
// it.
#define LOG_TAG "KyvMetadataPlusOfflineFaceUtils"
#include "KyvLog.h"

namespace kyv {

KyvMetadataPlusOfflineFaceUtils::KyvMetadataPlusOfflineFaceUtils(KyvFaceUtilsEngineIntf* engine)
    : KyvFaceUtils(engine) {
    KYV_LOGD("%s: successfully instantiated metadata-plus-offline face utils", __func__);
}

KyvFaceList KyvMetadataPlusOfflineFaceUtils::detectOrMetadataFaces(
        KyvFaceUtils& utils, const char* tag, const char* caller, const sp<KyvPixelFrameData>& frame,
        const std::shared_ptr<const KyvCameraMetadata>& metadata, bool useDownScale, bool sortBySize,
        int maxNumFaces, int downscaleFactor, float angle) {
    if (frame != nullptr) {
        // The metadata and the angle do not apply: the faces are the frame's own.
        std::shared_ptr<Kyv_OfflineFaceDetectResults_Vndr1_t> results;
        KyvOfflineFaceDetectOnDemand::process(frame, results, useDownScale, sortBySize, maxNumFaces,
                                              downscaleFactor);
        // The list returned for a frame is never null. A detection that found nothing gives an
        // empty list, not the metadata's faces.
        auto faces = std::make_shared<std::vector<camera_face_t>>();
        if (results) *faces = std::move(results->mFaces);
        return faces;
    }
    // Logged directly with the tag passed in, so that the line appears under the calling class's
    // tag.
    __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: received nullptr PixelFrameData, using metadata for faces.",
                        caller);
    return utils.getRotatedFullFrameFaces(nullptr, metadata, angle);
}

KyvFaceList KyvMetadataPlusOfflineFaceUtils::getFullFrameFaces(
        const sp<KyvPixelFrameData>& frame, const std::shared_ptr<const KyvCameraMetadata>& metadata, bool flagA,
        bool flagB, int valueA, int valueB, float angle) {
    return detectOrMetadataFaces(*this, LOG_TAG, "getFullFrameFaces", frame, metadata, flagA, flagB, valueA, valueB,
                                 angle);
}

}  // namespace kyv
