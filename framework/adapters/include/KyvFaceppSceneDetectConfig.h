// KyvFaceppSceneDetectConfig: the AI scene adapter over the Face++ scene-detection plug-in (algorithm 46, vendor 2).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "KyvAISDAlgConfig.h"
#include "KyvFaceppSceneDetectWrapper.h"
#include "Kyv_FPP_SceneDetectConfig_t.h"
#include "Kyv_FPP_SceneDetectResults_t.h"

namespace kyv {

// Hands the newest classified frame's preview and the device orientation to
// the Face++ wrapper, and offers the final scene of its answer. The wrapper
// and its results exist only between init (or enable) and disable, so that
// the vendor engine is released while AI scene detection is off. The runs
// come from the background-analysis thread, enable and disable from the
// app-event thread: mLock serialises init, enable, disable, prepare and
// process.
class KyvFaceppSceneDetectConfig : public KyvAISDAlgConfig {
public:
    KyvFaceppSceneDetectConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_AISD_config_t> config);
    ~KyvFaceppSceneDetectConfig() override;

    // The base init, then results and wrapper when missing: the wrapper's
    // init status (translated).
    int32_t init() override;
    // The base prepare; 10 without a preview; 3 without wrapper; else the
    // wrapper's prepare over the preview (translated).
    int32_t prepare() override;
    // 8 without wrapper; the wrapper's run; on success the final scene of
    // its result is offered under the result's timestamp.
    int32_t process() override;
    void enable() override;
    void disable() override;

    // Any thread. Whether results and wrapper exist (tests, diagnostics).
    bool isConstructed();

private:
    // Expects mLock held.
    int32_t constructMembers();

    std::mutex mLock;  // leaf lock over the members below
    bool mConstructed = false;
    std::shared_ptr<Kyv_FPP_SceneDetectResults_t> mFppResults;
    sp<KyvFaceppSceneDetectWrapper> mWrapper;
};

}  // namespace kyv
