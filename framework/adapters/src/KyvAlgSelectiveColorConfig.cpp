// KyvAlgSelectiveColorConfig: the colour copy, the touch event and the selective-colour plug-in's phases.
//
// Runs on the owner's processing thread (snapshot process for capture,
// preview handler for preview). Writes the In parameters, the output frame
// (through the plug-in) and the wrapper's status record.
#include "KyvAlgSelectiveColorConfig.h"

#define LOG_TAG "KyvAlgSelectiveColorConfig"
#include "KyvLog.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

constexpr int kSelectiveColorDebugIndex = 13;
constexpr const char* kSelectiveColorName = "SelectiveColorConfig";
constexpr const char* kSelectiveColorVersion = "00.00.000";
constexpr const char* kSelectiveColorInterfaceName = "KyvSelectiveColorInterface";

Kyv_algorithms_e selectiveColorIdOf(const std::shared_ptr<const Kyv_SelectiveColor_Config_t>& config) {
    return config != nullptr ? config->algorithmId : KYV_ALGO_SELECTIVE_COLOR;
}

}  // namespace

KyvAlgSelectiveColorConfig::KyvAlgSelectiveColorConfig(KyvStateMachineBase* owner,
                                                       std::shared_ptr<const Kyv_SelectiveColor_Config_t> config)
    : KyvAlgConfig(owner, selectiveColorIdOf(config), kSelectiveColorName, kSelectiveColorVersion, config) {
    initConfig();
}

KyvAlgSelectiveColorConfig::KyvAlgSelectiveColorConfig(KyvPreviewOwner owner,
                                                       std::shared_ptr<const Kyv_SelectiveColor_Config_t> config)
    : KyvAlgConfig(owner, selectiveColorIdOf(config), kSelectiveColorName, kSelectiveColorVersion, config) {
    initConfig();
}

KyvAlgSelectiveColorConfig::KyvAlgSelectiveColorConfig(KyvAlgOwnerIntf* owner,
                                                       std::shared_ptr<const Kyv_SelectiveColor_Config_t> config)
    : KyvAlgConfig(owner, selectiveColorIdOf(config), kSelectiveColorName, kSelectiveColorVersion, config) {
    initConfig();
}

void KyvAlgSelectiveColorConfig::initConfig() {
    initWrapper();
    mWrapper = makeWrapper<KyvQuorinSelectiveColorWrapper>(mInParams, mOutParams, kSelectiveColorInterfaceName,
                                                           kSelectiveColorVersion, getEngine() != nullptr, mInterface);
}

void KyvAlgSelectiveColorConfig::initWrapper() {
    makeParams(mInParams, mOutParams);
    if (mInParams != nullptr) {
        // The colour of this moment: a capture keeps it whatever the user picks meanwhile.
        const Kyv_SelectiveColor_Config_t& record = *mAlgParams;
        mInParams->mColorSettings = {record.threshold.load(), record.lumaSelection.load(),
                                     record.redDifferenceSelection.load(), record.blueDifferenceSelection.load()};
    }
}

KyvAlgSelectiveColorConfig::~KyvAlgSelectiveColorConfig() {
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mWrapper.clear();
}

int32_t KyvAlgSelectiveColorConfig::prepare() {
    if (mWrapper == nullptr) return KYV_OBJECT_MISSING;
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, __func__);
    if (setup != KYV_OK) return setup;
    Kyv_TEvent_t touch;
    getLatestTouchEvent(touch);  // stays all zero without a touch
    mInParams->mTouchEvent = touch;
    return recordStatus(*mWrapper, mWrapper->prepare());
}

int32_t KyvAlgSelectiveColorConfig::process() {
    if (mWrapper == nullptr) return KYV_OBJECT_MISSING;
    return processWrapper(mWrapper.get());
}

bool KyvAlgSelectiveColorConfig::logActive() { return kyvAlgorithmDebugEnabled(kSelectiveColorDebugIndex); }

}  // namespace kyv
