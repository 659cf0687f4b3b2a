// KyvQuorinDRSDConfig: the foreground analysis adapter of the DRSD luma-histogram groups (algorithm 38).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvQuorinDRSDWrapper.h"
#include "Kyv_Analysis_t.h"
#include "Kyv_QuorinDRSD_config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Gives KyvQuorinDRSDWrapper the analysis record of the frame being analysed
// (whose statistics and reference histogram the frame-statistics adapter has
// just written) and the lux of the newest capture result, so that the plug-in
// writes the frame's y-histogram group and covariance. Takes no frames. Built
// and run only on the foreground-analysis thread.
class KyvQuorinDRSDConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_QuorinDRSD_config_t>> {
public:
    // owner: the foreground analysis. Without a configuration the adapter has
    // no wrapper and its phases do nothing.
    KyvQuorinDRSDConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_QuorinDRSD_config_t> config);

    // Creates the parameter objects and copies the two lux-dependent
    // parameter sets from config.
    static void initWrapper(const std::shared_ptr<const Kyv_QuorinDRSD_config_t>& config,
                            sp<KyvQuorinDRSDInputParams>& in, sp<KyvQuorinDRSDOutputParams>& out);

    void setAnalysisOutput(sp<Kyv_Analysis_t> analysis) { mAnalysisOutput = std::move(analysis); }

    // The wrapper's prepare; 0 without wrapper.
    int32_t prepare() override;
    // KYV_FAILED without engine ("%s: engine is NULL"), frame history ("%s:
    // Frame History is NULL") or configuration ("%s: missing config"); 0
    // without wrapper; else the wrapper's run. The lux comes from the key
    // stream's capture result of the newest record with metadata; without one
    // the wrapper keeps the lux it had.
    int32_t process() override;
    bool logActive() override;

private:
    sp<Kyv_Analysis_t> mAnalysisOutput;
    sp<KyvQuorinDRSDInputParams> mInParams;
    sp<KyvQuorinDRSDOutputParams> mOutParams;
    sp<KyvQuorinDRSDInterface> mInterface;
    sp<KyvQuorinDRSDWrapper> mWrapper;
};

}  // namespace kyv
