// Kyv_EN_request_t: examining offered frames and keeping the sharpest of them.
#include "Kyv_EN_request_t.h"

#include <algorithm>
#include <cinttypes>
#include <functional>

#include "KyvFrameData.h"

// Picks the frameRequired sharpest out of the first numFrame distinct timestamps offered to a
// request. preCheck admits or refuses a frame before it is added, and updateSharpness decides from
// a heap of the kept sharpness values. When a sharper frame comes, the least sharp one leaves both
// the heap and frames, so the two must stay in step by timestamp. checkCompleted ends the search
// on the count of examined frames as well as on the number held.
#define LOG_TAG "KyvRequestFilterEnhanceNormal"
#include "KyvLog.h"

namespace kyv {

namespace {

// Heap order that keeps the least sharp entry on top.
bool sharperThan(const Kyv_EN_request_t::SharpnessEntry& a, const Kyv_EN_request_t::SharpnessEntry& b) {
    return a.sharpness > b.sharpness;
}

}  // namespace

void Kyv_EN_request_t::checkCompleted() {
    KYV_LOGD("%s: mCheckedFrameCount=%d[numFrames=%d], framesSize=%zu[frameRequired=%d]", __func__,
             mCheckedFrameCount, numFrame, frames.size(), frameRequired);
    if (mCheckedFrameCount >= numFrame && static_cast<int64_t>(frames.size()) >= frameRequired) completed = true;
}

bool Kyv_EN_request_t::preCheck(const sp<KyvFrameData_t>& frame, const sp<KyvStateMachineBase>& stateMachine) {
    if (frame == nullptr || stateMachine == nullptr) {
        KYV_LOGE("%s: newFrame or state machine is nullptr", __func__);
        return false;
    }
    if (frame->getFullFrame(cameraId) == nullptr) {
        KYV_LOGE("%s: input is nullptr", __func__);
        return false;
    }
    return updateSharpness(frame);
}

bool Kyv_EN_request_t::updateSharpness(const sp<KyvFrameData_t>& frame) {
    const int64_t timestamp = frame->mTimestamp.load();
    // A timestamp offered again is refused without being counted, so repeats cannot use up the
    // numFrame budget.
    if (examinedTimestamps.count(timestamp) != 0) return false;
    if (static_cast<int64_t>(examinedTimestamps.size()) >= numFrame) return false;
    examinedTimestamps.insert(timestamp);
    ++mCheckedFrameCount;

    const float sharpness = frame->mAnalysisData != nullptr ? frame->mAnalysisData->mSobelScore.load()
                                                            : kMissingSharpness;
    // With frameRequired 2 and sharpness 5, 9, 7, 6, the first two fill the heap, 7 replaces 5,
    // and 6 is refused because it is not above 7. A tie keeps the earlier frame.
    bool keep = false;
    if (static_cast<int64_t>(sharpnessHeap.size()) < frameRequired) {
        sharpnessHeap.push_back({sharpness, timestamp});
        std::push_heap(sharpnessHeap.begin(), sharpnessHeap.end(), sharperThan);
        keep = true;
    } else if (!sharpnessHeap.empty() && sharpness > sharpnessHeap.front().sharpness) {
        // The front has to be read before pop_heap, which moves it to the back, where the new
        // entry overwrites it.
        removeFrame(sharpnessHeap.front().timestamp);
        std::pop_heap(sharpnessHeap.begin(), sharpnessHeap.end(), sharperThan);
        sharpnessHeap.back() = {sharpness, timestamp};
        std::push_heap(sharpnessHeap.begin(), sharpnessHeap.end(), sharperThan);
        keep = true;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: updating sharpness[ret=%d, %zu, %d][id=%u], ts=%" PRId64, __func__,
              keep, sharpnessHeap.size(), frameRequired, id, timestamp);
    return keep;
}

void Kyv_EN_request_t::removeFrame(int64_t timestamp) {
    auto it = std::find_if(frames.begin(), frames.end(),
                           [timestamp](const sp<KyvFrameData_t>& held) { return held->mTimestamp.load() == timestamp; });
    if (it != frames.end()) frames.erase(it);
}

}  // namespace kyv
