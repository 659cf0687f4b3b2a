// KyvMetadataOnlyFaceUtil: face utilities whose faces all come from capture metadata ("metadata-only").
#pragma once

#include "KyvFaceUtils.h"

namespace kyv {

// Stateless; any thread.
class KyvMetadataOnlyFaceUtil : public KyvFaceUtils {
public:
    explicit KyvMetadataOnlyFaceUtil(KyvFaceUtilsEngineIntf* engine);

    using KyvFaceUtils::getFullFrameFaces;
    // The metadata faces turned by angle about the frame's centre; the
    // detection settings are not used.
    KyvFaceList getFullFrameFaces(const sp<KyvPixelFrameData>& frame,
                                  const std::shared_ptr<const KyvCameraMetadata>& metadata, bool flagA, bool flagB,
                                  int valueA, int valueB, float angle) override;
};

}  // namespace kyv
