// KyvRequestFilterSuperNight: the super-night exposure plan: target ISO on a log scale, times shaped by brightness, eight frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvRequestFilterExposureBracket.h"
#include "KyvSequenceParams.h"

namespace kyv {

class KyvConfigEngineIntf;

// Plans one exposure per "frame-ev-step" of the "super-night" section: target
// ISO values on a logarithmic scale from the unit-gain ISO through the
// current ISO up to "max_iso_cap", exposure times shortened in scenes above
// "extreme_night_thres" and lengthened with higher ISO below it, each split
// into gain, boost and time with anti-banding rounding. It asks for the first
// five exposures (the fifth for four frames: eight frames) and optionally an
// AE-restore frame.
//
// Threads: built and filled on the snapshot management thread, matched on
// the ring buffer thread; no mutable state after construction.
class KyvRequestFilterSuperNight : public KyvRequestFilterExposureBracket {
public:
    static constexpr int64_t kWindowNs = 4000000000;
    static constexpr double kMaxTimeNs = 600000000.0;
    static constexpr size_t kRequests = 5;
    static constexpr uint32_t kLastRequestFrames = 4;

    // engine: the engine's narrow view (scene classifier), not owned, may be
    // null; it outlives the filter.
    KyvRequestFilterSuperNight(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                               KyvConfigEngineIntf* engine, uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. 0 once the requests were added;
    // KYV_OBJECT_MISSING without a capture result or readable exposure;
    // KYV_FAILED for a missing configuration, engine or scene classifier, an
    // exposure plan the configuration cannot give, or no request built.
    virtual int32_t constructRequest(KyvCameraMetadata* captureResult, const Kyv_sequence_3a_params_t& params,
                                     bool aeRestore);

    // values[i] for the first i with x <= keys[i]; false (out untouched) for
    // empty or unequal lists or an x above every key.
    static bool getValueFromLookupTable(const std::vector<double>& keys, const std::vector<double>& values, double x,
                                        double& out);
    // The plan: one exposure per EV step, the first four reordered to
    // e3 e0 e1 e2. KYV_FAILED (one line) when the steps are fewer than five, a
    // lux list is empty or a value list differs in length from its range list.
    int32_t superNightDynamicExposureAlgo(const Kyv_expInfo& base, const Kyv_expInfo& limits,
                                          AntibandingMode_e abMode, float lux,
                                          const std::shared_ptr<Kyv_StateMachine_config_t>& config, float isoPerGain,
                                          float gainPerIso, std::vector<Kyv_expInfo>& out);
    // One exposure of the plan, a function of its arguments alone.
    static void calcExposureAtEv(const Kyv_expInfo& base, const Kyv_expInfo& limits, double step,
                                 AntibandingMode_e abMode, float gainPerIso, int32_t index, int32_t minIso,
                                 int32_t currentIso, double lowIsoStep, double upperIsoStep, float lux,
                                 float expBoost, float isoBoost, float expSuppressRatio, float extremeNightThres,
                                 Kyv_expInfo& out);

protected:
    ~KyvRequestFilterSuperNight() override = default;
    bool logsEveryMatch() const override { return false; }

private:
    KyvConfigEngineIntf* const mEngine;  // not owned, may be null
};

}  // namespace kyv
