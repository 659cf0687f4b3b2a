// KyvArcsoftAgeGenderConfig: the mode check, the newest preview frame and its faces to the age/gender wrapper, its estimate into the results.
#include "KyvArcsoftAgeGenderConfig.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "KyvBgAnalysis.h"
#include "KyvDebugGlobals.h"
#include "KyvModes.h"
#include "KyvStatus.h"

// Runs age and gender estimation on preview frames supplied by the background analysis. prepare()
// checks the objects it needs and the modes, fetches frames, and gives the wrapper both the frames
// and the faces found in their metadata; process() then runs the wrapper on what was prepared. The
// estimate arrives in mOutParams, which the interface shares with this class, and
// translateResults() moves it into the result record.
#define LOG_TAG "KyvArcsoftAgeGenderConfig"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int kAgeGenderDebugIndex = 5;
constexpr int32_t kArcsoftAgeGenderMaxPeriodMs = 5000;

}  // namespace

KyvArcsoftAgeGenderConfig::KyvArcsoftAgeGenderConfig(KyvBgAnalysis* owner,
                                                     std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> config)
    : KyvAnalysisAlgConfig(owner, KYV_ALGO_AGE_GENDER, "ArcsoftAgeGenderConfig", "01.00.000", std::move(config)),
      mAnalysis(owner) {
    KYV_LOGAD(kAgeGenderDebugIndex, "%s: E ", __func__);
    // Parameters, interface and wrapper are built in that order, each only if the previous one
    // exists. Without a configuration there is no wrapper, and prepare() and process() return
    // KYV_OBJECT_MISSING.
    if (mAlgParams != nullptr) initWrapper(mAlgParams, mInParams, mOutParams);
    if (mInParams != nullptr && mOutParams != nullptr) {
        mInterface = sp<KyvArcsoftAgeGenderInterface>::make(KYV_ALGO_AGE_GENDER, "ArcsoftAgeGenderConfig",
                                                            "01.00.000", mInParams, mOutParams);
    }
    if (mInterface != nullptr) {
        mWrapper = sp<KyvArcsoftAgeGenderWrapper>::make(this, mInterface);
        mAlgWrapper = mWrapper;
        setMinInputs(mWrapper->mMinInputFrames);
        setRequiredOutputs(mWrapper->mMinOutputFrames);
    }
    // The result record is created even when there is no wrapper.
    setResults(std::make_shared<Kyv_AgeGenderResults_t>());
}

void KyvArcsoftAgeGenderConfig::initWrapper(std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> config,
                                            sp<KyvArcsoftAgeGenderInParams>& in,
                                            sp<KyvArcsoftAgeGenderOutParams>& out) {
    in = sp<KyvArcsoftAgeGenderInParams>::make();
    in->mConfig = std::move(config);
    out = sp<KyvArcsoftAgeGenderOutParams>::make();
}

bool KyvArcsoftAgeGenderConfig::logActive() { return kyvAlgorithmDebugEnabled(kAgeGenderDebugIndex); }

int32_t KyvArcsoftAgeGenderConfig::init() {
    KYV_LOGAD(kAgeGenderDebugIndex, "%s", __func__);
    return KYV_OK;
}

int32_t KyvArcsoftAgeGenderConfig::getNextScheduledCall() {
    if (mAlgParams == nullptr) return -1;
    // Keeps the period between 0 and 5000 ms: a setting of 8000 becomes 5000 and -20 becomes 0.
    // The clamp cannot produce -1, so that value unambiguously means no configuration.
    return std::clamp(mAlgParams->analysTimeDifMs, 0, kArcsoftAgeGenderMaxPeriodMs);
}

// An active mode of zero refuses in every case. If the user mode is to be checked, the age/gender
// algorithm id accepts only KYV_MODE_AUTO, while other ids accept any nonzero user mode.
bool KyvArcsoftAgeGenderConfig::modesAllow(const Kyv_BeautyShotConfig_Vndr3_t& config) {
    // Each atomic mode is read once, so the tests below all work on the same pair of values even
    // if another thread changes them meanwhile.
    const int32_t active = config.activeMode.load();
    const int32_t user = config.userMode.load();
    if (!config.needCheckUserMode) return active != 0;
    if (config.algorithmId == KYV_ALGO_AGE_GENDER) return active != 0 && user == KYV_MODE_AUTO;
    return active != 0 && user != 0;
}

int32_t KyvArcsoftAgeGenderConfig::prepare() {
    KYV_LOGAD(kAgeGenderDebugIndex, "%s", __func__);
    if (mWrapper == nullptr) {
        KYV_LOGE("%s: missing algorithm wrapper", __func__);
        return KYV_OBJECT_MISSING;
    }
    if (mAnalysis == nullptr) {
        KYV_LOGE("%s: missing analysis parent", __func__);
        return KYV_OBJECT_MISSING;
    }
    if (mInParams == nullptr) {
        KYV_LOGE("%s: missing wrapper input", __func__);
        return KYV_OBJECT_MISSING;
    }
    if (mInParams->mConfig == nullptr) {
        KYV_LOGE("%s: missing wrapper configuration", __func__);
        return KYV_OBJECT_MISSING;
    }
    // Tested before any frame is requested, so a refused mode leaves the current input frames
    // untouched.
    if (!modesAllow(*mInParams->mConfig)) return KYV_FAILED;
    // Frames of an earlier run must go first, otherwise they would mix with the new candidates.
    clearInputFrames();
    const int32_t required = getMinInputs();
    std::vector<sp<KyvPixelFrameData>> frames;
    mAnalysis->getCandidateFrames(KyvBgAnalysis::kFramePreview, required, frames);
    // Too few frames is an ordinary outcome, so it goes to the debug log and not to the error log.
    // Nothing has reached the wrapper at this point.
    if (static_cast<int32_t>(frames.size()) < required) {
        KYV_LOGAD(kAgeGenderDebugIndex, "%s: Not enough input frames required=%d, found=%zu", __func__, required,
                  frames.size());
        return KYV_FAILED;
    }
    addInputFrame(frames);
    mWrapper->clearInputFrames();
    mWrapper->mInputFrames = selectInputFrames();
    // Starts empty on each run, so replacing mFaces below also drops the faces of the previous
    // frame. The replacement must precede the wrapper's prepare().
    std::vector<camera_face_t> faces;
    float zoom = 0.0f;
    getMetaFromInput(faces, zoom, false);
    mInParams->mFaces = std::move(faces);
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvArcsoftAgeGenderConfig::process() {
    KYV_LOGAD(kAgeGenderDebugIndex, "%s", __func__);
    if (mWrapper == nullptr) {
        KYV_LOGE("%s: missing algorithm wrapper", __func__);
        return KYV_OBJECT_MISSING;
    }
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->process());
}

int32_t KyvArcsoftAgeGenderConfig::updateResults(bool failed) {
    KYV_LOGAD(kAgeGenderDebugIndex, "%s", __func__);
    return KyvAnalysisAlgConfig::updateResults(failed);
}

// The estimate is copied whether or not it is valid, so readers must look at mValid before using
// ageGender.
void KyvArcsoftAgeGenderConfig::translateResults(Kyv_AgeGenderResults_t& results) {
    results.mValid = mOutParams->mValid != 0;
    results.ageGender = mOutParams->mAgeGender;
}

}  // namespace kyv
