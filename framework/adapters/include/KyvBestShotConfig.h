// KyvBestShotConfig: the capture adapter of best shot (algorithm 10): the burst, its records and the sequence's reference frame to the plug-in.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvBestShotParams.h"
#include "KyvBestShotWrapper.h"
#include "Kyv_BestShot_config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Hands the best-shot state machine's candidates and their frame records to
// the linked KyvBestShotWrapper together with the sequence's newest reference
// frame (which always competes), and publishes the plug-in's choice (the
// chosen frame's record) as its output frame data. It accepts chroma-down-
// sampled input. init, prepare and process run on the snapshot process
// thread; the wrapper's lists are written only there.
class KyvBestShotConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_BestShot_config_t>> {
public:
    static constexpr int32_t kDebugIndex = 14;

    KyvBestShotConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_BestShot_config_t> config);
    ~KyvBestShotConfig() override;

    // 0.
    int32_t init() override;
    // KYV_FAILED without wrapper, or with no candidates at all or fewer than
    // the minimum without pass-through; else the translated status of the
    // plug-in's prepare.
    int32_t prepare() override;
    // KYV_FAILED without wrapper; else the translated status of the plug-in's
    // process (3 becomes 10, 8 becomes 17), the chosen record added to the
    // output frame data.
    int32_t process() override;
    bool logActive() override;

    const sp<KyvBestShotInputParams>& getInParams() const { return mInParams; }
    const sp<KyvBestShotWrapper>& getWrapper() const { return mBestShotAlgorithm; }

private:
    // Fresh In and Out objects; In carries the configuration and no
    // reference frame yet.
    void initWrapper(const std::shared_ptr<const Kyv_BestShot_config_t>& config, sp<KyvBestShotInputParams>& in,
                     sp<KyvBestShotOutputParams>& out);

    sp<KyvBestShotInterface> mInterface;
    sp<KyvBestShotInputParams> mInParams;
    sp<KyvBestShotOutputParams> mOutParams;
    sp<KyvBestShotWrapper> mBestShotAlgorithm;
};

}  // namespace kyv
