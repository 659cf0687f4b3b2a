// KyvBestShotVideoConfig: the long-term analysis adapter of best-shot video (algorithm 40).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvBestShotVideoWrapper.h"
#include "Kyv_BestShotVideo_config_t.h"
#include "Kyv_eventStamp_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvLtAnalysis;

// Hands KyvBestShotVideoWrapper the configured windows and thresholds,
// forwards every snapshot and snapshot cancel, and before each run gives it,
// for every queued snapshot, the data collector's records of that
// snapshot's window and the collector's newest timestamp. The wrapper
// reports its clips through postCallbackBestShotVideo, which reaches the
// application as the "best-shot-video-trigger" callback. Built by the
// long-term analysis and run only on its thread.
class KyvBestShotVideoConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_BestShotVideo_config_t>> {
public:
    // The settings come from the engine's configuration of the active
    // sensor (not from config): without engine, configuration or an
    // algorithm configuration the adapter has no wrapper.
    KyvBestShotVideoConfig(KyvLtAnalysis* owner, std::shared_ptr<const Kyv_BestShotVideo_config_t> config);

    // The wrapper's init, translated; KYV_FAILED without wrapper.
    int32_t init() override;
    // Refreshes the mode and the motion lists of every queued snapshot;
    // the wrapper's prepare, translated. 0 without wrapper; 2 when the
    // engine or its configuration is gone.
    int32_t prepare() override;
    // The wrapper's run, translated; KYV_FAILED without wrapper.
    int32_t process() override;
    int32_t processDoSnapshot(const Kyv_eventStamp_t& stamp) override;
    int32_t processCancelSnapshot(const Kyv_eventStamp_t& stamp) override;
    bool logActive() override;

    const sp<KyvBestShotVideoWrapper>& getWrapper() const { return mWrapper; }
    const sp<KyvBestShotVideoInputParams>& getInputParams() const { return mInParams; }

private:
    void fillParams();

    std::shared_ptr<const Kyv_BestShotVideo_config_t> mConfig;
    sp<KyvBestShotVideoInputParams> mInParams;
    sp<KyvBestShotVideoOutputParams> mOutParams;
    sp<KyvBestShotVideoInterface> mInterface;
    sp<KyvBestShotVideoWrapper> mWrapper;
};

}  // namespace kyv
