// KyvAlgArcsoftBeautyConfig: faces and age/gender result into the ArcSoft beauty plug-in, its phases and the pass-through copy.
//
// Runs on the owner's processing thread (snapshot process for capture,
// preview handler for preview). Writes the In parameters, the output frame
// (through the plug-in, or the copy when it refuses) and the wrapper's
// status record.
#include "KyvAlgArcsoftBeautyConfig.h"

#include <utility>
#include <vector>

#define LOG_TAG "KyvAlgArcsoftBeautyConfig"
#include "KyvLog.h"
#include "KyvModes.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

constexpr int kArcsoftBeautyDebugIndex = 10;
constexpr const char* kArcsoftBeautyName = "ArcsoftBeautyConfig";
constexpr const char* kArcsoftBeautyVersion = "00.00.000";
constexpr const char* kArcsoftBeautyInterfaceName = "KyvArcsoftBeautyInterface";

Kyv_algorithms_e arcsoftBeautyIdOf(const std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t>& config) {
    return config != nullptr ? config->algorithmId : KYV_ALGO_BEAUTY_ARCSOFT;
}

}  // namespace

KyvAlgArcsoftBeautyConfig::KyvAlgArcsoftBeautyConfig(KyvStateMachineBase* owner,
                                                     std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> config)
    : KyvAlgConfig(owner, arcsoftBeautyIdOf(config), kArcsoftBeautyName, kArcsoftBeautyVersion, config) {
    construct();
}

KyvAlgArcsoftBeautyConfig::KyvAlgArcsoftBeautyConfig(KyvAlgOwnerIntf* owner,
                                                     std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> config)
    : KyvAlgConfig(owner, arcsoftBeautyIdOf(config), kArcsoftBeautyName, kArcsoftBeautyVersion, config) {
    construct();
}

KyvAlgArcsoftBeautyConfig::KyvAlgArcsoftBeautyConfig(KyvPreviewOwner owner,
                                                     std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> config)
    : KyvAlgConfig(owner, arcsoftBeautyIdOf(config), kArcsoftBeautyName, kArcsoftBeautyVersion, config) {
    construct();
}

void KyvAlgArcsoftBeautyConfig::construct() {
    // The construction steps' lines name the step (initConfig, within it initWrapper).
    KYV_LOGAD(kArcsoftBeautyDebugIndex, "%s: E", "initConfig");
    if (mAlgParams != nullptr) {
        KYV_LOGAD(kArcsoftBeautyDebugIndex, "%s: E", "initWrapper");
        makeParams(mInParams, mOutParams);
        KYV_LOGAD(kArcsoftBeautyDebugIndex, "%s: X", "initWrapper");
    }
    // The plug-in's engines serve an engine's captures and preview only.
    mWrapper = makeWrapper<KyvArcsoftBeautyWrapper>(mInParams, mOutParams, kArcsoftBeautyInterfaceName,
                                                    kArcsoftBeautyVersion, getEngine() != nullptr, mInterface);
    KYV_LOGAD(kArcsoftBeautyDebugIndex, "%s: X", "initConfig");
}

KyvAlgArcsoftBeautyConfig::~KyvAlgArcsoftBeautyConfig() {
    KYV_LOGAD(kArcsoftBeautyDebugIndex, "%s: E", "~KyvAlgArcsoftBeautyConfig");
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mWrapper.clear();
    KYV_LOGAD(kArcsoftBeautyDebugIndex, "%s: X", "~KyvAlgArcsoftBeautyConfig");
}

int32_t KyvAlgArcsoftBeautyConfig::prepare() {
    if (mWrapper == nullptr) return KYV_OK;
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, __func__);
    if (setup != KYV_OK) return setup;
    // The faces of the input's capture result as the face utilities read
    // them, in the input frame's pixels; none leaves the plug-in nothing to
    // retouch and the picture passes unretouched.
    std::vector<camera_face_t> faces;
    float focusDistance = 0.0f;
    getMetaFromInput(faces, focusDistance, false);
    mInParams->mFaces = std::move(faces);
    if (mAlgParams->beautyParams.mode.load() == KYV_MODE_AUTO) {
        std::shared_ptr<Kyv_AgeGenderResults_t> result;
        getAgeGenderResult(result);
        mInParams->mAgeGenderResult = result;  // the plug-in chooses the level from it
    }
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    if (result == KYV_OK || result == KYV_CANCELED) return result;
    return passInputThrough(LOG_TAG, __func__);
}

int32_t KyvAlgArcsoftBeautyConfig::process() {
    return processWrapper(mWrapper.get());
}

bool KyvAlgArcsoftBeautyConfig::logActive() { return kyvAlgorithmDebugEnabled(kArcsoftBeautyDebugIndex); }

}  // namespace kyv
