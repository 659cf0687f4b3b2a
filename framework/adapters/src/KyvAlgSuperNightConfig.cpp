// KyvAlgSuperNightConfig: the night merge's phases, the lux and gain it hands the plug-in, and its job parameters.
#include "KyvAlgSuperNightConfig.h"

#include <charconv>

#include <rapidjson/document.h>

#include "KyvAlgorithmIds.h"
#include "KyvCameraMetadata.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvSequence.h"
#include "Kyv_StateMachine_config_t.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"

// Runs the night merge for a capture and supplies the scene lux and sensor gain it depends on. The
// constructor builds a chain in which each link needs the one before: config record, parameter
// objects, interface, wrapper. A null config therefore leaves all of them empty. Lux and gain are
// not fixed at construction but measured in prepare or, for the job route, in
// buildAlgoParametersToJMS; both write into the same In parameters.
#define LOG_TAG "KyvAlgSuperNightConfig"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr int32_t kSuperNightLuxFrames = 3;
}  // namespace

KyvAlgSuperNightConfig::KyvAlgSuperNightConfig(KyvStateMachineBase* owner,
                                               std::shared_ptr<const Kyv_SuperNight_t> config)
    : KyvAlgConfig(owner, static_cast<Kyv_algorithms_e>(KyvArcsoftSuperNightWrapper::algorithmID),
                   KyvArcsoftSuperNightWrapper::algorithmName, KyvArcsoftSuperNightWrapper::algorithmVersion,
                   std::move(config)) {
    KYV_LOGAD(kDebugIndex, "%s: E", getName().c_str());
    if (mAlgParams != nullptr) {
        mAlgParams->DEBUG_logInfo();
        initWrapper();
    }
    // Holds only if initWrapper ran, that is, if there was a config record. Otherwise the
    // interface and wrapper stay null, which init reports as KYV_OBJECT_MISSING.
    if (mInParams != nullptr && mOutParams != nullptr) {
        const sp<KyvStateMachineBase> sm = getOwner();
        const std::shared_ptr<KyvConfig> kyvConfig = sm != nullptr ? sm->getKyvConfiguration() : nullptr;
        if (kyvConfig) {
            // Without a state machine config frameEv keeps the value the parameter object was made
            // with; the camera id is still set.
            if (const auto smConfig = kyvConfig->getStateMachineConfig()) {
                mInParams->frameEv = smConfig->superNightConfig.frameEvDefault;
            }
            mInParams->cameraID = cameraIdNumber(kyvConfig->getSessionCameraId());
        }
        mInParams->DEBUG_logInfo();
        mOutParams->DEBUG_logInfo();
        mInterface = sp<KyvSuperNightInterface>::make(static_cast<uint32_t>(getAlgorithmId()),
                                                      KyvArcsoftSuperNightWrapper::interfaceName,
                                                      KyvArcsoftSuperNightWrapper::interfaceVersion, mInParams,
                                                      mOutParams);
    }
    if (mInterface != nullptr) {
        mWrapper = sp<KyvArcsoftSuperNightWrapper>::make(this, mInterface);
        // The generic wrapper reference stays empty: only the frame counts are taken.
        setMinInputs(mWrapper->mMinInputFrames);
        // These counts come from the wrapper and are what prepare later compares the selected
        // frames against.
        setRequiredOutputs(mWrapper->mMinOutputFrames);
    }
    KYV_LOGAD(kDebugIndex, "%s: X", getName().c_str());
}

KyvAlgSuperNightConfig::~KyvAlgSuperNightConfig() {
    KYV_LOGAD(kDebugIndex, "%s: E", "~KyvAlgSuperNightConfig");
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mWrapper.clear();
    KYV_LOGAD(kDebugIndex, "%s: X", "~KyvAlgSuperNightConfig");
}

int32_t KyvAlgSuperNightConfig::cameraIdNumber(const std::string& cameraId) {
    // Returns early so that the parser is never given an empty range.
    if (cameraId.empty()) return 0;
    int32_t value = 0;
    const char* end = cameraId.data() + cameraId.size();
    // The id's leading decimal number; 0 for an empty id or one without it.
    const auto [ptr, ec] = std::from_chars(cameraId.data(), end, value);
    (void)ptr;
    // "2" gives 2 and "12ab" gives 12, as parsing stops at the first non-digit. "ab" and a number
    // too large for 32 bits such as "99999999999" both give 0, which cannot be told apart from
    // camera "0".
    return ec == std::errc() ? value : 0;
}

// Dereferences mAlgParams without a check, so it may be called only after the constructor's null
// test.
void KyvAlgSuperNightConfig::initWrapper() {
    KYV_LOGAD(kDebugIndex, "%s: E", "initWrapper");
    mInParams = sp<KyvArcsoftSuperNightInParams>::make();
    mOutParams = sp<KyvArcsoftSuperNightOutParams>::make();
    mInParams->curveBrightness = mAlgParams->brightness;
    mInParams->curveContrast = mAlgParams->contrast;
    mInParams->sharpness = mAlgParams->sharpness;
    mInParams->deviceID = mAlgParams->deviceID;
    KYV_LOGAD(kDebugIndex, "%s: X", "initWrapper");
}

float KyvAlgSuperNightConfig::getLuxAverage() {
    const sp<KyvStateMachineBase> sm = getOwner();
    // The configuration and sequence are required here although the average itself comes from the
    // engine; if either is absent, the default lux is used.
    if (sm == nullptr || !sm->getKyvConfiguration() || sm->getSequence() == nullptr) return kDefaultLux;
    KyvEngine* engine = sm->getEngine();
    if (engine == nullptr) return kDefaultLux;
    if (!engine->hasSceneClassifier()) {
        KYV_LOGE("%s: missing scene classifier", "getLuxAverage");
        return kDefaultLux;
    }
    float lux = -1.0f;
    engine->getRecentFramesAverageLux(lux, kSuperNightLuxFrames);
    // The -1 set above survives only if no average was written, so the exact float comparison is
    // reliable. The plug-in then gets the default lux and not a negative one.
    return lux == -1.0f ? kDefaultLux : lux;
}

// Gain is sensitivity times boost times 0.01, divided by the camera's unit-gain ISO. With
// sensitivity 800, boost 200 and unit gain 100 that is 160000 * 0.01 / 100 = 16. A boost of 100
// leaves the sensitivity unchanged.
float KyvAlgSuperNightConfig::getCurrentGain() {
    const sp<KyvStateMachineBase> sm = getOwner();
    const std::shared_ptr<KyvConfig> config = sm != nullptr ? sm->getKyvConfiguration() : nullptr;
    // A config can only have come from a live owner, so passing this test also allows the use of
    // sm further down.
    if (!config) return kDefaultGain;
    const auto characteristics = config->getCameraCharacteristics(config->getKeyStream());
    const int32_t unitGain = characteristics ? characteristics->getUnitGainISO() : 0;
    // Covers both missing characteristics and a unit gain reported as 0, and keeps the division
    // below from dividing by zero.
    if (unitGain == 0) return kDefaultGain;
    const Kyv_sequence_3a_params_t& params = sm->getSeq3aParams();
    // In 64 bits: the product of two 32-bit values does not fit 32.
    const int64_t product = static_cast<int64_t>(params.sensitivity) * params.boost;
    return static_cast<float>(static_cast<double>(product) * 0.01 / unitGain);
}

int32_t KyvAlgSuperNightConfig::init() {
    KYV_LOGAD(kDebugIndex, "%s: E", "init");
    // A wrapper that could not be built is an error here, whereas prepare lets the same state pass
    // with KYV_OK.
    if (mWrapper == nullptr) return KYV_OBJECT_MISSING;
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->init());
}

int32_t KyvAlgSuperNightConfig::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", "prepare");
    if (mWrapper == nullptr) return KYV_OK;
    // The counts must match exactly: if the wrapper asks for 6 inputs, 5 and 7 selected frames
    // both fail, despite the wording of the log message. The test comes before frame setup, so
    // nothing has been attached when it fails.
    if (static_cast<int32_t>(selectInputFrames().size()) != getMinInputs() ||
        static_cast<int32_t>(selectOutputFrames().size()) != getRequiredOutputs()) {
        KYV_LOGE("%s Not enough input/output buffers to perform SuperNight", "prepare");
        return KYV_FAILED;
    }
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, "prepare", kSetupFramesError);
    if (setup != KYV_OK) return setup;
    // Measured as late as possible in the phase and before the wrapper's prepare, so that the call
    // sees values for the current scene.
    mInParams->luxAvg = getLuxAverage();
    mInParams->totalGain = getCurrentGain();
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    KYV_LOGAD(kDebugIndex, "%s: X", "prepare");
    return result;
}

int32_t KyvAlgSuperNightConfig::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", "process");
    const int32_t result = processWrapper(mWrapper.get());
    KYV_LOGAD(kDebugIndex, "%s: X", "process");
    return result;
}

void KyvAlgSuperNightConfig::cancelAsync(bool wait) {
    cancelWithWrapper(mWrapper, wait, CancelScope::AdapterAndWrapper);
}

bool KyvAlgSuperNightConfig::logActive() { return kyvAlgorithmDebugEnabled(kDebugIndex); }

// Needs only the In parameters, not the wrapper. Lux and gain are measured again here, so the job
// does not depend on prepare having run, and any values prepare stored are overwritten before
// serialising.
int32_t KyvAlgSuperNightConfig::buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) {
    if (mInParams == nullptr) {
        KYV_LOGE("%s: no super-night parameters", __func__);
        return KYV_OBJECT_MISSING;
    }
    mInParams->luxAvg = getLuxAverage();
    mInParams->totalGain = getCurrentGain();
    return mInParams->serialize(allocator, parameters);
}

}  // namespace kyv
