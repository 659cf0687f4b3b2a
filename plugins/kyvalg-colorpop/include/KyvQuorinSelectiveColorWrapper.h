// KyvQuorinSelectiveColorWrapper: the selective-colour plug-in wrapper (capture 12, preview 28) over its OpenCL engine.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvQuorinSelectiveColorParams.h"
#include "QuorinSelectiveColor.h"
#include "RefBase.h"

namespace kyv {

using KyvQuorinSelectiveColorInterface =
        KyvAlgorithmInterface<KyvQuorinSelectiveColorInParams, KyvQuorinSelectiveColorOutParams>;

// Turns the first input frame grey into the first output frame except where
// its chroma lies near the selected colour (see QuorinSelectiveColor). The
// algorithm id comes from the configuration record of the In parameters:
// the capture engine (12) takes the colour the owner copied into the In
// parameters; the preview engine (28) runs only while the record is active,
// reads the colour live from the record and samples the colour under the
// latest touch. Runs on the owner's thread, prepare then process.
class KYV_ALG_EXPORT KyvQuorinSelectiveColorWrapper
        : public KyvAlgorithmWrapper<KyvQuorinSelectiveColorInParams, KyvQuorinSelectiveColorOutParams> {
public:
    // interface must be present with its In parameters and their record.
    KyvQuorinSelectiveColorWrapper(KyvAlgWrapperParent* parent, sp<KyvQuorinSelectiveColorInterface> interface);
    ~KyvQuorinSelectiveColorWrapper() override;

    // Drops the engine (its OpenCL objects with it).
    void cleanup();

    // 0 once the engine is set up for the first input's geometry; 3 for an
    // inactive preview record; 1 without engine; 5 without a first input; 2
    // when the set-up failed.
    Kyv_algStatus_t prepare() override;
    // 0 with the output written; the status of a prepare that did not
    // succeed (nothing written); 3 for an inactive preview record; 1 without
    // engine; 5 without input; 6 without output; 2 when the engine failed
    // (the output is not what the mask would make).
    Kyv_algStatus_t process() override;

    // The engine, for the owner's tests; null without one.
    QuorinSelectiveColor* engine() const { return mAlgorithm.get(); }

private:
    // The preview record's active test (the capture engine has none).
    bool previewInactive() const;

    sp<KyvQuorinSelectiveColorInterface> mSelectiveColorInterface;
    std::unique_ptr<QuorinSelectiveColor> mAlgorithm;
    Kyv_algorithms_e mSelectiveColorId = KYV_ALGO_NONE;
    Kyv_algStatus_t mPrepareStatus = KYV_ALG_INSUFFICIENT_OUTPUT;
};

}  // namespace kyv
