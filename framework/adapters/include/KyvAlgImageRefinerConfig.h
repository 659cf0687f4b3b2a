// KyvAlgImageRefinerConfig: the capture adapter of the image refiner (algorithm 19) over the linked refiner plug-in.
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgConfig.h"
#include "KyvImageRefinerParams.h"
#include "KyvImageRefinerWrapper.h"
#include "Kyv_ImageRefiner_config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Crops, or crops and scales, the merged picture to the rectangle its state
// machine worked out from the zoom and the output size, through
// KyvImageRefinerWrapper. The zoom ratio and the crop rectangle are taken
// from the state machine again at every prepare and every write of the job
// parameters, so a later change by the state machine is seen. init, prepare
// and process run on the snapshot process thread; buildAlgoParametersToJMS
// on the transfer thread; cancelAsync on any thread.
class KyvAlgImageRefinerConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_ImageRefiner_config_t>> {
public:
    KyvAlgImageRefinerConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_ImageRefiner_config_t> config);
    ~KyvAlgImageRefinerConfig() override;

    // 8 without wrapper; else the translated status of the plug-in's init.
    int32_t init() override;
    // 0 without wrapper; KYV_FAILED with fewer selected inputs or outputs than
    // the plug-in needs; the translated frame-setup status; else the translated
    // status of the plug-in's prepare.
    int32_t prepare() override;
    // The translated status of the plug-in's process; 0 without wrapper.
    int32_t process() override;
    // Marks the adapter cancelled and forwards to the plug-in.
    void cancelAsync(bool wait) override;
    bool logActive() override;
    // 8 (nothing written) without the state machine's configuration or
    // without In parameters; else the In parameters' keys.
    int32_t buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) override;

    const sp<KyvImageRefinerInParams>& getInParams() const { return mInParams; }
    const sp<KyvImageRefinerOutParams>& getOutParams() const { return mOutParams; }

private:
    void initWrapper();

    sp<KyvImageRefinerInParams> mInParams;
    sp<KyvImageRefinerOutParams> mOutParams;
    sp<KyvImageRefinerInterface> mInterface;
    sp<KyvImageRefinerWrapper> mWrapper;
};

}  // namespace kyv
