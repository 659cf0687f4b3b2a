// KyvAlgRefocusPreviewConfig: the In parameters of the refocus preview per preview frame, the device orientation and the wrapper's phases.
#include "KyvAlgRefocusPreviewConfig.h"

#include <vector>

#include "KyvAlgStreamQueries.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvStatus.h"
#include "KyvConfigTypes.h"

// Gathers what the preview refocus plug-in works from and runs the plug-in's prepare and process
// phases. Both constructors end in initConfig, which makes the In and Out parameter objects first
// and then the wrapper that is given them. On every prepare the same In object is filled again
// with calibration, faces, lux, touch and stream sizes, and the wrapper gets the orientation,
// before the wrapper's own prepare runs. Values that could not be read mostly stay as the previous
// frame left them, so the In parameters carry state from frame to frame.
#define LOG_TAG "KyvAlgRefocusPreviewConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kRefocusPreviewName = "RefocusPreviewConfig";
constexpr const char* kRefocusPreviewVersion = "00.00.000";
constexpr const char* kRefocusPreviewInterfaceName = "KyvRefocusPreviewInterface";
// A camera's lux below this reads as none.
constexpr double kNoLux = -0.99;

// Runs in the constructors' initialiser lists, before the base class exists, so it reads the
// config argument and not mAlgParams. A null config still yields a usable algorithm id.
Kyv_algorithms_e refocusPreviewIdOf(const std::shared_ptr<const Kyv_RefocusPreview_Config_t>& config) {
    return config != nullptr ? config->algorithmId : KYV_ALGO_ARCSOFT_REFOCUS_PREVIEW;
}

}  // namespace

KyvAlgRefocusPreviewConfig::KyvAlgRefocusPreviewConfig(KyvPreviewOwner owner,
                                                       std::shared_ptr<const Kyv_RefocusPreview_Config_t> config)
    : KyvAlgConfig(owner, refocusPreviewIdOf(config), kRefocusPreviewName, kRefocusPreviewVersion, config) {
    initConfig();
}

KyvAlgRefocusPreviewConfig::KyvAlgRefocusPreviewConfig(KyvAlgOwnerIntf* owner,
                                                       std::shared_ptr<const Kyv_RefocusPreview_Config_t> config)
    : KyvAlgConfig(owner, refocusPreviewIdOf(config), kRefocusPreviewName, kRefocusPreviewVersion, config) {
    initConfig();
}

void KyvAlgRefocusPreviewConfig::initConfig() {
    // Has to come before makeWrapper, which is handed the parameter objects made here.
    initWrapper();
    mWrapper = makeWrapper<KyvArcsoftRefocusPreviewWrapper>(mInParams, mOutParams, kRefocusPreviewInterfaceName,
                                                            kRefocusPreviewVersion, getEngine() != nullptr, mInterface);
}

void KyvAlgRefocusPreviewConfig::initWrapper() {
    // Without a config record both parameter objects stay null, and makeWrapper is called with
    // them null.
    if (mAlgParams == nullptr) return;
    mInParams = sp<KyvArcsoftRefocusPreviewInParams>::make();
    mInParams->config = mAlgParams;
    mOutParams = sp<KyvArcsoftRefocusPreviewOutParams>::make();
}

KyvAlgRefocusPreviewConfig::~KyvAlgRefocusPreviewConfig() {
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mWrapper.clear();
}

int32_t KyvAlgRefocusPreviewConfig::prepare() {
    if (mWrapper == nullptr) return KYV_OK;
    // Frame setup goes first: when it fails, its status is returned before any In parameter has
    // changed.
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, "prepare");
    if (setup != KYV_OK) return setup;
    std::shared_ptr<KyvSystemCameraCalibration> calibration;
    // Success here also proves that the engine and its config exist, which is why the next lines
    // dereference both without a check. Keep this call ahead of them.
    const int32_t found = KyvAlgStreamQueries::getSystemCalibration(*this, LOG_TAG, "prepare", calibration);
    if (found != KYV_OK) return found;
    const std::shared_ptr<KyvConfig> config = getEngine()->getConfig();  // present: the query checked it
    mInParams->calibrationText = calibration->getCalibrationText();
    mInParams->calibration = calibration->getCalibrationData();
    // The frame's faces and focus distance; both keep their values when the
    // frame's result cannot be read.
    std::vector<camera_face_t> faces = mInParams->faces;
    float focusDistance = mInParams->zoomRatio;
    getMetaFromInput(faces, focusDistance, false);
    mInParams->faces = faces;
    mInParams->zoomRatio = focusDistance;
    mInParams->averagedLux = getAveragedLux(3);
    const float mainLux = KyvAlgStreamQueries::getAveragedLuxCam(*this, 3, config->getKeyStream());
    // The lux query answers -1.0 when it has no value. As -1.0 is not above -0.99, the field then
    // keeps the lux of an earlier frame, while a true reading of 0.0 passes and is stored.
    if (static_cast<double>(mainLux) > kNoLux) mInParams->mainLux = mainLux;
    const float auxLux = KyvAlgStreamQueries::getAveragedLuxCam(*this, 3, config->getAlternateStream());
    if (static_cast<double>(auxLux) > kNoLux) mInParams->auxLux = auxLux;
    mInParams->largestFace = getLargestCurrentFace();
    Kyv_TEvent_t touch;
    getLatestTouchEvent(touch);  // stays all zero without a touch
    mInParams->touch = touch;
    uint64_t width = 0, height = 0;
    // The returned flag is ignored on purpose of the zeros above: a failed query leaves width and
    // height untouched, so the plug-in is given 0 x 0.
    KyvAlgStreamQueries::getSnapshotDimension(*this, width, height);
    mInParams->snapshotWidth = static_cast<int64_t>(width);
    mInParams->snapshotHeight = static_cast<int64_t>(height);
    // Reset between the two queries, or a failed alternate query would pass on the key stream's
    // size as its own.
    width = height = 0;
    KyvAlgStreamQueries::getSnapshotAltDimension(*this, width, height);
    mInParams->altSnapshotWidth = static_cast<int64_t>(width);
    mInParams->altSnapshotHeight = static_cast<int64_t>(height);
    // The device orientation is the fallback; the first input frame's own orientation replaces it
    // when it can be read.
    int32_t orientation = config->getDeviceOrientation();
    const FrameList inputs = selectInputFrames();
    if (!inputs.empty() && inputs.front() != nullptr) {
        // A separate copy, so that whatever a failed read leaves in it cannot disturb the
        // fallback.
        int32_t own = orientation;
        if (KyvAlgConfigBase::getOrientation(inputs.front(), own)) orientation = own;
    }
    // Must be set before the wrapper's prepare below, so that the call runs with this frame's
    // orientation.
    mWrapper->mDeviceOrientation = orientation;
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

// A preview algorithm: the plug-in's status is answered, not kept in its
// status record (no capture reads it).
int32_t KyvAlgRefocusPreviewConfig::process() {
    return mWrapper != nullptr ? KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->process()) : KYV_OK;
}

bool KyvAlgRefocusPreviewConfig::logActive() { return kyvAlgorithmDebugEnabled(kDebugIndex); }

}  // namespace kyv
