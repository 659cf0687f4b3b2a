// KyvStateMachineBase / KyvStateMachineCore: the output frames per camera id that the reprocess thread takes, and the reprocess filters.
#include "KyvStateMachineBase.h"

#include <algorithm>
#include <utility>

#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvReprocessFilterBase.h"
#include "Kyv_StateMachine_config_t.h"

// Holds output frames in lists keyed by camera id and reprocess filters in one list, each
// container behind its own mutex. Readers get a copy taken under the lock, so they can walk it
// while other threads add or clear. Preparing the filters empties their list and then adds at most
// one filter per configured camera. The timestamp check afterwards searches the requests of those
// filters.
#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr uint8_t kReprocessHighQuality = 2;
}  // namespace

void KyvStateMachineCore::addOutputFrame(const std::string& cameraId, const sp<KyvReprocessFrameData>& frame) {
    std::lock_guard<std::mutex> lock(mOutputLock);
    // The first frame of a camera creates its list. A null frame is stored as well, so readers
    // have to check each entry.
    mOutputBuffers[cameraId].push_back(frame);
}

std::vector<sp<KyvReprocessFrameData>> KyvStateMachineBase::getOutputFrames(const std::string& cameraId) const {
    std::lock_guard<std::mutex> lock(mOutputLock);
    auto it = mOutputBuffers.find(cameraId);
    // An unknown camera id gives an empty vector. The copy shares the frame objects with the
    // stored list, so a change made through it, as in setRenderedOutputFrame, reaches the stored
    // frames.
    return it == mOutputBuffers.end() ? std::vector<sp<KyvReprocessFrameData>>() : it->second;
}

// Matches by pointer identity and only among the frames of mKeyStream. The first match is marked
// and the search ends; false means that nothing was changed.
bool KyvStateMachineBase::setRenderedOutputFrame(const sp<KyvPixelFrameData>& frame) {
    if (frame == nullptr) return false;
    for (const sp<KyvReprocessFrameData>& output : getOutputFrames(mKeyStream)) {
        if (output == nullptr || output->getFrame() != frame) continue;
        output->setOutputType(KyvReprocessFrameData::KYV_REPROCESS_OUTPUT_RENDERED);
        return true;
    }
    return false;
}

void KyvStateMachineCore::clearOutputFrames(const std::string& cameraId) {
    std::vector<sp<KyvReprocessFrameData>> dropped;  // released after the lock
    // Must stay declared after dropped: locals are destroyed in reverse order, so the mutex is
    // released before the frame references are. Swapped, frame destructors could run under the
    // lock.
    std::lock_guard<std::mutex> lock(mOutputLock);
    auto it = mOutputBuffers.find(cameraId);
    // The camera keeps its map entry with an empty list, whereas the overload without an argument
    // removes the entries too.
    if (it != mOutputBuffers.end()) dropped.swap(it->second);
}

void KyvStateMachineCore::clearOutputFrames() {
    std::unordered_map<std::string, std::vector<sp<KyvReprocessFrameData>>> dropped;
    std::lock_guard<std::mutex> lock(mOutputLock);
    dropped.swap(mOutputBuffers);
}

void KyvStateMachineCore::addReprocessFilter(const std::shared_ptr<KyvReprocessFilterBase>& filter) {
    // Turning null away here lets isReprocessExpectedTimeStamp dereference the filters without a
    // check.
    if (!filter) return;
    std::lock_guard<std::mutex> lock(mReprocessFilterLock);
    mReprocessFilters.push_back(filter);
}

std::vector<std::shared_ptr<KyvReprocessFilterBase>> KyvStateMachineBase::getReprocessFilters() const {
    std::lock_guard<std::mutex> lock(mReprocessFilterLock);
    return mReprocessFilters;
}

void KyvStateMachineCore::clearReprocessFilters() {
    std::vector<std::shared_ptr<KyvReprocessFilterBase>> dropped;  // released after the lock
    std::lock_guard<std::mutex> lock(mReprocessFilterLock);
    dropped.swap(mReprocessFilters);
}

void KyvStateMachineBase::prepareReprocessFiltersPerCamera(
        const Kyv_stateMachineSubConfig_t* section, uint32_t filterType, const char* filterName, const char* tag,
        const char* operation, const std::function<int32_t(const std::string&)>& framesFor) {
    const bool detail = (gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0;
    if (detail) __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: E", operation);
    // Done before the checks below, so that an early return leaves an empty list and not the
    // filters of an earlier preparation.
    clearReprocessFilters();
    // Without an engine a filter's request could not be built, and a filter
    // without its request would wait for nothing.
    if (captureManager() == nullptr || getEngine() == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s missing engine", operation);
        return;
    }
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) return;
    if (section == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: missing state machine configuration", operation);
        return;
    }
    if (!section->useReprocess) {
        if (detail) __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: X not using reprocess", operation);
        return;
    }
    for (const std::string& cameraId : config->getCameraIdList()) {
        if (detail) {
            __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: [%s] adding %s filter", operation, cameraId.c_str(),
                                filterName);
        }
        auto filter = std::make_shared<KyvReprocessFilterBase>(this, getEngine(), filterType);
        // framesFor must hold a callable and return zero or more, because the cast would turn -1
        // into 4294967295.
        auto request = filter->constructSimpleRequest(cameraId, true, 0, static_cast<uint32_t>(framesFor(cameraId)),
                                                      true, kReprocessHighQuality, true, kReprocessHighQuality);
        // A camera without a request gets no filter; the remaining cameras are still handled.
        if (!request) continue;
        // The request is attached before the filter enters the shared list, so a concurrent reader
        // cannot find the filter without it.
        filter->addReprocess(std::move(request));
        addReprocessFilter(filter);
    }
    if (detail) __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: X", operation);
}

bool KyvStateMachineBase::isReprocessExpectedTimeStamp(int64_t timestamp) const {
    for (const auto& filter : getReprocessFilters()) {
        for (const auto& request : filter->getRequests()) {
            if (!request) continue;
            const auto& expected = request->timestamps;
            // Only an exactly equal timestamp counts; there is no tolerance.
            if (std::find(expected.begin(), expected.end(), timestamp) != expected.end()) return true;
        }
    }
    return false;
}

}  // namespace kyv
