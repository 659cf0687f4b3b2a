// KyvArcsoftRefocusImageWrapper: the ArcSoft refocus-image plug-in's wrapper (depth map, refocus render, alpha mask).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvArcsoftRefocusImageParams.h"
#include "KyvRect.h"
#include "camera_face_t.h"

namespace kyv {

using KyvArcsoftRefocusImageInterface =
        KyvAlgorithmInterface<KyvArcsoftRefocusImageParams, KyvArcsoftRefocusImageOutParams>;

class KyvDepthStatusMetablock;
using KyvArcsoftRefocusImageMetablock = KyvDepthStatusMetablock;
struct KyvArcsoftRefocusEngine;

// Turns one dual-camera capture (primary as input, auxiliary as aux input)
// into a depth map and renders the refocus effect into output 2 through the
// vendor refocus library, opened once per process under the In parameters'
// library name; copies the primary into output 1 and can black out its
// background with the vendor's alpha matte. Runs on the owner's capture
// thread in the contract's order; the owner sets the faces (setFaceInfo) and
// mDeviceOrientation before prepare.
class KYV_ALG_EXPORT KyvArcsoftRefocusImageWrapper
        : public KyvAlgorithmWrapper<KyvArcsoftRefocusImageParams, KyvArcsoftRefocusImageOutParams> {
public:
    static constexpr size_t kMaxFaces = 32;

    KyvArcsoftRefocusImageWrapper(KyvAlgWrapperParent* parent, sp<KyvArcsoftRefocusImageInterface> interface);
    ~KyvArcsoftRefocusImageWrapper() override;

    Kyv_algStatus_t prepare() override;
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override;
    const char* translateAlgSpecificError(uint32_t code) override;
    virtual int32_t getMemRequired();

    // Faces for the next depth step (copied).
    void setFaceInfo(const std::vector<camera_face_t>& faces);
    const std::vector<camera_face_t>& getFaceInfo() const { return mFaces; }

    int32_t mDeviceOrientation = 0;  // degrees, set by the owner before prepare

private:
    Kyv_algStatus_t generateDepthMap(KyvArcsoftRefocusImageParams::DDM_depth_t& params,
                                     KyvArcsoftRefocusImageOutParams::DDM_depth_out_t& results);
    Kyv_algStatus_t renderImage(KyvArcsoftRefocusImageParams::DDM_render_t& params,
                                KyvArcsoftRefocusImageOutParams::DDM_render_out_t& results,
                                const sp<KyvPixelFrameData>& firstOutput);
    void setMetablockStatus(uint32_t status);
    // Debug lines: the render's inputs (flag 24) and both output groups.
    static void logRenderInputs(const char* caller, const KyvArcsoftRefocusImageParams::DDM_render_t& params);
    static void logOutParams(const KyvArcsoftRefocusImageOutParams& out);

    std::shared_ptr<KyvArcsoftRefocusImageMetablock> mMetablock;
    sp<KyvPixelFrameData> mDepthMap;
    std::vector<camera_face_t> mFaces;
    std::unique_ptr<KyvArcsoftRefocusEngine> mEngine;  // the vendor handle and records
};

}  // namespace kyv
