// KyvCompositionConfig: the capture adapter of composition (algorithm 17): leveler angle, plug-in run and routing of its result.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvCompositionParams.h"
#include "KyvCompositionWrapper.h"
#include "Kyv_Composition_config_t.h"
#include "StrongPointer.h"

namespace kyv {

struct KyvFrameData_t;

// Levels a tilted capture and crops it by the rule of thirds through the
// linked KyvCompositionWrapper; it closes the default chains of several
// capture features. At prepare it works out the leveler angle from the
// device orientation of the first input frame record; an angle outside the
// configured bounds switches the leveler off in the configuration record it
// holds (an atomic switch other captures over the same record may read).
// The plug-in gets the faces of the first input frame's capture result from
// the engine's face utilities, turned by the leveler angle about the frame's
// centre, with eyes and mouth placed in each rectangle when the camera gave
// no landmarks. At
// process it decides what the chain sees: a composed picture goes out
// through output slot 6; a picture the plug-in finds nothing to recompose
// in (no face, a face off the centre or too large) is passed on as it is,
// in every chain; a failed one is passed through as the input (17) when the
// state machine allows it, else the failure stands. init, prepare
// and process run on the snapshot process thread; cancelAsync (the base's)
// on any thread.
class KyvCompositionConfig : public KyvAlgConfig<std::shared_ptr<Kyv_Composition_config_t>> {
public:
    static constexpr int32_t kComposedOutputSlot = 6;

    KyvCompositionConfig(KyvStateMachineBase* owner, std::shared_ptr<Kyv_Composition_config_t> config);
    ~KyvCompositionConfig() override;

    // 0.
    int32_t init() override;
    // KYV_FAILED without wrapper; the translated frame-setup status;
    // KYV_INCOMPATIBLE_LIBRARY with fewer input frame records than the plug-in
    // needs; else the translated status of the plug-in's prepare.
    int32_t prepare() override;
    // KYV_FAILED without wrapper. The Out status is preset to 2 before the
    // plug-in runs; 10 when the plug-in was cancelled; 0 when it composed
    // (outputs to slot 6, whatever the plug-in returned); 0 with one info line
    // when the plug-in made no crop and the input was copied to the outputs;
    // with a failed composition 17 when pass-through is allowed and an
    // input was copied to the outputs, else the Out status.
    int32_t process() override;
    bool logActive() override;

    const sp<KyvCompositionInputParams>& getInParams() const { return mInParams; }
    const sp<KyvCompositionOutputParams>& getOutParams() const { return mOutParams; }

private:
    void initWrapper();
    void processLeveler();
    void addRotatedFacesToInputParams(const sp<KyvFrameData_t>& record);

    sp<KyvCompositionInterface> mInterface;
    sp<KyvCompositionInputParams> mInParams;
    sp<KyvCompositionOutputParams> mOutParams;
    sp<KyvCompositionWrapper> mWrapper;
};

}  // namespace kyv
