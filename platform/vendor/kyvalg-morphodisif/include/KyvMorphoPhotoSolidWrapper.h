// KyvMorphoPhotoSolidWrapper: the shell of the stabiliser plug-in's wrappers, with the tuning row and lux its adapter fills in.
#pragma once

#include <cstdint>

#include "KyvAdvBuffer.h"
#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvPhotoSolidParams.h"
#include "Kyv_DISConfig_Vndr2_t.h"

namespace kyv {

// The version library's wrapper derives from this shell; the main library's
// adapter only knows the shell. Before prepare the adapter copies the
// capture's profile index, dynamic-row index and lux into the three public
// fields (its processing thread). The shell itself merges nothing: prepare
// and process answer 0 and it has no vendor data.
class KYV_ALG_EXPORT KyvMorphoPhotoSolidWrapper
    : public KyvAlgorithmWrapper<KyvPhotoSolidInParams, KyvPhotoSolidOutParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;

    // Engine states of a version wrapper.
    enum EngineState_e : int32_t {
        ENGINE_NONE = 0,
        ENGINE_INITIALIZED = 1,
        ENGINE_STARTED = 2,
        ENGINE_ADDING = 3,
        ENGINE_RESULT = 4,
    };

    // Id 2, "KyvLowLightFrameStack", one input and one output frame at least.
    KyvMorphoPhotoSolidWrapper(KyvAlgWrapperParent* parent, sp<KyvPhotoSolidInterface> interface);
    ~KyvMorphoPhotoSolidWrapper() override;

    Kyv_algStatus_t prepare() override { return KYV_ALG_SUCCESS; }
    Kyv_algStatus_t process() override { return KYV_ALG_SUCCESS; }
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
    void abortProcessing() override {}
    virtual int32_t getMemRequired() { return 0; }

    uint8_t mProfileIndex = 0;  // level of the tuning rows
    uint8_t mDynamicIndex = 0;  // row within the level
    float mLux = 0.0f;          // lux the row was chosen by

protected:
    int32_t mScratchSize = 0;
    int32_t mEngineState = ENGINE_NONE;
    sp<KyvPhotoSolidInterface> mPhotoSolidInterface;
    sp<KyvAdvBuffer> mScratch;
};

}  // namespace kyv
