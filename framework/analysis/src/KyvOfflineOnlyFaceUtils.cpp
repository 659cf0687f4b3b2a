// KyvOfflineOnlyFaceUtils: the history of background-detected preview faces and its nearest-in-time lookup.
#include "KyvOfflineOnlyFaceUtils.h"

#include <cinttypes>

#include "KyvCameraTags.h"
#include "KyvMetadataPlusOfflineFaceUtils.h"
#include "KyvSaturatedMath.h"

// Keeps a short history of face lists under their timestamps and answers later queries with the
// entry closest in time. addPreviewFace() puts new entries at the front and drops the back one
// when the history is full, and the lookup relies on that newest-first order. The smile and id
// queries read the timestamp from the metadata and go through the same lookup. A request for a
// frame's own faces bypasses the history and is shared with KyvMetadataPlusOfflineFaceUtils. mLock
// guards the history.
#define LOG_TAG "KyvOfflineOnlyFaceUtils"
#include "KyvLog.h"

namespace kyv {

KyvOfflineOnlyFaceUtils::KyvOfflineOnlyFaceUtils(KyvFaceUtilsEngineIntf* engine) : KyvFaceUtils(engine) {
    KYV_LOGD("%s: successfully instantiated offline-only face utils", __func__);
}

KyvOfflineOnlyFaceUtils::~KyvOfflineOnlyFaceUtils() = default;

KyvFaceList KyvOfflineOnlyFaceUtils::getFullFrameFaces(const sp<KyvPixelFrameData>& frame,
                                                       const std::shared_ptr<const KyvCameraMetadata>& metadata,
                                                       bool flagA, bool flagB, int valueA, int valueB,
                                                       float angle) {
    return KyvMetadataPlusOfflineFaceUtils::detectOrMetadataFaces(*this, LOG_TAG, "getFullFrameFaces", frame,
                                                                  metadata, flagA, flagB, valueA, valueB, angle);
}

void KyvOfflineOnlyFaceUtils::addPreviewFace(int64_t timestamp, KyvFaceList faces) {
    if (faces == nullptr) {
        KYV_LOGD("%s: received nullptr preview face.", __func__);
        return;
    }
    // An empty list is logged but still stored: it records that no face was there at that time.
    // Null lists and zero timestamps are refused.
    if (faces->empty()) KYV_LOGD("%s: received empty face vector.", __func__);
    if (timestamp == 0) {
        KYV_LOGD("%s: received 0 timestamp for preview face", __func__);
        return;
    }
    // Declared before the lock guard because locals are destroyed in reverse order.
    KyvFaceList dropped;  // released outside the lock
    std::lock_guard<std::mutex> lock(mLock);
    if (mHistory.size() >= kHistorySize) {
        dropped = std::move(mHistory.back().second);
        mHistory.pop_back();
    }
    mHistory.emplace_front(timestamp, std::move(faces));
}

KyvFaceList KyvOfflineOnlyFaceUtils::getOfflinePreviewFaces(int64_t timestamp) {
    if (timestamp == 0) {
        KYV_LOGD("%s: received 0 timestamp for a face request.", __func__);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mLock);
    if (mHistory.empty()) {
        KYV_LOGD("%s: could not find face info.", __func__);
        return nullptr;
    }
    // Callers get their own copy, so changing a returned list leaves the history as it was.
    auto copyOf = [](const KyvFaceList& faces) {
        return faces != nullptr ? std::make_shared<std::vector<camera_face_t>>(*faces) : nullptr;
    };
    const std::pair<int64_t, KyvFaceList>* newer = nullptr;
    // Walks from newest to oldest, so newer ends up as the closest entry at or after the request.
    // With entries 300, 200 and 100 inside the window, a request for 180 compares 20 with 80 and
    // gives 200; a request for 150 is a tie at 50 and gives the older 100.
    for (const auto& entry : mHistory) {
        if (entry.first >= timestamp) {
            newer = &entry;
            continue;
        }
        // Camera timestamps: their distances held at the int64 limits.
        const int64_t olderDistance = kyvSubSaturated(timestamp, entry.first);
        if (olderDistance > kOlderWindowNs) return newer != nullptr ? copyOf(newer->second) : nullptr;
        if (newer != nullptr && kyvSubSaturated(newer->first, timestamp) < olderDistance) return copyOf(newer->second);
        return copyOf(entry.second);
    }
    // Reached when no entry is older than the request; the back entry is then the closest one.
    return copyOf(mHistory.back().second);
}

KyvFaceList KyvOfflineOnlyFaceUtils::getOfflinePreviewFaces(const std::shared_ptr<const KyvCameraMetadata>& metadata) {
    int64_t timestamp = 0;
    const int rc = metadata != nullptr ? metadata->get(ANDROID_SENSOR_TIMESTAMP, timestamp) : KYV_METADATA_NOT_FOUND;
    if (rc != KYV_METADATA_OK && rc != KYV_METADATA_ARRAY_ENTRY) {
        KYV_LOGD("%s: failed to get timestamp from metadata to perform face lookup", __func__);
        return nullptr;
    }
    return getOfflinePreviewFaces(timestamp);
}

std::vector<uint8_t> KyvOfflineOnlyFaceUtils::getQuorinSmileRatings(
        const std::shared_ptr<const KyvCameraMetadata>& metadata) {
    std::vector<uint8_t> ratings;
    // Ratings and ids come out in the order of the face list, but getFaceIds() makes its own
    // lookup, which may meet a history that has changed in between.
    const KyvFaceList faces = getOfflinePreviewFaces(metadata);
    if (faces == nullptr) return ratings;
    for (size_t i = 0; i < faces->size(); ++i) {
        const camera_face_t& face = (*faces)[i];
        ratings.push_back(static_cast<uint8_t>(face.smile_degree));
        KYV_LOGD("%s: smile degree for face[%d]: %u", __func__, face.id, static_cast<unsigned>(ratings.back()));
    }
    return ratings;
}

std::vector<int32_t> KyvOfflineOnlyFaceUtils::getFaceIds(const std::shared_ptr<const KyvCameraMetadata>& metadata) {
    std::vector<int32_t> ids;
    const KyvFaceList faces = getOfflinePreviewFaces(metadata);
    if (faces == nullptr) return ids;
    for (const camera_face_t& face : *faces) ids.push_back(face.id);
    return ids;
}

}  // namespace kyv
