// KyvFrameData and KyvFrameData_t: the record of one sensor timestamp and its handle.
#define LOG_TAG "KyvFrameData"

#include "KyvFrameData.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "KyvCameraTags.h"
#include "KyvLog.h"
#include "KyvSaturatedMath.h"

namespace kyv {

namespace {

// The caching of a record's full frames writes its lines with the frame
// cache's own.
constexpr const char* kCacheLogTag = "KyvCacheFrames";

// KYV_METADATA_ARRAY_ENTRY counts as a success next to KYV_METADATA_OK. Null metadata gives false
// and leaves out alone.
bool frameDataReadInt64(const std::shared_ptr<KyvCameraMetadata>& meta, uint32_t tag, int64_t& out) {
    if (!meta) return false;
    const int rc = meta->get<int64_t>(tag, out);
    return rc == KYV_METADATA_OK || rc == KYV_METADATA_ARRAY_ENTRY;
}

}  // namespace

// ---------------------------------------------------------------- KyvFrameData_t

KyvFrameData_t::KyvFrameData_t(const std::string& cameraId) : mCameraId(cameraId) {}

// Frames, metadata and model results are shared with the source through their references, while
// the scenes and ground truths are copied. RefBase() gives the new record a reference count of its
// own. Since the source's locks are taken one after another, the copy isn't a single snapshot if
// the source changes meanwhile. Moving items out of copy() empties only the temporary map.
KyvFrameData_t::KyvFrameData_t(const KyvFrameData_t& other)
    : RefBase(),
      mTimestamp(other.mTimestamp),
      mAltTimestamp(other.mAltTimestamp),
      mFrameId(other.mFrameId),
      mProcessedEvents(other.mProcessedEvents),
      mAnalysisData(other.mAnalysisData),
      mFaceScene(other.mFaceScene),
      mCameraId(other.mCameraId) {
    // One source lock at a time.
    for (auto& item : other.mFullFrames.copy()) mFullFrames.set(item.first, std::move(item.second));
    for (auto& item : other.mCaptureResults.copy()) mCaptureResults.set(item.first, std::move(item.second));
    for (auto& item : other.mCaptureRequests.copy()) mCaptureRequests.set(item.first, std::move(item.second));
    {
        std::lock_guard<std::mutex> lock(other.mLock);
        mPreviewFrame = other.mPreviewFrame;
        mDownscaledFrame = other.mDownscaledFrame;
        mDownscaledFrame2 = other.mDownscaledFrame2;
        mOrientation = other.mOrientation;
        mLocation = other.mLocation;
        mTouch = other.mTouch;
        mSWFlash = other.mSWFlash;
        mScenes = other.mScenes;
        mDerived = other.mDerived;
        mGroundTruths = other.mGroundTruths;
        mModelResults = other.mModelResults;
    }
    // The refocus position is guarded by mRefocusLock instead of mLock, so it is read through its
    // getter once mLock has been released.
    mRefocusPos = other.getRefocusPos();
}

KyvFrameData_t::~KyvFrameData_t() {
    KYV_LOGDD(KYV_LOGDD_FRAME_RECORDS, "%s: key-ts=%" PRId64 " released", "~KyvFrameData_t", mTimestamp.load());
    releaseFullFrameRefs();
}

sp<KyvPixelFrameData> KyvFrameData_t::getFullFrame(const std::string& cameraId) const {
    sp<KyvPixelFrameData> frame;
    mFullFrames.find(cameraId, frame);
    return frame;
}

std::shared_ptr<KyvCameraMetadata> KyvFrameData_t::getCaptureResult(const std::string& cameraId) const {
    std::shared_ptr<KyvCameraMetadata> meta;
    mCaptureResults.find(cameraId, meta);
    return meta;
}

// Reads the frame in place and takes no reference to it. ts is written only when the result is
// true, so the caller's start value survives a missing or null frame.
bool KyvFrameData_t::readFullFrameTimestamp(const std::string& cameraId, int64_t& ts) const {
    bool found = false;
    mFullFrames.visit(cameraId, [&](const sp<KyvPixelFrameData>& frame) {
        if (frame == nullptr) return;
        ts = frame->getTimestamp();
        found = true;
    });
    return found;
}

bool KyvFrameData_t::readResultSensorTimestamp(const std::string& cameraId, int64_t& ts) const {
    bool found = false;
    mCaptureResults.visit(cameraId, [&](const std::shared_ptr<KyvCameraMetadata>& result) {
        if (result != nullptr) found = result->getSensorTimestamp(ts);
    });
    return found;
}

// Only the result of the record's own camera is asked; without one the name is empty.
std::string KyvFrameData_t::getMasterSensorName() const {
    const std::shared_ptr<KyvCameraMetadata> result = getCaptureResult(mCameraId);
    return result != nullptr ? result->getMasterSensorName() : std::string();
}

std::shared_ptr<KyvCameraMetadata> KyvFrameData_t::getCaptureRequest(const std::string& cameraId) const {
    std::shared_ptr<KyvCameraMetadata> meta;
    mCaptureRequests.find(cameraId, meta);
    return meta;
}

void KyvFrameData_t::DEBUG_logFaceInfo() const {
    std::string text = "key-ts=" + std::to_string(mTimestamp.load());
    if (const sp<KyvPixelFrameData> preview = getPreviewFrame()) {
        text += " p-ts=" + std::to_string(preview->getTimestamp());
    }
    text += " ";
    for (const auto& [cameraId, result] : mCaptureResults.copy()) {
        if (result == nullptr) continue;
        KYV_LOGD("%s", text.c_str());
        result->DEBUG_logFaceInfo();
    }
}

sp<KyvPixelFrameData> KyvFrameData_t::getPreviewFrame() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mPreviewFrame;
}

bool KyvFrameData_t::readPreviewTimestamp(int64_t& ts) const {
    std::lock_guard<std::mutex> lock(mLock);
    if (mPreviewFrame == nullptr) return false;
    ts = mPreviewFrame->getTimestamp();
    return true;
}

// The check and the store share one lock hold, so if two threads offer a frame at once, only one
// of them fills the slot. A stored frame is never replaced here.
bool KyvFrameData_t::setPreviewFrameIfAbsent(const sp<KyvPixelFrameData>& preview) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mPreviewFrame) return false;
    mPreviewFrame = preview;
    return true;
}

sp<KyvPixelFrameData> KyvFrameData_t::getDownscaledFrame() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDownscaledFrame;
}

void KyvFrameData_t::setDownscaledFrame(const sp<KyvPixelFrameData>& frame) {
    // Declared ahead of the lock guard and therefore destroyed after it. The swap leaves the old
    // frame in this variable, and if that was its last reference, the frame is freed without mLock
    // held. With the two declarations the other way round it would be freed under the mutex.
    sp<KyvPixelFrameData> previous = frame;
    std::lock_guard<std::mutex> lock(mLock);
    std::swap(previous, mDownscaledFrame);
}

sp<KyvPixelFrameData> KyvFrameData_t::getDownscaledFrame2() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDownscaledFrame2;
}

void KyvFrameData_t::setDownscaledFrame2(const sp<KyvPixelFrameData>& frame) {
    sp<KyvPixelFrameData> previous = frame;
    std::lock_guard<std::mutex> lock(mLock);
    std::swap(previous, mDownscaledFrame2);
}

Kyv_orientation_t KyvFrameData_t::getOrientation() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mOrientation;
}

void KyvFrameData_t::setOrientation(const Kyv_orientation_t& orientation) {
    std::lock_guard<std::mutex> lock(mLock);
    mOrientation = orientation;
}

Kyv_Location_t KyvFrameData_t::getLocation() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLocation;
}

void KyvFrameData_t::setLocation(const Kyv_Location_t& location) {
    std::lock_guard<std::mutex> lock(mLock);
    mLocation = location;
}

Kyv_TouchEvent_t KyvFrameData_t::getTouchEvent() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mTouch;
}

void KyvFrameData_t::setTouchEvent(const Kyv_TouchEvent_t& touch) {
    std::lock_guard<std::mutex> lock(mLock);
    mTouch = touch;
}

Kyv_SWFlashEvent_t KyvFrameData_t::getSWFlashEvent() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSWFlash;
}

void KyvFrameData_t::setSWFlashEvent(const Kyv_SWFlashEvent_t& flash) {
    std::lock_guard<std::mutex> lock(mLock);
    mSWFlash = flash;
}

std::vector<KyvScenePropertyScene_t> KyvFrameData_t::getScenes() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mScenes;
}

void KyvFrameData_t::addScene(const KyvScenePropertyScene_t& scene) {
    std::lock_guard<std::mutex> lock(mLock);
    mScenes.push_back(scene);
}

derived_metadata KyvFrameData_t::getDerivedMetadata() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDerived;
}

// Replaces the content of out. previewFacesValid isn't looked at, so faces still stored after
// setPreviewFacesInvalid() are copied too.
void KyvFrameData_t::copyPreviewFaces(std::vector<camera_face_t>& out) const {
    std::lock_guard<std::mutex> lock(mLock);
    out.assign(mDerived.faces.begin(), mDerived.faces.end());
}

// Flag and ratio change in one lock hold, so getDerivedMetadata() can't return a new flag with an
// old ratio.
void KyvFrameData_t::setZoom(bool valid, float ratio) {
    std::lock_guard<std::mutex> lock(mLock);
    mDerived.zoomValid = valid;
    mDerived.zoomRatio = ratio;
}

// Batches add up: 2 faces followed by 3 leave 5 in the list. An empty batch clears only the valid
// flag and keeps the faces gathered so far; a later batch with faces sets the flag again for the
// whole list.
void KyvFrameData_t::addPreviewFaces(const std::vector<camera_face_t>& faces) {
    std::lock_guard<std::mutex> lock(mLock);
    if (faces.empty()) {
        mDerived.previewFacesValid = false;
        return;
    }
    mDerived.previewFacesValid = true;
    mDerived.faces.insert(mDerived.faces.end(), faces.begin(), faces.end());
}

void KyvFrameData_t::setPreviewFacesInvalid() {
    std::lock_guard<std::mutex> lock(mLock);
    mDerived.previewFacesValid = false;
}

std::vector<std::string> KyvFrameData_t::getGroundTruths() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mGroundTruths;
}

void KyvFrameData_t::setGroundTruths(std::vector<std::string> truths) {
    std::lock_guard<std::mutex> lock(mLock);
    mGroundTruths = std::move(truths);
}

std::vector<std::shared_ptr<Kyv_Model_Results_t>> KyvFrameData_t::getModelResults() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mModelResults;
}

void KyvFrameData_t::setModelResults(std::vector<std::shared_ptr<Kyv_Model_Results_t>> results) {
    std::lock_guard<std::mutex> lock(mLock);
    // After the swap the old results sit in the parameter, which outlives the lock guard, so they
    // are let go without mLock held.
    std::swap(mModelResults, results);
}

Kyv_Refocus_Pos_t KyvFrameData_t::getRefocusPos() const {
    std::lock_guard<std::mutex> lock(mRefocusLock);
    return mRefocusPos;
}

void KyvFrameData_t::setRefocusPos(const Kyv_Refocus_Pos_t& position) {
    std::lock_guard<std::mutex> lock(mRefocusLock);
    mRefocusPos = position;
}

void KyvFrameData_t::releaseFullFrameRefs() {
    auto frames = mFullFrames.copy();
    for (auto& item : frames) {
        if (item.second) {
            KYV_LOGDD(KYV_LOGDD_FRAME_RECORDS,
                      "%s: [%s] removing full frame reference to ts=%" PRId64 " frameId=%" PRIu64,
                      "releaseFullFrameRefs", item.first.c_str(), item.second->getTimestamp(),
                      static_cast<uint64_t>(item.second->getFrameId()));
        }
        // The local copy gives up its references one by one, so that the clear() after the loop
        // drops the last ones this record holds.
        item.second.clear();
    }
    mFullFrames.clear();
}

// Setting the mark puts a marked holder copy in the place of each frame, whereas clearing it acts
// on the stored frame directly. Frames without buffers are skipped either way, and those already
// being cached aren't marked. If the holder copy can't be made or marked, the entry keeps its
// frame. The loop runs over a copy of the map, so set() doesn't disturb it.
void KyvFrameData_t::markCachePending(bool pending) {
    for (const auto& item : mFullFrames.copy()) {
        if (item.second == nullptr || !item.second->hasBuffers()) continue;
        if (!pending) {
            item.second->setCachePending(false);
            continue;
        }
        if (item.second->getCacheState() == KYV_CACHE_STATE_CACHING) continue;
        const sp<KyvPixelFrameData> pending = KyvPixelFrameData::createHolderCopyOfPixelFrameData(item.second);
        if (pending == nullptr || !pending->setCachePending(true)) continue;
        mFullFrames.set(item.first, pending);
    }
}

// Returns true on failure and false on success. The map as it was at the start is kept in before;
// frames are cached and replaced one at a time, and the first failure puts the whole of before
// back.
bool KyvFrameData_t::cacheBuffers(const std::string& directory, const std::string& text) {
    if ((gKyvLogDD.load() & KYV_LOGDD_FRAME_RECORDS) != 0) {
        __android_log_print(ANDROID_LOG_DEBUG, kCacheLogTag, "%s: ts=%" PRId64 " frameId=%" PRIu64, "cacheBuffers",
                            mTimestamp.load(), static_cast<uint64_t>(mFrameId.load()));
    }
    const FrameMap::Map before = mFullFrames.copy();
    FrameMap::Map cached;
    for (const auto& item : before) {
        const sp<KyvPixelFrameData>& frame = item.second;
        if (frame == nullptr || !frame->hasBuffers()) continue;
        sp<KyvPixelFrameData> cachedFrame = KyvPixelFrameData::cacheBuffers(frame, directory, text);
        if (cachedFrame == nullptr) {
            __android_log_print(ANDROID_LOG_ERROR, kCacheLogTag, "%s: failure caching full frame ts=%" PRId64
                                " frameId=%" PRIu64, "cacheBuffers", mTimestamp.load(),
                                static_cast<uint64_t>(mFrameId.load()));
            // The record gets back what it had; the files written so far go
            // with their cached forms.
            for (const auto& original : before) {
                // Runs for every camera, including those already replaced and those not reached
                // yet, so no original goes back with its pending mark.
                if (original.second != nullptr) original.second->setCachePending(false);
                mFullFrames.set(original.first, original.second);
            }
            return true;
        }
        // The cached form takes the frame's place at once: the buffers go,
        // and a reader never finds the entry empty.
        mFullFrames.set(item.first, cachedFrame);
        cached.emplace(item.first, std::move(cachedFrame));
    }
    // Entries that weren't cached leave the map: with buffers on camera "0" and none on "1", only
    // the cached form of "0" remains. A camera added after the copy was taken isn't in before and
    // stays.
    for (const auto& item : before) {
        if (cached.find(item.first) == cached.end()) mFullFrames.erase(item.first);
    }
    return false;
}

int KyvFrameData_t::uncacheBuffers() {
    if ((gKyvLogDD.load() & KYV_LOGDD_FRAME_RECORDS) != 0) {
        __android_log_print(ANDROID_LOG_DEBUG, kCacheLogTag, "%s: ts=%" PRId64 " frameId=%" PRIu64, "uncacheBuffers",
                            mTimestamp.load(), static_cast<uint64_t>(mFrameId.load()));
    }
    // Stops at the first failure and returns its code. Frames handled before it stay uncached and
    // later ones aren't touched, so the record can be left mixed. With no frames the result is 0.
    for (const auto& item : mFullFrames.copy()) {
        if (item.second == nullptr) continue;
        const int rc = item.second->uncacheBuffers();
        if (rc != 0) {
            __android_log_print(ANDROID_LOG_ERROR, kCacheLogTag, "%s: [%s] failure uncaching frame, %d",
                                "uncacheBuffers", item.first.c_str(), rc);
            return rc;
        }
    }
    return 0;
}

bool KyvFrameData_t::isTagged() const {
    for (const auto& item : mCaptureResults.copy()) {
        // A request tag of -1 means untagged; one tagged camera is enough for the record.
        if (item.second && item.second->getRequestTag() != -1) return true;
    }
    return false;
}

bool KyvFrameData_t::isDirty(int32_t instanceId) const {
    for (const auto& item : mFullFrames.copy()) {
        if (item.second && item.second->isDirty(instanceId)) return true;
    }
    return false;
}

// ---------------------------------------------------------------- KyvFrameData

KyvFrameData::KyvFrameData(const std::string& cameraId) : mData(sp<KyvFrameData_t>::make(cameraId)) {}

// Shares the given record instead of copying it, so changes made through one handle show in the
// others. data may be null: the methods below check mData before they use it.
KyvFrameData::KyvFrameData(sp<KyvFrameData_t> data) : mData(std::move(data)) {}

void KyvFrameData::setProcessedEvents(uint32_t bits) {
    if (mData) mData->mProcessedEvents.fetch_or(bits, std::memory_order_acq_rel);
}

void KyvFrameData::resetProcessedEvents(uint32_t bits) {
    // Clears only the given bits: 0x7 with bits 0x2 becomes 0x5.
    if (mData) mData->mProcessedEvents.fetch_and(~bits, std::memory_order_acq_rel);
}

uint32_t KyvFrameData::getProcessedEvents() const {
    if (!mData) return 0;
    return mData->mProcessedEvents.load(std::memory_order_acquire);
}

// fetch_or returns the word as it was before, so testing and setting are one atomic step, and of
// two threads claiming the same bit one gets true. With several bits all must have been clear:
// claiming 0x3 on a word of 0x1 returns false, and the word still becomes 0x3.
bool KyvFrameData::claimProcessedEvents(uint32_t bits) {
    if (!mData) return false;
    return (mData->mProcessedEvents.fetch_or(bits, std::memory_order_acq_rel) & bits) == 0;
}

void KyvFrameData::DEBUG_logInfo(bool onlyTagged) const {
    if (!mData) {
        KYV_LOGD("%s: %s", "DEBUG_logInfo", "empty.");
        return;
    }
    const bool tagged = mData->isTagged();
    if (onlyTagged && !tagged) return;

    std::string text = "key-ts=" + std::to_string(mData->mTimestamp.load());
    if (sp<KyvPixelFrameData> preview = mData->getPreviewFrame()) {
        text += " p-ts=" + std::to_string(preview->getTimestamp());
    }
    // Exposure ends of the first two results that give a timestamp.
    int resultsWithTs = 0;
    int64_t ends[2] = {0, 0};
    bool haveEnd[2] = {false, false};
    for (const auto& item : mData->mCaptureResults.copy()) {
        if (!item.second) continue;
        int64_t ts = 0;
        if (frameDataReadInt64(item.second, ANDROID_SENSOR_TIMESTAMP, ts)) {
            text += " m-ts[" + item.first + "]=" + std::to_string(ts);
            int64_t exposure = 0;
            if (resultsWithTs < 2 && frameDataReadInt64(item.second, ANDROID_SENSOR_EXPOSURE_TIME, exposure)) {
                // The slot follows the count of results with a timestamp, whether or not they have
                // an exposure time. If the first one has none, slot 0 stays unset and the
                // difference below is left out.
                ends[resultsWithTs] = kyvAddSaturated(ts, exposure);
                haveEnd[resultsWithTs] = true;
            }
            ++resultsWithTs;
        }
        const int32_t tag = item.second->getRequestTag();
        if (tag != -1) {
            char hex[16];
            std::snprintf(hex, sizeof(hex), "%X", static_cast<unsigned>(tag));
            text += std::string("(TAG=0x") + hex + ")";
        }
    }
    for (const auto& item : mData->mFullFrames.copy()) {
        if (!item.second) continue;
        text += " f-ts[" + item.first + "]=" + std::to_string(item.second->getTimestamp());
    }
    if (haveEnd[0] && haveEnd[1]) {
        char sof[32];
        // Second exposure end minus the first, turned from nanoseconds into milliseconds.
        // Timestamps of 1,000,000,000 and 1,000,500,000 with exposures of 10,000,000 each give
        // ends 500,000 apart, printed as 0.500000. The subtraction comes before the cast because a
        // float can't hold such large values exactly.
        std::snprintf(sof, sizeof(sof), "%f", static_cast<float>(kyvSubSaturated(ends[1], ends[0])) / 1000000.0f);
        text += std::string(" d-sof=") + sof;
    }
    KYV_LOGD("%s: %s", "DEBUG_logInfo", text.c_str());
}

}  // namespace kyv
