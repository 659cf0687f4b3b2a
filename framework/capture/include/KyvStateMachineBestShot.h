// KyvStateMachineBestShot: the capture that gathers well-scored frames with faces around the touch for the best-shot plug-in to choose from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvStateMachineBase.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {

// Collects the best-scored streaming frames with faces in the second before
// the touch-down and shortly after the touch-up (below "zoom-ondemand-thresh"
// frames made for the job instead) and hands all of them to its chain, whose
// best-shot adapter picks one against the sequence's reference frame: the
// state machine waits for that reference before it post-processes. When the
// chain also runs an enabled composition adapter, the best-shot adapter may
// pass its input through. The ring may end its collection when every ring
// entry is blocked.
//
// Built and prepared on the snapshot management thread; its copy of the
// "bestshot" record lives from construction to destruction.
class KyvStateMachineBestShot : public KyvStateMachineBase {
public:
    KyvStateMachineBestShot(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams);
    ~KyvStateMachineBestShot() override;

    // The base's preparation, then the pass-through decision: with an
    // enabled composition adapter in the chain the last enabled best-shot
    // adapter may pass its input through.
    int32_t prepareStateMachine() override;
    // The generic best-effort filter (5 frames).
    void prepareBestEffortRequestFilters() override;
    bool requiresReferenceFrames() override { return true; }
    // On-demand filter (1024) below the zoom threshold, else the best-shot filter (64).
    void prepareRequestFilters() override;
    // Both requests (or the on-demand or best-effort one) into one list
    // without repeats or dirty frames, then frameSelection; 8 unless there
    // is exactly one filter.
    int32_t processRequestFilters() override;
    // Filters 64 and 1024: every frame becomes a candidate once at least
    // "frames-required" were collected, none otherwise; filter 8: every frame.
    // The first frame of the list, null when none became a candidate.
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;
    // Appends the frames of in that out does not hold yet (by key
    // timestamp) and that are not dirty for this instance.
    void preprocessFrames(const std::vector<sp<KyvFrameData_t>>& in, const std::string& cameraId,
                          std::vector<sp<KyvFrameData_t>>& out) override;

    // Installs the on-demand filter: "frames-required-pre" + "frames-required-post"
    // new frames for this job, high-quality edge and noise reduction, no locks.
    void setupOnDemandRequestFilter(const std::shared_ptr<KyvConfig>& config,
                                    const std::shared_ptr<Kyv_stateMachineSubConfig_t>& copy,
                                    const std::string& stream, uint32_t filterId);
    // False for a null frame; true when list holds no frame of its key timestamp.
    bool checkFrameTimeStamp(const sp<KyvFrameData_t>& frame, const std::vector<sp<KyvFrameData_t>>& list) const;
    std::shared_ptr<Kyv_stateMachineSubConfig_t> getBestShotConfig() const { return mConfig; }

protected:
    // The frames of the pre- and post-touch requests (on demand or best effort: that request).
    void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                      std::vector<sp<KyvFrameData_t>>& out) override;
    // The skipped frame's detail line, under this feature's tag.
    void logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const override;

private:
    std::shared_ptr<Kyv_stateMachineSubConfig_t> mConfig;
};

}  // namespace kyv
