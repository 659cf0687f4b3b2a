// KyvFaceIdBasedData: per-face-id statistics (smile, eye blink) gathered over a list of frame records.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvFrameData.h"
#include "StrongPointer.h"

namespace kyv {

// Statistics of one face id over the frames; id -1 marks an empty record.
struct Kyv_faceIdRecord_t {
    int32_t id = -1;
    float smileMean = 0.0f;       // smile degree (0..255) over the frames showing the face
    float smileDeviation = 0.0f;  // population standard deviation
    float smileMin = 0.0f;
    float smileMax = 0.0f;
    // Mean left-eye (first) and right-eye (second) blink degree: the eye that
    // is more often seen open is the one to trust on a turned face.
    float eyeMeasureFirst = 0.0f;
    float eyeMeasureSecond = 0.0f;
};

// Indexed by face id minus the list's first face id.
using FaceIdList = std::vector<Kyv_faceIdRecord_t>;

// Repopulated for each ranking by its owner; not shared between threads.
class KyvFaceIdBasedData {
public:
    // Face ids kept: the first (smallest non-negative) id and the ids up to
    // this many above it. Face ids come from camera metadata, so the span is
    // bounded; faces outside it, and negative ids, are left out.
    static constexpr int32_t kMaxFaceIdSpan = 64;

    KyvFaceIdBasedData() = default;
    KyvFaceIdBasedData(const KyvFaceIdBasedData&) = delete;
    KyvFaceIdBasedData& operator=(const KyvFaceIdBasedData&) = delete;

    // Gathers the preview faces of every record (records may be null).
    void populateFaceIdBasedData(const std::vector<sp<KyvFrameData_t>>& frames);
    // The list (borrowed: valid while this object lives and is not repopulated).
    const FaceIdList* getFaceIdList() const { return &mList; }
    int32_t getFirstFaceId() const { return mFirstFaceId; }

private:
    FaceIdList mList;
    int32_t mFirstFaceId = 0;
    std::vector<std::vector<camera_face_t>> mFaceLists;  // each frame's preview faces, reused
};

}  // namespace kyv
