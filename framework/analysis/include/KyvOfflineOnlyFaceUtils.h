// KyvOfflineOnlyFaceUtils: face utilities whose preview faces, ids and smiles come from the background face detection ("propogated-from-bg-offline").
#pragma once

#include <deque>
#include <mutex>
#include <utility>

#include "KyvFaceUtils.h"

namespace kyv {

// Keeps the face lists the background face analysis found on recent preview
// frames (at most 15, newest first). addPreviewFace runs on the background
// analysis thread, the lookups on analysis and capture threads; mLock guards
// the history (a leaf lock).
class KyvOfflineOnlyFaceUtils : public KyvFaceUtils {
public:
    static constexpr size_t kHistorySize = 15;
    // An older entry further than this from the request is not used.
    static constexpr int64_t kOlderWindowNs = 500000000;

    explicit KyvOfflineOnlyFaceUtils(KyvFaceUtilsEngineIntf* engine);
    ~KyvOfflineOnlyFaceUtils() override;

    using KyvFaceUtils::getFullFrameFaces;
    // As KyvMetadataPlusOfflineFaceUtils.
    KyvFaceList getFullFrameFaces(const sp<KyvPixelFrameData>& frame,
                                  const std::shared_ptr<const KyvCameraMetadata>& metadata, bool flagA, bool flagB,
                                  int valueA, int valueB, float angle) override;
    // From the faces of the history entry of the result's timestamp.
    std::vector<uint8_t> getQuorinSmileRatings(const std::shared_ptr<const KyvCameraMetadata>& metadata) override;
    std::vector<int32_t> getFaceIds(const std::shared_ptr<const KyvCameraMetadata>& metadata) override;
    // Stores the list (taken over) for timestamp; nothing for a null list or
    // timestamp 0.
    void addPreviewFace(int64_t timestamp, KyvFaceList faces) override;

    // The entry nearest to timestamp: the newer candidate closest to it, or
    // the older entry closest to it when that is at least as near and at most
    // 0.5 s older. A copy the caller may edit; empty when none applies.
    KyvFaceList getOfflinePreviewFaces(int64_t timestamp);
    // The same for the result's sensor timestamp.
    KyvFaceList getOfflinePreviewFaces(const std::shared_ptr<const KyvCameraMetadata>& metadata);

private:
    std::mutex mLock;
    std::deque<std::pair<int64_t, KyvFaceList>> mHistory;  // under mLock, newest first
};

}  // namespace kyv
