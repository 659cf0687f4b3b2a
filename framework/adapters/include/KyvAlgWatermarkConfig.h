// KyvAlgWatermarkConfig: the capture adapter of the watermark (algorithm 21) over the linked watermark plug-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvAlgFinishingStepConfig.h"
#include "KyvWatermarkParams.h"
#include "KyvWatermarkWrapper.h"
#include "Kyv_Watermark_config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Copies the picture into every output and stamps a watermark into it
// through KyvWatermarkWrapper. What to stamp comes from the JPEG
// configuration record the state machine took at preparation (one
// consistent record, never fields read one by one from the live
// configuration), with the capture orientation and the session's camera id;
// the directory the watermark file must lie in is the host's cache directory,
// never a path of the job description. The phases (init, prepare, process,
// cancelAsync) are the finishing step's; they run on the snapshot process
// thread, cancelAsync on any thread; buildAlgoParametersToJMS on the
// transfer thread.
class KyvAlgWatermarkConfig
        : public KyvAlgFinishingStepConfig<std::shared_ptr<const Kyv_Watermark_config_t>, KyvWatermarkInParams,
                                           KyvWatermarkOutParams, KyvWatermarkWrapper> {
public:
    KyvAlgWatermarkConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_Watermark_config_t> config);

    // 8 without the state machine's configuration; 0 with nothing written
    // when the JPEG record is missing or its watermark is off; else the In
    // parameters' keys after the refresh.
    int32_t buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) override;

private:
    // The refresh below, and the host's cache directory as the only place
    // watermark files are taken from.
    void refreshBeforePrepare() override;
    void initWrapper();
    // The watermark settings of the state machine's JPEG record into the In
    // parameters; false (In untouched) when the record is missing or its
    // watermark is off.
    bool refreshInParams();
    // The session's camera id; empty without configuration.
    std::string sessionCameraId() const;
};

}  // namespace kyv
