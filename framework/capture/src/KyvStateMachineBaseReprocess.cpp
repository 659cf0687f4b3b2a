// KyvStateMachineBase: the output frames per camera id that the reprocess thread takes.
#include "KyvStateMachineBase.h"

#include <utility>

namespace kyv {

// Keeps the output frames of each camera id in one map guarded by mOutputLock, in the order they
// were added; readers get a copy of the list and can walk it after the lock is released, while
// other threads add or clear.
void KyvStateMachineBase::addOutputFrame(const std::string& cameraId, const sp<KyvReprocessFrameData>& frame) {
    std::lock_guard<std::mutex> lock(mOutputLock);
    mOutputBuffers[cameraId].push_back(frame);
}

std::vector<sp<KyvReprocessFrameData>> KyvStateMachineBase::getOutputFrames(const std::string& cameraId) const {
    std::lock_guard<std::mutex> lock(mOutputLock);
    auto it = mOutputBuffers.find(cameraId);
    return it == mOutputBuffers.end() ? std::vector<sp<KyvReprocessFrameData>>() : it->second;
}

void KyvStateMachineBase::clearOutputFrames(const std::string& cameraId) {
    std::vector<sp<KyvReprocessFrameData>> dropped;  // released after the lock
    std::lock_guard<std::mutex> lock(mOutputLock);
    auto it = mOutputBuffers.find(cameraId);
    // Empties the list but keeps the id's entry in the map; an unknown id is left alone.
    if (it != mOutputBuffers.end()) dropped.swap(it->second);
}

void KyvStateMachineBase::clearOutputFrames() {
    std::unordered_map<std::string, std::vector<sp<KyvReprocessFrameData>>> dropped;
    // Declared after the local map, so it unlocks before the frames are released.
    std::lock_guard<std::mutex> lock(mOutputLock);
    dropped.swap(mOutputBuffers);
}

}  // namespace kyv
