// KyvSceneClassifier: per-frame votes, the weighted filter over the history, the HDR vote rings, scene-mode posting and the capture queries.
#include "KyvSceneClassifier.h"

#include <utility>
#include <vector>

#include "KyvAbstractServicesIntf.h"
#include "KyvAlgResultsBase.h"
#include "KyvAlgZodArizeConfig.h"
#include "KyvCameraTags.h"
#include "KyvCaptureFeatures.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvFrameHist.h"
#include "KyvMakernoteTags.h"
#include "KyvSceneEngineIntf.h"
#include "KyvSceneProperties.h"
#include "KyvTime.h"
#include "KyvVendorData.h"
#include "Kyv_DebugParams_config_t.h"
#include "Kyv_barcodeDecodeResults_Zxing_t.h"
#include "Kyv_sceneClassifier_config_t.h"

// Picks a scene mode for a preview frame and passes it to the host and the scene properties.
// sceneClassifierDetect() drives it: the low-light, HDR and flash classifiers leave votes on the
// frame's record, filterSceneClassifier() weighs the votes of recent frames, then super resolution
// and the overrides may replace the outcome. In auto mode the HDR vote comes from a ring of past
// votes that can be paused and resumed. mStateLock guards the ring, its decisions and the current
// mode. The last timestamp, the preview size and the offered lists are outside it, so detection
// needs one caller at a time.
#define LOG_TAG "KyvSceneClassifier"
#include "KyvLog.h"

namespace kyv {

namespace {

// Detection also counts as done when the history is still too short to judge. Skipped stands for a
// repeated timestamp or a frame that must not vote, failed for missing data.
constexpr int32_t kStatusDone = 0;
constexpr int32_t kStatusSkipped = 2;
constexpr int32_t kStatusFailed = 7;

constexpr uint8_t kAeStatePrecapture = 5;
constexpr uint8_t kAeStateFlashRequired = 4;
constexpr uint8_t kAeModeOnAutoFlash = 2;
constexpr uint8_t kAeModeOnAlwaysFlash = 3;
constexpr uint8_t kAeModeOnAutoFlashRedEye = 4;
constexpr int32_t kUntagged = -1;
constexpr int32_t kFullConfidence = 100;
// The two newest frames reach this alone (30 + 20). The newest and the third do not (30 + 15 = 45)
// and need one older vote of 5.
constexpr int32_t kFilterThreshold = 50;
constexpr int32_t kConfidencePerHit = 10;

// Debug scene-mode override bits, applied in this order (the last set one wins).
struct OverrideBit {
    uint32_t bit;
    int32_t scene;
};
constexpr OverrideBit kOverrides[] = {
        {KYV_DEBUG_PARAMS1_SET_SCENE_MODE_NORMAL, KYV_SCENE_NORMAL},
        {KYV_DEBUG_PARAMS1_SET_SCENE_MODE_LOW_LIGHT, KYV_SCENE_LOW_LIGHT},
        {KYV_DEBUG_PARAMS1_SET_SCENE_MODE_FUSION_LOW_LIGHT, KYV_SCENE_FUSION_LOW_LIGHT},
        {KYV_DEBUG_PARAMS1_SET_SCENE_MODE_FUSION_PSCS, KYV_SCENE_PSCS_FUSION},
        {KYV_DEBUG_PARAMS1_SET_SCENE_MODE_DEPTH_RENDER, KYV_SCENE_DEPTH},
        {KYV_DEBUG_PARAMS1_SET_SCENE_MODE_TEST_BLUR, KYV_SCENE_BLUR},
};

// Weight of the vote of the frame i frames before the classified one.
int32_t voteWeight(int32_t i) {
    // Five frames that each vote once for a scene give 30 + 20 + 15 + 5 + 5 = 75. The first three
    // carry 65 of that, so recent votes dominate.
    switch (i) {
        case 0:
            return 30;
        case 1:
            return 20;
        case 2:
            return 15;
        default:
            return 5;
    }
}

// A single byte entry; an array entry gives its first value.
bool sceneClassifierReadByte(const KyvCameraMetadata& metadata, uint32_t tag, uint8_t& out) {
    const int rc = metadata.get(tag, out);
    return rc == KYV_METADATA_OK || rc == KYV_METADATA_ARRAY_ENTRY;
}

// Votes leave the last three values at 0, because the filter reads only sceneMode from them. In a
// decision, confidence is 10 per hit for a scene found by counting votes.
KyvScenePropertyScene_t sceneRecord(int32_t scene, int32_t confidence, int32_t hits, int32_t samples) {
    KyvScenePropertyScene_t record;
    record.sceneMode = scene;
    record.confidence = confidence;
    record.hits = hits;
    record.samples = samples;
    return record;
}

// All four fields count: HDR with 3 hits and then with 4 is a different decision and gets a new
// scene list.
bool sameScene(const KyvScenePropertyScene_t& a, const KyvScenePropertyScene_t& b) {
    return a.sceneMode == b.sceneMode && a.confidence == b.confidence && a.hits == b.hits && a.samples == b.samples;
}

}  // namespace

KyvSceneClassifier::KyvSceneClassifier(KyvSceneEngineIntf* engine) : mEngine(engine), mAttributes(engine) {}

KyvSceneClassifier::~KyvSceneClassifier() { KYV_LOGD("~KyvSceneClassifier"); }

int32_t KyvSceneClassifier::init() {
    resetState();
    return kStatusDone;
}

// Clears the vote ring, its decisions and the pause, falls back to the normal scene and reloads
// the flat-scene threshold. init() calls it, and sceneClassifierDetect() does so again in
// mid-stream.
void KyvSceneClassifier::resetState() {
    KYV_LOGD("%s ", "init");
    mLastTimestamp = 0;
    mPauseCounter.store(0);
    {
        std::lock_guard<std::mutex> lock(mStateLock);
        mTally.fill(0);
        mRaw.fill(0);
        mPosition = 0;
        mDecision = 0;
        mLastDecision = 0;
        mEqualRun = 0;
        // Set to now so that setSceneMode() below posts only if the mode changes to normal; an old
        // time would count as a due resend. It also ends the long silence that may have led here.
        mLastPostNs = systemTime(SYSTEM_TIME_MONOTONIC);
    }
    // Has to stay outside the block above: setSceneMode() takes mStateLock itself, and one thread
    // cannot lock a std::mutex twice.
    setSceneMode(sceneRecord(KYV_SCENE_NORMAL, 0, 0, 0));
    mAttributes.init();
}

// ---------------------------------------------------------------- classification

int32_t KyvSceneClassifier::sceneClassifierDetect(int64_t timestamp) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s mEngine is nullptr", __func__);
        return kStatusFailed;
    }
    const std::shared_ptr<KyvFrameHist> history = mEngine->getFrameHist();
    if (!history) {
        KYV_LOGE("%s frameHist is nullptr", __func__);
        return kStatusFailed;
    }
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    if (!config) {
        KYV_LOGE("%s missing config", __func__);
        return kStatusFailed;
    }
    if (timestamp == mLastTimestamp) return kStatusSkipped;
    // Taken before any other check: a frame that fails below is not tried again.
    mLastTimestamp = timestamp;

    sp<KyvFrameData> frame;
    history->getItemWithTimestamp(timestamp, frame);
    const sp<KyvFrameData_t> record = frame != nullptr ? frame->getData() : nullptr;
    const sp<KyvPixelFrameData> preview = record != nullptr ? record->getPreviewFrame() : nullptr;
    if (preview == nullptr) {
        KYV_LOGD("%s mFrameData/mPreviewFrame is nullptr", __func__);
        return kStatusFailed;
    }
    const ConfigPtr classifier = config->getSceneClassifierConfig();
    if (!classifier) {
        KYV_LOGE("%s getSceneClassifierConfig is nullptr", __func__);
        return kStatusFailed;
    }

    // A new preview geometry (both sides) or a long silence starts over.
    const int32_t width = preview->getWidth();
    const int32_t height = preview->getHeight();
    bool stale = false;
    {
        std::lock_guard<std::mutex> lock(mStateLock);
        // The silence is measured from the last post to the host, not from the last frame.
        stale = systemTime(SYSTEM_TIME_MONOTONIC) - mLastPostNs > kResetWindowNs;
    }
    // From 1920x1080 to 1280x720 both sides differ and the state is reset. To 1440x1080 the height
    // matches, so the votes and the stored size both stay.
    if ((width != mPreviewWidth && height != mPreviewHeight) || stale) {
        resetState();
        mPreviewWidth = width;
        mPreviewHeight = height;
    }

    const int32_t validFrames = classifier->validFrameNum;
    // With too little history the frame is recorded as normal, but nothing is posted and the
    // current mode stays. A negative count is raised to 0 before the cast, since -1 as size_t is
    // the largest value and would hold back each frame.
    if (history->size() < static_cast<size_t>(validFrames > 0 ? validFrames : 0)) {
        record->addScene(sceneRecord(KYV_SCENE_NORMAL, kFullConfidence, 0, validFrames));
        return kStatusDone;
    }

    const std::string keyStream = config->getKeyStream();
    const std::shared_ptr<KyvCameraMetadata> result = record->getCaptureResult(keyStream);
    const std::shared_ptr<KyvCameraMetadata> request = record->getCaptureRequest(keyStream);
    uint8_t aeState = 0;
    // A frame in AE precapture, without a readable AE state or with a tagged request gets no vote
    // from this pass, so it adds nothing when the filter later reaches its record.
    if (!result || !sceneClassifierReadByte(*result, ANDROID_CONTROL_AE_STATE, aeState) ||
        aeState == kAeStatePrecapture || !request || request->getRequestTag() != kUntagged) {
        KYV_LOGD("%s invalid detect ", __func__);
        return kStatusSkipped;
    }

    // The order matters: the flash classifier takes the low-light vote as input, and the three
    // must have put their votes on the record before the filter reads it.
    const bool lowLight = getLowLightSceneClassifier(classifier, keyStream, frame);
    const bool hdr = getHDRSceneClassifier(config, classifier, keyStream, frame);
    const bool flash = getFlashSceneClassifier(config, classifier, keyStream, frame, lowLight);
    KYV_LOGD("%s, LLResult = %d, HDRResult = %d, FlashResult = %d", __func__, lowLight, hdr, flash);

    KyvScenePropertyScene_t scene;
    // Without a vote on this frame the scene is normal at once, whatever older frames voted. One
    // vote is enough to run the filter, which may then choose another scene from the older votes.
    if (lowLight || hdr || flash) {
        // The status is not needed here, because a failed run leaves the scene mode at normal.
        filterSceneClassifier(config, validFrames, timestamp, scene);
    } else {
        scene = sceneRecord(KYV_SCENE_NORMAL, kFullConfidence, 0, validFrames);
    }
    processSuperResolutionScene(config, classifier, frame, scene);

    mAttributes.update(record);
    const std::shared_ptr<KyvScenePropertyFlatScene> flat = mAttributes.getFlatSceneProp();

    // Later steps win: this override replaces what the filter and super resolution chose, and the
    // debug bits may replace it in turn. 0 means no override.
    if (classifier->sceneModeOverride != 0) {
        scene = sceneRecord(classifier->sceneModeOverride, kFullConfidence, 0, validFrames);
    }
    applyDebugOverride(config, validFrames, scene);
    setSceneMode(scene);

    if (const std::shared_ptr<KyvSceneProperties> properties = mEngine->getSceneProperties()) {
        // A scene list is never changed once made (the host may still hold
        // the last one): the one offered last goes out again while the
        // decision is the same, a new one when it differs.
        if (mOfferedScenes == nullptr || !sameScene(mOfferedScene, scene)) {
            mOfferedScenes = std::make_shared<KyvScenePropertyScenes>(std::vector<KyvScenePropertyScene_t>{scene});
            mOfferedScene = scene;
        }
        mOffered.push_back(mOfferedScenes);
        if (flat) mOffered.push_back(flat);
        properties->updateProperties(mOffered);
        mOffered.clear();
    }

    // Decided from the recent face data alone, so the face algorithms can be on whatever scene was
    // chosen.
    if (checkFaceScene(classifier)) {
        config->setFaceAlgorithmsMode(KYV_MODE_ON);
        record->setFaceScene(true);
    } else {
        config->setFaceAlgorithmsMode(KYV_MODE_OFF);
        record->setFaceScene(false);
    }
    // Reads back the mode stored by setSceneMode() above, so a flash scene set by an override
    // counts too.
    if (getCurrentSceneMode().sceneMode == KYV_SCENE_FLASH && config->getFlashMode() == KYV_MODE_ON) {
        config->configureRedEyeCorrectionParams(false);
    }

    // Set only on this path: the early returns above leave the frame without the event.
    frame->setProcessedEvents(KYV_FRAME_EVENT_CLASSIFIED);
    // The statistics node is made once per record: the assembler may claim
    // the bit as well.
    if ((frame->getProcessedEvents() & KYV_FRAME_LT_STATS_DUE) == KYV_FRAME_LT_STATS_DUE &&
        frame->claimProcessedEvents(KYV_FRAME_EVENT_LT_STATS)) {
        // Reached only when the full due mask is set, as a plain nonzero test would pass on a part
        // of it, and when this call won the claim.
        mEngine->insertLtStatsNode(keyStream, frame);
    }
    return kStatusDone;
}

void KyvSceneClassifier::applyDebugOverride(const std::shared_ptr<KyvConfig>& config, int32_t validFrames,
                                            KyvScenePropertyScene_t& record) {
    const std::shared_ptr<Kyv_DebugParams_config_t> debug = config->getDebugParamsConfig();
    if (!debug || !debug->isEnabled()) return;
    const int32_t property = gKyvDbgSM.load();
    // A nonzero gKyvDbgSM replaces the configured mask as a whole; the two are not merged.
    const uint32_t bits = static_cast<uint32_t>(property != 0 ? property : debug->getDebugParamMask(1));
    // Rewritten even if no bit is set: with debugging enabled, an HDR scene found with 3 hits
    // keeps its mode but is reported with confidence 100 and 0 hits.
    record.confidence = kFullConfidence;
    record.hits = 0;
    record.samples = validFrames;
    for (const OverrideBit& entry : kOverrides) {
        if ((bits & entry.bit) != 0) record.sceneMode = entry.scene;
    }
}

bool KyvSceneClassifier::getLowLightSceneClassifier(const ConfigPtr& classifier, const std::string& keyStream,
                                                    const sp<KyvFrameData>& frame) {
    if (!classifier) {
        KYV_LOGE("%s: missing config", __func__);
        return false;
    }
    const std::shared_ptr<KyvCameraMetadata> result = frame->getData()->getCaptureResult(keyStream);
    if (!result) {
        KYV_LOGE("%s: captureResult is null", __func__);
        return false;
    }
    float lux = 0.0f;
    if (!result->getLux(lux)) return false;
    const bool inLowLight = getCurrentSceneMode().sceneMode == KYV_SCENE_LOW_LIGHT;
    // Two thresholds keep the mode from flickering. With 10 in and 20 out, say, 15 lux is a vote
    // only while the current mode is already low light. That mode still comes from an earlier
    // frame, since setSceneMode() runs after the votes.
    const bool vote = lux <= classifier->luxThresholdin || (lux <= classifier->luxThresholdout && inLowLight);
    if (vote) frame->getData()->addScene(sceneRecord(KYV_SCENE_LOW_LIGHT, 0, 0, 0));
    return vote;
}

// Turns the HDR setting into a vote: on is a vote by itself, auto asks the histogram history,
// other settings refuse. The analysis data is checked here because processAutoHDRDetectResult()
// relies on it.
bool KyvSceneClassifier::getHDRSceneClassifier(const std::shared_ptr<KyvConfig>& config, const ConfigPtr& classifier,
                                               const std::string& keyStream, const sp<KyvFrameData>& frame) {
    if (frame == nullptr || frame->getData() == nullptr || frame->getData()->mAnalysisData == nullptr) {
        KYV_LOGE("%s frame, mFrameData or frame->mFrameData->mAnalysisData is nullptr", __func__);
        return false;
    }
    if (!classifier) {
        KYV_LOGE("%s config null", __func__);
        return false;
    }
    switch (config->getHdrMode()) {
        case KYV_MODE_ON:
            frame->getData()->addScene(sceneRecord(KYV_SCENE_HDR, 0, 0, 0));
            return true;
        case KYV_MODE_AUTO:
            return processAutoHDRDetectResult(classifier, keyStream, frame);
        default:
            return false;
    }
}

// Casts the frame's histogram vote into the ring and adds an HDR scene to the record if the
// resulting decision is 1. The scene follows the decision, so a frame whose own vote is 0 can
// still be marked HDR.
bool KyvSceneClassifier::processAutoHDRDetectResult(const ConfigPtr& classifier, const std::string& keyStream,
                                                    const sp<KyvFrameData>& frame) {
    const Kyv_frameStats_t stats = frame->getData()->mAnalysisData->getFrameStats();
    const int32_t group = static_cast<int32_t>(stats.y_hist_group);
    // Group 0 is a vote neither for nor against HDR. It also leaves the pause counter as it was,
    // so such frames do not shorten a pause.
    if (group == 0) return false;
    // Counts the pause down; a pause or resume from a capture thread in
    // between wins over this step.
    int32_t paused = mPauseCounter.load();
    // A failed exchange reloads paused, so the loop goes on with the fresh value and stops if a
    // resume has set it to 0.
    while (paused > 0 && !mPauseCounter.compare_exchange_weak(paused, paused - 1)) {
    }
    // From a counter of 3, three frames get 2, 1 and 0 here: the first two withhold their votes
    // and the third casts one again.
    const int32_t remaining = paused > 0 ? paused - 1 : 0;
    if (paused == 1) {
        KYV_LOGD("%s: AutoHDR history has been paused for %u iterations. Re-starting...", __func__,
                 static_cast<unsigned>(kPauseIterations));
    }
    const int32_t vote = getYhistogramDecision(classifier, keyStream, frame, group);
    int32_t decision = 0;
    {
        // One lock covers the vote, the decision and the covariance step, so another thread cannot
        // read or change the decision between them.
        std::lock_guard<std::mutex> lock(mStateLock);
        if (remaining == 0) castVote_locked(vote);
        // Runs during a pause as well, on the votes the ring already holds.
        decide_locked();
        // Above the covariance limit the decision saved by setKyvLastDynamicRangeDecision() is
        // taken back. It is written to mDecision, so the next frame's judgement starts from it
        // too.
        if (stats.yhist_covariance > classifier->sceneHDRThreshold.yhistCovariance) mDecision = mLastDecision;
        decision = mDecision;
    }
    if (decision != 1) return false;
    frame->getData()->addScene(sceneRecord(KYV_SCENE_HDR, 0, 0, 0));
    return true;
}

// Gives 1 for HDR and 0 against it. Missing data or too little light also gives 0, and the caller
// casts that as a vote against HDR instead of leaving it out.
int32_t KyvSceneClassifier::getYhistogramDecision(const ConfigPtr& classifier, const std::string& keyStream,
                                                  const sp<KyvFrameData>& frame, int32_t group) {
    if (!classifier) {
        KYV_LOGE("%s: missing config", __func__);
        return 0;
    }
    const std::shared_ptr<KyvCameraMetadata> result = frame->getData()->getCaptureResult(keyStream);
    if (!result) {
        KYV_LOGE("%s: captureResult is null", __func__);
        return 0;
    }
    float lux = 0.0f;
    if (!result->getLux(lux) || lux < classifier->sceneHDRThreshold.minLuxLevel) return 0;
    const bool outdoor = lux > classifier->sceneHDRThreshold.outdoorLuxLevel;
    switch (group) {
        case 1:
        case 4:
        case 5:
            return 1;
        // The one group that depends on the light: strictly above outdoorLuxLevel it votes for
        // HDR, at or below that level against it.
        case 3:
            return outdoor ? 1 : 0;
        default:
            return 0;
    }
}

bool KyvSceneClassifier::getFlashSceneClassifier(const std::shared_ptr<KyvConfig>& config,
                                                 const ConfigPtr& classifier, const std::string& keyStream,
                                                 const sp<KyvFrameData>& frame, bool lowLight) {
    const std::shared_ptr<KyvCameraMetadata> result = frame->getData()->getCaptureResult(keyStream);
    uint8_t aeMode = 0;
    uint8_t aeState = 0;
    if (!result || !sceneClassifierReadByte(*result, ANDROID_CONTROL_AE_MODE, aeMode) ||
        !sceneClassifierReadByte(*result, ANDROID_CONTROL_AE_STATE, aeState)) {
        return false;
    }
    const bool flashOn = config->getFlashMode() == KYV_MODE_ON;
    bool vote = false;
    switch (aeMode) {
        case kAeModeOnAutoFlash:
        case kAeModeOnAutoFlashRedEye: {
            float lux = 0.0f;
            // A null configuration or an unreadable lux value counts as not dark, so display flash
            // cannot cause the vote then.
            const bool dark = classifier && result->getLux(lux) && lux < classifier->displayFlashLevel;
            // Display flash needs all of these conditions, the frame's own low-light vote among
            // them. It is one of three separate grounds below, beside the flash setting and an AE
            // state that requires flash.
            const bool displayFlash = lowLight && config->isDisplayFlashEnabledOnCamera(keyStream) &&
                                      config->allowDisplayFlashOverrideLL(keyStream) && dark;
            vote = flashOn || displayFlash || aeState == kAeStateFlashRequired;
            break;
        }
        case kAeModeOnAlwaysFlash:
            vote = true;
            break;
        default:
            // In the remaining AE modes the flash setting alone decides, and an AE state that
            // requires flash is not looked at.
            vote = flashOn;
            break;
    }
    if (vote) frame->getData()->addScene(sceneRecord(KYV_SCENE_FLASH, 0, 0, 0));
    return vote;
}

// Chooses a scene from the votes on validFrames records, ending with the one at timestamp. Flash
// or HDR switched on is returned without counting, flash first.
int32_t KyvSceneClassifier::filterSceneClassifier(const std::shared_ptr<KyvConfig>& config, int32_t validFrames,
                                                  int64_t timestamp, KyvScenePropertyScene_t& record) {
    const Kyv_Mode_e flashMode = config->getFlashMode();
    const Kyv_Mode_e hdrMode = config->getHdrMode();
    if (flashMode == KYV_MODE_ON) {
        record = sceneRecord(KYV_SCENE_FLASH, kFullConfidence, 0, validFrames);
        return kStatusDone;
    }
    if (hdrMode == KYV_MODE_ON) {
        record = sceneRecord(KYV_SCENE_HDR, kFullConfidence, 0, validFrames);
        return kStatusDone;
    }
    record.sceneMode = KYV_SCENE_NORMAL;
    record.confidence = kFullConfidence;
    record.hits = 0;
    const std::shared_ptr<KyvFrameHist> history = mEngine->getFrameHist();
    // With 5 valid frames and newest at 5, the records 5 down to 1 are read. The check that newest
    // is not below validFrames also keeps the unsigned subtraction in the loop from wrapping.
    const uint32_t newest = history ? history->getIndex(timestamp) : KyvFrameHistBase::kIndexNone;
    // A count of 0 or less needs no frame before this one.
    if (newest == KyvFrameHistBase::kIndexNone || static_cast<int64_t>(newest) < validFrames) {
        KYV_LOGE("%s don't find valid frame", __func__);
        return kStatusFailed;
    }
    int32_t scoreFlash = 0, scoreHdr = 0, scoreLow = 0;
    int32_t countFlash = 0, countHdr = 0, countLow = 0;
    for (int32_t i = 0; i < validFrames; ++i) {
        sp<KyvFrameData> frame;
        history->getItemWithIndex(newest - static_cast<uint32_t>(i), frame);
        // One missing record ends the whole run instead of counting as a frame without votes, and
        // the scene stays normal.
        if (frame == nullptr || frame->getData() == nullptr) {
            KYV_LOGE("%s framedata or mFrameData is nullptr", __func__);
            return kStatusFailed;
        }
        // A record can hold several votes, so one frame may add to more than one score. Normal
        // entries add nothing.
        for (const KyvScenePropertyScene_t& vote : frame->getData()->getScenes()) {
            switch (vote.sceneMode) {
                case KYV_SCENE_HDR:
                    scoreHdr += voteWeight(i);
                    ++countHdr;
                    break;
                case KYV_SCENE_LOW_LIGHT:
                    scoreLow += voteWeight(i);
                    ++countLow;
                    break;
                case KYV_SCENE_FLASH:
                    scoreFlash += voteWeight(i);
                    ++countFlash;
                    break;
                default:
                    break;
            }
        }
    }
    int32_t chosen = KYV_SCENE_NORMAL;
    int32_t count = 0;
    // Flash loses only if both others beat it. Flash 50, HDR 65 and low light 50 give flash. With
    // low light at 70 flash is refused, HDR fails against 70 and low light is chosen. On a tie HDR
    // goes before low light.
    if (scoreFlash >= kFilterThreshold && flashMode != KYV_MODE_OFF &&
        !(scoreFlash < scoreHdr && scoreFlash < scoreLow)) {
        chosen = KYV_SCENE_FLASH;
        count = countFlash;
    } else if (scoreHdr >= kFilterThreshold && hdrMode != KYV_MODE_OFF && scoreHdr >= scoreLow) {
        chosen = KYV_SCENE_HDR;
        count = countHdr;
    } else if (scoreLow >= kFilterThreshold) {
        chosen = KYV_SCENE_LOW_LIGHT;
        count = countLow;
    }
    if (chosen != KYV_SCENE_NORMAL) {
        record.sceneMode = chosen;
        // Counts votes, not weights: the two newest frames score 50 but give 2 hits and confidence
        // 20.
        record.confidence = kConfidencePerHit * count;
        record.hits = count;
    }
    record.samples = validFrames;
    return kStatusDone;
}

void KyvSceneClassifier::processSuperResolutionScene(const std::shared_ptr<KyvConfig>& config,
                                                     const ConfigPtr& classifier, const sp<KyvFrameData>& frame,
                                                     KyvScenePropertyScene_t& record) {
    if (frame == nullptr || frame->getData() == nullptr || !classifier) {
        KYV_LOGE("%s: null pointer found!", __func__);
        return;
    }
    if (config->getSuperResolutionMode() != KYV_MODE_ON) {
        KYV_LOGD("%s: super resolution is not enabled", __func__);
        return;
    }
    if (!classifier->isInSRRange(frame->getData()->getDerivedMetadata().zoomRatio)) {
        KYV_LOGD("%s: no super resolution, outside of activation ranges", __func__);
        return;
    }
    // HDR gives way only in auto mode; when it was switched on it stays, and so does flash. The
    // overrides run after this step and can still replace super resolution.
    const bool replaceable = record.sceneMode == KYV_SCENE_NORMAL || record.sceneMode == KYV_SCENE_LOW_LIGHT ||
                             (record.sceneMode == KYV_SCENE_HDR && config->getHdrMode() == KYV_MODE_AUTO);
    if (!replaceable) return;
    KYV_LOGD("%s: super resolution triggered, originalScene=%d", __func__, record.sceneMode);
    record = sceneRecord(KYV_SCENE_SUPER_RESOLUTION, kFullConfidence, 0, classifier->validFrameNum);
}

// Needs as many recent frames with valid preview faces as faceDetectFrameNum asks for. With 3
// wanted and 2 frames found the count is at most 2, so the answer is false. With 0 wanted, 0
// equals 0 and it is true without a look at the frames.
bool KyvSceneClassifier::checkFaceScene(const ConfigPtr& classifier) {
    const std::shared_ptr<KyvFrameHist> history = mEngine->getFrameHist();
    if (!history) {
        KYV_LOGE("%s frameHist is nullptr", __func__);
        return false;
    }
    const int32_t wanted = classifier->faceDetectFrameNum;
    int32_t withFaces = 0;
    if (wanted > 0) {
        history->findValidRecentFrameData(KYV_FRAME_EVENT_RESULT, wanted, mRecentFrames);
        bool complete = true;
        for (const sp<KyvFrameData>& frame : mRecentFrames) {
            if (frame == nullptr || frame->getData() == nullptr) {
                // Leaves the loop instead of returning, so that the list is cleared on this path
                // too and does not keep the records alive.
                complete = false;
                break;
            }
            if (frame->getData()->getDerivedMetadata().previewFacesValid) ++withFaces;
        }
        // The list keeps its storage for the next frame, not the records.
        mRecentFrames.clear();
        if (!complete) return false;
    }
    // No count of frames equals a negative one.
    const bool faceScene = withFaces == wanted;
    KYV_LOGD("%s faceScene: %d,faceDetectSize:%d,framesWithFaceCnt:%d", __func__, faceScene, wanted, withFaces);
    return faceScene;
}

// ---------------------------------------------------------------- scene mode

void KyvSceneClassifier::setSceneMode(const KyvScenePropertyScene_t& record) {
    bool post = false;
    int32_t previous = 0;
    {
        std::lock_guard<std::mutex> lock(mStateLock);
        const int64_t now = systemTime(SYSTEM_TIME_MONOTONIC);
        previous = mCurrentSceneMode.sceneMode;
        // An unchanged mode is posted again once kResendIntervalNs has passed since the last post.
        // The record is stored below either way, so confidence and hits stay current without a
        // post.
        if (record.sceneMode != previous || now - mLastPostNs > kResendIntervalNs) {
            post = true;
            mLastPostNs = now;
        }
        mCurrentSceneMode = record;
    }
    if (!post) return;
    KYV_LOGD("sceneMode.sceneMode=%d,mCurrentSceneMode.sceneMode=%d", record.sceneMode, previous);
    // Called after the lock is released: a host that asked for getCurrentSceneMode() from its
    // callback would otherwise deadlock.
    postSceneMode(record.sceneMode);
}

void KyvSceneClassifier::postSceneMode(int32_t sceneType) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing KYV engine", "postSceneMode");
        return;
    }
    KyvAbstractServicesIntf* host = mEngine->getHost();
    if (host == nullptr) {
        KYV_LOGE("%s: missing KYV abstract layer", "postSceneMode");
        return;
    }
    host->onSceneMode(sceneType);
}

// Returns a copy made under the lock, so a later frame does not change the record the caller
// holds.
KyvScenePropertyScene_t KyvSceneClassifier::getCurrentSceneMode() const {
    std::lock_guard<std::mutex> lock(mStateLock);
    return mCurrentSceneMode;
}

// ---------------------------------------------------------------- HDR vote history

void KyvSceneClassifier::castVote_locked(int32_t vote) {
    // The caller must hold mStateLock, as for the other methods ending in _locked. The latest
    // counted vote sits just before the write position, which wraps from 0 to the last slot.
    const int32_t before = mPosition == 0 ? kRingSize - 1 : mPosition - 1;
    mEqualRun = mRaw[before] == vote ? mEqualRun + 1 : 1;
    mRaw[mPosition] = vote;
    // The cast makes negative votes large, so only 0 and 1 pass. Another value breaks the run but
    // is not tallied, and the next vote overwrites its raw slot: after four votes of 1, a 7 sets
    // the run to 1 and a further 1 makes it 2.
    if (static_cast<uint32_t>(vote) < 2u) {
        mTally[mPosition] = vote;
        mPosition = (mPosition + 1) % kRingSize;
    }
}

int32_t KyvSceneClassifier::tally_locked() const {
    int32_t sum = 0;
    for (int32_t value : mTally) sum += value;
    // A percentage of 24 votes, cut to a whole number: 12 votes for HDR give 50, 5 give 20 and 4
    // give 16.
    return static_cast<int32_t>(static_cast<float>(sum) / 24.0f * 100.0f);
}

int32_t KyvSceneClassifier::decide_locked() {
    const int32_t tally = tally_locked();
    // A long enough run of equal votes overrules the tally, and the decision follows the latest
    // counted vote. Otherwise it turns on at 50 (12 votes) and off at 20 (5 votes). In between, at
    // 8 votes or 33 for instance, it stays as it was, which avoids flipping back and forth.
    if (mEqualRun >= kEqualRunForLatest) {
        mDecision = mTally[mPosition == 0 ? kRingSize - 1 : mPosition - 1];
    } else if (mDecision == 1 && tally <= 20) {
        mDecision = 0;
    } else if (mDecision == 0 && tally >= 50) {
        mDecision = 1;
    }
    return mDecision;
}

// Adds the vote even during a pause; the pause counter only holds back the votes of
// processAutoHDRDetectResult().
void KyvSceneClassifier::castKyvDynamicRangeVote(int32_t vote) {
    std::lock_guard<std::mutex> lock(mStateLock);
    castVote_locked(vote);
}

// Not a plain read: it judges the ring again and may change mDecision, while
// getCurrentDynamicRangeDecision() only returns it.
int32_t KyvSceneClassifier::getKyvDynamicRangeDecision() {
    std::lock_guard<std::mutex> lock(mStateLock);
    return decide_locked();
}

int32_t KyvSceneClassifier::getKyvDynamicRangeTally() {
    std::lock_guard<std::mutex> lock(mStateLock);
    return tally_locked();
}

// Saves the decision that the covariance step goes back to and that setVendorData() writes out.
// After a reset it is 0 until this is called.
void KyvSceneClassifier::setKyvLastDynamicRangeDecision() {
    std::lock_guard<std::mutex> lock(mStateLock);
    mLastDecision = mDecision;
}

void KyvSceneClassifier::startKyvDynamicRangeHistory() {
    mPauseCounter.store(0);
    std::lock_guard<std::mutex> lock(mStateLock);
    // Only the run of equal votes starts afresh. The ring and the decision stay, so the tally goes
    // on from the votes cast earlier.
    mEqualRun = 0;
}

// The pause is counted in frames that have a histogram group, not in time. A second call during a
// pause sets the full count again.
void KyvSceneClassifier::pauseKyvDynamicRangeHistory() { mPauseCounter.store(kPauseIterations); }

void KyvSceneClassifier::resumeKyvDynamicRangeHistory() { mPauseCounter.store(0); }

int32_t KyvSceneClassifier::getLastDynamicRangeDecision() {
    std::lock_guard<std::mutex> lock(mStateLock);
    return mLastDecision;
}

int32_t KyvSceneClassifier::getCurrentDynamicRangeDecision() {
    std::lock_guard<std::mutex> lock(mStateLock);
    return mDecision;
}

int32_t KyvSceneClassifier::getLastDynamicRangeVote() {
    std::lock_guard<std::mutex> lock(mStateLock);
    return mTally[mPosition];
}

// ---------------------------------------------------------------- background properties

int32_t KyvSceneClassifier::sendClassifierBG() {
    KYV_LOGD("%s", __func__);
    const std::shared_ptr<KyvSceneProperties> properties =
            mEngine != nullptr ? mEngine->getSceneProperties() : nullptr;
    if (!properties) {
        KYV_LOGE("%s mEngine is nullptr", __func__);
        return kStatusFailed;
    }
    std::shared_ptr<KyvScenePropertyBarcode> property = getBarCodeResult();
    // Having no new barcode is not a failure: nothing is sent and the status is still done.
    if (property != nullptr) properties->updateProperties({property});
    return kStatusDone;
}

std::shared_ptr<KyvScenePropertyBarcode> KyvSceneClassifier::getBarCodeResult() {
    // The stored result is read in place under the store's lock: a run of
    // the decoder cannot copy into it halfway, and clearing its valid flag
    // (each decoded barcode is offered once) reaches the store.
    std::shared_ptr<KyvScenePropertyBarcode> property;
    if (mEngine == nullptr || !mEngine->hasBgAnalysis()) {
        KYV_LOGE("%s: mKyvEngine(%p) or bgAnalysis(%p) null", __func__, static_cast<void*>(mEngine),
                 static_cast<void*>(nullptr));
        return property;
    }
    const bool found = mEngine->readBgAlgResult(KYV_ALGO_BARCODE, [&property](KyvAlgResultsBase& result) {
        if (!result.mValid) {
            KYV_LOGD("%s: the barcode data is invalid", "getBarCodeResult");
            return;
        }
        // Null when the stored result is of another type, which is then handled like a barcode
        // without data.
        auto* barcode = dynamic_cast<Kyv_barcodeDecodeResults_Zxing_t*>(&result);
        const zxingcpp::barcodeDecoderResult_t* decoded = barcode != nullptr ? &barcode->decodeResult : nullptr;
        if (decoded == nullptr || decoded->data.empty() || decoded->text.empty()) {
            KYV_LOGD("%s: the barcode data is nullptr", "getBarCodeResult");
            return;
        }
        property = std::make_shared<KyvScenePropertyBarcode>();
        property->setFormat(decoded->format);
        property->setRawBytes(decoded->text);
        property->setText(decoded->encoding);
        KyvScenePropertyBarcode::Points points;
        // The size of Points sets the number of steps, so roi must hold at least as many corners.
        for (size_t i = 0; i < points.size(); ++i) points[i] = {decoded->roi[i].x, decoded->roi[i].y};
        property->setPoints(points);
        property->setData(decoded->data);
        // Cleared last, so a result turned away by the checks above keeps its flag and is looked
        // at again on the next call.
        result.mValid = false;
    });
    if (!found) KYV_LOGD("%s: the barcode result is nullptr", "getBarCodeResult");
    return property;
}

// ---------------------------------------------------------------- capture queries

bool KyvSceneClassifier::getRecentFramesAverageLux(float& lux, int32_t count) {
    const std::shared_ptr<KyvConfig> config = mEngine != nullptr ? mEngine->getConfig() : nullptr;
    // Averages for the key stream. __func__ is passed on so that the log names the method that was
    // called and not the shared helper.
    return averageLux(__func__, lux, count, config ? config->getKeyStream() : std::string());
}

bool KyvSceneClassifier::getRecentFramesAverageLuxCam(float& lux, int32_t count, const std::string& cameraId) {
    return averageLux(__func__, lux, count, cameraId);
}

// Averages over the frames that have a lux value, not over count: with 10, 20, 30 and one frame
// without a value the result is 60 / 3 = 20. When it returns false, lux is left untouched.
bool KyvSceneClassifier::averageLux(const char* caller, float& lux, int32_t count, const std::string& cameraId) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s missing engine", caller);
        return false;
    }
    const std::shared_ptr<KyvFrameHist> history = mEngine->getFrameHist();
    if (!history) {
        KYV_LOGE("%s: missing history", caller);
        return false;
    }
    if (!mEngine->getConfig()) {
        KYV_LOGE("%s: missing config", caller);
        return false;
    }
    // Summed in double: lux values near the float limit add up beyond it,
    // their average does not.
    double sum = 0.0;
    int32_t found = 0;
    for (const sp<KyvFrameData>& frame : history->findValidRecentFrameData(KYV_FRAME_EVENT_KEY_RESULT, count)) {
        const auto result = frame != nullptr && frame->getData() != nullptr ? frame->getData()->getCaptureResult(cameraId)
                                                                            : nullptr;
        float value = 0.0f;
        if (result && result->getLux(value)) {
            sum += static_cast<double>(value);
            ++found;
        }
    }
    if (found == 0) return false;
    lux = static_cast<float>(sum / found);
    return true;
}

void KyvSceneClassifier::setVendorData(const std::shared_ptr<KyvVendorData>& vendorData) {
    if (!vendorData) {
        KYV_LOGE("%s missing VendorData!", __func__);
        return;
    }
    int32_t decision = 0;
    int32_t vote = 0;
    int32_t scene = 0;
    {
        // Copied under one lock, so the three values belong to the same moment. The tags are built
        // after it is released.
        std::lock_guard<std::mutex> lock(mStateLock);
        decision = mLastDecision;
        vote = mTally[mPosition];
        scene = mCurrentSceneMode.sceneMode;
    }
    auto decisionTag = std::make_shared<MakernoteHdrDynamicRangeDecision>();
    decisionTag->setString(std::to_string(decision));
    vendorData->add(decisionTag);
    auto voteTag = std::make_shared<MakernoteHdrDynamicRangeVote>();
    voteTag->setString(std::to_string(vote));
    vendorData->add(voteTag);
    const std::shared_ptr<KyvConfig> config = mEngine != nullptr ? mEngine->getConfig() : nullptr;
    // The decision and vote tags are already added by now, so they are written even without a
    // configuration. The two tags below are not.
    if (!config) {
        KYV_LOGE("%s missing config", __func__);
        return;
    }
    const ConfigPtr classifier = config->getSceneClassifierConfig();
    if (!classifier) {
        KYV_LOGE("%s getSceneClassifierConfig is nullptr", __func__);
        return;
    }
    auto covariance = std::make_shared<MakernoteHdrThresholdYHistCovariance>();
    covariance->setOStringStream(classifier->sceneHDRThreshold.yhistCovariance);
    vendorData->add(covariance);
    // Goes by the final scene mode, so an auto HDR scene that super resolution replaced is
    // reported as false.
    vendorData->add(std::make_shared<MakernoteHdrAttempted>(scene == KYV_SCENE_HDR));
}

bool KyvSceneClassifier::isZodarizeScene(int64_t timestamp, const std::shared_ptr<KyvConfig>& config) {
    if (mEngine == nullptr) return false;
    const std::shared_ptr<KyvFrameHist> history = mEngine->getFrameHist();
    // The callee gets a bare pointer; the local history keeps the object alive until the call
    // returns. The pointer is null if the engine has no history.
    return KyvAlgZodArizeConfig::isZodarizeScene(timestamp, config, history.get(), mEngine->getAnalysisDataReader());
}

}  // namespace kyv
