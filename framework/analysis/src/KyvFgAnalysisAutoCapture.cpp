// KyvFgAnalysis: automatic capture on smiles and hand gestures (stability of AF and AE, smile filters, the decisions and the callback).
#include "KyvFgAnalysis.h"

#include <algorithm>
#include <sstream>

#include "KyvCallback.h"
#include "KyvCameraTags.h"
#include "KyvCaptureManager.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvFaceUtils.h"
#include "KyvFrameData.h"
#include "KyvMlFrameworkThread.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStatus.h"

// Decides whether a preview frame should trigger a capture by itself. processAutoCapture checks
// its prerequisites, tries the smile decision when focus and exposure are stable, and falls back
// to the gesture decision. Smile ratings pass through a median filter per face, kept in
// mSmileFilters across frames, so a single high rating is not enough. Both decisions measure their
// waiting period from mLastAutoCaptureNs, so a capture of one kind also holds back the other. A
// positive decision is posted as a callback only while no capture sequence is active.
#define LOG_TAG "KyvFgAnalysis"
#include "KyvLog.h"
#include "KyvTime.h"

namespace kyv {
namespace {

constexpr uint32_t kLogAutoCapture = KYV_LOGDD_CALLBACK;  // 0x08000000: the auto-capture decision

// Reads one byte tag: 0 or an array entry (first value) succeed.
bool fgAnalysisAutoCaptureReadByte(const std::shared_ptr<const KyvCameraMetadata>& metadata, uint32_t tag,
                                   uint8_t& value) {
    if (metadata == nullptr) return false;
    const int status = metadata->get(tag, value);
    return status == KYV_METADATA_OK || status == KYV_METADATA_ARRAY_ENTRY;
}

// Values from the Android camera metadata; kModeOff applies to both the AF and the AE mode.
constexpr uint8_t kModeOff = 0;
constexpr uint8_t kAfPassiveScan = 1;
constexpr uint8_t kAfActiveScan = 3;
constexpr uint8_t kAeConverged = 2;
constexpr uint8_t kAeLocked = 3;
constexpr uint8_t kAeFlashRequired = 4;

// Any value other than on or auto counts as off.
bool userModeActive(int32_t mode) { return mode == KYV_MODE_ON || mode == KYV_MODE_AUTO; }

}  // namespace

// With AF off the lens does not hunt, so the state is not consulted. Otherwise a missing state
// counts as unstable, and every state except the two scans counts as stable. This includes
// inactive and locked without focus: the test asks whether focus is moving, not whether it
// succeeded.
bool KyvFgAnalysis::isAfStable(const std::shared_ptr<const KyvCameraMetadata>& metadata) {
    uint8_t mode = 0xFF;
    if (fgAnalysisAutoCaptureReadByte(metadata, ANDROID_CONTROL_AF_MODE, mode) && mode == kModeOff) return true;
    uint8_t state = 0;
    if (!fgAnalysisAutoCaptureReadByte(metadata, ANDROID_CONTROL_AF_STATE, state)) return false;
    return state != kAfPassiveScan && state != kAfActiveScan;
}

// Works the other way round from isAfStable: only the listed states are stable, so inactive,
// searching and precapture are not. Flash required is accepted because metering has finished by
// then.
bool KyvFgAnalysis::isAeStable(const std::shared_ptr<const KyvCameraMetadata>& metadata) {
    uint8_t mode = 0xFF;
    if (fgAnalysisAutoCaptureReadByte(metadata, ANDROID_CONTROL_AE_MODE, mode) && mode == kModeOff) return true;
    uint8_t state = 0;
    if (!fgAnalysisAutoCaptureReadByte(metadata, ANDROID_CONTROL_AE_STATE, state)) return false;
    return state == kAeConverged || state == kAeLocked || state == kAeFlashRequired;
}

// Updates the rating history of each face and its median. ratings and ids are parallel: entry i of
// both belongs to the same face.
void KyvFgAnalysis::manageAutoCaptureSmileFilters(const std::vector<uint8_t>& ratings,
                                                  const std::vector<int32_t>& ids) {
    if (ratings.empty() || ratings.size() != ids.size()) {
        // Ratings that cannot be matched to faces make the histories useless, so they are all
        // dropped and the windows have to fill again.
        mSmileFilters.clear();
        return;
    }
    for (auto it = mSmileFilters.begin(); it != mSmileFilters.end();) {
        // A face that left the picture loses its history, so it starts from nothing if the id
        // appears again. erase() returns the next valid iterator, hence no increment in that
        // branch.
        if (std::find(ids.begin(), ids.end(), it->first) == ids.end()) {
            it = mSmileFilters.erase(it);
        } else {
            ++it;
        }
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        auto found = mSmileFilters.find(ids[i]);
        if (found == mSmileFilters.end()) {
            smile_filtered_data_t filter;
            filter.windowLength = kSmileWindow;
            filter.history.push_back(ratings[i]);
            // With one rating the median is that rating, but getAutoCaptureSmileMedians withholds
            // it until the window is full.
            filter.median = ratings[i];
            mSmileFilters.emplace(ids[i], std::move(filter));
            continue;
        }
        smile_filtered_data_t& filter = found->second;
        filter.history.push_back(ratings[i]);
        while (filter.history.size() > filter.windowLength) filter.history.erase(filter.history.begin());
        // Sorting works on a copy, because history must stay in order of arrival for the oldest
        // rating to be dropped first.
        uint8_t sorted[kSmileWindow];
        const size_t count = std::min<size_t>(filter.history.size(), kSmileWindow);
        std::copy(filter.history.end() - static_cast<std::ptrdiff_t>(count), filter.history.end(), sorted);
        std::sort(sorted, sorted + count);
        if (count % 2 == 1) {
            // For example, ratings 40, 90, 60 sort to 40, 60, 90, and the median is 60: the single
            // 90 has no effect.
            filter.median = sorted[count / 2];
        } else {
            const float mean = (static_cast<float>(sorted[count / 2 - 1]) + static_cast<float>(sorted[count / 2])) / 2.0f;
            // An even count takes the mean of the middle two and cuts off the fraction: 40 and 61
            // give 50.5, stored as 50.
            filter.median = static_cast<int32_t>(mean);
        }
    }
}

// Returns false, leaving median untouched, for an unknown face or a window that is not yet full.
bool KyvFgAnalysis::getAutoCaptureSmileMedians(int32_t faceId, int32_t& median) const {
    const auto found = mSmileFilters.find(faceId);
    if (found == mSmileFilters.end() || found->second.history.size() < found->second.windowLength) return false;
    median = found->second.median;
    return true;
}

int32_t KyvFgAnalysis::decideAutoCaptureSmile(const KyvAutoCaptureParameters::AutoCaptureSmileParameters_t& params,
                                              const std::shared_ptr<const KyvCameraMetadata>& metadata, int64_t now,
                                              float& smileScore, std::string& text) {
    // Outputs are reset before any return, so a caller never sees values from an earlier frame.
    text.clear();
    smileScore = 0.0f;
    // Checked before the faces are read, so a disabled smile mode costs no metadata work and
    // leaves the filters as they are.
    if (!params.enable || !userModeActive(params.userMode.load())) return 0;
    const std::shared_ptr<KyvFaceUtils> faces = mEngine != nullptr ? mEngine->getFaceUtils() : nullptr;
    std::vector<uint8_t> ratings;
    std::vector<int32_t> ids;
    // Without face utilities both lists stay empty; the other overload then clears the filters and
    // returns 0.
    if (faces != nullptr) {
        ratings = faces->getQuorinSmileRatings(metadata);
        ids = faces->getFaceIds(metadata);
    }
    return decideAutoCaptureSmile(params, ratings, ids, now, smileScore, text);
}

int32_t KyvFgAnalysis::decideAutoCaptureSmile(const KyvAutoCaptureParameters::AutoCaptureSmileParameters_t& params,
                                              const std::vector<uint8_t>& ratings, const std::vector<int32_t>& ids,
                                              int64_t now, float& smileScore, std::string& text) {
    text.clear();
    smileScore = 0.0f;
    if (!params.enable || !userModeActive(params.userMode.load())) return 0;
    // Runs before the period check, so the histories keep up with the faces while captures are
    // held back.
    manageAutoCaptureSmileFilters(ratings, ids);
    if (ratings.empty() || ratings.size() != ids.size()) return 0;

    const size_t faceCount = ratings.size();
    const int32_t threshold = params.mSmileRatingThresh;
    int32_t smiles = 0;
    std::ostringstream out;
    out << "{faceCount=" << faceCount << ",";
    for (size_t i = 0; i < faceCount; ++i) {
        int32_t median = 0;
        // A face whose window is not full counts with median 0 and so cannot reach a positive
        // threshold.
        if (!getAutoCaptureSmileMedians(ids[i], median)) median = 0;
        const int32_t rating = ratings[i];
        // Both values must reach the threshold: the median shows that the smile has lasted, the
        // rating that it is still there. With threshold 70, a median of 75 and a current rating of
        // 60 do not count.
        if (median >= threshold && rating >= threshold) {
            smileScore += static_cast<float>(rating);
            ++smiles;
        }
        out << "[id:" << ids[i] << ",s:(" << rating << ")" << ",m:(" << median << ")]";
    }
    // The share of smiling faces: 2 of 3 give about 0.67, which passes a minimum of 0.5 but not
    // 0.75. The empty case returned above, so the divisor is not zero.
    const float ratio = static_cast<float>(smiles) / static_cast<float>(faceCount);
    out << ",thresh(" << threshold << ")" << ",smiles=" << smiles << ",ratio=" << ratio
        << ",minRatio=" << params.minSmileRatio << "}";
    if (ratio < params.minSmileRatio) {
        smileScore = 0.0f;
        return 0;
    }
    // The score becomes the mean over the smiling faces, so 80 and 90 give 85. smiles can still be
    // 0 here if the minimum ratio is 0.
    if (smiles > 0) smileScore /= static_cast<float>(smiles);
    // The period in nanoseconds needs 64 bits.
    if (now - mLastAutoCaptureNs.load() < ms2ns(params.periodMs)) return 0;
    // Handed out only with a positive decision. Within the period the result is 0 and the text
    // empty, but smileScore keeps the mean.
    text = out.str();
    return KYV_AUTO_CAPTURE_SMILE;
}

// Returns the gesture type if the mode is on, the model is enabled, the period has passed and at
// least one result reaches triggerScore; otherwise 0.
int32_t KyvFgAnalysis::decideAutoCaptureGesture(
        const KyvAutoCaptureParameters::AutoCaptureGestureParameters_t& params, int64_t now) {
    if (!params.enable || !userModeActive(params.userMode.load())) return 0;
    const sp<KyvMlFrameworkThread> ml = mEngine != nullptr ? mEngine->getMlFrameworkThread() : nullptr;
    if (ml == nullptr || !ml->isModelEnabled(KYV_MODEL_GESTURE)) return 0;
    const int64_t period = gesturePeriodNs(params);
    // Tested before the model results are fetched, so nothing is read during the waiting period.
    if (now - mLastAutoCaptureNs.load() < period) return 0;
    // Read without consuming them: the capture sequence takes them.
    const std::shared_ptr<Kyv_Model_Results_t> results = ml->getModelResults(KYV_ALGO_ML_GESTURE, false);
    if (results == nullptr) return 0;
    for (const Kyv_Model_Results_t::Kyv_Model_Result_t& entry : results->results) {
        // The first entry that reaches the score decides; the rest are not looked at.
        if (entry.score < params.triggerScore) continue;
        KYV_LOGDD(KYV_LOGDD_FG_ANALYSIS, "%s: Auto Capture Gesture Detected", __func__);
        // The model is not run again within the gesture period.
        ml->setSingleExecutionDelay(KYV_MODEL_GESTURE, period);
        return KYV_AUTO_CAPTURE_GESTURE;
    }
    return 0;
}

// Called by handlePreviewFrame before the adapters run. A missing prerequisite ends it early and
// leaves the smile fields of the analysis untouched; it returns no status, so the frame's analysis
// goes on regardless.
void KyvFgAnalysis::processAutoCapture(const sp<KyvFrameData>& record) {
    const sp<KyvSnapshotManagementThread> thread =
            mEngine != nullptr ? mEngine->getSnapshotManagementThread() : nullptr;
    if (thread == nullptr) {
        KYV_LOGE("%s: missing snapshot manager", __func__);
        return;
    }
    const sp<KyvCaptureManager> manager = thread->getCaptureManager();
    if (manager == nullptr) {
        KYV_LOGE("%s: missing capture manager", __func__);
        return;
    }
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    if (config == nullptr) {
        KYV_LOGE("%s: missing config", __func__);
        return;
    }
    // Not being capable is a normal configuration, so unlike the missing objects around it this is
    // not logged as an error.
    if (!config->isAutoCaptureCapable()) return;
    const std::shared_ptr<KyvAutoCaptureParameters> params = config->getAutoCaptureParams();
    if (params == nullptr) {
        KYV_LOGE("%s: missing auto-capture parameters", __func__);
        return;
    }
    if (record == nullptr) {
        KYV_LOGE("%s: missing frame", __func__);
        return;
    }
    const sp<KyvFrameData_t>& data = record->getData();
    if (data == nullptr) {
        KYV_LOGE("%s: missing frame data", __func__);
        return;
    }
    // Taken once, so the period checks and the stored capture time use the same moment.
    const int64_t now = config->getCurrentTimeNanos();
    const std::string cameraId = config->getSessionCameraId();
    const std::shared_ptr<KyvCameraMetadata> result = data->getCaptureResult(cameraId);
    // Without a capture result AF and AE count as unstable: only the
    // gesture decision runs.
    if (result == nullptr) KYV_LOGE("%s: missing capture result [%s]", __func__, cameraId.c_str());

    float smileScore = 0.0f;
    std::string text;
    int32_t type = 0;
    uint32_t action = 0;
    // While either is unstable the smile decision is not called at all, so the filters receive no
    // ratings from such frames.
    if (isAfStable(result) && isAeStable(result)) {
        type = decideAutoCaptureSmile(params->smile, result, now, smileScore, text);
        if (type != 0) action = KYV_AUTO_CAPTURE_SMILE;
    }
    // Gestures are tried only when no smile was accepted, so a smile wins if both are present.
    // action has no effect if type stays 0.
    if (type == 0) {
        type = decideAutoCaptureGesture(params->gesture, now);
        action = KYV_AUTO_CAPTURE_GESTURE;
    }
    int32_t posted = 0;
    // While a sequence is active the decision is dropped and mLastAutoCaptureNs is not changed, so
    // a following frame can trigger as soon as the sequence is over.
    if (type != 0 && manager->getNumSequences() == 0) {
        // The triggering record is handed over before the callback is posted, so it is in place by
        // the time a receiver reacts.
        manager->cacheReserveFrames({record});
        KYV_LOGDD(kLogAutoCapture, "%s: auto-capture: type=%d: data=%s", __func__, type, text.c_str());
        KyvCallbackAutoCapture callback(mEngine, static_cast<Kyv_autoCaptureType_e>(type), action,
                                        data->mTimestamp.load());
        if (callback.post() != KYV_OK) {
            KYV_LOGW("%s: unable to post auto-capture: type=%d", __func__, type);
        }
        // Stored even when posting failed, so a failing callback is retried after the period and
        // not on the next frame.
        mLastAutoCaptureNs.store(now);
        posted = type;
    }
    if (const sp<Kyv_Analysis_t>& analysis = data->mAnalysisData) {
        // The flag is true only if a smile capture went through to the callback step, while the
        // score is stored in any case and can be non-zero without a capture.
        analysis->mSmileFaces.store(posted == KYV_AUTO_CAPTURE_SMILE);
        analysis->mSmileScore.store(smileScore);
    }
}

}  // namespace kyv
