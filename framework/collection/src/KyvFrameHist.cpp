// KyvFrameHist: the history of frame records with timestamp pairing and frame queries.
#define LOG_TAG "KyvFrameHist"

#include "KyvFrameHist.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <utility>

#include "KyvCameraTags.h"
#include "KyvFrameHistMetablock.h"
#include "KyvSaturatedMath.h"
#include "KyvLog.h"

namespace kyv {

namespace {

// Keeps frame records in the order they were added, oldest at index 0, and answers queries on them
// under one mutex. addFrameData appends and trims to the size limit, handing removed nodes to a
// local list that dies after the mutex is released. Queries for recent frames walk from the back
// and filter by processed-event bits; the timestamp searches walk from the front and return the
// key timestamp of the record that a camera's frame belongs to, or 0. Methods ending in _locked
// expect the caller to hold the mutex, which is not recursive, so they must not call the locking
// queries.
constexpr uint32_t kLogHist = KYV_LOGDD_FRAME_RECORDS;

bool frameHistReadInt64(const std::shared_ptr<KyvCameraMetadata>& meta, uint32_t tag, int64_t& out) {
    if (!meta) return false;
    const int rc = meta->get<int64_t>(tag, out);
    // An array entry counts as a successful read too, so a tag that holds several values still
    // delivers one. Callers must not use out after a false return.
    return rc == KYV_METADATA_OK || rc == KYV_METADATA_ARRAY_ENTRY;
}

// The capture result's sensor timestamp: read without the metadata's lock
// when it holds one value, else as frameHistReadInt64 reads it.
bool frameHistReadSensorTimestamp(const std::shared_ptr<KyvCameraMetadata>& meta, int64_t& out) {
    if (!meta) return false;
    if (meta->getSensorTimestamp(out)) return true;
    return frameHistReadInt64(meta, ANDROID_SENSOR_TIMESTAMP, out);
}

// The record of a node; null when the node or its frame data has none.
const sp<KyvFrameData_t>* recordOf(const sp<KyvFrameHistNode>& node) {
    if (!node || !node->mFrameData || !node->mFrameData->getData()) return nullptr;
    return &node->mFrameData->getData();
}

// Every bit of the mask has to be set: events 0b101 pass mask 0b100 but not 0b110. Mask 0 accepts
// any node that has a record. A true result also tells the callers that the frame data and its
// record are not null, which they rely on when they dereference them.
bool hasMask(const sp<KyvFrameHistNode>& node, uint32_t mask) {
    if (recordOf(node) == nullptr) return false;
    return (node->mFrameData->getProcessedEvents() & mask) == mask;
}

// |a - b|, held at the int64 maximum: the times may be an app's or a camera's.
int64_t distance(int64_t a, int64_t b) { return a > b ? kyvSubSaturated(a, b) : kyvSubSaturated(b, a); }

}  // namespace

// ---------------------------------------------------------------- KyvFrameHistBase

KyvFrameHistBase::KyvFrameHistBase(KyvFrameDataEngineIntf* engine) : mEngine(engine) {}

KyvFrameHistBase::~KyvFrameHistBase() {
    KYV_LOGD("%s: E", "~KyvFrameHistBase");
    // The nodes are moved out under the mutex and destroyed after it is released, so record
    // destructors do not run with it held.
    NodeList removed;
    {
        std::lock_guard<std::mutex> lock(mLock);
        removed.swap(mNodes);
    }
    removed.clear();
    KYV_LOGD("%s: X", "~KyvFrameHistBase");
}

void KyvFrameHistBase::setFrameHistMaxSize(int32_t size) {
    std::lock_guard<std::mutex> lock(mLock);
    // The limit only grows: after 20, a request for 10 changes nothing. Users sharing the history
    // can thus each ask for what they need without shortening it for another. Raising the limit
    // touches no node; trimming happens when a frame is added.
    if (static_cast<uint32_t>(size) > mHistSize) {
        KYV_LOGDD(kLogHist, "%s update mHistSize old(%d) new(%d)", __func__, static_cast<int>(mHistSize), size);
        mHistSize = static_cast<uint32_t>(size);
    }
}

uint32_t KyvFrameHistBase::getFrameHistMaxSize() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mHistSize;
}

void KyvFrameHistBase::setTimeStampFrameMatchingThreshold(int64_t ns) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mTsMatchThreshold < 1) return;
    KYV_LOGDD(kLogHist, "%s ts=%" PRId64, __func__, mTsMatchThreshold);
    mTsMatchThreshold = ns;
}

int64_t KyvFrameHistBase::getTimeStampFrameMatchingThreshold() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mTsMatchThreshold;
}

void KyvFrameHistBase::addDualInstance() {
    std::lock_guard<std::mutex> lock(mLock);
    ++mDualInstances;
    KYV_LOGDD(kLogHist, "%s: instances=%d", __func__, mDualInstances);
}

void KyvFrameHistBase::removeDualInstance() {
    std::lock_guard<std::mutex> lock(mLock);
    // Stops at zero, so a removal that arrives after flushDualInstances does not drive the count
    // negative and cancel out the next addDualInstance.
    if (mDualInstances > 0) --mDualInstances;
    KYV_LOGDD(kLogHist, "%s: instances=%d", __func__, mDualInstances);
}

void KyvFrameHistBase::flushDualInstances() {
    std::lock_guard<std::mutex> lock(mLock);
    mDualInstances = 0;
}

bool KyvFrameHistBase::isDualActive() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDualInstances > 0;
}

size_t KyvFrameHistBase::size() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mNodes.size();
}

bool KyvFrameHistBase::getItemWithFrameId(uint32_t id, sp<KyvFrameData>& out) const {
    // Cleared before the mutex is taken, so if the caller held the last reference to another
    // frame, that frame is destroyed outside the lock. On a false return out stays empty.
    out.clear();
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& node : mNodes) {
        const sp<KyvFrameData_t>* record = recordOf(node);
        if (record != nullptr && (*record)->mFrameId.load() == id) {
            out = node->mFrameData;
            return true;
        }
    }
    return false;
}

bool KyvFrameHistBase::getItemWithTimestamp(int64_t ts, sp<KyvFrameData>& out) const {
    out.clear();
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& node : mNodes) {
        const sp<KyvFrameData_t>* record = recordOf(node);
        // Either of the record's two timestamps will do, the key or the alternative one. The
        // oldest matching record wins.
        if (record != nullptr && ((*record)->mTimestamp.load() == ts || (*record)->mAltTimestamp.load() == ts)) {
            out = node->mFrameData;
            return true;
        }
    }
    return false;
}

// The vector is a snapshot, but the nodes in it are shared with the history: later additions and
// removals do not show in it, while changes to a record do.
std::vector<sp<KyvFrameHistNode>> KyvFrameHistBase::copyNodes() const {
    std::lock_guard<std::mutex> lock(mLock);
    return std::vector<sp<KyvFrameHistNode>>(mNodes.begin(), mNodes.end());
}

void KyvFrameHistBase::getItemWithIndex(uint64_t index, sp<KyvFrameData>& out) const {
    std::lock_guard<std::mutex> lock(mLock);
    // Index 0 is the oldest node. Indexes shift down when old nodes are trimmed, so one obtained
    // from an earlier call may by now name another frame or lie past the end, which empties out.
    if (index < mNodes.size() && mNodes[index]) {
        out = mNodes[index]->mFrameData;
    } else {
        out.clear();
    }
}

int64_t KyvFrameHistBase::getLatestTimestamp() const {
    std::lock_guard<std::mutex> lock(mLock);
    int64_t latest = 0;
    bool any = false;
    for (const auto& node : mNodes) {
        const sp<KyvFrameData_t>* record = recordOf(node);
        if (record == nullptr) continue;
        const int64_t ts = (*record)->mTimestamp.load();
        // Takes the largest key timestamp, not that of the last node, since records need not be
        // added in time order. The any flag lets the first record replace the initial 0 even when
        // its timestamp is negative; without records the answer is 0.
        if (!any || ts > latest) latest = ts;
        any = true;
    }
    return latest;
}

// The signedness of the argument picks the overload: an unsigned 64-bit value is looked up as a
// frame id, a signed one as a timestamp. A plain int would be ambiguous, so callers need the exact
// type.
uint32_t KyvFrameHistBase::getIndex(uint64_t frameId) const {
    std::lock_guard<std::mutex> lock(mLock);
    for (size_t i = 0; i < mNodes.size(); ++i) {
        const sp<KyvFrameData_t>* record = recordOf(mNodes[i]);
        if (record != nullptr && (*record)->mFrameId.load() == frameId) return static_cast<uint32_t>(i);
    }
    return kIndexNone;
}

uint32_t KyvFrameHistBase::getIndex(int64_t ts) const {
    std::lock_guard<std::mutex> lock(mLock);
    for (size_t i = 0; i < mNodes.size(); ++i) {
        const sp<KyvFrameData_t>* record = recordOf(mNodes[i]);
        // Compares the key timestamp alone, so an alternative timestamp that getItemWithTimestamp
        // would accept is not found here.
        if (record != nullptr && (*record)->mTimestamp.load() == ts) return static_cast<uint32_t>(i);
    }
    return kIndexNone;
}

// Walks from the newest record and passes over the first skip matches; a negative skip counts as
// 0. With matches at indexes 2, 5 and 7, skip 1 gives index 5. The returned frame id can itself be
// 0, so a caller has to tell failure by index being -1.
uint32_t KyvFrameHistBase::findValidFrameData(uint32_t mask, int32_t skip, int32_t& index) const {
    int32_t toSkip = skip < 0 ? 0 : skip;
    std::lock_guard<std::mutex> lock(mLock);
    for (size_t i = mNodes.size(); i-- > 0;) {
        if (!hasMask(mNodes[i], mask)) continue;
        if (toSkip > 0) {
            --toSkip;
            continue;
        }
        index = static_cast<int32_t>(i);
        return static_cast<uint32_t>(mNodes[i]->mFrameData->getData()->mFrameId.load());
    }
    index = -1;
    return 0;
}

sp<KyvFrameData> KyvFrameHistBase::nearestToTime(int64_t time, uint32_t mask) const {
    std::lock_guard<std::mutex> lock(mLock);
    sp<KyvFrameData> best;
    int64_t bestDistance = INT64_MAX;
    for (const auto& node : mNodes) {  // oldest first: a tie goes to the newer record
        if (!hasMask(node, mask)) continue;
        // The distance is absolute, so records before and after the time compete equally: for time
        // 100, key timestamps 90 and 110 are both 10 away.
        const int64_t d = distance(node->mFrameData->getData()->mTimestamp.load(), time);
        if (!best || d <= bestDistance) {
            best = node->mFrameData;
            bestDistance = d;
        }
    }
    return best;
}

sp<KyvFrameData> KyvFrameHistBase::findValidRecentFrameData(uint32_t mask) const {
    std::lock_guard<std::mutex> lock(mLock);
    for (size_t i = mNodes.size(); i-- > 0;) {
        if (hasMask(mNodes[i], mask)) return mNodes[i]->mFrameData;
    }
    return nullptr;
}

std::vector<sp<KyvFrameData>> KyvFrameHistBase::findValidRecentFrameData(uint32_t mask, int32_t n) const {
    std::vector<sp<KyvFrameData>> out;
    findValidRecentFrameData(mask, n, out);
    return out;
}

void KyvFrameHistBase::findValidRecentFrameData(uint32_t mask, int32_t n, std::vector<sp<KyvFrameData>>& out) const {
    // A count below 1 is raised to 1, so the caller gets the newest match even for 0 or a negative
    // n. The result runs from newest to oldest and may be shorter than asked for.
    const size_t limit = n < 1 ? 1 : static_cast<size_t>(n);
    out.clear();
    std::lock_guard<std::mutex> lock(mLock);
    out.reserve(std::min(limit, mNodes.size()));  // one allocation, not one per doubling
    for (size_t i = mNodes.size(); i-- > 0 && out.size() < limit;) {
        if (hasMask(mNodes[i], mask)) out.push_back(mNodes[i]->mFrameData);
    }
}

sp<KyvFrameData> KyvFrameHistBase::findValidRecentAeConvergedFrameData(uint32_t mask,
                                                                      const std::string& cameraId) const {
    std::lock_guard<std::mutex> lock(mLock);
    for (size_t i = mNodes.size(); i-- > 0;) {
        if (!hasMask(mNodes[i], mask)) continue;
        std::shared_ptr<KyvCameraMetadata> result = mNodes[i]->mFrameData->getData()->getCaptureResult(cameraId);
        if (!result) continue;
        uint8_t aeState = 0;
        const int rc = result->get<uint8_t>(ANDROID_CONTROL_AE_STATE, aeState);
        if (rc != KYV_METADATA_OK && rc != KYV_METADATA_ARRAY_ENTRY) continue;
        // In Android's AE state values these are converged, locked and flash required. Inactive,
        // searching and precapture are passed over, and the walk goes on to older records.
        if (aeState == 2 || aeState == 3 || aeState == 4) return mNodes[i]->mFrameData;
    }
    return nullptr;
}

sp<KyvFrameData> KyvFrameHistBase::findValidRecentFrameDataWithFaces(uint32_t mask,
                                                                    const std::string& cameraId) const {
    std::lock_guard<std::mutex> lock(mLock);
    for (size_t i = mNodes.size(); i-- > 0;) {
        if (!hasMask(mNodes[i], mask)) continue;
        std::shared_ptr<KyvCameraMetadata> result = mNodes[i]->mFrameData->getData()->getCaptureResult(cameraId);
        // A record without a result for this camera is passed over just like one whose result has
        // no faces, so the frame returned can be older than the newest one matching the mask.
        if (result && result->hasFaces()) return mNodes[i]->mFrameData;
    }
    return nullptr;
}

// Returns null when the context was filled, otherwise a log format whose %s takes the name of the
// reporting method. The callers run this before locking the history, because the configuration is
// code outside this class and may call back into it.
const char* KyvFrameHistBase::getSearchContext(SearchContext& context) const {
    if (mEngine == nullptr) return "%s: missing engine";
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine->getCollectionConfig();
    if (!config) return "%s: missing configuration";
    context.keyStream = config->getKeyStream();
    return nullptr;
}

// The threshold is inclusive: with 5, the times 100 and 105 are close and 100 and 106 are not. A
// threshold of 0 asks for equality. The caller must hold the mutex, since the threshold is guarded
// by it.
bool KyvFrameHistBase::isClose_locked(int64_t a, int64_t b) const {
    if (mTsMatchThreshold == 0) return a == b;
    return distance(a, b) <= mTsMatchThreshold;
}

bool KyvFrameHistBase::matchTsForThisCameraId_locked(const sp<KyvFrameHistNode>& node, const SearchContext& context,
                                                     const std::string& cameraId, int64_t ts) const {
    if (!node || !node->mFrameData) {
        KYV_LOGW("%s: missing frame data", __func__);
        return false;
    }
    const sp<KyvFrameData_t>& record = node->mFrameData->getData();
    if (!record) {
        KYV_LOGW("%s: missing frame data t", __func__);
        return false;
    }
    // This test and those below compare for equality, without the threshold: the question is
    // whether this very frame of the camera is already in the record. The cheapest sources come
    // first, and the capture result is looked at last.
    const int64_t key = record->mTimestamp.load();
    if (ts == key) {
        KYV_LOGDD(kLogHist, "%s: matched ts=%" PRId64 " with key=%" PRId64, __func__, ts, key);
        return true;
    }
    // Timestamps read in place: no reference taken to each record's frames
    // and result while the history is searched.
    int64_t fullTs = 0;
    if (record->readFullFrameTimestamp(cameraId, fullTs) && fullTs == ts) {
        KYV_LOGDD(kLogHist, "%s: matched ts=%" PRId64 " with fullframe-ts[%s]=%" PRId64, __func__, ts,
                  cameraId.c_str(), fullTs);
        return true;
    }
    // The preview frame carries no camera id of its own in this test; it counts as a frame of the
    // key stream's camera, so for other cameras its timestamp proves nothing.
    if (cameraId == context.keyStream) {
        int64_t previewTs = 0;
        if (record->readPreviewTimestamp(previewTs) && previewTs == ts) {
            KYV_LOGDD(kLogHist, "%s: matched ts=%" PRId64 " with preview-ts=%" PRId64, __func__, ts, previewTs);
            return true;
        }
    }
    int64_t resultTs = 0;
    // The in-place read is tried first; the metadata object is fetched only when that fails.
    const bool resultRead = record->readResultSensorTimestamp(cameraId, resultTs) ||
                            frameHistReadSensorTimestamp(record->getCaptureResult(cameraId), resultTs);
    if (resultRead && resultTs == ts) {
        KYV_LOGDD(kLogHist, "%s: matched ts=%" PRId64 " with meta-ts[%s]=%" PRId64, __func__, ts, cameraId.c_str(),
                  resultTs);
        return true;
    }
    return false;
}

int64_t KyvFrameHistBase::searchTsForThisCameraId(const std::string& cameraId, int64_t ts) const {
    SearchContext context;
    const char* missing = getSearchContext(context);
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGDD(kLogHist, "%s: [%s] check ts=%" PRId64, __func__, cameraId.c_str(), ts);
    for (const auto& node : mNodes) {
        // Without engine or configuration each node's test reports it and fails.
        if (missing != nullptr) {
            KYV_LOGE(missing, "matchTsForThisCameraId_locked");
            continue;
        }
        if (matchTsForThisCameraId_locked(node, context, cameraId, ts)) {
            // The record's key is returned, not the timestamp that matched: a record with key 1000
            // that holds this camera's full frame at 1004 answers 1000 for a search of 1004.
            // Callers use it to address the record.
            const int64_t key = node->mFrameData->getData()->mTimestamp.load();
            KYV_LOGDD(kLogHist, "%s: matched ts=%" PRId64, __func__, key);
            return key;
        }
    }
    return 0;
}

bool KyvFrameHistBase::matchTsFromOtherCameraId_locked(const sp<KyvFrameHistNode>& node,
                                                       const SearchContext& context, const std::string& cameraId,
                                                       int64_t ts, int64_t exposure, int64_t& matched) const {
    if (!node || !node->mFrameData) {
        KYV_LOGW("%s: missing frame data", __func__);
        return false;
    }
    const sp<KyvFrameData_t>& record = node->mFrameData->getData();
    if (!record) {
        KYV_LOGW("%s: missing frame data t", __func__);
        return false;
    }
    // A record that already holds a frame of this camera belongs to another
    // of its frames: pairing there would put two frames of one camera in one
    // record and lose the newer one (two frames of a camera can come closer
    // together than the threshold).
    if (record->getCaptureResult(cameraId) || record->getFullFrame(cameraId)) return false;
    const int64_t key = record->mTimestamp.load();
    // The key is tried first, then the full frames, the preview and the capture results of the
    // other cameras. The first source within the threshold ends the search, so matched may differ
    // from a closer timestamp in a later source of the same record.
    if (isClose_locked(ts, key)) {
        KYV_LOGDD(kLogHist, "%s: matched ts=%" PRId64 " with key=%" PRId64, __func__, ts, key);
        matched = key;
        return true;
    }
    for (const auto& item : record->mFullFrames.copy()) {
        if (item.first == cameraId || !item.second) continue;
        const int64_t frameTs = item.second->getTimestamp();
        if (isClose_locked(frameTs, ts)) {
            KYV_LOGDD(kLogHist, "%s: matched ts=%" PRId64 " with fullframe-ts[%s]=%" PRId64, __func__, ts,
                      item.first.c_str(), frameTs);
            matched = frameTs;
            return true;
        }
    }
    // The mirror image of the same-camera test: the preview stands for the key stream's camera, so
    // it can pair with a frame of any camera but that one.
    if (cameraId != context.keyStream) {
        sp<KyvPixelFrameData> preview = record->getPreviewFrame();
        if (preview && isClose_locked(preview->getTimestamp(), ts)) {
            KYV_LOGDD(kLogHist, "%s: matched ts=%" PRId64 " with preview-ts=%" PRId64, __func__, ts,
                      preview->getTimestamp());
            matched = preview->getTimestamp();
            return true;
        }
    }
    for (const auto& item : record->mCaptureResults.copy()) {
        if (item.first == cameraId || !item.second) continue;
        int64_t e = 0;
        int64_t t = 0;
        if (!frameHistReadInt64(item.second, ANDROID_SENSOR_EXPOSURE_TIME, e) ||
            !frameHistReadInt64(item.second, ANDROID_SENSOR_TIMESTAMP, t)) {
            continue;
        }
        // Two exposures pair when they start or end close together. With a threshold of 50, a
        // frame at 1000 exposed for 300 and one at 1200 exposed for 100 start 200 apart but both
        // end at 1300, so they match. The sums saturate because the values come from camera
        // metadata.
        if (isClose_locked(t, ts) || isClose_locked(kyvAddSaturated(t, e), kyvAddSaturated(ts, exposure))) {
            KYV_LOGDD(kLogHist, "%s: matched ts=%" PRId64 " with meta-ts[%s]=%" PRId64, __func__, ts,
                      cameraId.c_str(), t);
            // The start time is reported even when the ends matched, so the caller ranks such a
            // pair by the distance of the starts: 200 in that case.
            matched = t;
            return true;
        }
    }
    return false;
}

int64_t KyvFrameHistBase::searchTsFromOtherCameraId(const std::string& cameraId, int64_t ts,
                                                    int64_t exposure) const {
    SearchContext context;
    // Unlike the same-camera search this one gives up at once, logging a single line instead of
    // one per node.
    if (const char* missing = getSearchContext(context)) {
        KYV_LOGE(missing, __func__);
        return 0;
    }
    // Asked before the history mutex: the configuration's answer may come
    // from this history's own dual counter.
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine->getCollectionConfig();
    if (!config || !config->isDualActive()) return 0;

    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGDD(kLogHist, "%s: [%s] check ts=%" PRId64, __func__, cameraId.c_str(), ts);
    int64_t bestDistance = INT64_MAX;
    int64_t result = 0;
    for (const auto& node : mNodes) {  // oldest first: a tie keeps the older record
        int64_t matched = 0;
        if (!matchTsFromOtherCameraId_locked(node, context, cameraId, ts, exposure, matched)) continue;
        const int64_t d = distance(matched, ts);
        if (d < bestDistance) {
            // The record is chosen by the timestamp that matched but addressed by its key. For
            // matches at distances 3, 1 and 1 the second record is taken.
            result = node->mFrameData->getData()->mTimestamp.load();
            bestDistance = d;
        }
    }
    if (result != 0) KYV_LOGDD(kLogHist, "%s: matched ts=%" PRId64, __func__, result);
    return result;
}

int64_t KyvFrameHistBase::searchTsByMatchingTagsWithoutStreaming(const std::string& cameraId, int64_t ts,
                                                                 int64_t exposure, int32_t jobBits,
                                                                 int32_t instanceBits) const {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGDD(kLogHist, "%s: [%s][0x%X, 0x%X] check ts=%" PRId64, __func__, cameraId.c_str(),
              static_cast<unsigned>(jobBits), static_cast<unsigned>(instanceBits), ts);
    // Job and instance bits occupy one request tag, so both must already be in their places in the
    // tag; they are combined here without shifting.
    const int32_t tag = jobBits | instanceBits;
    int64_t fallback = 0;
    std::vector<const sp<KyvFrameData_t>*> candidates;
    for (const auto& node : mNodes) {
        const sp<KyvFrameData_t>* record = recordOf(node);
        if (record == nullptr) continue;
        // Noted before any of the filters below: if no pair is found, the answer is ts itself when
        // some record has that key, else 0.
        if (ts == (*record)->mTimestamp.load()) fallback = ts;
        if ((*record)->mCaptureRequests.empty()) continue;
        int fullFrames = 0;
        for (const auto& item : (*record)->mFullFrames.copy()) {
            if (item.second) ++fullFrames;
        }
        if (fullFrames >= 2) continue;
        int results = 0;
        int matchingTags = 0;
        for (const auto& item : (*record)->mCaptureResults.copy()) {
            if (!item.second) continue;
            ++results;
            if (item.second->getRequestTag() == tag) ++matchingTags;
        }
        // A candidate holds exactly one full frame, taken by another camera, and at least one
        // capture result with the wanted tag. That is a pair still waiting for its second half.
        if (results >= 1 && matchingTags >= 1 && fullFrames == 1 && !(*record)->getFullFrame(cameraId)) {
            KYV_LOGDD(kLogHist, "%s: [%s][0x%X, 0x%X] diffCID ts=%" PRId64, __func__, cameraId.c_str(),
                      static_cast<unsigned>(jobBits), static_cast<unsigned>(instanceBits),
                      (*record)->mTimestamp.load());
            // Points into the node's frame data, which stays in place because the mutex is held
            // until the method returns.
            candidates.push_back(record);
        }
    }

    bool found = false;
    int64_t result = INT64_MIN;
    for (const sp<KyvFrameData_t>* record : candidates) {
        const bool hasResult = static_cast<bool>((*record)->getCaptureResult(cameraId));
        const bool hasFull = static_cast<bool>((*record)->getFullFrame(cameraId));
        // Candidates have no full frame of this camera, so one that already holds this camera's
        // capture result is left out here: it is taken by another frame of the camera.
        if (hasResult != hasFull) continue;
        const int64_t key = (*record)->mTimestamp.load();
        if (isClose_locked(ts, key)) {
            found = true;
            // The loop goes on after a match, so among several fitting candidates the most
            // recently added one wins. The search across cameras above picks the nearest instead.
            result = key;
            continue;
        }
        for (const auto& item : (*record)->mCaptureResults.copy()) {
            if (item.first == cameraId || !item.second) continue;
            int64_t e = 0;
            int64_t t = 0;
            if (!frameHistReadInt64(item.second, ANDROID_SENSOR_EXPOSURE_TIME, e) ||
                !frameHistReadInt64(item.second, ANDROID_SENSOR_TIMESTAMP, t)) {
                continue;
            }
            // Compares the ends of the exposures alone; the starts were covered only through the
            // key. A frame at 1000 exposed for 300 pairs with one at 1200 exposed for 100, as both
            // end at 1300.
            if (isClose_locked(kyvAddSaturated(t, e), kyvAddSaturated(ts, exposure))) {
                found = true;
                result = key;
            }
        }
    }
    KYV_LOGDD(kLogHist, "%s: [%s][diff = %zu] CIDS ts=[%s]%" PRId64, __func__, cameraId.c_str(), candidates.size(),
              found ? "Paired" : "Not Paired", found ? result : fallback);
    return found ? result : fallback;
}

void KyvFrameHistBase::trim_locked(NodeList& removed) {
    // Moves nodes from the front until the limit holds: 12 nodes with a limit of 10 lose the two
    // oldest. The caller owns the removed list and must let it die after unlocking.
    while (mNodes.size() > mHistSize) {
        removed.push_back(std::move(mNodes.front()));
        mNodes.erase(mNodes.begin());
    }
}

// ---------------------------------------------------------------- KyvFrameHist

KyvFrameHist::KyvFrameHist(KyvFrameDataEngineIntf* engine) : KyvFrameHistBase(engine) {
    KYV_LOGD("KyvFrameHist");
}

KyvFrameHist::~KyvFrameHist() { KYV_LOGD("~KyvFrameHist"); }

void KyvFrameHist::addFrameData(const sp<KyvFrameData>& frame) {
    // Declared before the lock guard on purpose: locals are destroyed in reverse order, so the
    // mutex is released first and trimmed frames are destroyed after that. Swapping the two lines
    // would run their destructors under the mutex.
    NodeList removed;
    std::lock_guard<std::mutex> lock(mLock);
    mNodes.push_back(sp<KyvFrameHistNode>::make(frame));
    performMaintenanceId_locked(0, removed);
}

void KyvFrameHist::removeOldestItem_locked(NodeList& removed) {
    if (mNodes.empty()) return;
    removed.push_back(std::move(mNodes.front()));
    mNodes.erase(mNodes.begin());
}

void KyvFrameHist::removeOldestItems(uint32_t n) {
    NodeList removed;
    std::lock_guard<std::mutex> lock(mLock);
    // Asking for more than the history holds empties it without an error. The removed nodes
    // outlive the lock here as well.
    for (uint32_t i = 0; i < n && !mNodes.empty(); ++i) removeOldestItem_locked(removed);
}

void KyvFrameHist::performMaintenanceId_locked(uint32_t /*id*/, NodeList& removed) { trim_locked(removed); }

void KyvFrameHist::removeFullFrame(int64_t ts) {
    sp<KyvFrameData> frame;
    // The lookup takes and releases the mutex itself, and the reference in frame then keeps the
    // record alive even if it is trimmed meanwhile. It finds records by key or alternative
    // timestamp, so a full frame whose time equals neither is not reached.
    if (!getItemWithTimestamp(ts, frame)) return;
    if (!frame) {
        KYV_LOGE("%s: full frame not retrieved from hist", __func__);
        return;
    }
    const sp<KyvFrameData_t>& record = frame->getData();
    if (!record) {
        KYV_LOGE("%s: missing frame data", __func__);
        return;
    }
    for (const auto& item : record->mFullFrames.copy()) {
        // Several cameras may have a full frame at this very time; each such entry is set to null.
        // Entries with another timestamp stay, and the loop runs over a copy, so the map can be
        // changed on the way.
        if (item.second && item.second->getTimestamp() == ts) {
            KYV_LOGDD(kLogHist, "%s: remove KyvPixelFrameData ts=%" PRId64, __func__, ts);
            record->mFullFrames.set(item.first, nullptr);
        }
    }
}

int32_t KyvFrameHist::flushFullFrame(const std::string& cameraId) {
    KYV_LOGDD(kLogHist, "%s: [%s]", __func__, cameraId.c_str());
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& node : mNodes) {
        const sp<KyvFrameData_t>* record = recordOf(node);
        if (record == nullptr) continue;
        sp<KyvPixelFrameData> full = (*record)->getFullFrame(cameraId);
        if (!full) continue;
        // The stream type decides which full-frame event is reset, as a record notes the
        // alternative and the key frame separately. Mask queries that ask for an event stop
        // finding the record once its bit is gone. For other stream types no event is touched.
        switch (full->getStreamType()) {
            case KYV_STREAM_TYPE_AUX:
                node->mFrameData->resetProcessedEvents(KYV_FRAME_EVENT_ALT_FULL);
                break;
            case KYV_STREAM_TYPE_COLOR:
                node->mFrameData->resetProcessedEvents(KYV_FRAME_EVENT_KEY_FULL);
                break;
            default:
                KYV_LOGW("%s: trying to clear unsupported full frame type", __func__);
                break;
        }
        KYV_LOGDD(kLogHist, "%s: [%s] release KyvPixelFrameData ts=%" PRId64, __func__, full->getCameraId().c_str(),
                  full->getTimestamp());
    }
    return 0;
}

int32_t KyvFrameHist::flushPreview() {
    KYV_LOGDD(kLogHist, "%s", __func__);
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& node : mNodes) {
        const sp<KyvFrameData_t>* record = recordOf(node);
        // Records without a preview frame are left alone, so their event bits do not change.
        if (record != nullptr && (*record)->getPreviewFrame()) {
            node->mFrameData->resetProcessedEvents(KYV_FRAME_EVENT_PREVIEW);
        }
    }
    return 0;
}

void KyvFrameHist::printFrameHistQueue() const {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGD("%s size of frameHist: %zu", __func__, mNodes.size());
}

sp<KyvFrameData> KyvFrameHist::findValidRecentTouchRoiFrameData(uint32_t mask, int64_t ts) const {
    std::lock_guard<std::mutex> lock(mLock);
    for (size_t i = mNodes.size(); i-- > 0;) {
        if (!hasMask(mNodes[i], mask)) continue;
        const sp<KyvFrameData_t>& record = mNodes[i]->mFrameData->getData();
        if (!record->hasTouchRoi()) continue;
        // A ts of 0 means no upper limit. Otherwise records newer than ts are passed over: with
        // touch regions at 100, 200 and 300, a ts of 250 gives the record at 200.
        if (ts != 0 && record->mTimestamp.load() > ts) continue;
        return mNodes[i]->mFrameData;
    }
    return nullptr;
}

std::shared_ptr<KyvFrameHistMetablock> KyvFrameHist::getFrameHistMetaData(
        const std::shared_ptr<KyvFaceUtils>& faceUtils, const std::shared_ptr<KyvConfig>& config) const {
    auto block = std::make_shared<KyvFrameHistMetablock>(faceUtils);
    {
        std::lock_guard<std::mutex> lock(mLock);
        block->addFrameHist(std::vector<sp<KyvFrameHistNode>>(mNodes.begin(), mNodes.end()));
    }
    // Runs after the mutex is released, on the nodes handed over above, so new frames can be added
    // to the history while the analysis is put together.
    block->addAnalysis(config);
    return block;
}

bool KyvFrameHist::getLatestFrameBiggestPreviewFace(camera_face_t& face) const {
    // Only the newest record with a key result is considered. If it has no valid faces the answer
    // is false, even when an older record has some.
    sp<KyvFrameData> frame = findValidRecentFrameData(KYV_FRAME_EVENT_KEY_RESULT);
    if (!frame || !frame->getData()) return false;
    // A local copy that has to live until the end: best points into its face list, and the chosen
    // face is copied out before returning.
    const derived_metadata derived = frame->getData()->getDerivedMetadata();
    if (!derived.previewFacesValid) return false;
    uint64_t bestArea = 0;
    const camera_face_t* best = nullptr;
    for (const camera_face_t& candidate : derived.faces) {
        // 64-bit arithmetic: the corners come from camera metadata. A positive
        // area has two sides of one sign, each below 2^32 in size: their
        // product fits unsigned 64 bits.
        const int64_t width = static_cast<int64_t>(candidate.rect[2]) - candidate.rect[0];
        const int64_t height = static_cast<int64_t>(candidate.rect[3]) - candidate.rect[1];
        // Swapped corners are accepted when both sides are swapped: 300, 250, 100, 100 gives -200
        // by -150 and an area of 30000, the same as in normal order. Sides of different sign or of
        // length zero do not describe a rectangle.
        if (width == 0 || height == 0 || (width > 0) != (height > 0)) continue;
        const uint64_t area = static_cast<uint64_t>(std::abs(width)) * static_cast<uint64_t>(std::abs(height));
        // Strictly greater, so of equally large faces the first in the list is kept. When no face
        // has an area, the caller's face is left as it was.
        if (area > bestArea) {
            bestArea = area;
            best = &candidate;
        }
    }
    if (best == nullptr) return false;
    face = *best;
    return true;
}

bool KyvFrameHist::releaseProcessBuffersWithFrameId(uint32_t id) const {
    sp<KyvFrameData> frame;
    return getItemWithFrameId(id, frame);
}

}  // namespace kyv
