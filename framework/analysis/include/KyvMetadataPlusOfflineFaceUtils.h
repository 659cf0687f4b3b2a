// KyvMetadataPlusOfflineFaceUtils: face utilities that detect the faces of a given frame on its pixels ("metadata-plus-offline").
#pragma once

#include "KyvFaceUtils.h"

namespace kyv {

// Stateless; any thread. Faces of a timestamp or a capture result come from
// the metadata; faces of a given frame come from an on-demand detection on
// its pixels.
class KyvMetadataPlusOfflineFaceUtils : public KyvFaceUtils {
public:
    explicit KyvMetadataPlusOfflineFaceUtils(KyvFaceUtilsEngineIntf* engine);

    using KyvFaceUtils::getFullFrameFaces;
    // With a frame: the faces an on-demand offline detection finds on its
    // pixels (flagA: use down-scaling, flagB: sort by size, valueA: maximum
    // faces, valueB: down-scaling factor), in the frame's pixels; an empty
    // list when it finds none or fails. Without a frame: the metadata faces,
    // not turned.
    KyvFaceList getFullFrameFaces(const sp<KyvPixelFrameData>& frame,
                                  const std::shared_ptr<const KyvCameraMetadata>& metadata, bool flagA, bool flagB,
                                  int valueA, int valueB, float angle) override;

    // The shared frame path of the variants with on-demand detection; its line
    // is written under the calling variant's tag.
    static KyvFaceList detectOrMetadataFaces(KyvFaceUtils& utils, const char* tag, const char* caller,
                                             const sp<KyvPixelFrameData>& frame,
                                             const std::shared_ptr<const KyvCameraMetadata>& metadata,
                                             bool useDownScale, bool sortBySize, int maxNumFaces,
                                             int downscaleFactor, float angle);
};

}  // namespace kyv
