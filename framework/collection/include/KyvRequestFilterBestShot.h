// KyvRequestFilterBestShot: the best-shot capture's windows around the touch, each keeping its best-scored frames with faces.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "BestShotScore.h"
#include "KyvRange.h"
#include "KyvRequestFilterBase.h"

namespace kyv {

// Two requests of streamed frames with preview faces for the best-shot state
// machine: one for the second before the touch-down, one for the moment after
// the touch-up. Each examines up to numFrame frames and keeps the
// frameRequired best of them, ranked by their analysis scores. Threads as the
// base: built on the snapshot management thread, matched and ranked on the
// ring buffer thread only.
class KyvRequestFilterBestShot : public KyvRequestFilterBase {
public:
    static constexpr int64_t kPreTouchWindowNs = 1000000000;
    static constexpr int64_t kPostTouchDelayNs = 66000000;
    static constexpr int64_t kPostTouchWindowNs = 400000000;

    // A request that keeps its best frames in a heap of scores, worst on top.
    struct Kyv_BS_request_t : public Kyv_request_t {
        int32_t frameRequired = 0;        // frames the request keeps
        std::vector<BestShotScore> scores;  // heap under isRankedAbove, the worst kept frame at the front
        std::unordered_set<int64_t> examinedTimestamps;  // key timestamps of the frames examined

        // Whether a ranks above b: fewer blinks, then the order of a ranked
        // list (BestShotScore::isRankedBefore).
        static bool isRankedAbove(const BestShotScore& a, const BestShotScore& b);

        // Completed once numFrame frames were examined and frameRequired are kept.
        void checkCompleted() override;
        // True when frame (it needs a full frame of cameraId) enters the kept set.
        bool preCheck(const sp<KyvFrameData_t>& frame, const sp<KyvStateMachineBase>& stateMachine) override;
        // The ranking step: a frame already examined, beyond numFrame examined
        // frames or without analysis results is refused without being counted;
        // any other is counted and kept when the heap has room or it ranks
        // above the worst kept frame, which then leaves frames.
        bool updateScore(const sp<KyvFrameData_t>& frame, const sp<KyvStateMachineBase>& stateMachine);
        // Drops the first collected frame of that key timestamp.
        void removeFrame(int64_t timestamp);

    protected:
        ~Kyv_BS_request_t() override = default;
    };

    KyvRequestFilterBestShot(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                             uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. Builds and adds the pre-touch (id 0) and
    // post-touch (id 1) requests; 8 (nothing added) when either cannot be built.
    int32_t constructRequest() override;
    // Null, with a line, without configuration or state-machine section.
    sp<Kyv_request_t> constructPreBestShotRequest(uint32_t requestId, Kyv_range64_t window);
    sp<Kyv_request_t> constructPostBestShotRequest(uint32_t requestId, Kyv_range64_t window);
    // Ring buffer thread. The base's simple match on an untagged capture
    // result of the request's camera, and preview faces on the record.
    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;
    // Whether the record's preview faces are valid.
    static bool checkFaceFrame(const sp<KyvFrameData>& frame);

protected:
    ~KyvRequestFilterBestShot() override = default;

private:
    sp<Kyv_request_t> constructBestShotRequest(const char* caller, uint32_t requestId, Kyv_range64_t window,
                                               bool preTouch);
};

}  // namespace kyv
