// KyvBestShotWrapper: ranks a burst by its analysis scores and copies the winner unless the reference is as good.
//
// Runs on the best-shot adapter's snapshot-process thread: prepare checks the
// frame counts, process scores the input frame records, finds the reference
// among them and writes the chosen frame into the first output frame and its
// record into the output frame records. Cancellation is polled at the start
// of each phase.
#include "KyvBestShotWrapper.h"

#include <algorithm>
#include <cinttypes>

#include "KyvAlgorithmIds.h"
#include "KyvFrameData.h"

// Turns a burst into one chosen frame by working on two parallel lists, the pixel frames and their
// records. getInputFrameScore reduces the records to a ranked list of score copies, and process
// weighs the top entry against the reference, then goes back to the pixel frames by timestamp to
// copy the winner. The index found there also selects the record to hand out, so both lists must
// line up. Only prepare compares their lengths, which is why it has to run before process.
#define LOG_TAG "KyvBestShotWrapper"
#include "KyvLog.h"

namespace kyv {

const uint32_t KyvBestShotWrapper::algorithmID = KYV_ALGO_BEST_SHOT;
const char* const KyvBestShotWrapper::algorithmName = "KyvBestShot";
const char* const KyvBestShotWrapper::algorithmVersion = "00.00.000";

KyvBestShotWrapper::KyvBestShotWrapper(KyvAlgWrapperParent* parent, sp<KyvBestShotInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, algorithmID, algorithmName, algorithmVersion),
      mBestShotInterface(interface) {
    KYV_LOGAD(kDebugIndex, "%s: E", "KyvBestShotWrapper");
    setLogTag(LOG_TAG);
    // Each link may be null; the minimum counts then stay as the base class left them.
    if (mBestShotInterface != nullptr && mBestShotInterface->getInParams() != nullptr &&
        mBestShotInterface->getInParams()->mConfig != nullptr) {
        const auto& config = mBestShotInterface->getInParams()->mConfig;
        mMinInputFrames = config->minInputFrames;
        mMinOutputFrames = config->outputFrames;
    }
    KYV_LOGAD(kDebugIndex, "%s: X", "KyvBestShotWrapper");
}

KyvBestShotWrapper::~KyvBestShotWrapper() { mBestShotInterface.clear(); }

bool KyvBestShotWrapper::checkInputCount(const char* caller) const {
    const size_t n = mInputFrames.size();
    // An empty burst fails even with pass-through, since nothing could be ranked. With a minimum
    // of 5, three frames are refused without pass-through and accepted with it. The cast avoids a
    // comparison in size_t, where a negative signed minimum would become a huge number.
    if (n == 0 || (static_cast<int64_t>(n) < mMinInputFrames && !mPassThruAllowed)) {
        KYV_LOGE("%s Error: input frame number %zu", caller, n);
        return false;
    }
    return true;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvBestShotWrapper::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGAD(kDebugIndex, "%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    const sp<KyvBestShotInputParams> in =
            mBestShotInterface != nullptr ? mBestShotInterface->getInParams() : nullptr;
    // A missing reference is no error at this point; process is where it ends the run.
    if (in != nullptr && in->mReferenceFrameData != nullptr) {
        KYV_LOGAD(kDebugIndex, "Reference frame = %" PRId64, in->mReferenceFrameData->mTimestamp.load());
    }
    if (!checkInputCount(__func__)) return KYV_ALG_FRAME_COUNT_MISMATCH;
    // process uses an index into the frames to fetch from the records, so unequal lengths are
    // refused here.
    if (mInputFrames.size() != mInputFramesData.size()) {
        KYV_LOGE("%s Error: mismatch size input-framesData(%zu) / input(%zu)", __func__, mInputFramesData.size(),
                 mInputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

// Appends without clearing, so entries already in scores would be sorted in with the new ones;
// process passes an empty list.
void KyvBestShotWrapper::getInputFrameScore(const std::vector<sp<KyvFrameData_t>>& frames,
                                            std::vector<BestShotScore>& scores) {
    for (size_t i = 0; i < frames.size(); ++i) {
        const sp<KyvFrameData_t>& record = frames[i];
        if (record == nullptr) {
            KYV_LOGE("%s:frame is null", __func__);
            continue;
        }
        // The scores live in the analysis results: a record without them
        // has nothing to rank.
        const sp<Kyv_Analysis_t> analysis = record->mAnalysisData;
        if (analysis == nullptr) {
            KYV_LOGE("%s:frame without analysis, ts=%" PRId64, __func__, record->mTimestamp.load());
            continue;
        }
        BestShotScore score;
        score.frameId = static_cast<uint32_t>(record->mFrameId.load());
        // Position in frames, not in scores: if record 1 of three is null, the entries carry 0 and
        // 2.
        score.frameIdx = static_cast<int32_t>(i);
        // Mind the names: frameScore, which decides against the reference, comes from
        // mBestShotScore, while mFrameScore goes into feScore.
        score.frameScore = analysis->mBestShotScore.load();
        score.feScore = static_cast<float>(analysis->mFrameScore.load());
        score.sobelScore = analysis->mSobelScore.load();
        score.facesScore = analysis->mFaceScore.load();
        score.blinks = analysis->mBlinked.load();
        score.smiles = analysis->mSmileFaces.load();
        score.ts = record->mTimestamp.load();
        scores.push_back(score);
    }
    // Sorting copies keeps the compared values fixed during the sort, even if a record is updated
    // meanwhile. Among entries that rank equal, the earlier input frame stays ahead.
    std::stable_sort(scores.begin(), scores.end(), BestShotScore::isRankedBefore);
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvBestShotWrapper::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGAD(kDebugIndex, "%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    if (!checkInputCount(__func__)) return KYV_ALG_FRAME_COUNT_MISMATCH;

    std::vector<BestShotScore> scores;
    getInputFrameScore(mInputFramesData.toVector<KyvFrameData_t>(), scores);
    // Must precede scores.front(), which is undefined on an empty vector; this happens when every
    // record was skipped.
    if (scores.empty()) {
        KYV_LOGE("%s Error: zero bestShotScores", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }

    const BestShotScore best = scores.front();
    const sp<KyvBestShotInputParams> in =
            mBestShotInterface != nullptr ? mBestShotInterface->getInParams() : nullptr;
    const sp<KyvFrameData_t> reference = in != nullptr ? in->mReferenceFrameData : nullptr;
    const BestShotScore* found = nullptr;
    // Runs to the end so that each entry is logged; the null test on found keeps the first,
    // best-ranked match. The pointer stays valid because scores is not changed afterwards.
    for (size_t i = 0; i < scores.size(); ++i) {
        KYV_LOGAD(kDebugIndex, "%s: [%d] %s", __func__, static_cast<int32_t>(i), scores[i].toString().c_str());
        if (found == nullptr && reference != nullptr && scores[i].ts == reference->mTimestamp.load()) {
            KYV_LOGD("%s: Reference found at [%d]", __func__, static_cast<int32_t>(i));
            found = &scores[i];
        }
    }
    // Covers a null reference as well as one whose record was skipped for lack of analysis
    // results.
    if (found == nullptr) {
        KYV_LOGE("%s: Reference not found", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }

    // The reference wins if it is the best frame itself, has fewer blinks, or has equal blinks and
    // trails by less than the margin. With equal blinks and a reference score of 70, a best score
    // of 84 loses (84 < 85) and 85 wins. If the reference has more blinks, the scores are not
    // compared.
    const bool referenceWins = best.ts == found->ts || found->blinks < best.blinks ||
                               (found->blinks == best.blinks && best.frameScore < found->frameScore + kReferenceMargin);
    bool passThrough = false;
    if (referenceWins) {
        KYV_LOGAD(kDebugIndex, "%s: Reference has better score", __func__);
        // Leaves before the copy, so the output frame is untouched; with pass-through the best
        // frame is still copied below.
        if (!mPassThruAllowed) return KYV_ALG_CANCELLED;
        passThrough = true;
    }

    bool copied = false;
    for (size_t i = 0; i < mInputFrames.size(); ++i) {
        const sp<KyvPixelFrameData>& frame = mInputFrames[i];
        // Matching is by timestamp, not by best.frameIdx, and the first frame that fits ends the
        // search.
        if (frame == nullptr || frame->getTimestamp() != best.ts) continue;
        KYV_LOGAD(kDebugIndex, "%s: [%d] choosing BS frame: %s", __func__, static_cast<int32_t>(i),
                  best.toString().c_str());
        // With "output-frames" 0 the adapter may give no output frame.
        if (mOutputFrames.empty() || mOutputFrames.front() == nullptr) {
            KYV_LOGE("%s Error: no output frame", __func__);
            return KYV_ALG_INSUFFICIENT_OUTPUT;
        }
        if (mOutputFrames.front()->copyBuffers(frame) != 0) {
            KYV_LOGE("%s Error: copy of the chosen frame failed", __func__);
            return KYV_ALG_INVALID_INPUT;
        }
        // Added only after the copy succeeded, so a failed copy adds no output record.
        mOutputFramesData.push_back(mInputFramesData.at<KyvFrameData_t>(i));
        copied = true;
        break;
    }
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    // Tested before copied, so the caller can tell a run the reference won from a plain success.
    if (passThrough) return KYV_ALG_CONDITIONALLY_FAILED;
    return copied ? KYV_ALG_SUCCESS : KYV_ALG_CANCELLED;
}

}  // namespace kyv
