// KyvStateMachineBracketBase: what the bracket state machines (HDR, super night, ZodArize) share: re-armed windows, seed frame, frame reuse, gathering the bracket.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KyvFrameData.h"
#include "KyvModes.h"
#include "KyvRange.h"
#include "KyvStateMachineBase.h"
#include "Kyv_request_t.h"

namespace kyv {

class KyvConfig;

// A state machine whose request filter asks the camera for a bracket of new
// frames. It seeds the filter with the newest frame of the history, retries by
// moving the bracket's window instead of replacing it, and as a master hands
// the frames of its request 0 to a slave that reuses them.
//
// Threads: preparation, processing and retries on the snapshot management
// thread; frameAddedEvent on the ring buffer thread.
class KyvStateMachineBracketBase : public KyvStateMachineBase {
public:
    // The retry in any mode other than On: the generic best-effort filter
    // for this many streaming frames within this window.
    static constexpr int64_t kAutoRetryWindowNs = 5000000000;
    static constexpr int32_t kAutoRetryFrames = 5;

    using KyvStateMachineBase::KyvStateMachineBase;

    // Every request of every request filter gets the window.
    void updateFilterRequestTimeRange(Kyv_range64_t range);
    // Every request drops its frames; its completed flag returns to whether
    // it completes without frames.
    void flushFilterRequestFrames();
    // Raises ts to the newest tagged result timestamp of every request.
    void getLatestTaggedResultTimeStampFromFilters(int64_t& ts);

    // Frames of request 0 go to a slave; a slave of a master that allows
    // reuse collects nothing itself.
    SlaveHandOver slaveHandOver() const override { return SlaveHandOver{true, true, nullptr}; }

protected:
    // The state-machine section of the engine's current configuration
    // (the counts and thresholds checked after collection); null without one.
    std::shared_ptr<Kyv_StateMachine_config_t> currentSection() const;
    // The newest key-stream frame of the history whose AE converged, else
    // the newest with a key-stream result; null without either. The
    // failures go to the log under logTag and to noteFailure; the seed's
    // time is a detail line.
    sp<KyvFrameData> findSeedFrame(const char* caller, const std::string& keyStream, const char* logTag);
    // Newest timestamp of the frame history; 0 without one.
    int64_t latestHistoryTimestamp();
    // Re-arms the filters on [hist + 1, hist + 1 + afterHistoryNs] after the
    // newest history frame, or [touch-up, touch-up + afterTouchUpNs] without
    // history; drops their frames and counts one attempt. The window used.
    Kyv_range64_t rearmRequestFilters(int64_t afterHistoryNs, int64_t afterTouchUpNs, int64_t& hist);
    // The best-effort retry in a moved window: rearmRequestFilters with the
    // two spans, detail lines under tag naming operation ("<what> best
    // effort retry", "<retryName> retry updated time range ..."); without a filter
    // nothing is re-armed and "missing previous <feature> filter request" is
    // an error and a failure line.
    void retryInMovedWindow(const char* tag, const char* operation, const char* what, const char* feature,
                            const char* retryName, int64_t afterHistoryNs, int64_t afterTouchUpNs);
    // The retry with streamed frames: the filters replaced by the generic
    // best-effort filter for `frames` frames on [newest tagged result + 1
    // (the touch-up without one), + windowNs], one attempt counted; lines
    // under tag naming operation ("Prepare for <what> best effort retry"), a
    // failure also to noteFailure.
    void retryWithStreamedFrames(const char* tag, const char* operation, const char* what, int64_t windowNs,
                                 int32_t frames);
    // The best-effort retry of a feature with an on/auto mode read by mode:
    // without configuration the base's, in mode on onRetry, otherwise
    // autoRetry.
    void retryByMode(Kyv_Mode_e (KyvConfig::*mode)(), const std::function<void()>& onRetry,
                     const std::function<void()>& autoRetry);
    // A failure line of operation; the base only logs it.
    virtual void noteFailure(const char* /*operation*/, const std::string& /*text*/) {}
    // A refused reading of the collected frames is a failure line too.
    void collectionRefused(const char* reason) override { noteFailure("processRequestFilters", reason); }
    // The first `examined` requests of filter, less those that complete
    // without frames: the requests a bracket feature gathers from.
    static std::vector<sp<Kyv_request_t>> bracketRequests(const sp<KyvRequestFilterBase>& filter, size_t examined);
};

}  // namespace kyv
