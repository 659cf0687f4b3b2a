// KyvClearSightWrapperImpl: the colour/mono fusion plug-in's wrapper over libclearsight.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ClearSightProcess.h"
#include "KyvClearSightMetablock.h"
#include "KyvClearSightWrapper.h"

namespace kyv {

// Fuses a burst of colour frames (inputs) with as many mono frames (aux
// inputs) into the one output frame: prepare pairs them up, process
// registers every pair to the first pair, has the engine fuse the registered
// bursts and writes the Out parameters and the 193-byte fusion block. Runs on
// the owner's processing thread in the contract's order (set-up, prepare,
// process, metaDataTuningParams, getVendorData); a wrapper serves one run.
class KyvClearSightWrapperImpl : public KyvClearSightWrapper {
public:
    // One colour/mono frame pair. The registered slots hold the pair's own
    // frames for the reference pair and the shared scratch frame for the
    // others until registration copies the result back.
    class ImagePairs {
    public:
        ImagePairs(const sp<KyvPixelFrameData>& colour, const sp<KyvPixelFrameData>& mono,
                   const Kyv_buffer2DParams_t& geometry, bool reference, const sp<KyvPixelFrameData>& scratch);

        sp<KyvPixelFrameData> mColour;
        sp<KyvPixelFrameData> mMono;
        sp<KyvPixelFrameData> mRegisteredColour;
        sp<KyvPixelFrameData> mRegisteredMono;
        float mColourRecord[6] = {};
        float mMonoRecord[6] = {};
    };

    KyvClearSightWrapperImpl(KyvAlgWrapperParent* parent, const sp<KyvClearSightInterface>& interface);
    ~KyvClearSightWrapperImpl() override;

    Kyv_algStatus_t prepare() override;
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override;
    const char* translateAlgSpecificError(uint32_t code) override;
    int32_t getMemRequired() override;
    void metaDataTuningParams(Kyv_QCClearSight_t* config, Kyv_qc_clearsight_dynamicParameters_t row,
                              std::string keyStream) override;

    Kyv_algStatus_t registerImages();
    Kyv_algStatus_t processImages();

private:
    void setMetablockStatus(int32_t status);
    // Whether a frame has the reference geometry (size, stride, layout) and
    // planes.
    bool hasReferenceGeometry(const sp<KyvPixelFrameData>& frame) const;

    std::shared_ptr<KyvClearSightMetablock> mMetablock;
    Kyv_buffer2DParams_t mReferenceGeometry;
    std::unique_ptr<qrcp::ClearSightProcess> mEngine;
    std::vector<uint8_t*> mColourLuma;
    std::vector<uint8_t*> mColourChroma;
    std::vector<uint8_t*> mMonoLuma;
    std::vector<float*> mColourRecords;
    std::vector<float*> mMonoRecords;
    std::vector<std::unique_ptr<ImagePairs>> mPairs;
    ImagePairs* mReferencePair = nullptr;  // the first pair, owned by mPairs
};

// Factory exported with an unmangled name.
extern "C" KYV_ALG_EXPORT sp<KyvClearSightWrapper> makeKyvClearSightWrapper(
        KyvAlgWrapperParent* parent, const sp<KyvClearSightInterface>& interface);

}  // namespace kyv
