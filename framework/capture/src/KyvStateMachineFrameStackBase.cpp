// KyvStateMachineFrameStackBase: the frame-stacking parameters under their lock.
#include "KyvStateMachineFrameStackBase.h"

#include "KyvRequestFilterBase.h"

// Runs the frame collection of a stacked shot for the machines derived from it and guards the
// stacking parameters. processStackRequestFilters fills mStackReading, calls collectAndSelect and
// clears it again. While it is set, gatherFrames, logFrameLeftOut and enoughFrames work from its
// filter id, messages and frame count; otherwise they fall through to KyvStateMachineBase. The
// stacking parameters are separate state, copied in and out under mFrameStackingLock.
#define LOG_TAG "KyvStateMachineFrameStackBase"
#include "KyvLog.h"

namespace kyv {

// The requests are built before the filter is added, so the machine never holds a half-built one
// from here. When something is missing, nothing is installed and the caller learns of it just
// through the log.
void KyvStateMachineFrameStackBase::installStackFilter(const sp<KyvRequestFilterBase>& filter, const char* tag) {
    if (captureManager() == nullptr || !getKyvConfiguration() || filter == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s missing engine", "prepareRequestFilters");
        return;
    }
    filter->constructRequest();
    addRequestFilter(filter);
}

int32_t KyvStateMachineFrameStackBase::processStackRequestFilters(uint32_t filterId, const char* wrongFilter,
                                                                  const char* tag) {
    // The required count starts at 0 and is filled in by gatherFrames once the request is known.
    mStackReading = StackReading{filterId, wrongFilter, tag, 0};
    const int32_t status = collectAndSelect(FrameCollection(tag));
    mStackReading.reset();
    return status;
}

void KyvStateMachineFrameStackBase::gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters,
                                                 const FrameCollection& how, std::vector<sp<KyvFrameData_t>>& out) {
    if (!mStackReading) {
        KyvStateMachineBase::gatherFrames(filters, how, out);
        return;
    }
    const uint32_t firstId = getFilterId();
    if (firstId != mStackReading->filterId) {
        // wrongFilter serves as the printf format, so it must take a string and then an unsigned
        // id, in that order.
        __android_log_print(ANDROID_LOG_ERROR, how.tag != nullptr ? how.tag : LOG_TAG, mStackReading->wrongFilter,
                            "processRequestFilters", firstId);
        return;
    }
    if (const sp<Kyv_request_t> request = filters.front()->getRequest(0)) {
        mStackReading->required = request->numFrame;
        gatherRequests({request}, how, out);
    }
}

void KyvStateMachineFrameStackBase::logFrameLeftOut(const sp<KyvFrameData_t>& frame,
                                                    const std::string& cameraId) const {
    if (!mStackReading || mStackReading->tag == nullptr) {
        KyvStateMachineBase::logFrameLeftOut(frame, cameraId);
        return;
    }
    logFrameLeftOutAs(mStackReading->tag, "processRequestFilters", frame, cameraId);
}

bool KyvStateMachineFrameStackBase::enoughFrames(const std::vector<sp<KyvFrameData_t>>& frames) {
    if (!mStackReading) return KyvStateMachineBase::enoughFrames(frames);
    // If no request was found, required is still 0, and the empty check is what makes the
    // collection fail. With required at 6, five frames fail and six pass.
    return !frames.empty() && static_cast<int32_t>(frames.size()) >= mStackReading->required;
}

Kyv_dynamicRowSelection_t KyvStateMachineFrameStackBase::getFrameStackingParams() const {
    std::lock_guard<std::mutex> lock(mFrameStackingLock);
    return mFrameStackingParams;
}

void KyvStateMachineFrameStackBase::setFrameStackingParams(const Kyv_dynamicRowSelection_t& params) {
    std::lock_guard<std::mutex> lock(mFrameStackingLock);
    mFrameStackingParams = params;
}

void KyvStateMachineFrameStackBase::setPostIndexes(uint8_t index) {
    std::lock_guard<std::mutex> lock(mFrameStackingLock);
    mFrameStackingParams.postAsfIndex = index;
    mFrameStackingParams.postWnrIndex = index;
}

std::pair<uint8_t, uint8_t> KyvStateMachineFrameStackBase::getPostProcessingIndices() {
    // Both indexes are read under one lock, so a concurrent setPostIndexes cannot leave the pair
    // half old and half new.
    std::lock_guard<std::mutex> lock(mFrameStackingLock);
    return {mFrameStackingParams.postAsfIndex, mFrameStackingParams.postWnrIndex};
}

}  // namespace kyv
