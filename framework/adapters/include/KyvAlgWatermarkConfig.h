// KyvAlgWatermarkConfig: the capture adapter of the watermark (algorithm 21) over the linked watermark plug-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvAlgConfig.h"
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
// never a path of the job description. init, prepare and process run on the
// snapshot process thread; buildAlgoParametersToJMS on the transfer thread;
// cancelAsync on any thread.
class KyvAlgWatermarkConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_Watermark_config_t>> {
public:
    KyvAlgWatermarkConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_Watermark_config_t> config);
    ~KyvAlgWatermarkConfig() override;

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
    // 8 without the state machine's configuration; 0 with nothing written
    // when the JPEG record is missing or its watermark is off; else the In
    // parameters' keys after the refresh.
    int32_t buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) override;

    const sp<KyvWatermarkInParams>& getInParams() const { return mInParams; }
    const sp<KyvWatermarkOutParams>& getOutParams() const { return mOutParams; }

private:
    void initWrapper();
    // The watermark settings of the state machine's JPEG record into the In
    // parameters; false (In untouched) when the record is missing or its
    // watermark is off.
    bool refreshInParams();
    // The session's camera id; empty without configuration.
    std::string sessionCameraId() const;

    sp<KyvWatermarkInParams> mInParams;
    sp<KyvWatermarkOutParams> mOutParams;
    sp<KyvWatermarkInterface> mInterface;
    sp<KyvWatermarkWrapper> mWrapper;
};

}  // namespace kyv
