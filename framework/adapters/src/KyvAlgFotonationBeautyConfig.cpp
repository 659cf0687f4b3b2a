// KyvAlgFotonationBeautyConfig: face count, tuning text and the kept VFB engine into the FotoNation beauty plug-in, its phases and the pass-through copy.
//
// Runs on the owner's processing thread (snapshot process for capture,
// preview handler for preview). Writes the In parameters through the
// wrapper's setters, the output frame (through the plug-in, or the copy
// when it refuses), the wrapper's status record and, for capture, the
// engine's kept VFB engine.
#include "KyvAlgFotonationBeautyConfig.h"

#include <string>
#include <vector>

#include "KyvEngine.h"
#include "KyvVfbEngineHandle.h"

#define LOG_TAG "KyvAlgFotonationBeautyConfig"
#include "KyvLog.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

constexpr int kFotonationBeautyDebugIndex = 10;
constexpr const char* kFotonationBeautyName = "FotonationBeautyConfig";
constexpr const char* kFotonationBeautyVersion = "00.00.000";
constexpr const char* kFotonationBeautyInterfaceName = "KyvFotonationBeautyInterface";

Kyv_algorithms_e fotonationBeautyIdOf(const std::shared_ptr<const Kyv_FNBeautyShotConfig_t>& config) {
    return config != nullptr ? config->algorithmId : KYV_ALGO_BEAUTY_FOTONATION;
}

}  // namespace

KyvAlgFotonationBeautyConfig::KyvAlgFotonationBeautyConfig(KyvStateMachineBase* owner,
                                                           std::shared_ptr<const Kyv_FNBeautyShotConfig_t> config)
    : KyvAlgConfig(owner, fotonationBeautyIdOf(config), kFotonationBeautyName, kFotonationBeautyVersion, config) {
    construct();
}

KyvAlgFotonationBeautyConfig::KyvAlgFotonationBeautyConfig(KyvAlgOwnerIntf* owner,
                                                           std::shared_ptr<const Kyv_FNBeautyShotConfig_t> config)
    : KyvAlgConfig(owner, fotonationBeautyIdOf(config), kFotonationBeautyName, kFotonationBeautyVersion, config) {
    construct();
}

KyvAlgFotonationBeautyConfig::KyvAlgFotonationBeautyConfig(KyvPreviewOwner owner,
                                                           std::shared_ptr<const Kyv_FNBeautyShotConfig_t> config)
    : KyvAlgConfig(owner, fotonationBeautyIdOf(config), kFotonationBeautyName, kFotonationBeautyVersion, config) {
    construct();
}

void KyvAlgFotonationBeautyConfig::construct() {
    // The construction steps' lines name the step (initConfig, within it initWrapper).
    KYV_LOGAD(kFotonationBeautyDebugIndex, "%s: E", "initConfig");
    if (mAlgParams != nullptr) {
        KYV_LOGAD(kFotonationBeautyDebugIndex, "%s: E", "initWrapper");
        makeParams(mInParams, mOutParams);
        KYV_LOGAD(kFotonationBeautyDebugIndex, "%s: X", "initWrapper");
    }
    mWrapper = makeWrapper<KyvFotonationBeautyWrapper>(mInParams, mOutParams, kFotonationBeautyInterfaceName,
                                                       kFotonationBeautyVersion, getEngine() != nullptr, mInterface);
    KYV_LOGAD(kFotonationBeautyDebugIndex, "%s: X", "initConfig");
}

KyvAlgFotonationBeautyConfig::~KyvAlgFotonationBeautyConfig() {
    KYV_LOGAD(kFotonationBeautyDebugIndex, "%s: E", "~KyvAlgFotonationBeautyConfig");
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mWrapper.clear();
    KYV_LOGAD(kFotonationBeautyDebugIndex, "%s: X", "~KyvAlgFotonationBeautyConfig");
}

int32_t KyvAlgFotonationBeautyConfig::prepare() {
    if (mWrapper == nullptr) {
        KYV_LOGE("%s Error: wrapper(%p) is invalid", __func__, static_cast<void*>(nullptr));
        return KYV_OBJECT_MISSING;
    }
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, __func__);
    if (setup != KYV_OK) return setup;
    // Only the number of faces of the input's capture result (its Android
    // face tags) goes to the plug-in: the VFB engine finds the faces itself.
    std::vector<camera_face_t> faces;
    float focusDistance = 0.0f;
    getMetaFromInput(faces, focusDistance, true);
    mWrapper->setFaceCount(static_cast<int32_t>(faces.size()));
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    if (result == KYV_OK || result == KYV_CANCELED) return result;
    return passInputThrough(LOG_TAG, __func__);
}

int32_t KyvAlgFotonationBeautyConfig::process() {
    if (mWrapper == nullptr) {
        KYV_LOGE("%s Error: wrapper(%p) is invalid", __func__, static_cast<void*>(nullptr));
        return KYV_OBJECT_MISSING;
    }
    KyvEngine* engine = getEngine();
    if (engine == nullptr) {
        KYV_LOGE("%s missing engine", __func__);
        return KYV_OBJECT_MISSING;
    }
    const std::string tuning = engine->getVfbTuningStr();
    if (tuning.size() != engine->getVfbTuningSize() || tuning.size() < kMinTuningSize) {
        KYV_LOGE("%s: fotonation vfbxml string is invalid size %zu %s", __func__, tuning.size(), tuning.c_str());
    }
    // Only captures share the kept VFB engine; a preview plug-in owns its own.
    const bool capture = getAlgorithmId() == KYV_ALGO_BEAUTY_FOTONATION;
    const KyvVfbEngineIntf* const held = capture ? engine->getVfbEngine() : nullptr;
    VFB_ENGINE* const given = KyvVfbEngineHandle::handleOf(held);
    mWrapper->setVfbTuning(tuning);
    mWrapper->setVfbEngine(given);
    const int32_t result = processWrapper(mWrapper.get());
    VFB_ENGINE* const made = mWrapper->getVfbEngine();
    if (capture && made != nullptr && made != given) {
        // The plug-in made a VFB engine. The engine keeps it unless another
        // capture's was kept meanwhile, in which case this one is destroyed
        // now, after its only use.
        if (!engine->setVfbEngine(std::make_unique<KyvVfbEngineHandle>(made), held)) {
            mWrapper->setVfbEngine(nullptr);
        }
    }
    return result;
}

bool KyvAlgFotonationBeautyConfig::logActive() { return kyvAlgorithmDebugEnabled(kFotonationBeautyDebugIndex); }

}  // namespace kyv
