// KyvAlgRelightingPreviewConfig: orientation, lux and face presence into the relighting plug-in, and its phases, for every preview frame.
//
// Runs on the preview-handler thread. Writes the In parameters (at
// construction), the wrapper's orientation, lux and face flag, and the
// output frame (through the plug-in).
#include "KyvAlgRelightingPreviewConfig.h"

#include "KyvConfig.h"
#include "KyvEngine.h"

// Drives the relighting plug-in for preview frames. Both constructors share construct, which makes
// the parameters with the session's camera id and then the wrapper. Each prepare attaches the
// frames, works out orientation, face presence and average lux, hands these three to the wrapper
// through setters and only then runs the wrapper's prepare. The phases return the plug-in's
// translated status directly, and a null wrapper makes them answer KYV_OK, so preview goes on
// without the effect.
#define LOG_TAG "KyvAlgRelightingPreviewConfig"
#include "KyvLog.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

constexpr int kRelightingPreviewDebugIndex = 30;
constexpr const char* kRelightingPreviewName = "RelightingPreviewConfig";
constexpr const char* kRelightingPreviewVersion = "00.00.000";
constexpr const char* kRelightingPreviewInterfaceName = "KyvRelightingPreviewInterface";
// Status of a prepare that lacks its input frame or a source of orientation.
constexpr int32_t kRelightingPreviewStatusMissing = 11;
// The scene lux is the average of this many recent frames.
constexpr int32_t kRelightingPreviewLuxFrames = 3;

// Called while the base class is still being constructed, hence the config argument and not a
// member. A null config selects the preview relighting id, which is distinct from the capture one.
Kyv_algorithms_e relightingPreviewIdOf(const std::shared_ptr<const Kyv_Relighting_Config_t>& config) {
    return config != nullptr ? config->algorithmId : KYV_ALGO_RELIGHTING_PREVIEW;
}

}  // namespace

KyvAlgRelightingPreviewConfig::KyvAlgRelightingPreviewConfig(KyvAlgOwnerIntf* owner,
                                                             std::shared_ptr<const Kyv_Relighting_Config_t> config)
    : KyvAlgConfig(owner, relightingPreviewIdOf(config), kRelightingPreviewName, kRelightingPreviewVersion, config) {
    construct();
}

KyvAlgRelightingPreviewConfig::KyvAlgRelightingPreviewConfig(KyvPreviewOwner owner,
                                                             std::shared_ptr<const Kyv_Relighting_Config_t> config)
    : KyvAlgConfig(owner, relightingPreviewIdOf(config), kRelightingPreviewName, kRelightingPreviewVersion, config) {
    construct();
}

void KyvAlgRelightingPreviewConfig::construct() {
    KYV_LOGAD(kRelightingPreviewDebugIndex, "%s: E", "KyvAlgRelightingPreviewConfig");
    // The parameters must exist before makeWrapper receives them.
    initWrapper();
    mWrapper = makeWrapper<KyvQuorinRelightingPreviewWrapper>(mInParams, mOutParams, kRelightingPreviewInterfaceName,
                                                              kRelightingPreviewVersion, true, mInterface);
}

KyvAlgRelightingPreviewConfig::~KyvAlgRelightingPreviewConfig() {
    KYV_LOGAD(kRelightingPreviewDebugIndex, "%s: E", "~KyvAlgRelightingPreviewConfig");
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mWrapper.clear();
}

void KyvAlgRelightingPreviewConfig::initWrapper() {
    makeParams(mInParams, mOutParams);
    // With no In parameters there is nowhere to put the camera id; the wrapper is still requested
    // afterwards by construct.
    if (mInParams == nullptr) return;
    if (const std::shared_ptr<KyvConfig> config = getEngineConfig()) {
        mInParams->mCameraId = config->getSessionCameraId();
    }
}

int32_t KyvAlgRelightingPreviewConfig::init() {
    KYV_LOGAD(kRelightingPreviewDebugIndex, "%s: E", __func__);
    const int32_t status =
            mWrapper != nullptr ? KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->init()) : KYV_OK;
    KYV_LOGAD(kRelightingPreviewDebugIndex, "%s: X status:%d", __func__, status);
    return status;
}

int32_t KyvAlgRelightingPreviewConfig::prepare() {
    KYV_LOGAD(kRelightingPreviewDebugIndex, "%s: E", __func__);
    if (mWrapper == nullptr) {
        KYV_LOGAD(kRelightingPreviewDebugIndex, "%s: X status:%d", __func__, KYV_OK);
        return KYV_OK;
    }
    // Must succeed before any value is gathered. This return, like the error returns below, skips
    // the closing log line, so an "E" without its "X" in the debug log means that prepare stopped
    // early.
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, __func__);
    if (setup != KYV_OK) return setup;
    const FrameList inputs = selectInputFrames();
    // Checked before front() is used below, because front() on an empty list is undefined
    // behaviour.
    if (inputs.empty()) {
        KYV_LOGE("%s: insufficient input frames available", __func__);
        return kRelightingPreviewStatusMissing;
    }
    int32_t orientation = 0;
    // Only the first input frame is asked for its orientation. If it has none, the device's is
    // used, and only when the engine or its config is absent as well does prepare fail with 11.
    // For example, a frame without a result but with a config present still goes on to the
    // wrapper.
    if (!getOrientation(inputs.front(), orientation)) {
        // The frame has no capture result: the device's orientation.
        KyvEngine* engine = getEngine();
        if (engine == nullptr) {
            KYV_LOGE("%s: engine null", __func__);
            return kRelightingPreviewStatusMissing;
        }
        const std::shared_ptr<KyvConfig> config = engine->getConfig();
        if (config == nullptr) {
            KYV_LOGE("%s: kyvConfig null", __func__);
            return kRelightingPreviewStatusMissing;
        }
        orientation = config->getDeviceOrientation();
    }
    // An id of 0 stands for no face here, so only the id decides and not the size or position of
    // the face.
    const bool facePresent = getLargestCurrentFace().id != 0;
    const float lux = getAveragedLux(kRelightingPreviewLuxFrames);
    // The setters run after the last early return and before the wrapper's prepare. A prepare that
    // fails earlier therefore leaves the wrapper with the previous frame's lux, orientation and
    // face flag, never a mix of old and new.
    mWrapper->setLux(lux);
    mWrapper->setOrientation(orientation);
    mWrapper->setFacePresent(facePresent);
    const int32_t status = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    KYV_LOGAD(kRelightingPreviewDebugIndex, "%s: X status:%d", __func__, status);
    return status;
}

int32_t KyvAlgRelightingPreviewConfig::process() {
    KYV_LOGAD(kRelightingPreviewDebugIndex, "%s: E", __func__);
    const int32_t status =
            mWrapper != nullptr ? KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->process()) : KYV_OK;
    KYV_LOGAD(kRelightingPreviewDebugIndex, "%s: X status:%d", __func__, status);
    return status;
}

bool KyvAlgRelightingPreviewConfig::logActive() { return kyvAlgorithmDebugEnabled(kRelightingPreviewDebugIndex); }

}  // namespace kyv
