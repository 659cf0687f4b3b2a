// KyvAlgRTBokehConfig: the In parameters of the real-time bokeh per preview frame and its wrapper's phases.
#include "KyvAlgRTBokehConfig.h"

#include "KyvAlgStreamQueries.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvStatus.h"
#include "KyvConfigTypes.h"

// Feeds a preview plug-in by rewriting one long-lived In object before each of the wrapper's
// prepare calls. Both constructors end in initConfig, which makes the parameters before the
// wrapper that is built on them. prepare gathers calibration, light, face, touch and snapshot
// sizes, and process then only runs the wrapper.
#define LOG_TAG "KyvAlgRtBokehConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kRTBokehName = "RTBokehConfig";
constexpr const char* kRTBokehVersion = "00.00.000";
constexpr const char* kRTBokehInterfaceName = "KyvRTBokehInterface";

// The base class needs the algorithm id before this class has any members, so it is read from the
// config here, with KYV_ALGO_RT_BOKEH standing in when there is none.
Kyv_algorithms_e rtBokehIdOf(const std::shared_ptr<const Kyv_RtBokeh_Config_t>& config) {
    return config != nullptr ? config->algorithmId : KYV_ALGO_RT_BOKEH;
}

}  // namespace

// config is passed on as a copy and not moved, because the same argument list also reads it
// through rtBokehIdOf. C++ does not fix the order of those arguments, so a move could empty it
// first.
KyvAlgRTBokehConfig::KyvAlgRTBokehConfig(KyvPreviewOwner owner, std::shared_ptr<const Kyv_RtBokeh_Config_t> config)
    : KyvAlgConfig(owner, rtBokehIdOf(config), kRTBokehName, kRTBokehVersion, config) {
    initConfig();
}

KyvAlgRTBokehConfig::KyvAlgRTBokehConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_RtBokeh_Config_t> config)
    : KyvAlgConfig(owner, rtBokehIdOf(config), kRTBokehName, kRTBokehVersion, config) {
    initConfig();
}

void KyvAlgRTBokehConfig::initConfig() {
    initWrapper();
    mWrapper = makeWrapper<KyvQuorinRTBokehWrapper>(mInParams, mOutParams, kRTBokehInterfaceName, kRTBokehVersion,
                                                    getEngine() != nullptr, mInterface);
}

void KyvAlgRTBokehConfig::initWrapper() {
    makeParams(mInParams, mOutParams);
}

KyvAlgRTBokehConfig::~KyvAlgRTBokehConfig() {
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mWrapper.clear();
}

int32_t KyvAlgRTBokehConfig::prepare() {
    if (mWrapper == nullptr) return KYV_OK;
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, "prepare");
    if (setup != KYV_OK) return setup;
    std::shared_ptr<KyvSystemCameraCalibration> calibration;
    const int32_t found = KyvAlgStreamQueries::getSystemCalibration(*this, LOG_TAG, "prepare", calibration);
    // Without calibration the call ends before any In parameter is changed and before the
    // wrapper's prepare. Past this line calibration is dereferenced without a further test.
    if (found != KYV_OK) return found;
    mInParams->mOtpCalibrationStr = calibration->getCalibrationText();
    mInParams->mOtpCalibrationData = calibration->getCalibrationData();
    mInParams->mAveragedLux = getAveragedLux(3);
    mInParams->mLargestFace = getLargestCurrentFace();
    Kyv_TEvent_t touch;
    getLatestTouchEvent(touch);  // stays all zero without a touch
    // Assigned even when there was no touch, so an event from an earlier frame does not linger in
    // the In parameters.
    mInParams->mTouchEvent = touch;
    uint64_t width = 0, height = 0;
    KyvAlgStreamQueries::getSnapshotDimension(*this, width, height);
    mInParams->mSnapshotWidth = width;
    mInParams->mSnapshotHeight = height;
    // Reset so that the main snapshot's size cannot be taken for the alternate one if the next
    // query leaves the variables untouched.
    width = height = 0;
    KyvAlgStreamQueries::getSnapshotAltDimension(*this, width, height);
    mInParams->mAltSnapshotWidth = width;
    mInParams->mAltSnapshotHeight = height;
    mInParams->mCaptureActive = isCaptureActive();
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

// A preview algorithm: the plug-in's status is answered, not kept in its
// status record (no capture reads it).
int32_t KyvAlgRTBokehConfig::process() {
    return mWrapper != nullptr ? KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->process()) : KYV_OK;
}

bool KyvAlgRTBokehConfig::logActive() { return kyvAlgorithmDebugEnabled(kDebugIndex); }

}  // namespace kyv
