// KyvFaceIdBasedData: per-face-id statistics over a list of frame records.
#define LOG_TAG "KyvFaceIdBasedData"

#include "KyvFaceIdBasedData.h"

#include <array>
#include <climits>
#include <cmath>

#include "KyvLog.h"
#include "KyvSaturatedMath.h"

namespace kyv {

namespace {

// Builds smile and eye-blink statistics for each face id found in a list of frame records, stored
// in a list indexed by the distance from the lowest id. populateFaceIdBasedData first copies the
// faces of the records and finds that lowest id, then adds the faces up in a fixed array of these
// accumulators, and last turns the sums into means, deviations and ranges. The ids covered are
// limited to kMaxFaceIdSpan from the lowest one. Ids without a face leave an empty entry, so a
// reader has to check the entry's id.
struct Accumulator {
    int count = 0;
    double smileSum = 0.0;
    double smileSquares = 0.0;
    float smileMin = 0.0f;
    float smileMax = 0.0f;
    double leftEyeSum = 0.0;
    double rightEyeSum = 0.0;
};

}  // namespace

void KyvFaceIdBasedData::populateFaceIdBasedData(const std::vector<sp<KyvFrameData_t>>& frames) {
    mList.clear();
    mFirstFaceId = 0;
    // The face lists keep their storage from one ranking to the next.
    if (mFaceLists.size() < frames.size()) mFaceLists.resize(frames.size());
    // Counts the lists filled in this run. mFaceLists never shrinks here, so entries past this
    // count may still hold faces of an earlier, longer run.
    size_t used = 0;
    int32_t first = INT32_MAX;
    for (const auto& frame : frames) {
        if (!frame) continue;
        std::vector<camera_face_t>& faces = mFaceLists[used++];
        frame->copyPreviewFaces(faces);
        for (const camera_face_t& face : faces) {
            if (face.id >= 0 && face.id < first) first = face.id;
        }
    }
    // The result was cleared at the start, so a list of frames without a face of id 0 or more
    // gives an empty list and first id 0.
    if (first == INT32_MAX) return;  // no usable face

    std::array<Accumulator, kMaxFaceIdSpan> acc{};
    size_t ignored = 0;
    int32_t highest = -1;
    for (size_t k = 0; k < used; ++k) {
        // Reads the copies of the first pass, so the lowest id found there holds for these faces
        // too and the index cannot be negative for an id of 0 or more.
        const std::vector<camera_face_t>& faces = mFaceLists[k];
        for (const camera_face_t& face : faces) {
            const int64_t index = static_cast<int64_t>(face.id) - first;
            if (face.id < 0 || index >= kMaxFaceIdSpan) {
                ++ignored;
                continue;
            }
            Accumulator& a = acc[static_cast<size_t>(index)];
            const float smile = static_cast<float>(static_cast<uint8_t>(face.smile_degree));
            // The first sample sets both limits; starting from the default 0 would pin the minimum
            // at 0.
            if (a.count == 0) {
                a.smileMin = smile;
                a.smileMax = smile;
            } else {
                if (smile < a.smileMin) a.smileMin = smile;
                if (smile > a.smileMax) a.smileMax = smile;
            }
            ++a.count;
            a.smileSum += smile;
            a.smileSquares += static_cast<double>(smile) * smile;
            a.leftEyeSum += static_cast<uint8_t>(face.leye_blink);
            a.rightEyeSum += static_cast<uint8_t>(face.reye_blink);
            if (index > highest) highest = static_cast<int32_t>(index);
        }
    }
    if (ignored > 0) {
        // The camera's ids reach INT32_MAX: the span ends there at the latest.
        KYV_LOGW("%s: %zu faces with ids outside [%d, %d] left out", __func__, ignored, first,
                 kyvInt32Saturated(static_cast<int64_t>(first) + kMaxFaceIdSpan - 1));
    }
    mFirstFaceId = first;
    // Sized to the highest index seen: ids 3 and 5 give three entries, with the one for id 4 left
    // empty. The lowest id itself was counted, so highest is at least 0.
    mList.resize(static_cast<size_t>(highest + 1));
    for (int32_t i = 0; i <= highest; ++i) {
        const Accumulator& a = acc[static_cast<size_t>(i)];
        if (a.count == 0) continue;  // stays empty (id -1)
        Kyv_faceIdRecord_t& record = mList[static_cast<size_t>(i)];
        const double mean = a.smileSum / a.count;
        // Mean of the squares minus square of the mean: smiles 20 and 40 give 1000 - 900 = 100, a
        // deviation of 10. Rounding can push equal samples slightly below zero, hence the check
        // before the square root.
        const double variance = a.smileSquares / a.count - mean * mean;
        record.id = first + i;
        record.smileMean = static_cast<float>(mean);
        record.smileDeviation = static_cast<float>(variance > 0.0 ? std::sqrt(variance) : 0.0);
        record.smileMin = a.smileMin;
        record.smileMax = a.smileMax;
        record.eyeMeasureFirst = static_cast<float>(a.leftEyeSum / a.count);
        record.eyeMeasureSecond = static_cast<float>(a.rightEyeSum / a.count);
    }
}

}  // namespace kyv
