// KyvFlashEyesWrapper: the flash-eye plug-in wrapper (algorithm 1): corrects red and bright white pupils of the faces found in a flash picture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvFlashEyesParams.h"
#include "QuorinFlashEyes.h"
#include "Kyv_frameFaces_t.h"
#include "RefBase.h"
#include "camera_face_t.h"

namespace kyv {

using KyvFlashEyesInterface = KyvAlgorithmInterface<KyvFlashEyesInParams, KyvFlashEyesOutParams>;

// Takes the faces its owner found on the input frame (addOfflineFDResult),
// copies the input into the output frame and has QuorinFlashEyes correct the
// eyes of the faces that do not blink in the output, in place. Every warning
// (no face, every face blinking, nothing corrected) leaves the output an
// unchanged copy of the input. Runs on the owner's processing thread;
// cancellation is polled at the start of prepare and twice in process.
class KYV_ALG_EXPORT KyvFlashEyesWrapper : public KyvAlgorithmWrapper<KyvFlashEyesInParams, KyvFlashEyesOutParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    // The name of the status record.
    static const char* const statusName;

    KyvFlashEyesWrapper(KyvAlgWrapperParent* parent, sp<KyvFlashEyesInterface> interface);
    ~KyvFlashEyesWrapper() override;

    // Appends the faces, in order; faces of several calls accumulate.
    void addOfflineFDResult(const std::vector<camera_face_t>& faces);

    // 0 with the engine ready; 3 cancelled; 5 for wrong frames or settings
    // that cannot size the engine's buffers; 7 without a face or with every
    // face blinking; 4 when the engine's buffers cannot be had.
    Kyv_algStatus_t prepare() override;
    // 0 with the corrected picture written; 3 cancelled; 5 or 7 after a
    // failed prepare; 7 when the engine corrected nothing.
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
    // 0 "AlgResult: OK", 1 "AlgResult: EYES_PROCESS", 2 "AlgResult: EYES_PROCESS_ALG", else "AlgResult: N/A".
    const char* translateAlgSpecificError(uint32_t code) override;
    virtual int32_t getMemRequired() { return 0; }

    // What the engine was given (for the owner's checks and tests).
    const Kyv_frameFaces_t& getFrameFaces() const { return mFrameFaces; }
    const std::vector<camera_face_t>& getFaces() const { return mFaces; }
    int32_t getPrepareStatus() const { return mPrepareStatus; }

private:
    // False (logged) when a setting that sizes the engine's buffers is out of range for the frame.
    bool settingsFit(const Kyv_FlashEyeCorrection_Config_t& config, int32_t width, int32_t height) const;
    void drawFaces(const sp<KyvPixelFrameData>& output, int32_t engineResult);

    sp<KyvFlashEyesInterface> mFlashEyesInterface;
    std::unique_ptr<QuorinFlashEyes> mEngine;
    int32_t mPrepareStatus = KYV_ALG_WARNING;
    std::vector<camera_face_t> mFaces;
    Kyv_frameFaces_t mFrameFaces;
    QuorinFlashEyes::ZSLBuffers_t mBuffers;
};

}  // namespace kyv
