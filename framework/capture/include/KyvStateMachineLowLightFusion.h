// KyvStateMachineLowLightFusion: low-light colour/mono fusion on a dual camera (feature 9): a burst of frame pairs tuned by the scene's lux.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "KyvDebugGlobals.h"
#include "KyvStateMachineDualFusion.h"
#include "Kyv_StateMachine_config_t.h"
#include "Kyv_customAsfWnr_t.h"

namespace kyv {

// Asks the host for new frame pairs of the key (colour) and alternate
// (mono) camera through the dual filter (16). The scene's lux picks, per
// camera, the fusion tuning row giving the frame count and the image
// processor's sharpening (ASF) and noise (WNR) table overrides: applied to
// the capture requests, or with "use-reprocess" to the reprocess requests
// before fusion (pre) and to the final picture (post). Every collected pair
// becomes a candidate of the fusion adapter. With reprocessing it installs
// one reprocess filter per camera, and the reprocess stage's
// updateReprocessFilters re-tunes a camera by its actual frame count.
// Section "lowlight-fusion".
//
// Threads: preparation, processing, selection and updateReprocessFilters
// (while the candidates are set up for reprocessing) on the snapshot
// management thread; frameAddedEvent on the ring buffer thread;
// getCustomAsfWnr on the reprocess thread.
class KyvStateMachineLowLightFusion : public KyvStateMachineDualFusion<KyvStateMachineBase> {
public:
    static constexpr const char* kName = "LowLight-Fusion-State-Machine";

    KyvStateMachineLowLightFusion(int32_t instance, KyvSequence* sequence, const AlgParamsList& algorithms);
    KyvStateMachineLowLightFusion(int32_t instance, KyvSequence* sequence);
    ~KyvStateMachineLowLightFusion() override;

    void prepareBestEffortRequestFilters() override;
    // Every frame of every request goes to a slave, which collects nothing
    // itself when "reuse-frame-enabled" of "lowlight-fusion" is set;
    // setSlaveSm logs which.
    SlaveHandOver slaveHandOver() const override {
        return SlaveHandOver{true, false, "KyvStateMachineLowLightFusion", KYV_LOGDD_STATE_MACHINE};
    }
    // The dual filter, appended whatever its requests came to.
    void prepareRequestFilters() override;
    // 8 without filter or capture manager; else every pair not dirty for
    // this instance goes to frameSelection (none: no candidate), 0.
    int32_t processRequestFilters() override;
    // Filter 16: every frame becomes a candidate, marked dirty; the base's
    // single best frame after a best-effort retry.
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;
    // With "use-reprocess": one reprocess filter (type 1) per camera id for
    // the camera's chosen frame count; none without.
    void prepareReprocessFilters() override;
    // Frame count and timestamps of cameraId's reprocess
    // requests; a count that differs from the chosen one re-tunes the camera
    // by the row for that count.
    void updateReprocessFilters(std::string cameraId, int32_t count, const std::list<int64_t>& timestamps) override;
    // Reprocess thread. The camera's pre (post false) or post entry; an
    // absent camera reads as no override and is not added.
    CustomAsfWnr getCustomAsfWnr(const std::string& cameraId, bool post) override;

    // The fusion row for lux (frames may change) and by frame count.
    bool getLowLightParamsKeyLux(const std::string& camera, float lux, int32_t& frames, Kyv_customAsfWnr_t& pre,
                                 Kyv_customAsfWnr_t& post);
    bool getLowLightParamsKeyNumFrames(const std::string& camera, int32_t frames, Kyv_customAsfWnr_t& pre,
                                       Kyv_customAsfWnr_t& post);

    // Any thread once the capture's phases are over (tests, logs).
    int32_t getNumFrames(const std::string& camera) const;

    void init();

protected:
    // A frame this capture already used, left out of the selection: its
    // detail line names processRequestFilters under this feature's tag.
    void logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const override;
    // The fusion's filter-count line.
    const char* collectionLine(CollectionFailure failure) const override {
        if (failure == CollectionFailure::FilterCount) return "%s: invalid low light fusion filter request count: %zu";
        return KyvStateMachineDualFusion::collectionLine(failure);
    }

private:
    // "lowlight-fusion", applied by init(); null without a state-machine section.
    const Kyv_stateMachineSubConfig_t* mSection = nullptr;

    // The capture's tables by camera id. Not locked: written only by the
    // preparation and by updateReprocessFilters (snapshot management
    // thread), then read by the reprocess stage (reprocess thread), which the
    // capture reaches through messages after those phases; a reader never
    // inserts (getCustomAsfWnr looks up without adding), so only the owning
    // phases write.
    std::unordered_map<std::string, int32_t> mNumFrames;
    KyvAsfWnrTable mCustomCppSettingsPre;
    KyvAsfWnrTable mCustomCppSettingsPost;
};

}  // namespace kyv
