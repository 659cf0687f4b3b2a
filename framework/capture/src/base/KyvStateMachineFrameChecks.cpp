// KyvStateMachineBase / KyvStateMachineCore: frame checks, best-frame choice, generic frame selection, candidates and best-effort retry.
#include "KyvStateMachineBase.h"

#include <algorithm>
#include <cinttypes>

#include "KyvAlgConfigBase.h"
#include "KyvCameraTags.h"
#include "KyvCaptureManagerIntf.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvRequestFilterBase.h"
#include "KyvSequence.h"
#include "Kyv_StateMachine_config_t.h"

// Judges collected frames by the capture result of the key stream and picks one to work on.
// frameSelection hands the list to chooseBestFrame, which walks it and lets getGoodFrame carry the
// best frame and its sharpness from one step to the next. The time, focus, exposure, white balance
// and lens checks feed that decision, and the winner goes into mCandidateFrames. A second group of
// methods compares frames by timestamp, to tell whether a set is already covered by the reference
// frames of the sequence. The rest maintains the candidate list, the request filters and the
// best-effort retry count.
#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

namespace {

// AF states that let a frame count as focused: INACTIVE, PASSIVE_FOCUSED,
// FOCUSED_LOCKED and PASSIVE_UNFOCUSED (bits 0, 2, 4, 6).
constexpr uint32_t kAcceptedAfStates = 0x55;
constexpr uint8_t kAfModeOff = 0;
constexpr uint8_t kAeModeOff = 0;
constexpr uint8_t kAeStateConverged = 2;
constexpr uint8_t kAeStateFlashRequired = 4;
constexpr uint8_t kLensStateMoving = 1;

// A single value counts as read when the accessor answers 0, or reports an
// array entry (the first value was read); the accessor logs the rest.
template <typename T>
bool readEntry(const KyvCameraMetadata& metadata, uint32_t tag, T& out) {
    const int status = metadata.get(tag, out);
    return status == KYV_METADATA_OK || status == KYV_METADATA_ARRAY_ENTRY;
}

// Serves the log line of frameSelection. The frame must not be null; a missing full frame of the
// key stream gives 0.
int64_t keyFullFrameTimestamp(const sp<KyvFrameData_t>& frame, const std::string& keyStream) {
    const sp<KyvPixelFrameData> full = frame->getFullFrame(keyStream);
    return full != nullptr ? full->getTimestamp() : 0;
}

}  // namespace

namespace {

// The capture result of the key stream, or null (frame, configuration or result missing).
std::shared_ptr<KyvCameraMetadata> keyResult(const sp<KyvFrameData_t>& frame, const std::shared_ptr<KyvConfig>& config) {
    if (frame == nullptr || !config) return nullptr;
    return frame->getCaptureResult(config->getKeyStream());
}

}  // namespace

// With AF mode off there is no focus state to wait for, so the frame passes at once. Otherwise the
// state picks a bit of the mask: state 4 gives 0x55 >> 4 = 5, whose low bit is set, so it passes;
// state 3 gives 10, whose low bit is clear, so it fails. A missing result or an unreadable state
// fails the check.
bool KyvStateMachineBase::checkAF(const sp<KyvFrameData_t>& frame) {
    const auto result = keyResult(frame, getKyvConfiguration());
    if (!result) return false;
    uint8_t mode = 0xFF;
    if (readEntry(*result, ANDROID_CONTROL_AF_MODE, mode) && mode == kAfModeOff) return true;
    uint8_t state = 0xFF;
    // The bound of 8 must come before the shift: shifting a 32-bit value by 32 or more, as the
    // initial 0xFF would, is undefined.
    return readEntry(*result, ANDROID_CONTROL_AF_STATE, state) && state < 8 &&
           ((kAcceptedAfStates >> state) & 1u) != 0;
}

// Works like checkAF, but the accepted states form a closed range: 2 (converged), 3 (locked) and 4
// (flash required) pass, while 0, 1 and 5 fail. AE mode off passes whatever the state is.
bool KyvStateMachineBase::checkAE(const sp<KyvFrameData_t>& frame) {
    const auto result = keyResult(frame, getKyvConfiguration());
    if (!result) return false;
    uint8_t mode = 0xFF;
    if (readEntry(*result, ANDROID_CONTROL_AE_MODE, mode) && mode == kAeModeOff) return true;
    uint8_t state = 0xFF;
    return readEntry(*result, ANDROID_CONTROL_AE_STATE, state) && state >= kAeStateConverged &&
           state <= kAeStateFlashRequired;
}

// White balance does not hold a frame back here: the check passes for every frame, null included.
bool KyvStateMachineCore::checkAWB(const sp<KyvFrameData_t>& /*frame*/) { return true; }

// Answers true only for a lens that is reported as moving. Missing data counts as not moving, the
// reverse of checkAF and checkAE, where missing data fails the frame; in getGoodFrame those two
// therefore turn down a frame without a result.
bool KyvStateMachineBase::isLensMoving(const sp<KyvFrameData_t>& frame) {
    const auto result = keyResult(frame, getKyvConfiguration());
    if (!result) return false;
    uint8_t mode = 0xFF;
    if (readEntry(*result, ANDROID_CONTROL_AF_MODE, mode) && mode == kAfModeOff) return false;
    uint8_t lens = 0;
    return readEntry(*result, ANDROID_LENS_STATE, lens) && lens == kLensStateMoving;
}

// Both bounds are inclusive. A range of 0 to 0 stands for no limit and passes before any metadata
// is read, so even a frame without a result is in time. One zero bound alone is a real limit: 0 to
// 500 accepts 500 and refuses 501.
bool KyvStateMachineBase::isWithinTimeRange(const sp<KyvFrameData_t>& frame, const Kyv_range64_t& range) {
    if (range.lower == 0 && range.upper == 0) return true;
    const auto result = keyResult(frame, getKyvConfiguration());
    if (!result) return false;
    int64_t timestamp = 0;
    if (!readEntry(*result, ANDROID_SENSOR_TIMESTAMP, timestamp)) return false;
    return range.lower <= timestamp && timestamp <= range.upper;
}

// A frame without analysis data gets the lowest value, the same one chooseBestFrame starts its
// maximum from.
float KyvStateMachineBase::getSharpness(const sp<KyvFrameData_t>& frame) {
    if (frame == nullptr || frame->mAnalysisData == nullptr) return kMinSharpness;
    return frame->mAnalysisData->getFrameStats().FrameSobel.mean;
}

// Reads a stored score instead of the Sobel mean; 0 stands for a frame that has no analysis data.
int32_t KyvStateMachineCore::getSharpnessRelative(const sp<KyvFrameData_t>& frame) {
    if (frame == nullptr || frame->mAnalysisData == nullptr) return 0;
    return frame->mAnalysisData->mFrameScore.load();
}

// One step of the walk in chooseBestFrame. The parameters best and maxSharpness are both input and
// output, so the caller must pass the same two variables for each frame of a list.
void KyvStateMachineBase::getGoodFrame(const sp<KyvFrameData_t>& frame, const Kyv_range64_t& range, float margin,
                                       sp<KyvFrameData_t>& best, float& maxSharpness, bool force) {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config || frame == nullptr) return;
    const bool time = isWithinTimeRange(frame, range);
    // The first frame in time becomes a fallback even if it fails the other checks. maxSharpness
    // stays as it was, so this fallback does not raise the bar for a later frame that passes them
    // all.
    if (best == nullptr && time) best = frame;
    const bool af = checkAF(frame);
    const bool ae = checkAE(frame);
    const bool awb = checkAWB(frame);
    const bool moving = isLensMoving(frame);
    const float sharpness = getSharpness(frame);
    // The margin is what a newcomer must gain over the present maximum: with 10.0 and a margin of
    // 0.5, 10.4 loses and 10.5 wins. With a margin of 0 an equal value wins, so the later visited
    // frame takes a tie. With force the sharpness is not compared, and maxSharpness can go down as
    // well as up.
    if (time && af && ae && awb && !moving && (sharpness >= maxSharpness + margin || force)) {
        best = frame;
        maxSharpness = sharpness;
    }
    const bool noFullFrame = frame->getFullFrame(config->getKeyStream()) == nullptr;
    if (noFullFrame) best = nullptr;
    // The lens value is printed inverted, 1 for a lens not moving, so a frame that passed every
    // check shows 1 for time, af, ae, awb and lens alike. maxSharpness is the value after this
    // step.
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE,
              "%s: null=%d, ts=%" PRId64 ", frameId=%" PRIu64 ", tslower=%" PRId64 ", tsupper=%" PRId64
              " time=%d, af=%d, ae=%d, awb=%d, lens=%d, sharpness=%.2f, maxSharpness=%.2f",
              "getGoodFrame", noFullFrame ? 1 : 0, frame->mTimestamp.load(), frame->mFrameId.load(), range.lower,
              range.upper, time ? 1 : 0, af ? 1 : 0, ae ? 1 : 0, awb ? 1 : 0, moving ? 0 : 1,
              static_cast<double>(sharpness), static_cast<double>(maxSharpness));
}

// The direction matters because a tie goes to the frame visited last. With margin 0 and two
// passing frames of sharpness 5.0, the ascending walk ends on the second and the descending walk
// on the first. An empty list gives null.
sp<KyvFrameData_t> KyvStateMachineBase::chooseBestFrame(const std::vector<sp<KyvFrameData_t>>& frames,
                                                        const Kyv_range64_t& range, float margin, bool ascending,
                                                        bool force) {
    if (!getKyvConfiguration()) return nullptr;
    // A lone frame is returned without any check, as there is nothing to choose from; range,
    // margin and force have no effect on it.
    if (frames.size() == 1) return frames.front();
    sp<KyvFrameData_t> best;
    float maxSharpness = kMinSharpness;
    if (ascending) {
        for (auto it = frames.begin(); it != frames.end(); ++it) getGoodFrame(*it, range, margin, best, maxSharpness, force);
    } else {
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
            getGoodFrame(*it, range, margin, best, maxSharpness, force);
        }
    }
    if (best != nullptr) {
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE,
                  "%s: ts=%" PRId64 ", frameId=%" PRIu64 ", tslower=%" PRId64 ", tsupper=%" PRId64
                  ", sharpness=%.2f, maxSharpness=%.2f",
                  "chooseBestFrame", best->mTimestamp.load(), best->mFrameId.load(), range.lower, range.upper,
                  static_cast<double>(getSharpness(best)), static_cast<double>(maxSharpness));
    }
    return best;
}

// Returns null for an empty list or a missing configuration, and then adds no candidate. Otherwise
// the chosen frame is both recorded as a candidate and returned, so a caller that adds it again
// would have it in the list twice.
sp<KyvFrameData_t> KyvStateMachineBase::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "frameSelection");
    if (frames.empty()) {
        KYV_LOGE("%s: missing collected frame(s) for best effort", __func__);
        return nullptr;
    }
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) return nullptr;
    // The walk runs from the back with margin 0, so among equally sharp passing frames the one
    // nearest the front wins.
    sp<KyvFrameData_t> chosen = chooseBestFrame(frames, Kyv_range64_t{}, 0.0f, false, false);
    if (chosen == nullptr) {
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: default frame chosen", __func__);
        chosen = frames.front();
    }
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: best frame chosen, ts=%" PRId64 ", frameId=%" PRIu64, __func__,
              keyFullFrameTimestamp(chosen, config->getKeyStream()), chosen->mFrameId.load());
    addCandidateFrame(chosen);
    return chosen;
}

// Two frames match when the sensor timestamps in their capture results for this camera are equal;
// the pointers are not compared. A frame whose own timestamp cannot be read is reported as not in
// the list.
bool KyvStateMachineCore::frameInList(const sp<KyvFrameData_t>& frame, const std::vector<sp<KyvFrameData_t>>& list,
                                      const std::string& cameraId) {
    if (frame == nullptr) return false;
    const auto result = frame->getCaptureResult(cameraId);
    int64_t timestamp = 0;
    if (!result || !readEntry(*result, ANDROID_SENSOR_TIMESTAMP, timestamp)) return false;
    for (const auto& entry : list) {
        if (entry == nullptr) continue;
        const auto other = entry->getCaptureResult(cameraId);
        int64_t otherTimestamp = 0;
        if (other && readEntry(*other, ANDROID_SENSOR_TIMESTAMP, otherTimestamp) && otherTimestamp == timestamp) {
            return true;
        }
    }
    return false;
}

// A timestamp of 0 counts as not set, so two frames that both lack one are not taken for the same.
bool KyvStateMachineCore::sameFrameData(const sp<KyvFrameData_t>& a, const sp<KyvFrameData_t>& b) {
    return a != nullptr && b != nullptr && a->mTimestamp.load() != 0 && a->mTimestamp.load() == b->mTimestamp.load();
}

// Strict order by timestamp, usable as a sort predicate. Unlike sameFrameData it takes no null
// frames.
bool KyvStateMachineCore::compareFrameData(const sp<KyvFrameData_t>& a, const sp<KyvFrameData_t>& b) {
    return a->mTimestamp.load() < b->mTimestamp.load();
}

// Without a sequence both lists stay as the caller passed them.
void KyvStateMachineBase::getRefFrameData(std::vector<sp<KyvFrameData_t>>& frames,
                                          std::list<Kyv_algorithms_e>& algorithms) {
    if (const sp<KyvSequence> sequence = getSequence()) sequence->getRefFrameData(frames, algorithms);
}

sp<KyvFrameData_t> KyvStateMachineBase::getRecentRefFrameData() {
    const sp<KyvSequence> sequence = getSequence();
    return sequence != nullptr ? sequence->getRecentRefFrameData() : nullptr;
}

// True when the reference frames already cover the request: each non-null frame must be found
// among them by its key stream timestamp, and the adapters must agree with the algorithms in
// number and by ID. Two adapters against one algorithm fail on the count alone. Without references
// the answer is false, even for an empty frame list.
bool KyvStateMachineBase::subsetOfReferences(const std::vector<sp<KyvFrameData_t>>& frames,
                                             const std::vector<sp<KyvAlgConfigBase>>& adapters) {
    std::vector<sp<KyvFrameData_t>> references;
    std::list<Kyv_algorithms_e> algorithms;
    getRefFrameData(references, algorithms);
    if (references.empty()) return false;
    for (const auto& frame : frames) {
        if (frame != nullptr && !frameInList(frame, references, mKeyStream)) return false;
    }
    if (adapters.empty() && algorithms.empty()) return true;
    if (adapters.size() != algorithms.size()) return false;
    for (const auto& adapter : adapters) {
        if (adapter == nullptr) continue;
        if (std::find(algorithms.begin(), algorithms.end(), adapter->getAlgorithmId()) == algorithms.end()) {
            return false;
        }
    }
    return true;
}

void KyvStateMachineBase::addCandidateFrame(const sp<KyvFrameData_t>& frame) { mCandidateFrames.push_back(frame); }

void KyvStateMachineBase::addCandidateFrame(const std::vector<sp<KyvFrameData_t>>& frames) {
    mCandidateFrames.insert(mCandidateFrames.end(), frames.begin(), frames.end());
}

void KyvStateMachineBase::clearCandidateFrames() { mCandidateFrames.clear(); }

void KyvStateMachineBase::clearRequestFilters() {
    std::vector<sp<KyvRequestFilterBase>> dropped;  // the last references may go here, after the lock
    // Locals are destroyed in reverse order of declaration, so the lock goes before the vector.
    // Declared the other way round, the filters' destructors would run under mRequestFiltersLock,
    // and one that needs this lock would deadlock.
    std::lock_guard<std::mutex> lock(mRequestFiltersLock);
    dropped.swap(mRequestFilters);
}

// The feature's value wins if its sub-configuration carries the retries part; otherwise the state
// machine's own configuration decides, and without one there are no retries.
void KyvStateMachineBase::setBestEffortRequestFiltersRetries() {
    if ((mSubConfigParts & KYV_SUB_CONFIG_RETRIES) != 0) {
        // The feature's own limit, under the feature's tag.
        takeBestEffortRetries(mSubConfig, mSubConfigLogTag != nullptr ? mSubConfigLogTag : LOG_TAG);
        return;
    }
    mBestEffortRetries = mSmConfig ? mSmConfig->requestFilterRetries : 0;
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Setting default number of best effort retries %d", __func__,
              mBestEffortRetries);
}

void KyvStateMachineBase::takeBestEffortRetries(const Kyv_stateMachineSubConfig_t* record, const char* logTag) {
    mBestEffortRetries = record != nullptr ? record->filterRetries : 0;
    // Logs directly so that the line can carry the caller's tag instead of LOG_TAG. The relaxed
    // load is enough because the mask only decides whether to print and guards no other data.
    if (logTag != nullptr && (gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0) {
        __android_log_print(ANDROID_LOG_DEBUG, logTag, "%s: Setting number of best effort retries %d",
                            "setBestEffortRequestFiltersRetries", mBestEffortRetries);
    }
}

}  // namespace kyv
