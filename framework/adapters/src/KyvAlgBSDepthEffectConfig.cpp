// KyvAlgBSDepthEffectConfig: the bokeh plug-in's parameter objects from the BS record and the reference frame, and its phases.
#include "KyvAlgBSDepthEffectConfig.h"

#include "KyvAlgLibLoaders.h"
#include "KyvAlgorithmIds.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvSaturatedMath.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"
#include "Kyv_DebugParams_config_t.h"

// Drives the bokeh plug-in through one set of In parameters shared with its interface. The
// constructor builds the parameter objects, then the interface over them, then the wrapper from
// the plug-in library, each step needing the one before. init fills in the values that hold across
// frames, such as calibration and distortion, and prepare adds those of the current run from the
// configuration and the first input frame's capture result. process then runs the wrapper, so both
// earlier phases must come before it.
#define LOG_TAG "KyvAlgBSDepthEffectConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kClassName = "KyvAlgBSDepthEffectConfig";
constexpr int32_t kDebugMaskDepth = 3;

}  // namespace

KyvAlgBSDepthEffectConfig::KyvAlgBSDepthEffectConfig(KyvStateMachineBase* owner,
                                                     std::shared_ptr<Kyv_BSDepthEffectConfig_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_BS_DEPTH, kClassName, "01.00.000", std::move(config)) {
    KYV_LOGAD(kDebugIndex, "%s: E", kClassName);
    // config has been moved into the base by now, so the constructor reads mAlgParams instead.
    if (mAlgParams != nullptr) {
        mAlgParams->DEBUG_logInfo();
        initWrapper(mAlgParams, mInParams, mOutParams);
    }
    // Without a configuration both parameter objects stay null, hence no interface, no library
    // lookup and no wrapper.
    if (mInParams != nullptr && mOutParams != nullptr) {
        KYV_LOGD("%s: KyvBSDepthEffectWrapperOutParams: status=%d, valid=%d ", "DEBUG_logInfo", mOutParams->status,
                 mOutParams->valid);
        mInterface = sp<KyvBSDepthEffectInterface>::make(KYV_ALGO_BS_DEPTH, "KyvAlgBSDepthEffectConfig-Interface",
                                                         "01.00.000", mInParams, mOutParams);
    }
    const KyvBSDepthFunctionTable* table = mInterface != nullptr ? KyvBSDepthLib::get() : nullptr;
    if (table != nullptr && table->makeKyvBSDepthEffectWrapper != nullptr) {
        mWrapper = table->makeKyvBSDepthEffectWrapper(this, mInterface);
    } else {
        KYV_LOGE("%s, mInterface null or KyvBSDepthLib not loaded", kClassName);
    }
    if (mWrapper != nullptr) {
        attachWrapper(mWrapper);
        // A wrapper exists only if mAlgParams was set, so no further null check is needed.
        // Rendering raises the number of required outputs by one.
        if (mAlgParams->mRenderFrame) setRequiredOutputs(getRequiredOutputs() + 1);
    }
    mVendorData = std::make_shared<KyvVendorData>();
    KYV_LOGAD(kDebugIndex, "%s: X", kClassName);
}

KyvAlgBSDepthEffectConfig::~KyvAlgBSDepthEffectConfig() {
    KYV_LOGAD(kDebugIndex, "~%s: E", kClassName);
    // The wrapper was made with a plain pointer to this adapter and with the interface, so its
    // references are dropped first, while the adapter still holds the interface and parameters.
    mAlgWrapper.clear();
    mWrapper.clear();
    mInterface.clear();
    mInParams.clear();
    mOutParams.clear();
    mVendorData.reset();
    KYV_LOGAD(kDebugIndex, "~%s: X", kClassName);
}

bool KyvAlgBSDepthEffectConfig::logActive() {
    return kyvAlgorithmDebugEnabled(kDebugIndex);
}

void KyvAlgBSDepthEffectConfig::initWrapper(const std::shared_ptr<const Kyv_BSDepthEffectConfig_t>& config,
                                            sp<KyvBSDepthEffectWrapperParams>& in,
                                            sp<KyvBSDepthEffectWrapperOutParams>& out) {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    KyvEngine* engine = getEngine();
    in = sp<KyvBSDepthEffectWrapperParams>::make();
    out = sp<KyvBSDepthEffectWrapperOutParams>::make();
    const sp<KyvStateMachineBase> owner = getOwner();
    // Without engine or owner the objects are still created but keep their default values, so the
    // constructor can go on to build the interface.
    if (config && engine != nullptr && owner != nullptr) {
        in->enable = config->mEnable ? 1 : 0;
        const auto identifier = owner->getInstanceIdentifier();
        in->dumpId = identifier ? identifier->getJobId() : -1;
    }
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
}

int32_t KyvAlgBSDepthEffectConfig::init() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (mWrapper == nullptr) return KYV_OK;
    const std::shared_ptr<Kyv_BSDepthEffectConfig_t> config = mAlgParams;
    // KYV_OK here does not mean that the wrapper was initialised. prepare refuses the same cases
    // (no wrapper, configuration or parameters, or not enabled) with KYV_FAILED.
    if (!config || mInParams == nullptr || !config->mEnable) return KYV_OK;
    // These values must be in place before the wrapper's init below. prepare does not write them
    // again, so a later change in the configuration needs another init.
    mInParams->mode = config->mMode;
    mInParams->calibrationData = config->mOtpCalibrationData;
    // The In parameters own their copy of the text.
    mInParams->configFile = config->mConfigFile;
    mInParams->sensorOrientation = config->msensorOrientation;
    mInParams->PrimDistortion = config->mPrimDistortion;
    mInParams->AuxDistortion = config->mAuxDistortion;
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->init());
}

// Picks the f-number for a blur level. With the table {2.0, 2.8, 4.0, 5.6} and levels 3, level 1
// gives 2.8, while level 3 or -1 is out of range and gives the last entry, 5.6. An empty table
// leaves the current value.
float KyvAlgBSDepthEffectConfig::fNumberFor(const std::vector<float>& table, int32_t level, int32_t levels,
                                            float current) {
    if (table.empty()) return current;
    const auto size = static_cast<int32_t>(table.size());
    if (level >= 0 && level < size && level < levels) return table[static_cast<size_t>(level)];
    return table.back();
}

int32_t KyvAlgBSDepthEffectConfig::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    const std::shared_ptr<Kyv_BSDepthEffectConfig_t> config = mAlgParams;
    if (!config || mWrapper == nullptr || mInParams == nullptr || !config->mEnable) {
        KYV_LOGE("%s Wrapper not enabled", __func__);
        return KYV_FAILED;
    }
    const int32_t setup = KyvAlgorithmWrapperBase::translateAlgResult(
            mWrapper->setupInputOutputFrames(selectInputFrames(), selectAltInputFrames(), selectOutputFrames()));
    if (setup != KYV_OK) {
        KYV_LOGE("%s: insufficient frames available", __func__);
        return setup;
    }
    const std::shared_ptr<KyvConfig> kyvConfig = getEngineConfig();
    if (!kyvConfig) {
        KYV_LOGE("%s Configuration is null", __func__);
        return KYV_FAILED;
    }
    const FrameDataList frames = getInputFramesData();
    // Without data for the first input frame the phase ends with KYV_OK before the wrapper's
    // prepare, and the parameters keep their earlier values.
    if (frames.empty() || frames.front() == nullptr) {
        KYV_LOGAD(kDebugIndex, "%s: X", __func__);
        return KYV_OK;
    }
    // The first input frame is the reference: exposure, sensitivity and DAC value come from its
    // result for the key stream, and a missing one fails the phase.
    const std::shared_ptr<KyvCameraMetadata> result = frames.front()->getCaptureResult(kyvConfig->getKeyStream());
    if (!result) {
        KYV_LOGE("%s: Cannot get capture results", __func__);
        return KYV_FAILED;
    }
    // Android reports the exposure time in nanoseconds and the parameter takes microseconds:
    // 33333333 ns becomes 33333, the fraction being dropped.
    int64_t exposure = 0;
    if (result->get<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, exposure) != KYV_METADATA_OK) {
        KYV_LOGE("%s: Cannot get ACAMERA_SENSOR_EXPOSURE_TIME", __func__);
        return KYV_FAILED;
    }
    // A capture result's exposure time beyond 2^31 us is held at the limit.
    mInParams->expTime = kyvInt32Saturated(exposure / 1000);
    int32_t sensitivity = 0;
    if (result->get<int32_t>(ANDROID_SENSOR_SENSITIVITY, sensitivity) != KYV_METADATA_OK) {
        KYV_LOGE("%s: Cannot get ACAMERA_SENSOR_SENSITIVITY", __func__);
        return KYV_FAILED;
    }
    mInParams->iso = sensitivity;
    float dac = 0.0f;
    if (!result->get<float>(KYV_VENDOR_TAG_CONTROL_DAC_INFO, dac)) {
        KYV_LOGE("%s: Cannot get QCOM_CONTROL_DAC_INFO", __func__);
        return KYV_FAILED;
    }
    mInParams->dacVal = kyvInt32FromDouble(dac);
    // The present f-number is passed in as the fallback, so an empty table keeps the one from the
    // previous run.
    mInParams->fNumber = fNumberFor(config->mBlurToFnum, config->mBokehLevel, config->mNumBokehLevel,
                                    mInParams->fNumber);
    mInParams->orientation = config->mOrientation;
    mInParams->focus[0] = config->mTouchPoint[0];
    mInParams->focus[1] = config->mTouchPoint[1];
    mInParams->imageScaleFactorW = config->mScaleImage;
    mInParams->imageScaleFactorH = config->mScaleImage;
    // This runs before the debug override below, so the logged scale factors are those of the
    // configuration.
    if (kyvAlgorithmDebugEnabled(kDebugIndex)) {
        config->DEBUG_logInfo();
        KYV_LOGD("%s", mInParams->toString().c_str());
    }
    const sp<KyvStateMachineBase> owner = getOwner();
    // The override has to follow the assignments from the configuration, which would otherwise
    // replace its scale factors. Without debug parameters, debugDump keeps its value.
    if (const auto debug = owner != nullptr ? owner->getDebugParams() : nullptr) {
        const int32_t mask = debug->getDebugParamMask(kDebugMaskDepth);
        mInParams->debugDump = (mask & 0x1) != 0 ? 1 : 0;
        // Bit 0 of the mask switches the dump and bits 1 to 3 hold the scale step. Mask 5 (binary
        // 101) turns the dump on and gives step 2, so the factor is 2 * 0.25 + 1 = 1.5. Steps 1 to
        // 7 cover 1.25 to 2.75; step 0 keeps the configured scale.
        const int32_t steps = (mask >> 1) & 0x7;
        if (steps != 0) {
            const float factor = static_cast<float>(steps) * 0.25f + 1.0f;
            mInParams->imageScaleFactorW = factor;
            mInParams->imageScaleFactorH = factor;
            KYV_LOGE("%s DEBUG: Depth: Overriding scale factor %d, scale factor = %.2f", __func__, steps,
                     static_cast<double>(factor));
        }
    }
    // Comes last because the wrapper's prepare must find the parameters of this run complete,
    // overrides included.
    const int32_t status = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return status;
}

int32_t KyvAlgBSDepthEffectConfig::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    // A missing wrapper is a failure here, as in prepare, although init accepts it.
    if (mWrapper == nullptr) {
        KYV_LOGE("%s: Algorithm Wrapper null", __func__);
        return KYV_FAILED;
    }
    const int32_t result = processWrapper(mWrapper.get());
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return result;
}

}  // namespace kyv
