// KyvBestShot: the face pass of frame ranking (open eyes and gaze per face) and the face-expression weights.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvFaceIdBasedData.h"
#include "KyvFrameData.h"
#include "KyvTopScore.h"
#include "StrongPointer.h"

namespace kyv {

// Not shared between threads: the ring buffer runs it under its stream mutex.
class KyvBestShot {
public:
    KyvBestShot() = default;
    KyvBestShot(const KyvBestShot&) = delete;
    KyvBestShot& operator=(const KyvBestShot&) = delete;

    // faceIdList is borrowed until the next call (null: every face record empty).
    void initKyvBestShotFromSeqData(const FaceIdList* faceIdList, int32_t firstFaceId);
    // Scores the frames that carry the key stream's capture result, newest
    // first, and sorts them best first.
    void findFrameInFG(const std::vector<sp<KyvFrameData_t>>& frames, const FaceIdList* faceIdList,
                       int32_t firstFaceId);
    // The frame's total weight; writes faceS and bsS of its analysis record.
    float getFaceFEScore(const sp<KyvFrameData_t>& frame);
    void getBestShotList(std::vector<BestShotScore>& out) const { out = mScores; }
    void printList(const std::vector<sp<KyvFrameData_t>>& /*frames*/) const {}

    // Weights; those taking a face id read that face's record, and an empty
    // or unknown record gives 0.
    void weightGaze(int8_t gaze, float& w) const;
    int32_t weightBlinkN(uint8_t blink1, uint8_t blink2, uint8_t closed, int32_t faceId, int8_t gaze,
                         float& w) const;
    int32_t weightBlink(uint8_t blink1, uint8_t blink2, float& w) const;
    int32_t weightSmileN(uint8_t smile, int32_t faceId, float& w) const;
    int32_t weightSmile(uint8_t smile, int32_t faceId, float& w) const;

private:
    // The record of faceId; null when it is outside the list or empty.
    const Kyv_faceIdRecord_t* faceRecord(int32_t faceId) const;

    const FaceIdList* mFaceIdList = nullptr;  // borrowed
    int32_t mFirstFaceId = 0;
    std::vector<BestShotScore> mScores;
    std::vector<camera_face_t> mFaces;  // scratch of getFaceFEScore
};

}  // namespace kyv
