// KyvMlModelWrapperBase: the untyped part of a model wrapper: a preview frame made into a network input, and the results mapped back.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvAlgorithmWrapperBase.h"
#include "KyvMlInferenceGeometry.h"
#include "KyvMlModelParametersBase.h"
#include "KyvPixelFrameData.h"
#include "Kyv_Model_Results_t.h"
#include "Kyv_Model_t.h"
#include "StrongPointer.h"

namespace kyv {

// A wrapper is owned by its model and called with the model mutex held, so
// the buffers and the geometry below are used by one thread at a time. The
// work image and the network input are kept between runs and grow only.
class KyvMlModelWrapperBase : public KyvAlgorithmWrapperBase {
public:
    enum KyvMlPrepFrameMethod_e : int32_t {
        KYV_ML_PREP_DOWNSCALE = 0,  // the analysis downscale, then the chroma interleaved
        KYV_ML_PREP_SCALER_HQ = 1,  // the high-quality 4:2:0 scaler straight to the exec size
    };

    // parent: the model, borrowed for the wrapper's life.
    KyvMlModelWrapperBase(KyvAlgWrapperParent* parent, uint32_t algorithmId, const char* name, const char* version);
    ~KyvMlModelWrapperBase() override;

    virtual int32_t load(Kyv_Model_t& request) = 0;
    virtual int32_t configure(Kyv_Model_t& request, std::shared_ptr<const KyvMlModelParametersBase> params) = 0;
    virtual int32_t unload(Kyv_Model_t& request) = 0;

    // Model mutex held. Makes the RGBA8888 network input of source: scaled
    // down, turned so that the image is the downscaled frame turned
    // clockwise by (orientation + 90) mod 360 degrees, converted. out is the
    // wrapper's input buffer (rows of inference-width pixels); the geometry
    // of the frame is kept for the run's process. 0; KYV_OBJECT_MISSING without
    // a source; the scaler's status (KYV_INVALID_OPERATION when it made no
    // frame); KYV_INCOMPATIBLE_LIBRARY for an exec window that is empty or
    // larger than the inference image; KYV_NO_MEMORY when memory is short.
    int32_t preparePreviewFrame(const sp<KyvPixelFrameData>& source, sp<KyvAdvBuffer>& out,
                                std::pair<int32_t, int32_t> exec, int32_t orientation, KyvMlPrepFrameMethod_e method);

    // Model mutex held; after a preparation. The exec window in source-frame
    // coordinates, and the results' boxes mapped there (KyvMlInferenceGeometry).
    Kyv_Rect_t calcInferenceFootprint(const std::pair<int32_t, int32_t>& exec, int32_t orientation) const;
    void adjustInferenceBoundingBoxes(Kyv_Model_Results_t& results, const std::pair<int32_t, int32_t>& exec,
                                      int32_t orientation) const;

    // Model mutex held. The geometry of the last prepared frame, the work
    // image (4:2:0 semi-planar at the inference size) and how many buffers
    // and frames the preparations have allocated so far.
    const KyvMlInferenceGeometry& getGeometry() const { return mGeometry; }
    sp<KyvAdvBuffer> getWorkBuffer() const { return mWorkBuffer; }
    uint32_t getAllocationCount() const { return mAllocations; }

protected:
    std::vector<sp<KyvAdvBuffer>> mNnInputBuffers;  // one per prepared input frame
    std::vector<int64_t> mInputTimestamps;          // the source frames' timestamps, same order
    KyvMlInferenceGeometry mGeometry;

private:
    // Brings the downscaled frame's chroma into interleaved Cb/Cr pairs,
    // rows at the frame's stride; false for a layout it cannot read.
    bool interleaveChroma(const sp<KyvPixelFrameData>& downscaled);
    // Writes the turned semi-planar image into the work buffer.
    int32_t turnIntoWorkBuffer(const sp<KyvPixelFrameData>& downscaled, int32_t orientation);
    // A buffer of at least size bytes in slot (kept when large enough).
    int32_t ensureCapacity(sp<KyvAdvBuffer>& slot, size_t size, const char* what);
    void dumpPrepared(const sp<KyvPixelFrameData>& source) const;

    sp<KyvAdvBuffer> mWorkBuffer;          // NV12 work image, 16-byte aligned
    sp<KyvAdvBuffer> mNnInputBuffer;       // RGBA8888 network input, 16-byte aligned
    sp<KyvPixelFrameData> mDownscaled;     // the scaler's frame, reused by the next run
    uint32_t mAllocations = 0;
};

}  // namespace kyv
