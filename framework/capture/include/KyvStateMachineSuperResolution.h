// KyvStateMachineSuperResolution: the super-resolution capture: a burst of the sharpest frames for the multi-frame merge.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvStateMachineBase.h"
#include "KyvSuperResolutionSmIntf.h"

namespace kyv {

class KyvAlgMorphoSuperResolutionConfig;
class Kyv_SRConfig_t;

// Collects a burst for the super-resolution merge (algorithm 14) through its
// request filter, which scores each frame's sharpness through this state
// machine, keeps the sharpest "min-merge-frames" and records the burst's
// exposure here. Once collected, at least the adapter's "min-merge-frames"
// frames (without adapter "frames-required") go to the chain, every one a
// candidate; as a master it hands each collected frame to its slave, which
// collects none itself when "reuse-frame-enabled" is set.
//
// Threads: built, prepared and processed on the snapshot management thread;
// the filter calls the scorer operations and frameAddedEvent on the ring
// buffer thread; the adapter reads the burst exposure on the thread that
// runs the chain. mParamsLock (a leaf lock) guards the burst exposure.
class KyvStateMachineSuperResolution : public KyvStateMachineBase, public KyvSuperResolutionSmIntf {
public:
    using Kyv_SuperResolution_Parameters_t = ::kyv::Kyv_SuperResolution_Parameters_t;

    KyvStateMachineSuperResolution(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams);
    ~KyvStateMachineSuperResolution() override;

    // ---- The request filter's and the adapter's operations.
    // Any thread. Stores (replaces) the burst exposure.
    void setFrameParam(int64_t timestamp, const Kyv_SuperResolution_Parameters_t& params) override;
    // Any thread. The exposure last stored (zeros before).
    void getFrameParam(Kyv_SuperResolution_Parameters_t& params) const;
    // The adapter of algorithm 14; null with a line without one.
    sp<KyvAlgMorphoSuperResolutionConfig> getSRAlgConfig() const;
    // Its configuration; empty with a line without adapter or configuration.
    std::shared_ptr<const Kyv_SRConfig_t> getSRConfigParam() const;
    // "min-merge-frames" and "sharpness-ratio-threshold"; 0 without configuration.
    int32_t getMinRequiredFrameCount() override;
    float getSharpnessRatioThreshold() override;
    // The adapter's sharpness of the frame: 0; 11 for a null frame or
    // without adapter; KYV_FAILED when the adapter fails.
    int32_t calcSharpness(const sp<KyvPixelFrameData>& frame, double& sharpness) override;
    // "base-zoom"; 1 without state-machine configuration.
    float getBaseZoom() const;

    // ---- State machine.
    // The snapshot's zoom times "base-zoom".
    float getSRZoomRatio() override;
    // Every collected frame goes to a slave, which collects nothing itself
    // when frames are reused ("reuse-frame-enabled").
    SlaveHandOver slaveHandOver() const override { return SlaveHandOver{true, false, nullptr}; }
    void prepareBestEffortRequestFilters() override;
    // One super-resolution filter (4096).
    void prepareRequestFilters() override;
    // Request 0's frames, their scores to the adapter, then the minimum
    // count: 8 without configuration, with a filter count other than one
    // or without capture manager; 0 otherwise (no candidate with too few).
    int32_t processRequestFilters() override;
    // Filter 4096: every frame becomes a candidate; the first one, null for none.
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;

private:
    mutable std::mutex mParamsLock;
    Kyv_SuperResolution_Parameters_t mParams;  // guarded by mParamsLock
};

}  // namespace kyv
