// Kyv_EN_request_t: an enhance-normal request that examines a fixed number of frames and keeps the sharpest.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "Kyv_request_t.h"

namespace kyv {

// Examines the first numFrame distinct frames offered to it and keeps the
// frameRequired sharpest of them; a frame only as sharp as a kept one does
// not replace it. Ring buffer thread only, like every request record.
struct Kyv_EN_request_t : public Kyv_request_t {
    struct SharpnessEntry {
        float sharpness = 0.0f;
        int64_t timestamp = 0;
    };

    // Sharpness scored for a frame without an analysis record.
    static constexpr float kMissingSharpness = 0.001f;

    int32_t frameRequired = 1;       // frames the request keeps
    int32_t mCheckedFrameCount = 0;  // distinct frames examined
    // Min-heap on sharpness mirroring the kept frames: the least sharp on top.
    std::vector<SharpnessEntry> sharpnessHeap;
    std::unordered_set<int64_t> examinedTimestamps;

    // Completed once numFrame frames were examined and frameRequired are kept.
    void checkCompleted() override;
    // Examines frame (it needs a full frame of cameraId): true when it is to be kept.
    bool preCheck(const sp<KyvFrameData_t>& frame, const sp<KyvStateMachineBase>& stateMachine) override;
    // Scores frame and updates the heap, dropping the displaced frame; true when frame is kept.
    bool updateSharpness(const sp<KyvFrameData_t>& frame);
    // Drops the first kept frame of that key timestamp.
    void removeFrame(int64_t timestamp);

protected:
    ~Kyv_EN_request_t() override = default;
};

}  // namespace kyv
