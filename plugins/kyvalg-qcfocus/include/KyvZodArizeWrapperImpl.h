// KyvZodArizeWrapperImpl: the ZodArize plug-in's wrapper: frame counts checked, the frames handed to the focus-stack engine.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvZodArizeWrapper.h"
#include "QuorinZodArize.h"

namespace kyv {

// Id 13, "KyvZodArize": exactly the configured frame count of inputs and
// output frame count of outputs; process hands the inputs' planes to the
// engine, which writes the stack into the first output frame. The owner's
// processing thread; a cancel does not interrupt a running process.
class KYV_ALG_EXPORT KyvZodArizeWrapperImpl : public KyvZodArizeWrapper {
public:
    KyvZodArizeWrapperImpl(KyvAlgWrapperParent* parent, sp<KyvZodArizeInterface> interface);
    ~KyvZodArizeWrapperImpl() override;

    // 1 without engine; 5 for input or output counts other than configured.
    Kyv_algStatus_t prepare() override;
    // 1 without engine; 5 for counts other than configured; the engine's 0 or 6.
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
    const char* translateAlgSpecificError(uint32_t code) override;
    void abortProcessing() override {}
    int32_t getMemRequired() override { return 0; }
    int32_t getMinNumInputBuffers() override { return mMinInputFrames; }

    QuorinZodArize* getEngine() const { return mAlgorithm.get(); }

private:
    // Which list does not hold its configured count.
    enum CountFault_e { KYV_COUNTS_HOLD, KYV_INPUT_COUNT, KYV_OUTPUT_COUNT };
    CountFault_e countFault() const;

    sp<KyvZodArizeInterface> mZodInterface;
    std::shared_ptr<QuorinZodArize> mAlgorithm;
    std::shared_ptr<const Kyv_ZodArize_t> mConfig;
};

}  // namespace kyv
