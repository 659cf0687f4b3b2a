// KyvAlgBSRTBokehConfig: the scene lux for the BS real-time bokeh, its wrapper's phases and the depth status it reports.
#include "KyvAlgBSRTBokehConfig.h"

#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvStatus.h"

// Runs the BS real-time bokeh plug-in for one owner. Both constructors pass identity and
// configuration to the base, then build the parameter objects, interface and wrapper through
// initConfig(). prepare() gives the wrapper its frames before the wrapper's own prepare; process()
// hands it the averaged scene lux, runs it and posts a depth status when that has changed.
#define LOG_TAG "KyvAlgBSRtBokehConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kBSRTBokehName = "BSRTBokehConfig";
constexpr const char* kBSRTBokehVersion = "00.00.000";
constexpr const char* kBSRTBokehInterfaceName = "KyvBSRTBokehInterface";

Kyv_algorithms_e bsRtBokehIdOf(const std::shared_ptr<const Kyv_RtBokeh_BS_Config_t>& config) {
    // Called while the base is being constructed, so a null configuration has to yield a usable id
    // here.
    return config != nullptr ? config->algorithmId : KYV_ALGO_RT_BOKEH_BS;
}

}  // namespace

KyvAlgBSRTBokehConfig::KyvAlgBSRTBokehConfig(KyvPreviewOwner owner,
                                             std::shared_ptr<const Kyv_RtBokeh_BS_Config_t> config)
    : KyvAlgConfig(owner, bsRtBokehIdOf(config), kBSRTBokehName, kBSRTBokehVersion, config) {
    initConfig();
}

KyvAlgBSRTBokehConfig::KyvAlgBSRTBokehConfig(KyvAlgOwnerIntf* owner,
                                             std::shared_ptr<const Kyv_RtBokeh_BS_Config_t> config)
    : KyvAlgConfig(owner, bsRtBokehIdOf(config), kBSRTBokehName, kBSRTBokehVersion, config) {
    initConfig();
}

void KyvAlgBSRTBokehConfig::initConfig() {
    // The parameter objects come first because makeWrapper takes them.
    initWrapper();
    mWrapper = makeWrapper<KyvBSRTBokehWrapper>(mInParams, mOutParams, kBSRTBokehInterfaceName, kBSRTBokehVersion,
                                                getEngine() != nullptr, mInterface);
}

void KyvAlgBSRTBokehConfig::initWrapper() {
    makeParams(mInParams, mOutParams);
}

KyvAlgBSRTBokehConfig::~KyvAlgBSRTBokehConfig() {
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mWrapper.clear();
}

int32_t KyvAlgBSRTBokehConfig::prepare() {
    // A missing wrapper passes as success here; process() is the phase that reports it, as
    // KYV_OBJECT_MISSING.
    if (mWrapper == nullptr) return KYV_OK;
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, "prepare");
    if (setup != KYV_OK) return setup;
    return mWrapper->prepare() == KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS ? KYV_OK : KYV_FAILED;
}

int32_t KyvAlgBSRTBokehConfig::process() {
    if (mWrapper == nullptr) {
        KYV_LOGE("%s: missing algorithm wrapper", "process");
        return KYV_OBJECT_MISSING;
    }
    if (getEngine() == nullptr) {
        KYV_LOGE("%s: missing engine", "process");
        return KYV_OBJECT_MISSING;
    }
    // Without a scene classifier (or a lux) the scene counts as dark.
    const float lux = getAveragedLux(3);
    // The -1.0 that getAveragedLux() returns on failure becomes 0.0, while a reading such as 35.5
    // goes through unchanged.
    mWrapper->mLux = lux > 0.0f ? lux : 0.0f;
    const int32_t status = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->process());
    // The check below runs whatever status holds, so a failed run can still post a changed depth
    // state.
    DEPTH_ERROR_TYPE type = KYV_DEPTH_SCENE_VALID;
    // Posted through the preview-handler thread, which the base looks for.
    if (mWrapper->checkDepthErrorChanged(type)) postCallbackRTDepth(type);
    return status;
}

bool KyvAlgBSRTBokehConfig::logActive() { return kyvAlgorithmDebugEnabled(kDebugIndex); }

}  // namespace kyv
