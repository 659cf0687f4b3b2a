// KyvAlgSuperNightConfig: the capture adapter of the super-night merge (algorithm 20) over the linked ArcSoft night plug-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvAlgConfig.h"
#include "KyvArcsoftSuperNightParams.h"
#include "KyvArcsoftSuperNightWrapper.h"
#include "Kyv_SuperNight_t.h"
#include "StrongPointer.h"

namespace kyv {

// Merges the burst of a super-night capture with KyvArcsoftSuperNightWrapper.
// It gives the plug-in what the frames do not carry: the EV of every input
// frame (the "frame-ev-default" list of the "super-night" section), the
// camera id, the scene brightness (the scene classifier's average over the
// latest frames) and the capture's sensor gain. The same settings go into a
// background job description through buildAlgoParametersToJMS. init,
// prepare and process run on the thread that runs the chain; cancelAsync
// comes from the cancelling thread.
class KyvAlgSuperNightConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_SuperNight_t>> {
public:
    static constexpr int kDebugIndex = 31;
    static constexpr float kDefaultLux = 8.0f;
    static constexpr float kDefaultGain = 16.0f;

    KyvAlgSuperNightConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_SuperNight_t> config);
    ~KyvAlgSuperNightConfig() override;

    // The translated status of the plug-in's init; 8 without wrapper.
    int32_t init() override;
    // KYV_FAILED unless the selected inputs and outputs number exactly what the
    // plug-in asks for; the translated frame-setup status; else lux and gain
    // are refreshed and the translated status of the plug-in's prepare.
    int32_t prepare() override;
    // The translated status of the plug-in's process; 0 without wrapper.
    int32_t process() override;
    void cancelAsync(bool wait) override;
    bool logActive() override;
    // Lux and gain refreshed, then the In parameters' keys.
    int32_t buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) override;

    // The scene classifier's average over the 3 latest frames; 8.0 when a
    // link is missing or no frame carried a lux value.
    float getLuxAverage();
    // sensitivity x boost x 0.01 / unit-gain ISO of the capture's 3A
    // parameters; 16.0 without configuration or unit-gain ISO.
    float getCurrentGain();
    // The camera id's leading decimal number; 0 for an empty id, one that
    // starts with no digit or one out of range.
    static int32_t cameraIdNumber(const std::string& cameraId);

    const sp<KyvArcsoftSuperNightInParams>& getInParams() const { return mInParams; }

private:
    void initWrapper();

    sp<KyvArcsoftSuperNightInParams> mInParams;
    sp<KyvArcsoftSuperNightOutParams> mOutParams;
    sp<KyvSuperNightInterface> mInterface;
    sp<KyvArcsoftSuperNightWrapper> mWrapper;
};

}  // namespace kyv
