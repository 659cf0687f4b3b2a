// KyvRequestFilterBestShot: the pre-touch and post-touch requests and the heap of the best-scored frames.
#include "KyvRequestFilterBestShot.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"
#include "Kyv_TEvent_t.h"

// Collects the best-ranked frames around a touch, using one request for the time before it and one
// for the time after. constructRequest derives both windows from the touch events and adds the two
// requests together. While frames arrive, preCheck passes a usable one to updateScore, which ranks
// it in a heap of at most frameRequired scores and reports whether it deserves a place. The heap
// in scores and the list in frames describe the same selection, so a score that is displaced takes
// its frame with it. checkCompleted ends a request when enough frames were examined and enough are
// held.
#define LOG_TAG "KyvRequestFilterBestShot"
#include "KyvLog.h"

namespace kyv {

namespace {

// The heap's comparator: the front holds the worst kept frame.
bool heapOrder(const BestShotScore& a, const BestShotScore& b) {
    // The standard heap functions put at the front the element that comes last in the given order.
    // Ordering better scores first therefore brings the worst one to the front, where updateScore
    // can compare against it directly.
    return KyvRequestFilterBestShot::Kyv_BS_request_t::isRankedAbove(a, b);
}

}  // namespace

// ---------------------------------------------------------------- request

bool KyvRequestFilterBestShot::Kyv_BS_request_t::isRankedAbove(const BestShotScore& a, const BestShotScore& b) {
    // Fewer blinks outweigh everything else: a frame with 0 blinks ranks above one with 1 blink
    // even if its other scores are lower. The general ranking decides only between equal blink
    // counts.
    if (a.blinks != b.blinks) return a.blinks < b.blinks;
    return BestShotScore::isRankedBefore(a, b);
}

void KyvRequestFilterBestShot::Kyv_BS_request_t::checkCompleted() {
    KYV_LOGD("%s: mCheckedFrameCount=%zu[numFrames=%d], framesSize=%zu[frameRequired=%d][id=%u]", __func__,
             examinedTimestamps.size(), numFrame, frames.size(), frameRequired, id);
    // Both conditions must hold. With numFrame = 5 and frameRequired = 1, one held frame is not
    // enough until five have been examined, because a later one could still be better. The sizes
    // are cast to a signed type so that a negative count is not turned into a huge unsigned one.
    if (static_cast<int64_t>(examinedTimestamps.size()) >= numFrame &&
        static_cast<int64_t>(frames.size()) >= frameRequired) {
        completed = true;
    }
}

// Returns true when the frame should be kept. The score is recorded by then, but the frame itself
// is not added to frames here. The full frame of the request's camera must be present, since a
// score without an image would take up a place in the heap.
bool KyvRequestFilterBestShot::Kyv_BS_request_t::preCheck(const sp<KyvFrameData_t>& frame,
                                                         const sp<KyvStateMachineBase>& stateMachine) {
    if (frame == nullptr || stateMachine == nullptr) {
        KYV_LOGE("%s: newFrame or state machine is nullptr", __func__);
        return false;
    }
    if (frame->getFullFrame(cameraId) == nullptr) {
        KYV_LOGE("%s: input is nullptr", __func__);
        return false;
    }
    return updateScore(frame, stateMachine);
}

bool KyvRequestFilterBestShot::Kyv_BS_request_t::updateScore(const sp<KyvFrameData_t>& frame,
                                                            const sp<KyvStateMachineBase>& /*stateMachine*/) {
    if (frame == nullptr) return false;
    const int64_t timestamp = frame->mTimestamp.load();
    // A timestamp is scored once. A repeated delivery returns false, so it can neither count twice
    // towards numFrame nor occupy two places in the heap.
    if (examinedTimestamps.count(timestamp) != 0) return false;
    // Once numFrame timestamps have been examined the selection is frozen, and later frames are
    // refused however good they are.
    if (static_cast<int64_t>(examinedTimestamps.size()) >= numFrame) return false;
    // Scores come from the analysis results; a record without them cannot
    // be ranked and is not counted as examined.
    const sp<Kyv_Analysis_t> analysis = frame->mAnalysisData;
    if (analysis == nullptr) {
        KYV_LOGE("%s: no analysis results, ts=%" PRId64, __func__, timestamp);
        return false;
    }
    // Counted before the ranking, so a frame that loses the comparison below still brings the
    // request closer to completion.
    examinedTimestamps.insert(timestamp);

    BestShotScore score;
    score.frameId = static_cast<uint32_t>(frame->mFrameId.load());
    score.frameScore = analysis->mBestShotScore.load();
    score.feScore = static_cast<float>(analysis->mFrameScore.load());
    score.sobelScore = analysis->mSobelScore.load();
    score.facesScore = analysis->mFaceScore.load();
    score.blinks = analysis->mBlinked.load();
    score.smiles = analysis->mSmileFaces.load();
    score.ts = timestamp;

    bool keep = false;
    // The heap fills up first without any comparison. With frameRequired = 2 the first two scored
    // frames are both kept, and the third has to rank above the worse of them.
    if (static_cast<int64_t>(scores.size()) < frameRequired) {
        scores.push_back(score);
        std::push_heap(scores.begin(), scores.end(), heapOrder);
        keep = true;
    } else if (!scores.empty() && isRankedAbove(score, scores.front())) {
        // The displaced frame must be dropped while its score is still at the front, because
        // pop_heap moves that entry to the back, where the new score overwrites it. The emptiness
        // test above matters when frameRequired is 0: the heap then stays empty and front() would
        // be undefined.
        removeFrame(scores.front().ts);
        std::pop_heap(scores.begin(), scores.end(), heapOrder);
        scores.back() = score;
        std::push_heap(scores.begin(), scores.end(), heapOrder);
        keep = true;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: updating score[ret=%d, %zu, %d][id=%u], ts=%" PRId64, __func__, keep,
              scores.size(), frameRequired, id, timestamp);
    return keep;
}

void KyvRequestFilterBestShot::Kyv_BS_request_t::removeFrame(int64_t timestamp) {
    // If no held frame has this timestamp, the list stays as it is. Null entries are skipped.
    auto it = std::find_if(frames.begin(), frames.end(), [timestamp](const sp<KyvFrameData_t>& held) {
        return held != nullptr && held->mTimestamp.load() == timestamp;
    });
    if (it != frames.end()) frames.erase(it);
}

// ---------------------------------------------------------------- filter

KyvRequestFilterBestShot::KyvRequestFilterBestShot(KyvStateMachineBase* stateMachine,
                                                   std::shared_ptr<KyvConfig> config, uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {
    setSkipPattern(KYV_SKIP_PATTERN_NO_SKIP);
}

int32_t KyvRequestFilterBestShot::constructRequest() {
    static_assert(kPostTouchDelayNs + kPostTouchWindowNs <= kKyvTouchWindowMaxNs,
                  "a touch time plus this window may overflow");
    const auto [down, up] = getTouchEvents();
    // Worked out in double and raised to 0 at the least, so a touch earlier than kPreTouchWindowNs
    // after time zero gives a window starting at 0 rather than a negative time.
    const double preStart = static_cast<double>(down.timestamp) - static_cast<double>(kPreTouchWindowNs);
    const Kyv_range64_t preWindow{kyvInt64FromDouble(std::max(preStart, 0.0)), down.timestamp};
    const sp<Kyv_request_t> pre = constructPreBestShotRequest(0, preWindow);
    // Both requests are built before either is added, so a failure leaves no half of the pair
    // behind.
    if (pre == nullptr) return KYV_OBJECT_MISSING;

    const double upTime = static_cast<double>(up.timestamp);
    // Equal down and up times mean there was no hold, and the window then opens at the touch
    // itself. Otherwise it opens kPostTouchDelayNs after the finger lifts. The end is the same in
    // both cases, so the first window is longer by that delay.
    const double postStart = down.timestamp == up.timestamp ? upTime : upTime + static_cast<double>(kPostTouchDelayNs);
    const double postEnd = upTime + static_cast<double>(kPostTouchDelayNs) + static_cast<double>(kPostTouchWindowNs);
    // A touch time near the int64 limit may round up to 2^63 in double.
    const sp<Kyv_request_t> post = constructPostBestShotRequest(
            1, Kyv_range64_t{kyvInt64FromDouble(postStart), kyvInt64FromDouble(postEnd)});

    if (post == nullptr) return KYV_OBJECT_MISSING;
    return addRequest(std::vector<sp<Kyv_request_t>>{pre, post});
}

sp<Kyv_request_t> KyvRequestFilterBestShot::constructPreBestShotRequest(uint32_t requestId, Kyv_range64_t window) {
    return constructBestShotRequest(__func__, requestId, window, true);
}

sp<Kyv_request_t> KyvRequestFilterBestShot::constructPostBestShotRequest(uint32_t requestId, Kyv_range64_t window) {
    return constructBestShotRequest(__func__, requestId, window, false);
}

sp<Kyv_request_t> KyvRequestFilterBestShot::constructBestShotRequest(const char* caller, uint32_t requestId,
                                                                   Kyv_range64_t window, bool preTouch) {
    const std::shared_ptr<KyvConfig>& config = getConfig();
    if (!config) {
        KYV_LOGE("%s: missing configuration", caller);
        return nullptr;
    }
    const auto section = getStateMachineConfig();
    if (!section) {
        KYV_LOGE("%s: missing state machine configuration", caller);
        return nullptr;
    }
    const Kyv_stateMachineSubConfig_t& bs = section->bestshotConfig;
    sp<Kyv_BS_request_t> request = sp<Kyv_BS_request_t>::make();
    // frameRequired is how many frames are kept and numFrame how many are examined. The configured
    // framesRequired should not exceed framesRequiredPre or framesRequiredPost, or the heap of
    // that request cannot fill up before updateScore stops examining.
    request->frameRequired = bs.framesRequired;
    request->id = requestId;
    request->valid = true;
    request->descendingSearch = true;
    request->numFrame = preTouch ? bs.framesRequiredPre : bs.framesRequiredPost;
    request->numFramesToRequest = request->numFrame;
    request->cameraId = config->getKeyStream();
    request->postFramesRequired = false;
    request->collectFromStreaming = true;
    request->timeLower = window.lower;
    request->timeUpper = window.upper;
    request->frameType = 2;
    request->afLensNotMoving = true;
    request->aeConverged = true;
    request->afFocused = false;
    request->afLock = false;
    request->aeLock = false;
    return request;
}

bool KyvRequestFilterBestShot::checkFaceFrame(const sp<KyvFrameData>& frame) {
    if (frame == nullptr || frame->getData() == nullptr) return false;
    return frame->getData()->getDerivedMetadata().previewFacesValid;
}

bool KyvRequestFilterBestShot::matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) {
    if (request == nullptr || frame == nullptr || frame->getData() == nullptr) return false;
    const std::shared_ptr<KyvCameraMetadata> result = frame->getData()->getCaptureResult(request->cameraId);
    // The cheaper order is not the point here: a frame has to satisfy the request's own conditions
    // on the capture result and, in addition, have valid preview faces in its derived metadata.
    if (!matchSimpleRequest(request, result.get(), true)) return false;
    return checkFaceFrame(frame);
}

}  // namespace kyv
