// KyvAlgImageRefinerConfig: the capture adapter of the image refiner (algorithm 19) over the linked refiner plug-in.
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgFinishingStepConfig.h"
#include "KyvImageRefinerParams.h"
#include "KyvImageRefinerWrapper.h"
#include "Kyv_ImageRefiner_config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Crops, or crops and scales, the merged picture to the rectangle its state
// machine worked out from the zoom and the output size, through
// KyvImageRefinerWrapper. The zoom ratio and the crop rectangle are taken
// from the state machine again at every prepare and every write of the job
// parameters, so a later change by the state machine is seen. The phases
// (init, prepare, process, cancelAsync) are the finishing step's; they run
// on the snapshot process thread, cancelAsync on any thread;
// buildAlgoParametersToJMS on the transfer thread.
class KyvAlgImageRefinerConfig
        : public KyvAlgFinishingStepConfig<std::shared_ptr<const Kyv_ImageRefiner_config_t>, KyvImageRefinerInParams,
                                           KyvImageRefinerOutParams, KyvImageRefinerWrapper> {
public:
    KyvAlgImageRefinerConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_ImageRefiner_config_t> config);

    // 8 (nothing written) without the state machine's configuration or
    // without In parameters; else the In parameters' keys.
    int32_t buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) override;

private:
    // The state machine's zoom ratio and crop rectangle into In.
    void refreshBeforePrepare() override;
    void initWrapper();
};

}  // namespace kyv
