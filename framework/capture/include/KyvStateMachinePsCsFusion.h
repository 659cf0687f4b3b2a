// KyvStateMachinePsCsFusion: the stabilised merge of a colour burst followed by colour/mono fusion on a dual camera (feature 23).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KyvStateMachineDualFusion.h"
#include "KyvStateMachineFrameStackBase.h"
#include "Kyv_StateMachine_config_t.h"
#include "Kyv_customAsfWnr_t.h"

namespace kyv {

class KyvAlgConfigBase;

// Asks the host for new frame pairs of the key (colour) and alternate
// (mono) camera through the dual filter (16); the burst length comes from
// the stabiliser's tuning row for the scene's lux, the per-camera
// sharpening (ASF) and noise (WNR) overrides from the fusion rows. In the
// chain the stabilised merge (algorithm 2) stacks the colour burst and hands
// the record holding the merged frame and its mono partner back through
// addInputFrameDataToAlgs to the fusion adapter (9). After the fusion, the
// key camera's post entry keeps the fusion row's override when the frames
// were fused, else takes the stabiliser's tables at the frame-stacking post
// indexes. Section "pscs-fusion"; no frame reuse, no reprocess filter.
//
// Threads: preparation, processing and selection on the snapshot
// management thread; addInputFrameDataToAlgs and getAlgResults on the
// thread that runs the chain; getCustomAsfWnr on the reprocess thread.
class KyvStateMachinePsCsFusion : public KyvStateMachineDualFusion<KyvStateMachineFrameStackBase> {
public:
    static constexpr const char* kName = "Pscs-Fusion-State-Machine";

    KyvStateMachinePsCsFusion(int32_t instance, KyvSequence* sequence, const AlgParamsList& algorithms);
    ~KyvStateMachinePsCsFusion() override;

    void prepareBestEffortRequestFilters() override;
    // Its slave never reuses its frames ("reuse-frame-enabled" is not a key
    // of "pscs-fusion").
    bool isFrameReuseAllowed() override { return false; }
    // The fusion adapter's results choose the key camera's post entry.
    void getAlgResults(const sp<KyvAlgConfigBase>& adapter) override;
    using KyvStateMachineDualFusion::getAlgResults;
    // The dual filter, appended whatever its requests came to.
    void prepareRequestFilters() override;
    // 8 without filter or capture manager; else every pair not dirty for
    // this instance goes to frameSelection (none: no candidate), 0.
    int32_t processRequestFilters() override;
    // Filter 16: every frame becomes a candidate, marked dirty; the base's
    // single best frame after a best-effort retry.
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;
    // The merged record goes to the fusion adapter's input records.
    void addInputFrameDataToAlgs(const sp<KyvFrameData_t>& frame) override;
    // Reprocess thread. The camera's pre (post false) or post entry; an
    // absent camera reads as no override and is not added.
    CustomAsfWnr getCustomAsfWnr(const std::string& cameraId, bool post) override;

    // The fusion row for lux (pre and post; frames may change).
    bool getLowLightParamsKeyLux(const std::string& camera, float lux, int32_t& frames, Kyv_customAsfWnr_t& pre,
                                 Kyv_customAsfWnr_t& post);
    // The stabiliser's row for lux: the frame-stacking parameters written as
    // a whole and frames lowered to the row's count (never raised). False
    // without the stabilised merge's adapter or record; true otherwise, also
    // when the record offers no row selection (nothing changed then).
    bool getLowLightFrameStackingParamsKeyLux(const std::string& camera, float lux, int32_t& frames);
    // After the fusion adapter ran: the key camera's post entry.
    void updatePostCPPParams(const sp<KyvAlgConfigBase>& clearSight);

    void init();

protected:
    // The fusion's filter-count line.
    const char* collectionLine(CollectionFailure failure) const override {
        if (failure == CollectionFailure::FilterCount) return "%s: invalid low light fusion filter request count: %zu";
        return KyvStateMachineDualFusion::collectionLine(failure);
    }
    // A pair left out as used by this capture: a detail line under this
    // feature's tag, naming processRequestFilters.
    void logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const override;

private:
    // "pscs-fusion", applied by init(); null without a state-machine section.
    const Kyv_stateMachineSubConfig_t* mSection = nullptr;

    // The capture's tables by camera id. Not locked: the preparation
    // (snapshot management thread) writes both, updatePostCPPParams (chain
    // thread) rewrites the key camera's post entry, and the reprocess stage
    // (reprocess thread) reads the post entry when it builds the final
    // request; the capture's messages order those phases, and no reader
    // inserts (getCustomAsfWnr looks up without adding).
    KyvAsfWnrTable mCustomCppSettingsPre;
    KyvAsfWnrTable mCustomCppSettingsPost;
};

}  // namespace kyv
