// KyvRequestFilterExposureBracket: what the exposure-bracket filters (HDR, super night) share: ISO to gain, anti-banding, matching.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvRequestFilterBase.h"

namespace kyv {

// Base of the filters that ask for manual-exposure frames: it converts ISO to
// sensor gain, chooses the anti-banding period from a capture result, rounds
// an exposure time to whole flicker periods, and matches a returned frame
// with the bracket request it was captured for.
//
// Threads: as KyvRequestFilterBase (built on the snapshot management thread,
// matched on the ring buffer thread); no mutable state of its own.
class KyvRequestFilterExposureBracket : public KyvRequestFilterBase {
public:
    static constexpr double kPeriod50HzNs = 10000000.0;
    static constexpr double kPeriod60HzNs = 8333333.333;
    // A rounded time this much longer than the target loses a period; this
    // much shorter, and still short of the target at the highest gain, gains one.
    static constexpr double kAntibandingSlackNs = 5000.0;
    static constexpr float kMinIso100Gain = 0.0001f;

    // logTag: the derived filter's log tag, under which the lines written
    // here appear.
    KyvRequestFilterExposureBracket(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                    uint32_t filterId, const char* logTag)
        : KyvRequestFilterBase(stateMachine, std::move(config), filterId), mLogTag(logTag) {}

    // ISO units per unit of gain and gain per ISO unit: from the result's
    // iso100_gain when it is present and not zero, else from the key
    // stream's unit-gain ISO. False (values untouched, one line) when
    // neither gives a conversion (no iso100_gain and a unit-gain ISO below 1).
    bool getIsoToGain(const KyvCameraMetadata& result, float& isoPerGain, float& gainPerIso);
    // The AE anti-banding mode (1, 2), under auto the scene flicker (1, 2),
    // else the flicker-detection vendor tag (4 -> 50 Hz, 5 -> 60 Hz); none otherwise.
    AntibandingMode_e getAntibandingStrategy(const KyvCameraMetadata* result);
    // The flicker period of a mode: 10 ms for 50 Hz, 8.333 ms otherwise.
    static double antibandingPeriod(AntibandingMode_e mode);
    // A time above one period rounded to the nearest whole number of periods
    // (halves away from zero), then one period less when it exceeds the
    // target total exposure by the slack, or one more when even at maxGain
    // it falls short of the target. Never below one period; a time not
    // above one period, or mode none, is returned as given.
    static double roundToAntibanding(double time, double total, double maxGain, AntibandingMode_e mode);

    // Ring buffer thread. The frame carries this request's tag and was
    // captured with exactly the request's sensitivity and exposure time.
    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;

protected:
    ~KyvRequestFilterExposureBracket() override = default;
    // Whether a match is logged although filter debugging is off.
    virtual bool logsEveryMatch() const { return true; }

private:
    const char* const mLogTag;
};

}  // namespace kyv
