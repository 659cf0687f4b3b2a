// KyvArcsoftBeautyWrapper: the ArcSoft beauty plug-in's wrapper (capture id 5, preview id 25).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvArcsoftBeautyParams.h"

namespace kyv {

using KyvArcsoftBeautyInterface = KyvAlgorithmInterface<KyvArcsoftBeautyInParams, KyvArcsoftBeautyOutParams>;

class ArcSoftBeautyShot;

// Beautifies the faces the owner hands over (In parameters) through the
// beauty-shot library, opened once per process by file name. Capture
// instances run on a snapshot-process thread, preview instances on the
// preview-handler thread, each in the contract's order: prepare takes the
// beauty parameters, faces and (Auto mode) age/gender result; process
// copies the input into the first output frame and retouches it there.
// When the library fails, the output holds the unretouched input copy.
class KYV_ALG_EXPORT KyvArcsoftBeautyWrapper
        : public KyvAlgorithmWrapper<KyvArcsoftBeautyInParams, KyvArcsoftBeautyOutParams> {
public:
    static constexpr int32_t kDebugIndex = 10;

    KyvArcsoftBeautyWrapper(KyvAlgWrapperParent* parent, sp<KyvArcsoftBeautyInterface> interface);
    ~KyvArcsoftBeautyWrapper() override;

    Kyv_algStatus_t prepare() override;
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override;
    const char* translateAlgSpecificError(uint32_t code) override;
    virtual int32_t getMemRequired();

    // Clears the active-frame flag and drops the beauty-shot object.
    void cleanup();

private:
    sp<KyvArcsoftBeautyInterface> mBeautyInterface;
    std::unique_ptr<ArcSoftBeautyShot> mArcsoftBeauty;
    uint32_t mConfigAlgorithmId = 0;
    int32_t mReady = KYV_ALG_INSUFFICIENT_OUTPUT;  // 0 once prepare completed
};

}  // namespace kyv
