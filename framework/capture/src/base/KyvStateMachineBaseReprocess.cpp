// KyvStateMachineBase: the output frames per camera id that the reprocess thread takes, and the reprocess filters.
#include "KyvStateMachineBase.h"

#include <algorithm>
#include <utility>

#include "KyvReprocessFilterBase.h"

namespace kyv {

void KyvStateMachineBase::addOutputFrame(const std::string& cameraId, const sp<KyvReprocessFrameData>& frame) {
    std::lock_guard<std::mutex> lock(mOutputLock);
    mOutputBuffers[cameraId].push_back(frame);
}

std::vector<sp<KyvReprocessFrameData>> KyvStateMachineBase::getOutputFrames(const std::string& cameraId) const {
    std::lock_guard<std::mutex> lock(mOutputLock);
    auto it = mOutputBuffers.find(cameraId);
    return it == mOutputBuffers.end() ? std::vector<sp<KyvReprocessFrameData>>() : it->second;
}

bool KyvStateMachineBase::setRenderedOutputFrame(const sp<KyvPixelFrameData>& frame) {
    if (frame == nullptr) return false;
    for (const sp<KyvReprocessFrameData>& output : getOutputFrames(mKeyStream)) {
        if (output == nullptr || output->getFrame() != frame) continue;
        output->setOutputType(KyvReprocessFrameData::KYV_REPROCESS_OUTPUT_RENDERED);
        return true;
    }
    return false;
}

void KyvStateMachineBase::clearOutputFrames(const std::string& cameraId) {
    std::vector<sp<KyvReprocessFrameData>> dropped;  // released after the lock
    std::lock_guard<std::mutex> lock(mOutputLock);
    auto it = mOutputBuffers.find(cameraId);
    if (it != mOutputBuffers.end()) dropped.swap(it->second);
}

void KyvStateMachineBase::clearOutputFrames() {
    std::unordered_map<std::string, std::vector<sp<KyvReprocessFrameData>>> dropped;
    std::lock_guard<std::mutex> lock(mOutputLock);
    dropped.swap(mOutputBuffers);
}

void KyvStateMachineBase::addReprocessFilter(const std::shared_ptr<KyvReprocessFilterBase>& filter) {
    if (!filter) return;
    std::lock_guard<std::mutex> lock(mReprocessFilterLock);
    mReprocessFilters.push_back(filter);
}

std::vector<std::shared_ptr<KyvReprocessFilterBase>> KyvStateMachineBase::getReprocessFilters() const {
    std::lock_guard<std::mutex> lock(mReprocessFilterLock);
    return mReprocessFilters;
}

void KyvStateMachineBase::clearReprocessFilters() {
    std::vector<std::shared_ptr<KyvReprocessFilterBase>> dropped;  // released after the lock
    std::lock_guard<std::mutex> lock(mReprocessFilterLock);
    dropped.swap(mReprocessFilters);
}

bool KyvStateMachineBase::isReprocessExpectedTimeStamp(int64_t timestamp) const {
    for (const auto& filter : getReprocessFilters()) {
        for (const auto& request : filter->getRequests()) {
            if (!request) continue;
            const auto& expected = request->timestamps;
            if (std::find(expected.begin(), expected.end(), timestamp) != expected.end()) return true;
        }
    }
    return false;
}

}  // namespace kyv
