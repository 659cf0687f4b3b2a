// KyvBestShot: the face pass of frame ranking and the face-expression weights.
#define LOG_TAG "KyvBestShot"

#include "KyvBestShot.h"

#include <algorithm>

#include "KyvLog.h"

namespace kyv {

namespace {

// Ranks a list of frame records by a score built from their faces and their plain frame score.
// findFrameInFG starts a ranking: it stores the per-face statistics it is given, walks the list
// from its end and has getFaceFEScore score the records that carry the key-result event. That
// method combines eye and gaze weights per face and writes the results back into the record's
// analysis data. Weights that depend on a face's statistics look them up through faceRecord, so
// they follow the list stored last. The score list and the face buffer are members reused between
// runs, so rankings on one object must not overlap.
constexpr uint32_t kKeyResult = KYV_FRAME_EVENT_KEY_RESULT;

}  // namespace

// The list is kept as a plain pointer, so it has to stay alive while weights are computed from it.
// Null is accepted and makes faceRecord find nothing.
void KyvBestShot::initKyvBestShotFromSeqData(const FaceIdList* faceIdList, int32_t firstFaceId) {
    mFaceIdList = faceIdList;
    mFirstFaceId = firstFaceId;
}

const Kyv_faceIdRecord_t* KyvBestShot::faceRecord(int32_t faceId) const {
    if (mFaceIdList == nullptr) return nullptr;
    // The list is indexed by distance from the first id: with first id 7, face 9 is entry 2. The
    // subtraction runs in 64 bits so that extreme ids cannot overflow, and an entry with id -1 is
    // a gap that counts as not found.
    const int64_t index = static_cast<int64_t>(faceId) - mFirstFaceId;
    if (index < 0 || index >= static_cast<int64_t>(mFaceIdList->size())) return nullptr;
    const Kyv_faceIdRecord_t& record = (*mFaceIdList)[static_cast<size_t>(index)];
    return record.id == -1 ? nullptr : &record;
}

void KyvBestShot::weightGaze(int8_t gaze, float& w) const {
    if (gaze == 0) {
        w = 1.0f;
    } else if (gaze == 45 || gaze == -45) {
        w = 0.5f;
    } else {
        w = 0.0f;
    }
}

int32_t KyvBestShot::weightBlinkN(uint8_t blink1, uint8_t blink2, uint8_t closed, int32_t faceId, int8_t gaze,
                                  float& w) const {
    const Kyv_faceIdRecord_t* record = faceRecord(faceId);
    if (record == nullptr || closed != 0) {
        w = 0.0f;
        return 0;
    }
    // With a straight gaze both eyes count: blink values 20 and 40 give 60 / 200 = 0.3, so w is
    // 0.7. With any other gaze the eye with the lower average blink value over the ranked frames
    // decides alone.
    float closedShare;
    if (gaze == 0) {
        closedShare = (static_cast<float>(blink1) + static_cast<float>(blink2)) / 200.0f;
    } else if (record->eyeMeasureFirst < record->eyeMeasureSecond) {
        closedShare = static_cast<float>(blink1) / 100.0f;
    } else {
        closedShare = static_cast<float>(blink2) / 100.0f;
    }
    w = 1.0f - closedShare;
    return 0;
}

int32_t KyvBestShot::weightBlink(uint8_t blink1, uint8_t blink2, float& w) const {
    // One eye at 40 or below is enough: 90 and 40 give 1, while 41 and 41 give 0.
    w = (blink1 <= 40 || blink2 <= 40) ? 1.0f : 0.0f;
    return 0;
}

int32_t KyvBestShot::weightSmileN(uint8_t smile, int32_t faceId, float& w) const {
    const Kyv_faceIdRecord_t* record = faceRecord(faceId);
    if (record == nullptr) {
        w = 0.0f;
        return 0;
    }
    const float range = record->smileMax - record->smileMin;
    // A narrow range says little about the person and could be zero, so the plain percentage is
    // used up to 30. With a range of 20 to 80, a smile of 60 gives 40 / 60, about 0.67.
    w = range <= 30.0f ? static_cast<float>(smile) / 100.0f : (static_cast<float>(smile) - record->smileMin) / range;
    return 0;
}

int32_t KyvBestShot::weightSmile(uint8_t smile, int32_t faceId, float& w) const {
    const Kyv_faceIdRecord_t* record = faceRecord(faceId);
    if (record == nullptr) {
        w = 0.0f;
        return 0;
    }
    const float s = static_cast<float>(smile);
    const float m = record->smileMean;
    const float d = record->smileDeviation;
    // A small deviation leaves one middle band: mean 50 and deviation 5 give 1 from 55, 0.8 from
    // 45 and 0.2 below. With deviation 0 a smile equal to the mean therefore reaches 1.
    if (d <= 10.0f) {
        w = s >= m + d ? 1.0f : (s < m - d ? 0.2f : 0.8f);
    } else if (m <= 52.0f) {
        w = s > m + d ? 1.0f : (s > m ? 0.8f : 0.2f);
    } else {
        // Mean 70 and deviation 20 give 1 from 90, 0.8 from 70, 0.5 above 50 and 0.2 at 50 or
        // less.
        w = s >= m + d ? 1.0f : (s >= m ? 0.8f : (s > m - d ? 0.5f : 0.2f));
    }
    return 0;
}

float KyvBestShot::getFaceFEScore(const sp<KyvFrameData_t>& frame) {
    if (!frame || !frame->mAnalysisData) return 0.0f;
    const sp<Kyv_Analysis_t>& analysis = frame->mAnalysisData;
    const float feS = static_cast<float>(analysis->mFrameScore.load());
    const float smileScore = analysis->mSmileScore.load();
    std::vector<camera_face_t>& faces = mFaces;
    frame->copyPreviewFaces(faces);
    float sum = 0.0f;
    float total = 0.0f;
    for (const camera_face_t& face : faces) {
        const int8_t gaze = static_cast<int8_t>(face.gaze_angle);
        float openEyes = 0.0f;
        weightBlinkN(static_cast<uint8_t>(face.leye_blink), static_cast<uint8_t>(face.reye_blink),
                     static_cast<uint8_t>(face.blink_detected), face.id, gaze, openEyes);
        float gazeWeight = 0.0f;
        weightGaze(gaze, gazeWeight);
        const float e = (openEyes + gazeWeight) * 100.0f;
        sum += e;
        total += e + feS;
    }
    // Both results are averages, so a crowded frame gains nothing from its face count. Two faces
    // with e of 170 and 90, a frame score of 50 and a smile score of 10 give a face score of 130 +
    // 10 = 140 and a best-shot score of (220 + 140) / 2 = 180.
    float faceScore;
    float bestShotScore;
    if (!faces.empty()) {
        const float k = static_cast<float>(faces.size());
        faceScore = sum / k + smileScore;
        bestShotScore = total / k;
    } else {
        faceScore = smileScore;
        bestShotScore = feS;
    }
    analysis->mFaceScore.store(faceScore);
    analysis->mBestShotScore.store(bestShotScore);
    return bestShotScore;
}

void KyvBestShot::findFrameInFG(const std::vector<sp<KyvFrameData_t>>& frames, const FaceIdList* faceIdList,
                                int32_t firstFaceId) {
    initKyvBestShotFromSeqData(faceIdList, firstFaceId);
    mScores.clear();
    const size_t n = frames.size();
    for (size_t j = n; j-- > 0;) {
        const sp<KyvFrameData_t>& frame = frames[j];
        if (!frame || !frame->mAnalysisData) continue;
        const sp<Kyv_Analysis_t>& analysis = frame->mAnalysisData;
        // Without the key result the record keeps its plain frame score as best-shot score and
        // stays out of the ranked list.
        if ((frame->mProcessedEvents.load() & kKeyResult) == 0) {
            analysis->mBestShotScore.store(static_cast<float>(analysis->mFrameScore.load()));
            continue;
        }
        BestShotScore score;
        score.frameScore = getFaceFEScore(frame);
        score.frameId = static_cast<uint32_t>(frame->mFrameId.load());
        // Counts from the end of the list: of five frames the last gets 0 and the first gets 4.
        score.frameIdx = static_cast<int32_t>(n - 1 - j);
        score.feScore = static_cast<float>(analysis->mFrameScore.load());
        score.sobelScore = analysis->mSobelScore.load();
        score.facesScore = analysis->mFaceScore.load();
        score.blinks = analysis->mBlinked.load();
        score.smiles = analysis->mSmileFaces.load();
        score.ts = frame->mTimestamp.load();
        mScores.push_back(score);
    }
    // Best first; equally ranked records keep their order (frameIdx rises
    // along the list). The tie-break replaces a stable sort, which would
    // take a temporary buffer from the heap on every ranking.
    std::sort(mScores.begin(), mScores.end(), [](const BestShotScore& a, const BestShotScore& b) {
        if (BestShotScore::isRankedBefore(a, b)) return true;
        if (BestShotScore::isRankedBefore(b, a)) return false;
        return a.frameIdx < b.frameIdx;
    });
}

}  // namespace kyv
