// KyvAISDAlgConfig: the AI scene detection adapter (algorithm 46) without a vendor, base of the vendor adapters; the final-scene rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KyvAnalysisAlgConfig.h"
#include "KyvFrameData.h"
#include "KyvSceneIndex.h"
#include "Kyv_AISD_config_t.h"
#include "Kyv_AISD_results_t.h"
#include "StrongPointer.h"

namespace kyv {

// A periodic background-analysis adapter: on every scheduled run it takes the
// newest frame the scene classifier classified, turns a scene (NONE here, a
// vendor's answer in the derived adapters) into the final scene with rules on
// lux, zoom, faces, subject motion and lens focus (getFinalSceneIndex) and
// offers it to the engine's debounced "ai-scene" callback, which decides
// whether the application is told. Every run that gets a result offers it,
// also a result as an earlier run left it. Built, initialised and run on
// the background-analysis thread; enable and disable may come from any
// thread.
class KyvAISDAlgConfig
        : public KyvAnalysisAlgConfig<std::shared_ptr<const Kyv_AISD_config_t>, std::shared_ptr<Kyv_AISD_results_t>> {
public:
    // The status of a run without frame history, and without a classified frame (or its preview).
    static constexpr int32_t kNoFrameHistory = 11;
    static constexpr int32_t kNoClassifiedFrame = 10;

    // owner: the background analysis, borrowed for the adapter's life. The
    // adapter starts disabled.
    KyvAISDAlgConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_AISD_config_t> config,
                     const char* name = "Kyv AISD Base");
    ~KyvAISDAlgConfig() override;

    // 3 without the engine's configuration; else copies the session camera id: 0.
    int32_t init() override;
    // 11 without frame history ("%s: frameHist was nullptr."), 10 without a
    // classified frame; else keeps that frame for this run: 0.
    int32_t prepare() override;
    // The final scene of NONE offered under the frame's key timestamp: 0.
    int32_t process() override;
    int32_t updateResults(bool /*failed*/) override { return KYV_OK; }
    // The scene goes to the application as it is offered; nothing is copied
    // into the background analysis' store: 0.
    int32_t copyResults(std::shared_ptr<KyvAlgResultsBase>& /*dst*/) override { return KYV_OK; }
    // "analysisDelayMs" of the configuration (-1 without one: run once).
    int32_t getNextScheduledCall() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
    bool logActive() override;

    // The scene after the rules, checked in this order (the first that
    // decides wins): no frame NONE; HOLIDAY_LIGHTS kept only at lux within
    // [0, "luxThresholdForHoliday"]; MOON kept without valid zoom or at zoom
    // ["minZoomRatioForMoon", 100]; FIREWORKS kept only at lux within [0,
    // "luxThresholdForFireworks"]; NIGHT at lux within [0,
    // "luxThresholdForNight"] without preview faces; PORTRAIT with exactly one
    // preview face at lux within ["luxThresholdForPortrait", 100000] and zoom
    // not valid or within [0, "maxZoomRatioForPortrait"]; PET_STILL becomes
    // PET_MOTION with subject motion, else NONE; MACRO when the lens is
    // focused near its closest distance; else the scene as it then stands.
    KyvSceneIndex_e getFinalSceneIndex(KyvSceneIndex_e index);
    // The frame's lux lies in [low, high]; false without capture result or lux.
    bool isLuxWithinThreshold(float low, float high);
    // True when the frame's zoom is not valid, else low <= zoom <= high.
    bool isZoomWithinThreshold(float low, float high);
    // Subject motion valid and its score at least "motionThresholdForAction".
    bool isMotionScene();
    // "macroLensPercentage" >= (minimum - focus) / minimum, from the camera's
    // minimum focus distance and the frame's focus distance (diopters); false
    // without either or for a fixed-focus lens (minimum not above 0).
    bool isMacroScene();

protected:
    // Offers scene under timestamp to the engine's debounced "ai-scene"
    // callback; true when the callback was sent, false without engine.
    virtual bool sendOffer(KyvSceneIndex_e scene, int64_t timestamp);
    // prepare of this adapter, then the preview of the frame it took: null,
    // with the status in status, when prepare failed or the frame has no
    // preview (10).
    sp<KyvPixelFrameData> prepareClassifiedPreview(int32_t& status);
    // The frame of this run (prepare), null before.
    const sp<KyvFrameData>& frame() const { return mFrame; }

    std::string mCameraId;  // the session camera id, copied at init
    sp<KyvFrameData> mFrame;
};

// The text of a scene for logs ("NONE" for values out of range).
const char* kyvAISceneName(int32_t scene);

}  // namespace kyv
