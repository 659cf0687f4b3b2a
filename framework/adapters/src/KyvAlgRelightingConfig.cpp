// KyvAlgRelightingConfig: camera id and orientation into the relighting plug-in, and its phases, for one capture.
//
// Runs on the state machine's snapshot-process thread. Writes the In
// parameters (at construction), the wrapper's orientation, the output frame
// (through the plug-in) and the wrapper's status record.
#include "KyvAlgRelightingConfig.h"

#include "KyvConfig.h"

// Drives the relighting plug-in for one capture. Construction makes the parameter objects, stores
// the session's camera id in them and builds the wrapper around them; init, prepare and process
// then forward to that wrapper. The camera id is read once, at construction, whereas the
// orientation is read anew in each prepare.
#define LOG_TAG "KyvAlgRelightingConfig"
#include "KyvLog.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

// The preview relighting adapter uses the same index, so one debug switch turns on the logs of
// both.
constexpr int kRelightingDebugIndex = 30;
constexpr const char* kRelightingName = "RelightingConfig";
constexpr const char* kRelightingVersion = "00.00.000";
constexpr const char* kRelightingInterfaceName = "KyvRelightingInterface";

Kyv_algorithms_e relightingIdOf(const std::shared_ptr<const Kyv_Relighting_Config_t>& config) {
    return config != nullptr ? config->algorithmId : KYV_ALGO_RELIGHTING;
}

}  // namespace

KyvAlgRelightingConfig::KyvAlgRelightingConfig(KyvStateMachineBase* owner,
                                               std::shared_ptr<const Kyv_Relighting_Config_t> config)
    : KyvAlgConfig(owner, relightingIdOf(config), kRelightingName, kRelightingVersion, config) {
    KYV_LOGAD(kRelightingDebugIndex, "%s: E", "KyvAlgRelightingConfig");
    // Fills mInParams, which the makeWrapper call below takes, so the two cannot be swapped.
    initWrapper();
    mWrapper = makeWrapper<KyvQuorinRelightingWrapper>(mInParams, mOutParams, kRelightingInterfaceName,
                                                       kRelightingVersion, true, mInterface);
    KYV_LOGAD(kRelightingDebugIndex, "%s: X", "KyvAlgRelightingConfig");
}

KyvAlgRelightingConfig::~KyvAlgRelightingConfig() {
    KYV_LOGAD(kRelightingDebugIndex, "%s: E", "~KyvAlgRelightingConfig");
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mWrapper.clear();
    KYV_LOGAD(kRelightingDebugIndex, "%s: X", "~KyvAlgRelightingConfig");
}

void KyvAlgRelightingConfig::initWrapper() {
    makeParams(mInParams, mOutParams);
    if (mInParams == nullptr) return;
    // Without an engine config the camera id keeps the value the parameter object was made with,
    // and construction carries on.
    if (const std::shared_ptr<KyvConfig> config = getEngineConfig()) {
        mInParams->mCameraId = config->getSessionCameraId();
    }
}

int32_t KyvAlgRelightingConfig::init() {
    if (mWrapper == nullptr) return KYV_OK;
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->init());
}

int32_t KyvAlgRelightingConfig::prepare() {
    if (mWrapper == nullptr) return KYV_OK;
    // A failed frame setup ends the phase before the orientation is touched, and its status is
    // returned as it came.
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, __func__);
    if (setup != KYV_OK) return setup;
    int32_t orientation = 0;
    // A missing orientation is logged but does not fail the capture: setOrientation is skipped and
    // the wrapper prepares with the orientation it already holds. The preview adapter differs,
    // since it falls back to the device orientation and returns an error if that has no source
    // either.
    if (getOrientation(orientation)) {
        mWrapper->setOrientation(orientation);
    } else {
        KYV_LOGE("%s: can't get orientation", __func__);
    }
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvAlgRelightingConfig::process() {
    return processWrapper(mWrapper.get());
}

bool KyvAlgRelightingConfig::logActive() { return kyvAlgorithmDebugEnabled(kRelightingDebugIndex); }

}  // namespace kyv
