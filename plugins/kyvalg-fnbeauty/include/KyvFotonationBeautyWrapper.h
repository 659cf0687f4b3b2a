// KyvFotonationBeautyWrapper: the FotoNation beauty plug-in's wrapper (capture id 6, preview id 26).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvFotonationBeautyParams.h"

namespace kyv {

using KyvFotonationBeautyInterface =
        KyvAlgorithmInterface<KyvFotonationBeautyInParams, KyvFotonationBeautyOutParams>;

class FotonationBeautyShot;

// Beautifies the faces of a frame through the VFB engine library, opened once
// per process by file name; the engine finds the faces itself. Capture
// instances run on a snapshot-process thread, preview instances on the
// preview-handler thread, each in the contract's order: prepare takes the
// beauty parameters and face count; process copies the input into the first
// output frame and has the engine retouch it there. Whenever the engine
// fails, the output holds the unretouched input copy.
//
// Engines: a preview wrapper owns its engine (made at the size of its first
// frame, kept for the wrapper's life). A capture wrapper adopts the engine its
// owner passes (setVfbEngine) or creates one paused at 0 x 0, which it
// hands back through getVfbEngine and never destroys: the owner keeps it
// for later captures and destroys it.
class KYV_ALG_EXPORT KyvFotonationBeautyWrapper
        : public KyvAlgorithmWrapper<KyvFotonationBeautyInParams, KyvFotonationBeautyOutParams> {
public:
    static constexpr int32_t kDebugIndex = 10;

    KyvFotonationBeautyWrapper(KyvAlgWrapperParent* parent, sp<KyvFotonationBeautyInterface> interface);
    ~KyvFotonationBeautyWrapper() override;

    Kyv_algStatus_t prepare() override;
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override;
    const char* translateAlgSpecificError(uint32_t code) override;
    virtual int32_t getMemRequired();

    // Clears the active-frame flag and drops the beauty shot (and a preview
    // engine with it).
    void cleanup();

    // The owner's processing thread: the In parameters.
    void setFaceCount(int32_t count);
    void setVfbTuning(const std::string& tuning);
    void setVfbEngine(VFB_ENGINE* engine);
    VFB_ENGINE* getVfbEngine() const;

private:
    sp<KyvFotonationBeautyInterface> mBeautyInterface;
    std::unique_ptr<FotonationBeautyShot> mFotonationBeauty;
    uint32_t mConfigAlgorithmId = 0;
    int32_t mReady = KYV_ALG_INSUFFICIENT_OUTPUT;  // 0 once prepare completed
};

}  // namespace kyv
