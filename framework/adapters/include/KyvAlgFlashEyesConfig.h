// KyvAlgFlashEyesConfig: the capture adapter of flash-eye correction (algorithm 1): the faces of the flash frame to the flash-eye plug-in, its warnings as failures.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvFaceRecords.h"
#include "KyvFlashEyesParams.h"
#include "KyvFlashEyesWrapper.h"
#include "Kyv_FlashEyeCorrection_Config_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvFaceUtils;

// The first algorithm of the red-eye correction capture. Before the linked
// KyvFlashEyesWrapper prepares, the adapter asks the engine's face utilities
// for the faces of the first input frame with the offline face-detection
// settings (algorithm 37) and hands them over; a plug-in warning (no face,
// nothing corrected) becomes a failure (KYV_FAILED), which cancels the state
// machine. Built on the snapshot management thread (no wrapper without an
// engine); init, prepare and process run on the snapshot process thread.
class KyvAlgFlashEyesConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_FlashEyeCorrection_Config_t>> {
public:
    static constexpr int32_t kDebugIndex = 8;

    KyvAlgFlashEyesConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_FlashEyeCorrection_Config_t> config);
    ~KyvAlgFlashEyesConfig() override;

    // 0.
    int32_t init() override;
    // KYV_OBJECT_MISSING without wrapper; the translated frame set-up status;
    // KYV_FAILED without an input frame record; else the plug-in's translated
    // prepare, its warning as KYV_FAILED.
    int32_t prepare() override;
    // KYV_OBJECT_MISSING without wrapper; the plug-in's translated process, its
    // warning as KYV_FAILED.
    int32_t process() override;
    bool logActive() override;

    const sp<KyvFlashEyesInParams>& getInParams() const { return mInParams; }
    const sp<KyvFlashEyesWrapper>& getWrapper() const { return mFlashEyes; }

protected:
    // The engine's face utilities; null without engine.
    virtual std::shared_ptr<KyvFaceUtils> faceUtils();

private:
    void initWrapper();

    sp<KyvFlashEyesInParams> mInParams;
    sp<KyvFlashEyesOutParams> mOutParams;
    sp<KyvFlashEyesInterface> mInterface;
    sp<KyvFlashEyesWrapper> mFlashEyes;
};

}  // namespace kyv
