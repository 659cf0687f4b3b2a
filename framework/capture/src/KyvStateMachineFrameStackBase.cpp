// KyvStateMachineFrameStackBase: the frame-stacking parameters under their lock.
#include "KyvStateMachineFrameStackBase.h"

#include <cinttypes>

#include "KyvInstanceIdentifierBase.h"
#include "KyvRequestFilterBase.h"
#include "KyvStatus.h"

#define LOG_TAG "KyvStateMachineFrameStackBase"
#include "KyvLog.h"

namespace kyv {

void KyvStateMachineFrameStackBase::installStackFilter(const sp<KyvRequestFilterBase>& filter) {
    if (captureManager() == nullptr || !getKyvConfiguration() || filter == nullptr) {
        KYV_LOGE("%s missing engine", "prepareRequestFilters");
        return;
    }
    filter->constructRequest();
    addRequestFilter(filter);
}

int32_t KyvStateMachineFrameStackBase::processStackRequestFilters(uint32_t filterId, const char* wrongFilter) {
    static const char* const kOperation = "processRequestFilters";
    const auto& filters = getRequestFilters();
    if (filters.size() != 1) {
        KYV_LOGE("%s Invalid number of requests %zu", kOperation, filters.size());
        return KYV_OBJECT_MISSING;
    }
    if (captureManager() == nullptr) {
        KYV_LOGE("%s: Invalid capture Manager", kOperation);
        return KYV_OBJECT_MISSING;
    }
    std::vector<sp<KyvFrameData_t>> selected;
    int32_t required = 0;
    const uint32_t firstId = getFilterId();
    if (firstId == filterId) {
        const int32_t instance = getInstanceIdentifier() ? getInstanceIdentifier()->getInstance() : 0;
        const sp<Kyv_request_t> request = filters.front()->getRequest(0);
        if (request != nullptr) {
            required = request->numFrame;
            for (const sp<KyvFrameData_t>& frame : request->frames) {
                if (frame == nullptr) continue;
                if (frame->isDirty(instance)) {
                    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE,
                              "%s: Skip Frame - dirty ts=%" PRId64 ", frameId=%" PRIu64 " SM(%s) cam(%s)", kOperation,
                              frame->mTimestamp.load(), frame->mFrameId.load(), getName().c_str(),
                              request->cameraId.c_str());
                    continue;
                }
                selected.push_back(frame);
            }
        }
    } else {
        KYV_LOGE(wrongFilter, kOperation, firstId);
    }
    if (selected.empty() || static_cast<int32_t>(selected.size()) < required) {
        KYV_LOGE("%s: No frames found in request filter or not enough frames", kOperation);
        clearCandidateFrames();
    } else {
        frameSelection(selected);
    }
    return KYV_OK;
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
    std::lock_guard<std::mutex> lock(mFrameStackingLock);
    return {mFrameStackingParams.postAsfIndex, mFrameStackingParams.postWnrIndex};
}

}  // namespace kyv
