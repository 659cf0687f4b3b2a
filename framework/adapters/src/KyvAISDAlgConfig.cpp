// KyvAISDAlgConfig: frame choice, the final-scene rules and the offer of every result.
#include "KyvAISDAlgConfig.h"

#include "KyvAlgorithmIds.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvFrameHist.h"

// Settles the final AI scene of a frame and offers it to the engine's scene callback manager under
// that frame's timestamp. A run goes through init, prepare and process in that order: init stores
// the session's camera id, prepare stores the newest classified frame, and the lux, zoom, motion
// and macro checks read both through the members. getFinalSceneIndex combines these checks with
// the number of faces and may confirm, replace or drop the scene it is given.
#define LOG_TAG "KyvAISDAlgConfig"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int kAISDAlgDebugIndex = 12;
constexpr float kMaxZoomForMoon = 100.0f;
constexpr float kMaxLuxForPortrait = 100000.0f;

}  // namespace

// The scene value is the index into the table, so the order of the names must follow the scene
// enumeration. Value 7 gives "PORTRAIT"; -1 or 15 lies outside the 15 entries and gives "NONE".
const char* kyvAISceneName(int32_t scene) {
    static constexpr const char* kNames[] = {"NONE",  "FOOD",           "TEXT",           "PET_STILL",
                                             "PET_MOTION", "TODDLER_STILL", "TODDLER_MOTION", "PORTRAIT",
                                             "NIGHT", "HOLIDAY_LIGHTS", "SUNRISE_SUNSET", "MOON",
                                             "FIREWORKS", "MACRO",       "BLUE_SKY"};
    if (scene < 0 || scene >= static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]))) return kNames[0];
    return kNames[scene];
}

KyvAISDAlgConfig::KyvAISDAlgConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_AISD_config_t> config,
                                   const char* name)
    : KyvAnalysisAlgConfig(owner, KYV_ALGO_AI_SCENE, name, "00.00.000", std::move(config)) {
    // The results the background analysis copies into its store after each
    // run; the scene itself goes to the engine as it is offered.
    setResults(std::make_shared<Kyv_AISD_results_t>(name));
    KyvAlgConfigBase::disable();
}

KyvAISDAlgConfig::~KyvAISDAlgConfig() = default;

bool KyvAISDAlgConfig::logActive() { return kyvAlgorithmDebugEnabled(kAISDAlgDebugIndex); }

int32_t KyvAISDAlgConfig::getNextScheduledCall() {
    return mAlgParams != nullptr ? mAlgParams->analysisDelayMs : -1;
}

int32_t KyvAISDAlgConfig::init() {
    if (logActive()) KYV_LOGD("%s: E: ", __func__);
    const std::shared_ptr<KyvConfig> config = getEngineConfig();
    if (config == nullptr) return KYV_NOT_READY;
    // The lux and macro checks look up capture results and characteristics by this id, so a change
    // of session camera takes effect only with the next init.
    mCameraId = config->getSessionCameraId();
    return KYV_OK;
}

int32_t KyvAISDAlgConfig::prepare() {
    if (logActive()) KYV_LOGD("%s: E: ", __func__);
    KyvEngine* engine = getEngine();
    const std::shared_ptr<KyvFrameHist> history = engine != nullptr ? engine->getFrameHist() : nullptr;
    if (history == nullptr) {
        KYV_LOGE("%s: frameHist was nullptr.", __func__);
        return kNoFrameHistory;
    }
    // A search without a match sets mFrame to null, which keeps process from offering a scene.
    mFrame = history->findValidRecentFrameData(KYV_FRAME_EVENT_CLASSIFIED);
    if (mFrame == nullptr) {
        KYV_LOGD("%s: could not find frame with preview.", __func__);
        return kNoClassifiedFrame;
    }
    return KYV_OK;
}

sp<KyvPixelFrameData> KyvAISDAlgConfig::prepareClassifiedPreview(int32_t& status) {
    // The qualified call runs this class's prepare even when a subclass overrides it, so an
    // override can call this helper without recursion.
    status = KyvAISDAlgConfig::prepare();
    if (status != KYV_OK) return nullptr;
    sp<KyvPixelFrameData> preview = mFrame->getData()->getPreviewFrame();
    if (preview == nullptr) {
        KYV_LOGD("%s: could not find frame with preview.", __func__);
        status = kNoClassifiedFrame;
    }
    return preview;
}

int32_t KyvAISDAlgConfig::process() {
    if (logActive()) KYV_LOGD("%s: E: ", __func__);
    // No classifier runs here, so NONE goes in and only night, portrait, macro or NONE can come
    // out.
    const KyvSceneIndex_e final = getFinalSceneIndex(KYV_AI_SCENE_NONE);
    // Without a frame of this run (prepare failed) there is no timestamp to
    // offer the scene under.
    if (mFrame != nullptr) sendOffer(final, mFrame->getData()->mTimestamp.load());
    return KYV_OK;
}

bool KyvAISDAlgConfig::sendOffer(KyvSceneIndex_e scene, int64_t timestamp) {
    KyvEngine* engine = getEngine();
    if (engine == nullptr) return false;
    return engine->getAISceneCallbackManager().attemptCallback(scene, timestamp);
}

// Both limits are inclusive. An unknown lux counts as outside, so a rule that depends on light
// does not fire without a measured value.
bool KyvAISDAlgConfig::isLuxWithinThreshold(float low, float high) {
    if (mFrame == nullptr) return false;
    const std::shared_ptr<KyvCameraMetadata> result = mFrame->getData()->getCaptureResult(mCameraId);
    float lux = 0.0f;
    if (result == nullptr || !result->getLux(lux)) return false;
    return low <= lux && lux <= high;
}

// Unlike the lux check, an unknown zoom counts as within the limits, so a missing zoom ratio
// blocks neither moon nor portrait.
bool KyvAISDAlgConfig::isZoomWithinThreshold(float low, float high) {
    if (mFrame == nullptr) return true;
    const derived_metadata derived = mFrame->getData()->getDerivedMetadata();
    return !derived.zoomValid || (low <= derived.zoomRatio && derived.zoomRatio <= high);
}

bool KyvAISDAlgConfig::isMotionScene() {
    if (mFrame == nullptr || mAlgParams == nullptr) return false;
    const sp<Kyv_Analysis_t> analysis = mFrame->getData()->mAnalysisData;
    if (analysis == nullptr) return false;
    const Kyv_motionScores_t scores = analysis->getMotionScores();
    // A score equal to the threshold already counts as motion; scores not marked valid never do.
    return scores.valid != 0 && scores.score >= mAlgParams->motionThresholdForAction;
}

bool KyvAISDAlgConfig::isMacroScene() {
    if (mFrame == nullptr || mAlgParams == nullptr) return false;
    const std::shared_ptr<KyvConfig> config = getEngineConfig();
    const std::shared_ptr<KyvCameraMetadata> characteristics =
            config != nullptr ? config->getCameraCharacteristics(mCameraId) : nullptr;
    const std::shared_ptr<KyvCameraMetadata> result = mFrame->getData()->getCaptureResult(mCameraId);
    if (characteristics == nullptr || result == nullptr) return false;
    float minimum = 0.0f;
    float focus = 0.0f;
    // The last test also rejects a minimum of 0, which Android reports for fixed-focus lenses, and
    // so protects the division below.
    if (characteristics->get<float>(ANDROID_LENS_INFO_MINIMUM_FOCUS_DISTANCE, minimum) != 0 ||
        result->get<float>(ANDROID_LENS_FOCUS_DISTANCE, focus) != 0 || !(minimum > 0.0f)) {
        return false;
    }
    KYV_LOGD("%s: lensFocusDistance: %f, minLensFocusDistance: %f", __func__,
              static_cast<double>(focus), static_cast<double>(minimum));
    // Android gives focus distances in dioptres, so the minimum distance is the largest value and
    // the quotient falls to 0 at the closest focus. With minimum 10 and focus 9 it is 0.1, and the
    // scene is macro when macroLensPercentage is at least 0.1; the setting is thus a fraction, not
    // a number up to 100.
    return mAlgParams->macroLensPercentage >= (minimum - focus) / minimum;
}

// The order of the rules is their priority. Holiday lights, moon and fireworks return at once when
// their condition holds; otherwise they become NONE and the later rules still apply.
KyvSceneIndex_e KyvAISDAlgConfig::getFinalSceneIndex(KyvSceneIndex_e index) {
    if (mFrame == nullptr || mAlgParams == nullptr) {
        KYV_LOGE("%s: KyvAISDAlgConfig is not configured or has null frame data.", __func__);
        return KYV_AI_SCENE_NONE;
    }
    const Kyv_AISD_config_t& cfg = *mAlgParams;
    if (index == KYV_AI_SCENE_HOLIDAY_LIGHTS) {
        if (isLuxWithinThreshold(0.0f, cfg.luxThresholdForHoliday)) return index;
        index = KYV_AI_SCENE_NONE;
    }
    if (index == KYV_AI_SCENE_MOON) {
        if (isZoomWithinThreshold(cfg.minZoomRatioForMoon, kMaxZoomForMoon)) return index;
        index = KYV_AI_SCENE_NONE;
    }
    if (index == KYV_AI_SCENE_FIREWORKS) {
        if (isLuxWithinThreshold(0.0f, cfg.luxThresholdForFireworks)) return index;
        index = KYV_AI_SCENE_NONE;
    }
    const size_t faces = mFrame->getData()->getDerivedMetadata().faces.size();
    // Night and portrait outrank the remaining classified scenes: TEXT in a dark frame without
    // faces becomes NIGHT. Two or more faces skip both rules.
    if (faces == 0 && isLuxWithinThreshold(0.0f, cfg.luxThresholdForNight)) return KYV_AI_SCENE_NIGHT;
    if (faces == 1 && isLuxWithinThreshold(cfg.luxThresholdForPortrait, kMaxLuxForPortrait) &&
        isZoomWithinThreshold(0.0f, cfg.maxZoomRatioForPortrait)) {
        return KYV_AI_SCENE_PORTRAIT;
    }
    // A pet scene is final only with motion, as PET_MOTION; without it the frame can still become
    // macro, else NONE.
    if (index == KYV_AI_SCENE_PET_STILL) {
        if (isMotionScene()) return KYV_AI_SCENE_PET_MOTION;
        index = KYV_AI_SCENE_NONE;
    }
    if (isMacroScene()) return KYV_AI_SCENE_MACRO;
    return index;
}

}  // namespace kyv
