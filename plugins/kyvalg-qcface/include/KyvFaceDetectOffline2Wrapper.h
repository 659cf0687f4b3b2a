// KyvFaceDetectOffline2Wrapper: the offline face-detection plug-in (algorithm 37): faces of one NV12 frame, optionally found on a down-scaled copy.
//
// The owner (the main library's offline face-detection adapter, or the
// on-demand entry of this library) runs init, prepare and process on its
// own thread. prepare fixes the image the detector sees (the input frame,
// or a copy down-scaled by an integer factor) and the scale; process runs
// the outside library once and appends the faces, in the input frame's
// pixels, to the face list of the Out parameters.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvFaceDetectOffline2Params.h"
#include "KyvPixelFrameData.h"
#include "StrongPointer.h"

namespace kyv {

class KyvFaceDetectOffline2;
struct KyvFcvFuncTable_t;

class KYV_ALG_EXPORT KyvFaceDetectOffline2Wrapper
    : public KyvAlgorithmWrapper<KyvFaceDetectOffline2InputParams, KyvFaceDetectOffline2Results> {
public:
    using Interface = KyvAlgorithmInterface<KyvFaceDetectOffline2InputParams, KyvFaceDetectOffline2Results>;
    // Where prepare gets the down-scaling table; the default is the
    // process-wide container. Null from the source means no table.
    using ScalerTableSource = const KyvFcvFuncTable_t* (*)();

    // parent is borrowed; one input frame at least, no output frame.
    KyvFaceDetectOffline2Wrapper(KyvAlgWrapperParent* parent, sp<Interface> interface);
    ~KyvFaceDetectOffline2Wrapper() override;

    // Logs "init"; 0.
    Kyv_algStatus_t init() override;
    // 0 without doing anything when not enabled; 5 without an input frame,
    // 1 without an algorithm object or In parameters, 2 when the input has
    // no planes or the algorithm's init failed (the object is then
    // released). With useDownscale the detection image is the input
    // shrunk by downscaleFactor (a factor below 1 counts as 1; the copy's
    // sides are even); without the down-scaling table, or when the copy
    // cannot be made, the input is searched at full size.
    Kyv_algStatus_t prepare() override;
    // 0 when not enabled; 1 without an algorithm object, 2 when the
    // detection failed; otherwise 0, the faces appended.
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
    int32_t getMemRequired() const { return 0; }

    // The owner's thread, before prepare.
    void setScalerTableSource(ScalerTableSource source) { mScalerSource = source; }
    // After prepare: the factor the faces are scaled back by (1 at full size).
    int32_t getScale() const { return mScale; }

private:
    struct Images;

    sp<Interface> mInterface2;                        // a second reference to the interface
    std::unique_ptr<KyvFaceDetectOffline2> mAlgorithm;
    std::unique_ptr<Images> mImages;                  // detection and full-size images
    sp<KyvPixelFrameData> mDownscaled;                // null until needed
    int32_t mScale = 1;
    ScalerTableSource mScalerSource;
};

}  // namespace kyv
