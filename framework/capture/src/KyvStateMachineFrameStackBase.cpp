// KyvStateMachineFrameStackBase: the frame-stacking parameters under their lock.
#include "KyvStateMachineFrameStackBase.h"

namespace kyv {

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
