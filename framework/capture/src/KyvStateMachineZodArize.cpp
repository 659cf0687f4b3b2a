// KyvStateMachineZodArize: preparing the focus bracket, selecting its frames, the flat-scene test and the two retries.
#include "KyvStateMachineZodArize.h"

#include <algorithm>
#include <memory>

#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvRequestFilterZodArize.h"
#include "KyvStatus.h"
#include "Kyv_Analysis_t.h"

// Runs a focus bracket: it requests the frames, holds the display while they are captured and
// rejects scenes whose surroundings show too little detail. prepareRequestFilters starts the
// pause, and framesSelected later moves its end to match the newest frame. frameSelection accepts
// a bracket only if the count is exact and frameSharpnessCheck finds enough contrast outside the
// centre. If a retry is needed, the configured mode decides between a moved time window and frames
// already streaming.
#define LOG_TAG "KyvStateMachineZodArize"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr size_t kRegionCount = 16;
// Gives the focus distance a defined value before the metadata read.
constexpr float kFocusBeforeRead = 10.0f;
constexpr size_t kZodArizeDebugFlag = 18;  // the ZodArize entry of the algorithm debug flags

bool algorithmDebug() {
    return gKyvAlgorithmDebugFlags[kZodArizeDebugFlag].load() != 0;
}

}  // namespace

KyvStateMachineZodArize::KyvStateMachineZodArize(int32_t instance, KyvSequence* sequence,
                                                 const AlgParamsList& algParams)
    : KyvStateMachineBracketBase(KYV_CAPTURE_ZODARIZE, instance, sequence, "ZodArize State Machine", "00.00.000",
                                 algParams) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineZodArize");
    // Without the engine's configuration (no sequence or capture manager) no retry is allowed.
    applySubConfig(&Kyv_StateMachine_config_t::zodArizeConfig);
}

KyvStateMachineZodArize::~KyvStateMachineZodArize() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: destructor", "~KyvStateMachineZodArize");
}

void KyvStateMachineZodArize::prepareRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "prepareRequestFilters");
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s E", __func__);
    if (captureManager() == nullptr) {
        KYV_LOGE("%s Engine is NULL", __func__);
        return;
    }
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) return;
    const sp<KyvRequestFilterZodArize> filter = sp<KyvRequestFilterZodArize>::make(this, config, KYV_FILTER_ZODARIZE);
    // On failure the method returns before the filter is added and before the display is paused,
    // so a bracket that was never requested does not hold up the preview.
    if (filter->constructRequest(getSeq3aParams()) != KYV_OK) return;
    addRequestFilter(filter);
    pauseDisplay(mPauseDisplayDuration);
}

int32_t KyvStateMachineZodArize::processRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s For SM: %s", __func__, getName().c_str());
    // The focus-bracket frames do not vote.
    return collectAndSelect(FrameCollection(LOG_TAG).anyFilterCount().holdVoting());
}

// Ends the display pause at a fixed margin after the newest frame. Timestamps 100, 300 and 200
// with a margin of 50 give 350, whatever order the frames come in. With no frames newest stays 0
// and the pause is left alone.
int32_t KyvStateMachineZodArize::framesSelected(const std::vector<sp<KyvFrameData_t>>& frames) {
    int64_t newest = 0;
    for (const auto& frame : frames) newest = std::max(newest, frame->mTimestamp.load());
    if (newest > 0 && getFilterId() == KYV_FILTER_ZODARIZE) pauseDisplayUntilTime(newest + mPauseDisplayMargin);
    return KYV_OK;
}

void KyvStateMachineZodArize::logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const {
    logFrameLeftOutAs(LOG_TAG, "processRequestFilters", frame, cameraId);
}

sp<KyvFrameData_t> KyvStateMachineZodArize::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    if (getFilterId() != KYV_FILTER_ZODARIZE) return KyvStateMachineBase::frameSelection(frames);
    if (static_cast<int32_t>(frames.size()) != framesRequired()) {
        KYV_LOGE("%s: NOT enough frames to perform ZodArize: %zu", __func__, frames.size());
        return nullptr;
    }
    // Runs before the frames are marked and added, so a rejected scene leaves the candidates as
    // they were.
    if (!frameSharpnessCheck(frames)) {
        KYV_LOGE("%s: no good sharpness candidate frames", __func__);
        return nullptr;
    }
    dirtyCandidates(frames, true);
    addCandidateFrame(frames);
    return frames.empty() ? nullptr : frames.front();
}

// Tests whether the area around the subject has enough detail, using the frame of the last two
// that is focused farther away. It fails if the configuration, a capture result, a focus distance
// or any frame's region statistics are missing, so a bracket that cannot be judged is rejected.
bool KyvStateMachineZodArize::frameSharpnessCheck(const std::vector<sp<KyvFrameData_t>>& frames) {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) {
        KYV_LOGE("%s get config full", __func__);
        return false;
    }
    const std::string keyStream = config->getKeyStream();
    std::vector<float> distances;
    std::vector<float> background;
    for (const sp<KyvFrameData_t>& frame : frames) {
        const auto result = frame != nullptr ? frame->getCaptureResult(keyStream) : nullptr;
        if (!result) {
            KYV_LOGE("%s candidate frame captureResult null", __func__);
            return false;
        }
        float distance = kFocusBeforeRead;
        const int read = result->get(ANDROID_LENS_FOCUS_DISTANCE, distance);
        if (read != KYV_METADATA_OK && read != KYV_METADATA_ARRAY_ENTRY) {
            KYV_LOGE("%s candidate frame get Focus distance fail", __func__);
            return false;
        }
        distances.push_back(distance);
        // A frame without usable statistics is skipped here but still has its distance recorded.
        // The size comparison after the loop turns that gap into a rejection.
        if (frame->mAnalysisData == nullptr) continue;
        const Kyv_frameStats_t stats = frame->mAnalysisData->getFrameStats();
        if (stats.regionSobel.size() != kRegionCount) continue;
        float sum = 0.0f;
        for (size_t i = 0; i < kRegionCount; ++i) {
            // The regions are numbered row by row in a 4 x 4 grid, so leaving out these four keeps
            // the 12 border regions, hence the division by 12 below. If each border mean is 3.0,
            // the sum is 36.0 and the result 3.0.
            if (i == 5 || i == 6 || i == 9 || i == 10) continue;  // the central 2 x 2
            sum += stats.regionSobel[i].mean;
        }
        const float surrounding = sum / 12.0f;
        background.push_back(surrounding);
        if (algorithmDebug()) {
            KYV_LOGD("%s:  surrounding(%.1f),  focalDistance(%.1f)", __func__, static_cast<double>(surrounding),
                     static_cast<double>(distance));
        }
    }
    // Equal sizes also guarantee that position i in both lists belongs to the same frame. One
    // skipped entry would shift the later background values against their distances.
    if (distances.size() != frames.size() || background.size() != frames.size()) {
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: no enough information for flat scene avoidance", __func__);
        return false;
    }
    size_t index = 0;
    if (frames.size() >= 2) {
        const size_t last = frames.size() - 1;
        // Android reports focus distance so that smaller values normally lie farther away.
        // Distances of 8, 4, 1 and 0.5 pick index 3, since 0.5 is less than 1. Equal distances
        // pick the earlier of the two frames.
        index = distances[last] < distances[last - 1] ? last : last - 1;
    }
    const std::shared_ptr<Kyv_StateMachine_config_t> smConfig = currentSection();
    const float threshold = smConfig ? smConfig->zodArizeConfig.flatSceneThreshold : 0.0f;
    if (algorithmDebug()) {
        KYV_LOGD("%s hfSharpness (%.1f) Thres (%.1f) Index:%zu", __func__, static_cast<double>(background[index]),
                 static_cast<double>(threshold), index);
    }
    // The comparison is strict: with a threshold of 10.0, a background of 12.0 passes and exactly
    // 10.0 is rejected. Without a section the threshold is 0, so any positive background passes.
    return background[index] > threshold;
}

// The mode is read through the given getter when a retry is prepared. Both callbacks capture this,
// so they must not outlive the machine.
void KyvStateMachineZodArize::prepareBestEffortRequestFilters() {
    retryByMode(&KyvConfig::getZodArizeMode, [this] { prepareBestEffortRequestFiltersZodArizeOn(); },
                [this] { prepareBestEffortRequestFiltersZodArizeAuto(); });
}

void KyvStateMachineZodArize::prepareBestEffortRequestFiltersZodArizeOn() {
    retryInMovedWindow(LOG_TAG, __func__, "for ZodArize-on", "ZodArize", "ubifocus", kOnRetryAfterHistoryNs,
                       kOnRetryAfterTouchUpNs);
}

void KyvStateMachineZodArize::prepareBestEffortRequestFiltersZodArizeAuto() {
    retryWithStreamedFrames(LOG_TAG, __func__, "ZodArize-auto", kAutoRetryWindowNs, kAutoRetryFrames);
}

}  // namespace kyv
