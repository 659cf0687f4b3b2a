// KyvSSAICameraConfig: the AI scene adapter over the Samsung AI camera plug-in (algorithm 46, vendor 1).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAISDAlgConfig.h"
#include "KyvSamsungAICameraWrapper.h"
#include "Kyv_SSAICam_results_t.h"
#include "Kyv_SS_AICam_config_t.h"

namespace kyv {

// Hands the newest classified frame's preview to the Samsung wrapper and
// offers the final scene of its result. A run in which the library gave no
// answer leaves the result as it was, and that result is offered again.
// Built and run on the background-analysis thread only.
class KyvSSAICameraConfig : public KyvAISDAlgConfig {
public:
    KyvSSAICameraConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_AISD_config_t> config);
    ~KyvSSAICameraConfig() override;

    // The base init, then a new wrapper (replacing any earlier one): the base status.
    int32_t init() override;
    // The base prepare; 10 without a preview; 3 without wrapper; else the
    // wrapper's prepare over the preview (translated).
    int32_t prepare() override;
    // The wrapper's run (translated); on success its result's final scene is
    // offered under the result's timestamp.
    int32_t process() override;

private:
    std::shared_ptr<Kyv_SSAICam_results_t> mSsResults;
    sp<KyvSamsungAICameraWrapper> mWrapper;
};

}  // namespace kyv
