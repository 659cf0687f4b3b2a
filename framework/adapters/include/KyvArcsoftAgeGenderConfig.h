// KyvArcsoftAgeGenderConfig: the background age/gender adapter (algorithm 35) over the age/gender plug-in.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAnalysisAlgConfig.h"
#include "KyvArcsoftAgeGenderParams.h"
#include "KyvArcsoftAgeGenderWrapper.h"
#include "Kyv_AgeGenderResults_t.h"
#include "Kyv_BeautyShotConfig_Vndr3_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvBgAnalysis;

// Estimates age and gender of the faces of the newest preview frame every
// "analysTimeDifMs" (0..5000 ms) while the beauty record copied for this
// algorithm is active on Auto. updateResults turns the wrapper's Out
// parameters into the adapter's results; the background analysis copies
// them into its store, where the beauty adapters read them
// (KyvAlgConfigBase::getAgeGenderResult). Built and run on the
// background-analysis thread.
class KyvArcsoftAgeGenderConfig
        : public KyvAnalysisAlgConfig<std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t>,
                                      std::shared_ptr<Kyv_AgeGenderResults_t>> {
public:
    // owner: the background analysis, borrowed for the adapter's life (may
    // be null: every run then answers 8).
    KyvArcsoftAgeGenderConfig(KyvBgAnalysis* owner, std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> config);

    // Makes the In parameters (holding config) and the Out parameters.
    static void initWrapper(std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> config,
                            sp<KyvArcsoftAgeGenderInParams>& in, sp<KyvArcsoftAgeGenderOutParams>& out);

    int32_t init() override;
    // KYV_OBJECT_MISSING with an error line without wrapper, owner, In
    // parameters or their configuration; KYV_FAILED (silently) when the
    // record's modes do not ask for the estimate, or (debug line) while the
    // history has no preview frame; else the newest preview frame and its faces
    // go to the wrapper and its prepare answers (translated).
    int32_t prepare() override;
    // 8 without wrapper, else the wrapper's process (translated).
    int32_t process() override;
    // The template's, after its debug line.
    int32_t updateResults(bool failed) override;
    // "analysTimeDifMs" clamped to 0..5000; -1 without configuration.
    int32_t getNextScheduledCall() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
    bool logActive() override;

    const sp<KyvArcsoftAgeGenderInParams>& getInParams() const { return mInParams; }
    const sp<KyvArcsoftAgeGenderOutParams>& getOutParams() const { return mOutParams; }

    // Whether the record's modes ask for the estimate: without a user-mode
    // check the record must be active; with one, the record of this
    // algorithm must also be on Auto, a record of another algorithm on any
    // mode but Off.
    static bool modesAllow(const Kyv_BeautyShotConfig_Vndr3_t& config);

protected:
    const char* logTag() const override { return "KyvArcsoftAgeGenderConfig"; }
    bool hasWrapperOutput() const override { return mOutParams != nullptr; }
    // The Out parameters' valid flag and estimate.
    void translateResults(Kyv_AgeGenderResults_t& results) override;

private:
    KyvBgAnalysis* const mAnalysis;
    sp<KyvArcsoftAgeGenderInParams> mInParams;
    sp<KyvArcsoftAgeGenderOutParams> mOutParams;
    sp<KyvArcsoftAgeGenderInterface> mInterface;
    sp<KyvArcsoftAgeGenderWrapper> mWrapper;
};

}  // namespace kyv
